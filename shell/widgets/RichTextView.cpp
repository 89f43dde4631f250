#include "RichTextView.h"

#include <QScrollBar>
#include <QTextCursor>

namespace velk {

RichTextView::RichTextView(RichTextLog& log, QWidget* parent) : QTextEdit(parent), log_(log) {
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_.onAppend = [this](const RichTextLog::Paragraph& p) { appendParagraph(p); };
    log_.onReset = [this] { reload(); };
    reload();
}

RichTextView::~RichTextView() {
    // The log outlives its view; later events must not reach a destroyed widget.
    log_.onAppend = nullptr;
    log_.onReset = nullptr;
}

void RichTextView::appendParagraph(const RichTextLog::Paragraph& p) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // The new paragraph is already in the log; every earlier one has its block.
    if (log_.paragraphs().size() > 1)
        cursor.insertBlock();
    QTextCharFormat format;
    format.setForeground(QColor(p.colour.r, p.colour.g, p.colour.b));
    cursor.insertText(QString::fromStdString(p.text), format);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void RichTextView::reload() {
    clear();
    const auto& paragraphs = log_.paragraphs();
    QTextCursor cursor(document());
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        if (i)
            cursor.insertBlock();
        QTextCharFormat format;
        const auto& c = paragraphs[i].colour;
        format.setForeground(QColor(c.r, c.g, c.b));
        cursor.insertText(QString::fromStdString(paragraphs[i].text), format);
    }
}

} // namespace velk
