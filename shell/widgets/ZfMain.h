#pragma once

#include "MainShell.h"

#include <QWidget>
#include <functional>

class QStackedWidget;
class QLabel;

namespace velk {

class OptionsPage;
class RichTextView;

// The main window: a borderless window with a page area and the event log.
class TfMain : public QWidget {
    Q_OBJECT
public:
    enum Page {
        WelcomePage,
        ApplicationsPage,
        OptionsPageIndex,
        UpdatePage,
        AddApplicationPage,
        MessagesPage,
        BackupPage,
        ServicePage,
        DbBackupOutputPage,
        PageCount
    };

    explicit TfMain(MainShell& shell, QWidget* parent = nullptr);

    MainShell& shell() { return shell_; }
    // Puts a module's page in place of the empty one at that index.
    void setPage(Page page, QWidget* widget);
    QWidget* page(Page page) const;
    void showPage(Page page);
    Page currentPage() const;

    void MinimizeToTray();
    // Runs a handler of an event, reporting what it throws instead of ending the program.
    void guarded(const std::function<void()>& handler);

    QLabel* ftpStatusLabel() const { return lFtpStatus_; }
    QLabel* sqlStatusLabel() const { return lSqlStatus_; }
    RichTextView* logView() const { return logView_; }
    OptionsPage* optionsPage() const { return options_; }

    // Save the log view as rich text through a save dialog.
    void saveLog();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    MainShell& shell_;
    QStackedWidget* pages_ = nullptr;
    OptionsPage* options_ = nullptr;
    RichTextView* logView_ = nullptr;
    QLabel* lFtpStatus_ = nullptr;
    QLabel* lSqlStatus_ = nullptr;
};

} // namespace velk
