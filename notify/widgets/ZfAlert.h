#pragma once

// A Qt header first: moc then reads the standard headers behind our own in C++20 terms.
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "AlertPlacement.h"

#include <functional>

class QLabel;
class QScreen;

namespace velk {

class ImageButton;

// The pop-up that slides in beside the task bar when an update was found:
// "Сега" opens the update page, "По-късно" or the count-down closes it.
// Closing silences the automatic check of its application until the next start.
class TfAlert : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Input is taken only while the main window's check timer runs (a backup monitor
        // run or an installation has it off).
        std::function<bool()> checkTimerEnabled;
        // "Сега": show the main window, then the update page of the application.
        std::function<void(int applicationIndex)> openNow;
        // Every close: the message page's refresh mark, the vendor FTP connection.
        std::function<void()> closed;
        // A mark that could not be written (the check will then come back to this application).
        std::function<void(const std::string& error)> reportError;
        // Where the tray icon is (desktop coordinates; empty when unknown): the pop-up comes
        // up on that screen, else on the main one.
        std::function<QRect()> trayGeometry;
    };
    // The count-down: long enough to be noticed, whatever the timer's resolution.
    static constexpr int kDefaultLifetimeMsecs = 40000;

    TfAlert(const QString& title, const QString& text, int applicationIndex,
            std::string checkTempPath, Hooks hooks, int lifetimeMsecs = kDefaultLifetimeMsecs);

    // Places the pop-up at its start and lets it slide in.
    void showAlert();

    int applicationIndex() const { return index_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* textLabel() const { return text_; }
    ImageButton* nowLabel() const { return now_; }
    ImageButton* laterLabel() const { return later_; }

    // The screen the pop-up comes up on and the side of its task bar there.
    QScreen* targetScreen() const;
    TaskbarSide taskbarSide() const { return side_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void slide();
    void countDown();

    int index_;
    std::string checkTempPath_;
    Hooks hooks_;
    int lifetime_;
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    ImageButton* now_ = nullptr;
    ImageButton* later_ = nullptr;
    QLabel* count_ = nullptr;
    QTimer tShow_, Timer1_;
    QElapsedTimer shown_;
    AlertPlacement placement_;
    TaskbarSide side_ = TaskbarSide::Unknown;
    bool closing_ = false;
};

} // namespace velk
