/*
 * Exercises the main window through simulated input. It covers the menu pictures that swap on
 * hover and open pages, the New and Delete tools, the tray icon and its menu, and the start timer.
 * It also covers the exit question while a run is under way, keyboard navigation of the menu, and
 * the service page that toggles manual update mode. Helpers send Qt enter, move, drag and drop
 * events straight to widgets, since the offscreen platform moves no real pointer. Most tests swap
 * the shell's hooks or the window's callbacks for counting lambdas and compare counts or recorded
 * strings after each step. Several tests judge the drawn look by grabbing widgets into images and
 * counting dark or contrasting pixels.
 */
#include "ImageButton.h"
#include "IniFile.h"
#include "MainWindowFixture.h"
#include "OptionsPage.h"
#include "RichTextView.h"
#include "ServicePage.h"
#include "Startup.h"
#include "TrayIcon.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

using namespace velk;
namespace fs = std::filesystem;

namespace {

// Sends an enter event at local (5, 5) straight to the widget. No cursor moves, so the widget sees
// the hover only through this event.
void hover(QWidget* w) {
    QEnterEvent enter(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), w->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(w, &enter);
}

// A plain mouse move with no button pressed, at (400, 250) in the widget's coordinates; used to
// pass over the background between entries.
void moveOver(QWidget* w) {
    QMouseEvent move(QEvent::MouseMove, QPointF(400, 250), w->mapToGlobal(QPointF(400, 250)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}

// A person's click on a menu entry: the mouse comes over the normal picture,
// which shows the highlighted one, and the click lands on that.
void clickMenu(TfMain& window, TfMain::MenuEntry entry) {
    // Hovering the normal picture must bring up the highlighted one, and the click goes to that
    // one. ASSERT_TRUE inside this void helper returns only from the helper, so the calling test
    // goes on after the failure is recorded.
    hover(window.menuPicture(entry, false));
    ImageButton* hot = window.menuPicture(entry, true);
    ASSERT_TRUE(hot->isVisible());
    QTest::mouseClick(hot, Qt::LeftButton, {}, QPoint(100, 20));
}

// Finds a tray menu action by its exact text. It returns null after a non-fatal failure, so
// callers check the result before triggering it.
QAction* trayAction(TfMain& window, const QString& text) {
    for (QAction* a : window.tray()->menu()->actions())
        if (a->text() == text)
            return a;
    ADD_FAILURE() << "no tray menu item " << text.toStdString();
    return nullptr;
}

void dropOnServiceArea(TfMain& window) {
    auto* area = window.findChild<QWidget*>("pServiceDrop");
    ASSERT_NE(area, nullptr);
    // Any dragged object is accepted, not only the marker.
    QMimeData data;
    data.setText("anything");
    // The drag enter is sent before the drop, since a widget normally gets the drop only after
    // accepting the enter. The plain text payload shows that any content is accepted.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &drop);
}

void unlockWith(TfMain& window, const QString& code) {
    velk::ServicePage* page = window.servicePage();
    // Clearing first keeps an earlier code from being prefixed to the new one.
    page->codeEdit()->clear();
    QTest::keyClicks(page->codeEdit(), code);
    QTest::mouseClick(page->unlockButton(), Qt::LeftButton);
}

} // namespace

TEST_F(MainWindowFixture, MenuEntriesShowTheirPagesAndRunTheirWork) {
    int registryLoads = 0, taskLoads = 0;
    // Counting hooks record which loads each entry triggers; the registered application count is
    // fixed at 1.
    shell.hooks().loadRegistry = [&] { ++registryLoads; };
    shell.hooks().loadTasks = [&] { ++taskLoads; };
    shell.hooks().registeredApplicationCount = [] { return 1; };
    // Two check-timer passes bring the pass count to 2, so the reset by the applications entry can
    // be seen at the end.
    shell.tCheckTimer();
    shell.tCheckTimer();
    ASSERT_EQ(shell.checkPassCount(), 2);

    struct Row {
        TfMain::MenuEntry entry;
        TfMain::Page page;
        int registryLoads, taskLoads;
    };
    // The counts are cumulative across rows. Applications loads the registry (1,0), backup loads
    // the tasks (1,1), options loads neither (1,1), and applications again loads the registry once
    // more (2,1).
    const Row rows[] = {
        {TfMain::MenuApplications, TfMain::ApplicationsPage, 1, 0},
        {TfMain::MenuBackup, TfMain::BackupPage, 1, 1},
        {TfMain::MenuOptions, TfMain::OptionsPageIndex, 1, 1},
        {TfMain::MenuApplications, TfMain::ApplicationsPage, 2, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.entry);
        clickMenu(window, r.entry);
        EXPECT_EQ(window.currentPage(), r.page);
        EXPECT_EQ(registryLoads, r.registryLoads);
        EXPECT_EQ(taskLoads, r.taskLoads);
    }
    EXPECT_EQ(shell.checkPassCount(), 0) << "the applications entry resets the pass count";
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindowFixture, BackupEntryCallsTheBackupModule) {
    int moduleCalls = 0, defaultLoads = 0;
    // With onBackupMenu set, the window's own task loading must not run; the callback itself
    // chooses the page to show.
    shell.hooks().loadTasks = [&] { ++defaultLoads; };
    window.onBackupMenu = [&] {
        ++moduleCalls;
        window.showPage(TfMain::BackupPage);
    };
    clickMenu(window, TfMain::MenuBackup);
    EXPECT_EQ(moduleCalls, 1);
    EXPECT_EQ(defaultLoads, 0);
    EXPECT_EQ(window.currentPage(), TfMain::BackupPage);
}

TEST_F(MainWindowFixture, FailureOfAMenuEntryIsShownNotThrown) {
    // The thrown exception's message reaches showError verbatim instead of escaping the click
    // handler.
    window.onBackupMenu = [] { throw std::runtime_error("Tasks.ini is locked"); };
    clickMenu(window, TfMain::MenuBackup);
    EXPECT_EQ(errors, QStringList{"Tasks.ini is locked"});
}

// Elsewhere they are greyed rather than silently dead.
TEST_F(MainWindowFixture, NewRecordAndDeleteActOnlyOnTheirPages) {
    QStringList calls, enabled;
    window.setNewRecordAction(TfMain::BackupPage, [&] { calls << "new task"; });
    window.setDeleteAction(TfMain::BackupPage, [&] { calls << "delete task"; });
    window.setNewRecordAction(TfMain::ApplicationsPage, [&] { calls << "add application"; });
    // Walks every page in enum order and clicks both tools on each. A disabled button ignores the
    // click, so only pages with registered actions can add to calls.
    for (int p = 0; p < TfMain::PageCount; ++p) {
        window.showPage(static_cast<TfMain::Page>(p));
        QTest::mouseClick(window.toolNew(), Qt::LeftButton);
        QTest::mouseClick(window.toolDelete(), Qt::LeftButton);
        // Records an entry such as "3:nd" for each page where either tool is enabled. The expected
        // list says only the applications page enables New, and only the backup page enables both.
        if (window.toolNew()->isEnabled() || window.toolDelete()->isEnabled())
            enabled << QString("%1:%2%3")
                           .arg(p)
                           .arg(window.toolNew()->isEnabled() ? "n" : "")
                           .arg(window.toolDelete()->isEnabled() ? "d" : "");
    }
    // The calls come in loop order, and the loop reaches the applications page before the backup
    // page.
    EXPECT_EQ(calls, (QStringList{"add application", "new task", "delete task"}));
    EXPECT_EQ(enabled, (QStringList{QString("%1:n").arg(TfMain::ApplicationsPage),
                                    QString("%1:nd").arg(TfMain::BackupPage)}));
}

TEST_F(MainWindowFixture, CheckImageAndTrayItemRunTheUpdateCheck) {
    int checks = 0;
    window.onCheckForUpdates = [&] { ++checks; };
    // The check image and the tray item share one update-check callback, hence two calls.
    QTest::mouseClick(window.toolCheck(), Qt::LeftButton);
    QAction* item = trayAction(window, "Проверка за актуализация");
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_EQ(checks, 2);
}

TEST_F(MainWindowFixture, HoverSwapsPicturesAndTheBackgroundRestoresThem) {
    // Builds one letter per menu entry: n for the normal picture alone, H for the highlighted one
    // alone, ? for both or neither. With five entries, "nnHnn" means the third entry is lit.
    auto shownPictures = [&] {
        QString s;
        for (int e = 0; e < TfMain::MenuCount; ++e) {
            auto entry = static_cast<TfMain::MenuEntry>(e);
            bool normal = window.menuPicture(entry, false)->isVisible();
            bool hot = window.menuPicture(entry, true)->isVisible();
            s += normal && !hot ? 'n' : hot && !normal ? 'H' : '?';
        }
        return s;
    };
    EXPECT_EQ(shownPictures(), "nnnnn");
    hover(window.menuPicture(TfMain::MenuOptions, false));
    EXPECT_EQ(shownPictures(), "nnHnn");
    // Straight from one entry to another, without crossing the background: one lit at a time.
    hover(window.menuPicture(TfMain::MenuClose, false));
    // Hovering another entry directly turns the previous one off, even though no leave event was
    // sent to it.
    EXPECT_EQ(shownPictures(), "nnnnH");
    // A leave event on the highlighted picture returns that entry to normal.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window.menuPicture(TfMain::MenuClose, true), &leave);
    EXPECT_EQ(shownPictures(), "nnnnn");

    hover(window.menuPicture(TfMain::MenuBackup, false));
    // Moving over the background puts every entry back, although the backup picture got no leave
    // event.
    moveOver(window.findChild<QWidget*>("iBackground"));
    EXPECT_EQ(shownPictures(), "nnnnn");
    // The message pair is laid out but stays hidden whatever the mouse does.
    for (const char* name : {"iMsgUp", "iMsg"}) {
        // These two widgets are looked up by object name and must exist, yet stay hidden after all
        // the hovering above.
        auto* w = window.findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->isVisible()) << name;
    }
}

TEST_F(MainWindowFixture, MinimizeWithoutNotificationAreaKeepsTheWindowReachable) {
    // With no notification area, the minimize entry falls back to a task bar minimize instead of
    // hiding the window.
    window.tray()->available = [] { return false; };
    clickMenu(window, TfMain::MenuMinimize);
    EXPECT_FALSE(window.tray()->isPlaced());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());

    // Coming back from the task bar reloads like "Показване" does.
    int taskLoads = 0;
    shell.hooks().loadTasks = [&] { ++taskLoads; };
    // Restoring from minimized runs the task load once, as showing from the tray does.
    window.showNormal();
    EXPECT_EQ(taskLoads, 1);
}

TEST_F(MainWindowFixture, TrayMenuShowsChecksAndExits) {
    window.tray()->available = [] { return true; };
    // A heartbeat file is written first, so the test can see exit remove it.
    std::ofstream(dir.file("Guard.txt")) << "[GUARD]\nVALUE=1\n";
    int taskLoads = 0, registryLoads = 0;
    shell.hooks().loadTasks = [&] { ++taskLoads; };
    shell.hooks().loadRegistry = [&] { ++registryLoads; };

    // Hides the window and places the icon with the application tip.
    window.MinimizeToTray();
    EXPECT_TRUE(window.tray()->isPlaced());
    EXPECT_EQ(window.tray()->tip(), "Velkora");
    EXPECT_FALSE(window.isVisible());

    // Double and middle clicks on the icon do nothing (a left click is below).
    QSignalSpy shows(window.tray(), &TrayIcon::showRequested);
    // Only these two activation reasons are fed here; neither emits showRequested nor shows the
    // window.
    for (auto reason : {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick})
        window.tray()->handleActivation(reason);
    EXPECT_EQ(shows.count(), 0);
    EXPECT_FALSE(window.isVisible());

    QAction* show = trayAction(window, "Показване");
    ASSERT_NE(show, nullptr);
    // Showing from the tray lands on the welcome page here and reruns the show handler once,
    // loading both the tasks and the registry.
    show->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.currentPage(), TfMain::WelcomePage);
    EXPECT_EQ(taskLoads, 1) << "showing again runs the show handler";
    EXPECT_EQ(registryLoads, 1);

    QAction* exit = trayAction(window, "Изход");
    ASSERT_NE(exit, nullptr);
    // With no run under way, exit hides the window at once, removes the icon and deletes the
    // heartbeat file.
    exit->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.tray()->isPlaced()) << "closing removes the icon";
    EXPECT_FALSE(fs::exists(dir.file("Guard.txt"))) << "closing deletes the heartbeat file";
}

// The icon is there from the start; a left click on it brings the window up or puts it away,
// and the window comes back on the page the person left.
TEST_F(MainWindowFixture, TrayIconFromTheStartTogglesTheWindowAndKeepsThePage) {
    // A second window on the same shell. available is set before show, so the icon is placed at
    // show rather than on minimize.
    TfMain fresh{shell};
    fresh.tray()->available = [] { return true; };
    fresh.show();
    EXPECT_TRUE(fresh.tray()->isPlaced());
    fresh.showPage(TfMain::OptionsPageIndex);
    // A left click (Trigger) hides a visible window and shows a hidden one, keeping the options
    // page.
    fresh.tray()->handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(fresh.isVisible());
    fresh.tray()->handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(fresh.isVisible());
    EXPECT_EQ(fresh.currentPage(), TfMain::OptionsPageIndex);
    fresh.MinimizeToTray();
    trayAction(fresh, "Показване")->trigger();
    EXPECT_EQ(fresh.currentPage(), TfMain::OptionsPageIndex);
    // After a minimize and a show, the menu mark also follows the kept page.
    EXPECT_EQ(fresh.markedMenuEntry(), TfMain::MenuOptions);
    // The service page, which holds the access code, is not come back to.
    fresh.openServicePage();
    // Minimizing from the service page and showing again must land on the welcome page instead.
    fresh.MinimizeToTray();
    fresh.showFromTray();
    EXPECT_EQ(fresh.currentPage(), TfMain::WelcomePage);
}

// Alt+F4 (the window manager's close) puts the window into the tray like the minimize entry:
// the program and its backups go on.
TEST_F(MainWindowFixture, WindowManagersCloseHidesIntoTheTray) {
    window.tray()->available = [] { return true; };
    std::ofstream(dir.file("Guard.txt")) << "[GUARD]\nVALUE=1\n";
    // The close event goes to the native window handle, the way a window manager's close arrives,
    // not to the widget itself.
    QCloseEvent fromWindowManager;
    QCoreApplication::sendEvent(window.windowHandle(), &fromWindowManager);
    EXPECT_FALSE(window.isVisible());
    // The window hides into the tray while isClosing stays false, and the heartbeat file remains.
    EXPECT_FALSE(window.isClosing());
    EXPECT_TRUE(window.tray()->isPlaced());
    EXPECT_TRUE(fs::exists(dir.file("Guard.txt"))) << "the program still runs";
}

// "Изход" while a backup runs asks first, in Bulgarian, with "Не" as the default; "Не" and
// Escape leave the run going, "Да" stops it and ends the program.
TEST_F(MainWindowFixture, ExitDuringARunAsksWhetherToStopIt) {
    window.tray()->available = [] { return true; };
    QString running = "Склад";
    // runUnderWay returns the name of the running backup, and a non-empty name makes exit ask
    // first. The lambda holds running by reference, so clearing it later changes its answer.
    window.runUnderWay = [&] { return running; };
    auto question = [&] { return window.findChild<QMessageBox*>("mbStopRun"); };
    trayAction(window, "Изход")->trigger();
    QMessageBox* box = question();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "Архивирането на „Склад“ още не е завършило.\nДа бъде ли "
                           "прекъснато и програмата затворена?");
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    EXPECT_EQ(box->button(QMessageBox::No)->text(), "Не");
    EXPECT_EQ(box->button(QMessageBox::Yes)->text(), "Да");
    // A second "Изход" does not stack another question.
    window.requestExit();
    // Exit requested again while the question is open must not add a second box.
    EXPECT_EQ(window.findChildren<QMessageBox*>().size(), 1);
    QTest::keyClick(box, Qt::Key_Escape);
    // Polls while processing events until the named box no longer exists after Escape.
    QTRY_VERIFY(question() == nullptr);
    EXPECT_FALSE(window.isClosing());
    EXPECT_TRUE(window.isVisible());

    clickMenu(window, TfMain::MenuClose);
    ASSERT_NE(question(), nullptr);
    // Return activates the default button, No, so the program keeps running.
    QTest::keyClick(question(), Qt::Key_Return); // the default: "Не"
    QTRY_VERIFY(question() == nullptr);
    EXPECT_FALSE(window.isClosing());

    clickMenu(window, TfMain::MenuClose);
    ASSERT_NE(question(), nullptr);
    // Yes ends the program: isClosing turns true and the window hides.
    question()->button(QMessageBox::Yes)->click();
    EXPECT_TRUE(window.isClosing());
    EXPECT_FALSE(window.isVisible());

    // Without a run, "Изход" ends at once.
    MainShell otherShell{AppPaths::inFolder(dir.path()), clock, SecretBox(dir.file("key"))};
    // A second shell and window on the same folder. Because runUnderWay answers empty there, exit
    // closes it at once without a question.
    TfMain other{otherShell};
    other.show();
    running.clear();
    other.runUnderWay = [&] { return running; };
    clickMenu(other, TfMain::MenuClose);
    EXPECT_TRUE(other.isClosing());
}

TEST_F(MainWindowFixture, ExitFromTheTrayWhileHiddenStillCloses) {
    window.tray()->available = [] { return true; };
    std::ofstream(dir.file("Guard.txt")) << "[GUARD]\nVALUE=1\n";
    window.MinimizeToTray();
    ASSERT_FALSE(window.isVisible());
    trayAction(window, "Изход")->trigger();
    EXPECT_FALSE(window.tray()->isPlaced());
    EXPECT_FALSE(fs::exists(dir.file("Guard.txt")));
}

TEST_F(MainWindowFixture, StartTimerHidesTheWindowOnceAndSaysWhereItWent) {
    window.tray()->available = [] { return true; };
    // A 1 ms interval lets QTRY_VERIFY see the start timer fire within its wait.
    shell.tStart.setInterval(1);
    shell.tStart.start();
    QTRY_VERIFY(!window.isVisible());
    // The timer is no longer active after it fires, so the window is hidden only once.
    EXPECT_FALSE(shell.tStart.isActive());
    EXPECT_TRUE(window.tray()->isPlaced());
    // The tray message says where the window went, so it must contain the notification-area
    // phrase.
    EXPECT_TRUE(window.tray()->lastMessage().contains("областта за уведомяване"));
    // Said once: a later minimize goes without a message.
    window.showFromTray();
    // Sets a known last message. If the later minimize repeated the start message, lastMessage
    // would change.
    window.tray()->message("other", false);
    window.MinimizeToTray();
    EXPECT_EQ(window.tray()->lastMessage(), "other");
}

// A person working in the window at start (a dialog open, a click) keeps it where it is.
TEST_F(MainWindowFixture, StartTimerLeavesTheWindowWhileThePersonWorksInIt) {
    window.tray()->available = [] { return true; };
    {
        // An application-modal dialog is open when the timer fires, and it keeps the window shown.
        // The dialog is destroyed at the end of this block, before the second case.
        QDialog dialog(&window);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        shell.tStart.setInterval(1);
        shell.tStart.start();
        QTRY_VERIFY(!shell.tStart.isActive());
        EXPECT_TRUE(window.isVisible());
    }
    MainShell otherShell{AppPaths::inFolder(dir.path()), clock, SecretBox(dir.file("key"))};
    TfMain other{otherShell};
    other.tray()->available = [] { return true; };
    other.show();
    // A click in the log view counts as work in the window, with the same result as the open
    // dialog.
    QTest::mouseClick(other.logView()->viewport(), Qt::LeftButton);
    otherShell.tStart.setInterval(1);
    otherShell.tStart.start();
    QTRY_VERIFY(!otherShell.tStart.isActive());
    EXPECT_TRUE(other.isVisible());
    EXPECT_TRUE(other.tray()->isPlaced()) << "the icon is there from the start all the same";
}

// Failures of work nobody asked for (the show handler, a timer) go to the log with the path
// and the reason in Bulgarian, once per cause, never into a box; a message of the tray icon
// tells them while the window is hidden.
TEST_F(MainWindowFixture, BackgroundFailuresGoToTheLogOncePerCauseNeverIntoABox) {
    // A base folder whose settings file cannot be written: a folder stands in its place.
    TempDir other;
    // A folder named like the settings file makes every write of Options.txt fail in this other
    // base folder.
    fs::create_directory(other.file("Options.txt"));
    MainShell otherShell{AppPaths::inFolder(other.path()), clock, SecretBox(other.file("key"))};
    TfMain otherWindow{otherShell};
    otherWindow.showError = [this](const QString& text) { errors << text; };
    // The backup monitor hook throws on each check pass, giving a second, separate cause of
    // failure.
    otherShell.hooks().runBackupMonitor = [] {
        throw IniError("Файлът BM.txt не може да бъде записан");
    };
    // Three show, check and hide cycles repeat both failures three times, yet each must appear in
    // the log only once.
    for (int i = 0; i < 3; ++i) {
        otherWindow.show();
        otherShell.tCheckTimer();
        otherWindow.hide();
    }
    const std::string log = otherShell.log().view().plainText();
    auto count = [&](const std::string& text) {
        size_t n = 0;
        // Restarts the search one character after each hit, so overlapping matches are counted as
        // well.
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("[104] Грешка при запис на настройките [Файлът " + other.file("Options.txt") +
                    " не може да бъде записан: на мястото на файла има папка]"),
              1u)
        << log;
    EXPECT_EQ(count("[108] Грешка при мониторинг на архивите [Файлът BM.txt не може да бъде "
                    "записан]"),
              1u)
        << log;
    // Nothing went to showError, and no top-level widget is a message box.
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QMessageBox*>(w), nullptr);

    window.tray()->available = [] { return true; };
    window.MinimizeToTray();
    // With the window hidden in the tray, a reported failure appears unchanged as the tray icon's
    // message.
    shell.reportFailure("Файлът X не може да бъде записан: отказан достъп");
    EXPECT_EQ(window.tray()->lastMessage(), "Файлът X не може да бъде записан: отказан достъп");
}

// Without a display nobody could close a box: the default error display writes the log and
// standard error instead (once, through the log's copy of failures, as the program sets it up),
// and opens nothing.
TEST_F(MainWindowFixture, HeadlessErrorDisplayUsesTheLogAndStandardError) {
    ASSERT_TRUE(isHeadless());
    // Sets the log to copy failures to standard error with this prefix, as the program does,
    // before capturing begins.
    shell.log().copyFailuresToStandardError("Velk");
    testing::internal::CaptureStderr();
    window.showErrorBox("Грешка при зареждане на пътища за автоматично архивиране");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Velk: [108] Грешка при зареждане на пътища"), std::string::npos) << err;
    // find equal to rfind means the text occurs once. Together with the check above, this means
    // the message was not written twice, once by the display and again by the log's copy.
    EXPECT_EQ(err.find("Грешка при зареждане"), err.rfind("Грешка при зареждане")) << err;
    // The log holds the same message under code 108.
    EXPECT_NE(shell.log().view().plainText().find(
                  "[108] Грешка при зареждане на пътища за автоматично архивиране"),
              std::string::npos);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QMessageBox*>(w), nullptr);
}

// The menu with the keyboard: Tab reaches an entry and lights it, Up and Down move between
// the entries, Enter opens one; the entry of the page shown is marked.
TEST_F(MainWindowFixture, MenuWorksWithTheKeyboardAndMarksThePageShown) {
    int taskLoads = 0;
    shell.hooks().loadTasks = [&] { ++taskLoads; };
    // Focus only moves in an active window, so the test waits for activation before giving focus.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus given with the Tab reason to the normal picture lights the entry and passes focus to
    // its highlighted picture.
    window.menuPicture(TfMain::MenuApplications, false)->setFocus(Qt::TabFocusReason);
    ImageButton* hot = window.menuPicture(TfMain::MenuApplications, true);
    EXPECT_TRUE(hot->isVisible());
    EXPECT_TRUE(hot->hasFocus());
    // Down moves focus and the light to the next entry and unlights the previous one.
    QTest::keyClick(hot, Qt::Key_Down);
    ImageButton* backup = window.menuPicture(TfMain::MenuBackup, true);
    EXPECT_TRUE(backup->isVisible());
    EXPECT_TRUE(backup->hasFocus());
    EXPECT_FALSE(hot->isVisible());
    // Return opens the focused entry: the backup page shows, the tasks load once and the entry is
    // marked.
    QTest::keyClick(backup, Qt::Key_Return);
    EXPECT_EQ(window.currentPage(), TfMain::BackupPage);
    EXPECT_EQ(taskLoads, 1);
    EXPECT_EQ(window.markedMenuEntry(), TfMain::MenuBackup);
    auto* mark = window.findChild<QWidget*>("pPageMark");
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->y(), 239 + 6);
    // The welcome page has no menu entry, so the mark hides.
    window.showPage(TfMain::WelcomePage);
    EXPECT_FALSE(mark->isVisible());
    // Up from the first entry goes round to the last.
    window.menuPicture(TfMain::MenuApplications, false)->setFocus(Qt::TabFocusReason);
    // Up from the first entry wraps round to the last, the close entry.
    QTest::keyClick(window.menuPicture(TfMain::MenuApplications, true), Qt::Key_Up);
    EXPECT_TRUE(window.menuPicture(TfMain::MenuClose, true)->hasFocus());
}

// The look of the controls under the window's style: three dots fit their button, a list has
// its arrow and its open list a readable highlighted item.
TEST_F(MainWindowFixture, SmallButtonsAndListsAreDrawnWhole) {
    // Once polished under the window's style, the ellipsis button's size hint must fit within its
    // actual width.
    QPushButton* dots = ellipsisButton(&window);
    dots->show();
    dots->ensurePolished();
    EXPECT_LE(dots->sizeHint().width(), dots->width());

    window.showPage(TfMain::OptionsPageIndex);
    auto* list = window.optionsPage()->findChild<QComboBox*>();
    ASSERT_NE(list, nullptr);
    QImage picture = list->grab().toImage();
    int inkPixels = 0;
    // Scans the rightmost 16 pixel columns of the grabbed combo box, where the arrow is drawn, and
    // counts pixels with lightness under 100.
    for (int x = picture.width() - 16; x < picture.width(); ++x)
        for (int y = 0; y < picture.height(); ++y)
            if (QColor(picture.pixel(x, y)).lightness() < 100)
                ++inkPixels;
    EXPECT_GT(inkPixels, 5) << "the drop-down arrow is drawn";

    list->showPopup();
    QAbstractItemView* view = list->view();
    const QPalette colours = view->palette();
    // The popup's highlight colour must differ from both its highlighted text and its base colour,
    // otherwise the current row could not be told apart.
    EXPECT_NE(colours.color(QPalette::Highlight), colours.color(QPalette::HighlightedText));
    EXPECT_NE(colours.color(QPalette::Highlight), colours.color(QPalette::Base));
    list->hidePopup();
}

namespace {

// The colour most pixels of the rectangle have (the row's background), and whether some pixels
// stand out from it as text does.
struct RowLook {
    QColor background;
    int contrastingPixels = 0;
};

// Counts each colour in the rectangle, skipping coordinates that fall outside the image.
RowLook lookOf(const QImage& picture, const QRect& rect) {
    std::map<QRgb, int> counts;
    for (int x = rect.left(); x <= rect.right(); ++x)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            if (picture.valid(x, y))
                ++counts[picture.pixel(x, y)];
    RowLook look;
    QRgb most = 0;
    int mostCount = -1;
    // The map iterates in ascending RGB order and only a strictly larger count replaces the
    // leader, so on a tie the lowest value wins.
    for (auto [colour, n] : counts)
        if (n > mostCount) {
            most = colour;
            mostCount = n;
        }
    look.background = QColor(most);
    // Pixels more than 100 lightness away from the background count as contrast. On a background
    // of lightness 60, white at 255 differs by 195 and counts, while grey at 120 differs by 60 and
    // does not.
    for (auto [colour, n] : counts)
        if (std::abs(QColor(colour).lightness() - look.background.lightness()) > 100)
            look.contrastingPixels += n;
    return look;
}

} // namespace

// The highlighted row of every drop-down list can be seen, whether the keyboard or the mouse
// moved it: a coloured bar with readable text, not a white box.
TEST_F(MainWindowFixture, TheHighlightedRowOfEveryDropDownListIsSeen) {
    window.showPage(TfMain::OptionsPageIndex);
    int checked = 0;
    for (QComboBox* list : window.findChildren<QComboBox*>()) {
        // Skips lists with fewer than two items, since Down needs a second row, and lists not
        // visible within the window.
        if (list->count() < 2 || !list->isVisibleTo(&window))
            continue;
        SCOPED_TRACE(list->objectName().toStdString() + " " + list->itemText(0).toStdString());
        // Starting at row 0 makes Down land on row 1.
        list->setCurrentIndex(0);
        list->showPopup();
        QAbstractItemView* view = list->view();
        QTRY_VERIFY(view->isVisible());
        auto highlighted = [&](int row) {
            const QRect rect = view->visualRect(view->model()->index(row, list->modelColumn()));
            // Grabs the viewport on every call, so the image shows the highlight as it is at that
            // moment.
            return lookOf(view->viewport()->grab().toImage(), rect);
        };
        // With the keyboard: Down moves the highlight to the second row.
        QTest::keyClick(view, Qt::Key_Down);
        ASSERT_EQ(view->currentIndex().row(), 1);
        RowLook byKey = highlighted(1);
        // A background lightness under 200 rules out a white box, and more than 10 contrasting
        // pixels show text drawn on it.
        EXPECT_LT(byKey.background.lightness(), 200) << byKey.background.name().toStdString();
        EXPECT_GT(byKey.contrastingPixels, 10);
        // With the mouse: the row under it.
        const QRect first = view->visualRect(view->model()->index(0, list->modelColumn()));
        // Moving the mouse to the first row's centre must make that row current, and the same look
        // is then required of it.
        QTest::mouseMove(view->viewport(), first.center());
        QTRY_COMPARE(view->currentIndex().row(), 0);
        RowLook byMouse = highlighted(0);
        EXPECT_LT(byMouse.background.lightness(), 200) << byMouse.background.name().toStdString();
        EXPECT_GT(byMouse.contrastingPixels, 10);
        list->hidePopup();
        ++checked;
    }
    // At least two lists must have been checked, so the loop cannot pass by skipping them all.
    EXPECT_GE(checked, 2);
}

// Bulgarian throughout: the locale of dates and the calendar, and Qt's own dialog texts.
TEST(Bulgarian, LocaleAndQtTexts) {
    // installBulgarian must succeed before the locale and Qt's own dialog texts are checked.
    ASSERT_TRUE(installBulgarian(*qApp));
    EXPECT_EQ(QLocale().monthName(12), "декември");
    EXPECT_EQ(QLocale().dayName(1), "понеделник");
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // The ampersand that marks the mnemonic is removed before comparing.
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove('&'), "Отказ");
    QCalendarWidget calendar;
    EXPECT_EQ(calendar.locale().language(), QLocale::Bulgarian);
}

TEST_F(MainWindowFixture, BlinkingAlternatesAlertAndNormal) {
    TrayIcon* tray = window.tray();
    // Starting the blink runs the shell's switch timer at 1000 ms.
    window.startTrayBlinking();
    EXPECT_TRUE(shell.tSwitch.isActive());
    EXPECT_EQ(shell.tSwitch.interval(), 1000);

    struct Expected {
        TrayIcon::Picture picture;
        const char* tip;
    };
    const Expected turns[] = {{TrayIcon::Picture::Update, "Открита актуализация!"},
                              {TrayIcon::Picture::Application, "Velkora"},
                              {TrayIcon::Picture::Update, "Открита актуализация!"},
                              {TrayIcon::Picture::Application, "Velkora"}};
    // Each tSwitchTimer call flips the picture and tip between the update alert and the normal
    // look, starting on the alert.
    for (const auto& turn : turns) {
        EXPECT_EQ(tray->picture(), turn.picture);
        EXPECT_EQ(tray->tip(), QString(turn.tip));
        window.tSwitchTimer();
    }

    // Stopping halts the timer and restores the normal picture and tip, whichever turn the blink
    // was on.
    window.stopTrayBlinking();
    EXPECT_FALSE(shell.tSwitch.isActive());
    EXPECT_EQ(tray->picture(), TrayIcon::Picture::Application);
    EXPECT_EQ(tray->tip(), "Velkora");
}

TEST_F(MainWindowFixture, BlinkingTimerDrivesThePicture) {
    TrayIcon* tray = window.tray();
    QSignalSpy changes(tray, &TrayIcon::pictureChanged);
    window.startTrayBlinking();
    // Setting the interval of a running QTimer restarts it at 1 ms, so at least three picture
    // changes arrive during the wait.
    shell.tSwitch.setInterval(1);
    QTRY_VERIFY(changes.count() >= 3);
    window.stopTrayBlinking();
}

TEST_F(MainWindowFixture, ServicePageTogglesManualUpdateMode) {
    // Stores an access code first, so the right code can unlock.
    shell.settings().store(Setting::ServiceAccessCode, "7351");
    EXPECT_FALSE(window.manualUpdateMode());

    // Any drop on the service area opens the service page, with focus in the masked code edit.
    dropOnServiceArea(window);
    EXPECT_EQ(window.currentPage(), TfMain::ServicePage);
    EXPECT_EQ(window.focusWidget(), window.servicePage()->codeEdit());
    EXPECT_EQ(window.servicePage()->codeEdit()->echoMode(), QLineEdit::Password);

    // A wrong code keeps the page open and the typed text in place, and leaves the mode off.
    unlockWith(window, "7350");
    EXPECT_EQ(window.currentPage(), TfMain::ServicePage) << "a wrong code leaves the page open";
    EXPECT_FALSE(window.manualUpdateMode());
    EXPECT_EQ(window.servicePage()->codeEdit()->text(), "7350");

    // The right code turns the mode on, returns to the welcome page, clears the edit and shows the
    // marker at the rectangle checked below.
    unlockWith(window, "7351");
    EXPECT_TRUE(window.manualUpdateMode());
    EXPECT_EQ(window.currentPage(), TfMain::WelcomePage);
    EXPECT_TRUE(window.servicePage()->codeEdit()->text().isEmpty());
    auto* marker = window.findChild<QWidget*>("iManualUpdate");
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->geometry(), QRect(26, 102, 32, 32));

    // The same steps again switch the mode off, so the code toggles the mode rather than only
    // enabling it.
    dropOnServiceArea(window);
    unlockWith(window, "7351");
    EXPECT_FALSE(window.manualUpdateMode()) << "the right code twice switches the mode off again";
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindowFixture, UnconfiguredAccessCodeNeverUnlocks) {
    dropOnServiceArea(window);
    // With no code stored, an empty entry, a space and "0" all fail, and the page stays open.
    for (const QString& typed : {QString(), QString(" "), QString("0")}) {
        unlockWith(window, typed);
        EXPECT_FALSE(window.manualUpdateMode()) << typed.toStdString();
        EXPECT_EQ(window.currentPage(), TfMain::ServicePage);
    }
}

TEST_F(MainWindowFixture, SaveLogAppendsRtfAndSkipsEmptyOrCancelled) {
    int asked = 0;
    QString answer;
    window.chooseLogFile = [&] {
        ++asked;
        return answer;
    };
    // The log is still empty, so no file is asked for.
    window.saveLog();
    EXPECT_EQ(asked, 0) << "an empty log asks for no file";

    // One red entry makes the log non-empty and puts pure red into the RTF colour table checked
    // below.
    shell.LogEvent("Неуспешно изпращане на e-mail", 102, colours::Red);
    answer = QString::fromStdString(dir.file("log.rtf"));
    window.saveLog();
    EXPECT_EQ(asked, 1);
    // ".rtf" is appended even to a name that already ends in .rtf.
    ASSERT_TRUE(fs::exists(dir.file("log.rtf.rtf")));
    std::string rtf;
    ASSERT_TRUE(readWholeFile(dir.file("log.rtf.rtf"), rtf));
    EXPECT_NE(rtf.find("\\red255\\green0\\blue0"), std::string::npos);

    auto rtfFiles = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            n += e.path().extension() == ".rtf";
        return n;
    };
    // An empty answer stands for a cancelled dialog: the file is asked for but nothing is written,
    // so only the one .rtf file remains.
    answer.clear();
    window.saveLog();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(rtfFiles(), 1) << "a cancelled dialog writes nothing";

    // The disk image beside the log is what a person clicks.
    auto* image = window.findChild<ImageButton*>("iSaveLog");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->toolTip(), "Запази във файл");
    answer = QString::fromStdString(dir.file("again"));
    // Clicking the disk image runs the same save, writing again.rtf.
    QTest::mouseClick(image, Qt::LeftButton);
    EXPECT_TRUE(fs::exists(dir.file("again.rtf")));
}

TEST_F(MainWindowFixture, ModulePagesTakeTheirSlots) {
    auto* page = new QWidget;
    // A module installs its own widget in the backup slot, and page() returns that widget.
    window.setPage(TfMain::BackupPage, page);
    EXPECT_EQ(window.page(TfMain::BackupPage), page);
    QSignalSpy shown(&window, &TfMain::pageShown);
    // Showing the slot makes the widget visible and emits pageShown once, carrying the page.
    window.showPage(TfMain::BackupPage);
    EXPECT_TRUE(page->isVisible());
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).value<TfMain::Page>(), TfMain::BackupPage);
}
