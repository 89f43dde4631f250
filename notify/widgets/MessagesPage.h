#pragma once

// A Qt header first: moc then reads the standard headers behind our own in C++20 terms.
#include <QWidget>

#include "EventLog.h"

#include <functional>

namespace velk {

class ImageButton;
class RichTextView;

// The vendor message page (" Системни съобщения: "): the message view, loading
// the old messages of "MessageLog.txt" and saving the view as rich text.
class MessagesPage : public QWidget {
    Q_OBJECT
public:
    MessagesPage(RichTextLog& view, std::string messageLogPath, QWidget* parent = nullptr);

    // "Зареди стари съобщения": the raw text of MessageLog.txt, when it exists.
    void loadOldMessages();
    // "Запази във файл": a save dialog, then the view as RTF (".rtf" appended).
    void saveMessages();

    // Replaceable for tests: the save dialog; an empty name cancels.
    std::function<QString()> chooseFile;
    // Shows why the file could not be written.
    std::function<void(const QString&)> showError;

    RichTextView* messageView() const { return viewWidget_; }
    ImageButton* loadImage() const { return load_; }
    ImageButton* saveImage() const { return save_; }

private:
    RichTextLog& view_;
    std::string messageLogPath_;
    RichTextView* viewWidget_ = nullptr;
    ImageButton* load_ = nullptr;
    ImageButton* save_ = nullptr;
};

} // namespace velk
