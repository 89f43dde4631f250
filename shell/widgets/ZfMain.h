#pragma once

#include "MainShell.h"

#include <QWidget>
#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QStackedWidget;

namespace velk {

class ImageButton;
class OptionsPage;
class RichTextView;
class ServicePage;
class TrayIcon;

// The main window: a borderless window of picture buttons over a background
// picture, a page area whose pages are switched by code, the event log at the
// bottom and the notification-area icon.
//
// How the modules attach (app/main.cpp wires them):
// - setPage(page, widget) puts a module's page into its slot; showPage() shows it.
// - The applications menu entry shows ApplicationsPage, runs hooks().loadRegistry
//   and resets the check pass count, unless onApplicationsMenu replaces that.
// - The backup menu entry calls onBackupMenu (load the task list, select the
//   first task, show BackupPage); without it: hooks().loadTasks, then BackupPage.
// - The tool image "Проверка за актуализация" and the tray menu item of the same
//   name call onCheckForUpdates (without it: hooks().checkForUpdates).
// - "Нов запис" and "Изтриване" run the action set for the page shown at the
//   moment (setNewRecordAction / setDeleteAction); on any other page they are greyed.
// - The update manager reads manualUpdateMode() / ignoreUpdateDate() and calls
//   startTrayBlinking() / stopTrayBlinking(); pageShown() tells which page came up.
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
    Q_ENUM(Page)

    // The five visible entries of the left menu, top to bottom.
    enum MenuEntry {
        MenuApplications,
        MenuBackup,
        MenuOptions,
        MenuMinimize,
        MenuClose,
        MenuCount
    };

    // Events of SecureLog.txt shown in the log view at start.
    static constexpr size_t kRecentEvents = 20;

    explicit TfMain(MainShell& shell, QWidget* parent = nullptr);
    ~TfMain() override;

    MainShell& shell() { return shell_; }
    // Puts a module's page in place of the empty one at that index.
    void setPage(Page page, QWidget* widget);
    QWidget* page(Page page) const;
    void showPage(Page page);
    Page currentPage() const;

    // Hides the window into the notification area. Where there is none, the
    // window is minimized instead, so it stays reachable from the task bar.
    void MinimizeToTray();
    // "Показване": shows the window again (which reloads settings, registry and tasks), on
    // the page the person left.
    void showFromTray();
    // A left click on the tray icon: the window comes up, or goes to the tray when it is up.
    void toggleFromTray();
    // "Изход" of the menu and of the tray: ends the program, after asking (default "Не")
    // while a backup runs.
    void requestExit();
    // The task whose backup runs at the moment, or empty; "Изход" asks before it stops one.
    std::function<QString()> runUnderWay;
    // Runs a handler of an event the person started, reporting what it throws (showError)
    // instead of ending the program.
    void guarded(const std::function<void()>& handler);
    // Runs work nobody asked for at that moment (a timer tick, the show handler): what it
    // throws goes to the log, never into a box (MainShell::reportFailure).
    void guardedInBackground(const std::function<void()>& handler);
    // A failure that the log already holds, told where someone may see it: a message of the
    // notification-area icon while the window is hidden, standard error on a headless run.
    void noticeFailure(const QString& text);
    // A message of the notification-area icon while the window is hidden (nothing otherwise).
    void trayMessage(const QString& text, bool failure);
    // True from the moment closing began: work in progress stops at its next step.
    bool isClosing() const { return closing_; }

    QLabel* ftpStatusLabel() const { return lFtpStatus_; }
    QLabel* sqlStatusLabel() const { return lSqlStatus_; }
    RichTextView* logView() const { return logView_; }
    OptionsPage* optionsPage() const { return options_; }
    velk::ServicePage* servicePage() const { return service_; }
    TrayIcon* tray() const { return tray_; }

    // Tray picture: update found, and back to normal. tSwitchTimer alternates them.
    void TrayShowAlert();
    void TrayShowNormal();
    void tSwitchTimer();
    // The update-found form with blinking, and its end with the normal picture.
    void startTrayBlinking();
    void stopTrayBlinking();
    // New vendor messages wait: the message picture blinks (unless an update's already does).
    void startMessageBlinking();

    bool manualUpdateMode() const;
    void setManualUpdateMode(bool on);
    bool ignoreUpdateDate() const;
    QCheckBox* ignoreDateBox() const { return cbIgnoreDate_; }

    // Drop on the service area: the service page with the focus in its code edit.
    void openServicePage();

    // Picture buttons: the menu pairs (normal / highlighted) and the tool images.
    ImageButton* menuPicture(MenuEntry entry, bool highlighted) const;
    ImageButton* toolNew() const { return iNew_; }
    ImageButton* toolDelete() const { return iDel_; }
    ImageButton* toolCheck() const { return sbCheck_; }
    ImageButton* messageButton() const { return iMsg_; }
    // Shows the normal pictures of all five menu entries.
    void restoreMenuPictures();
    // The highlighted picture of one entry and the normal pictures of the others.
    void highlightMenuEntry(MenuEntry entry);
    // The entry whose page is shown (the mark left of the menu), or MenuCount for none.
    MenuEntry markedMenuEntry() const;

    // Saves the log view as rich text; the file name comes from chooseLogFile
    // (a save dialog unless replaced) and always gets ".rtf" appended.
    void saveLog();
    std::function<QString()> chooseLogFile;
    // Shows the text of a failure caught by guarded(); unless replaced, a box that does not
    // hold up the program (one per text at a time), or the log and standard error on a
    // headless run, where nobody could close a box.
    std::function<void(const QString&)> showError;
    // The default of showError.
    void showErrorBox(const QString& text);

    // Extension points of the modules (see the comment above the class).
    std::function<void()> onApplicationsMenu;
    std::function<void()> onBackupMenu;
    std::function<void()> onCheckForUpdates;
    // The message button (laid out but hidden): the vendor message page.
    std::function<void()> onMessagesMenu;
    void setNewRecordAction(Page page, std::function<void()> action);
    void setDeleteAction(Page page, std::function<void()> action);

signals:
    void pageShown(velk::TfMain::Page page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu();
    void unhighlightMenuEntry(int entry);
    void hideAfterStart();
    void buildTools();
    void enableTools();
    void buildLog();
    void showRecentEvents();
    void menuClicked(MenuEntry entry);
    void checkForUpdates();
    void runPageAction(const std::array<std::function<void()>, PageCount>& actions);
    void askBeforeStoppingRun(const QString& task);

    MainShell& shell_;
    TrayIcon* tray_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    OptionsPage* options_ = nullptr;
    velk::ServicePage* service_ = nullptr;
    RichTextView* logView_ = nullptr;
    QLabel* lFtpStatus_ = nullptr;
    QLabel* lSqlStatus_ = nullptr;
    QLabel* iManualUpdate_ = nullptr;
    QCheckBox* cbIgnoreDate_ = nullptr;
    std::array<ImageButton*, MenuCount> menuNormal_{};
    std::array<ImageButton*, MenuCount> menuHot_{};
    ImageButton* iMsgUp_ = nullptr;
    // The picture the blinking alternates with the normal one.
    bool blinkMessage_ = false;
    ImageButton* iMsg_ = nullptr;
    ImageButton* iNew_ = nullptr;
    ImageButton* iDel_ = nullptr;
    ImageButton* sbCheck_ = nullptr;
    QWidget* pageMark_ = nullptr;
    std::array<std::function<void()>, PageCount> newActions_;
    std::array<std::function<void()>, PageCount> deleteActions_;
    bool closing_ = false;
    // A click or a key in the program since start: the person is working, the window stays.
    bool userActed_ = false;
    // The first hide into the notification area says where the program went, once.
    bool toldWhereItWent_ = false;
    // Set while the focus is moved by the menu itself, so it does not light an entry.
    bool movingMenuFocus_ = false;
    // The page shown when the window went into the tray; "Показване" comes back to it.
    Page pageWhenHidden_ = WelcomePage;
};

} // namespace velk
