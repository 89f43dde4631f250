/*
 * Builds the message page: a group box with a RichTextView over the shared RichTextLog, a button
 * that loads the message log file into that log, and a button that saves it as RTF. The log is
 * held by reference, so the caller owns it and it must outlive the page. chooseFile and showError
 * are public std::function members, so the dialog and the error display can be replaced.
 */
#include "MessagesPage.h"

#include "Artwork.h"
#include "ImageButton.h"
#include "RichTextView.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velk {

MessagesPage::MessagesPage(RichTextLog& view, std::string messageLogPath, QWidget* parent)
    : QWidget(parent), view_(view), messageLogPath_(std::move(messageLogPath)) {
    // The default dialog filters for RTF, and cancelling it gives an empty name, which
    // saveMessages treats as no save.
    chooseFile = [this] {
        return QFileDialog::getSaveFileName(this, QString(), QString(), "RTF File (*.rtf)");
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* group = new QGroupBox(" Системни съобщения: ", this);
    auto* v = new QVBoxLayout(group);
    viewWidget_ = new RichTextView(view_, group);
    viewWidget_->setFont(artwork::consoleFont(11));
    viewWidget_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    v->addWidget(viewWidget_);
    auto* row = new QHBoxLayout;
    load_ = new ImageButton(artwork::pixmap("action-load-messages"), group);
    load_->setToolTip("Зареди стари съобщения");
    load_->setCursor(Qt::PointingHandCursor);
    save_ = new ImageButton(artwork::pixmap("save"), group);
    save_->setToolTip("Запази във файл");
    save_->setCursor(Qt::PointingHandCursor);
    row->addWidget(load_);
    row->addStretch();
    row->addWidget(save_);
    v->addLayout(row);
    layout->addWidget(group);
    connect(load_, &ImageButton::clicked, this, &MessagesPage::loadOldMessages);
    connect(save_, &ImageButton::clicked, this, &MessagesPage::saveMessages);
}

void MessagesPage::loadOldMessages() {
    loadPlainTextFile(view_, messageLogPath_);
}

void MessagesPage::saveMessages() {
    // An empty log returns before any dialog is shown.
    if (view_.isEmpty())
        return;
    QString name = chooseFile ? chooseFile() : QString();
    if (name.isEmpty())
        return;
    // Any std::exception from writing goes to showError; without that hook it is dropped.
    try {
        saveAsRtf(view_, name.toStdString());
    } catch (const std::exception& e) {
        if (showError)
            showError(QString::fromStdString(e.what()));
    }
}

} // namespace velk
