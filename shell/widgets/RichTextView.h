#pragma once

#include "EventLog.h"

#include <QTextEdit>

namespace velk {

// Read-only view that follows a RichTextLog: each paragraph in its colour.
class RichTextView : public QTextEdit {
public:
    RichTextView(RichTextLog& log, QWidget* parent = nullptr);
    ~RichTextView() override;

private:
    void appendParagraph(const RichTextLog::Paragraph& p);
    void reload();
    RichTextLog& log_;
};

} // namespace velk
