#include "MainShell.h"

#include "IniFile.h"

#include <exception>
#include <filesystem>

namespace velk {

namespace {

void call(const std::function<void()>& hook) {
    if (hook)
        hook();
}

void removeIfExists(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

void setUpTimer(QTimer& t, int interval, bool enabled, bool singleShot = false) {
    t.setInterval(interval);
    t.setSingleShot(singleShot);
    if (enabled)
        t.start();
}

} // namespace

MainShell::MainShell(AppPaths paths, const Clock& clock, SecretBox secrets, QObject* parent)
    : QObject(parent), paths_(std::move(paths)), clock_(clock),
      settings_(paths_.options, paths_.tasks, std::move(secrets)), log_(paths_.secureLog, clock) {
    setUpTimer(tStart, 2000, false);
    setUpTimer(Timer1, 100, false);
    setUpTimer(Timer, 5000, false);
    setUpTimer(tCheck, kCheckIntervalFirst, false);
    setUpTimer(tSwitch, 1000, false);
    setUpTimer(tDel, 50, false);
    setUpTimer(TimerPB, 10, false);
    connect(&tCheck, &QTimer::timeout, this, &MainShell::tCheckTimer);
    settings_.onUnreadableSecret = [this](const SettingDef& d) {
        logQuietly("Защитената стойност на " + std::string(d.section) + "/" + d.key +
                       " не може да бъде разчетена (ключът за защита липсва, повреден е или е "
                       "на друг потребител); въведете я отново",
                   kUnreadableSecretCode);
    };
}

void MainShell::logQuietly(const std::string& text, int32_t code) {
    // The line is in the view already when SecureLog.txt cannot take it; the caller goes on.
    try {
        LogEvent(text, code, colours::Red);
    } catch (const std::exception&) {
    }
}

void MainShell::FormCreate() {
    call(hooks_.prepareArchivers);
    for (const auto& folder : {paths_.apps, paths_.download}) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    }
    // Marks of the previous run are forgotten before anything reads them.
    removeIfExists(paths_.checkTemp);
    nextApplicationIndex_ = 0;
    call(hooks_.selectFtpAccount);
    removeIfExists(paths_.guard);
    call(hooks_.startGuardianIfMissing);
    // Enabled at start: tStart, Timer1, Timer and tCheck; the others are switched on by their
    // owners.
    for (QTimer* t : {&tStart, &Timer1, &Timer, &tCheck})
        t->start();
}

void MainShell::FormShow() {
    call(hooks_.showWelcomePage);
    call(hooks_.resetUpdateProgress);
    call(hooks_.loadRegistry);
    settings_.setTasksPath(paths_.tasks);
    taskLockLength_ = kTaskLockLength;
    // Settings that cannot be written back are reported, but only after the task list is
    // loaded: without it no scheduled backup would run.
    std::exception_ptr settingsFailure;
    try {
        settings_.load();
    } catch (const std::exception& e) {
        // On an unattended server nobody sees the box: the log keeps it.
        logQuietly("Грешка при запис на настройките [" + std::string(e.what()) + "]",
                   kSettingsFailureCode);
        settingsFailure = std::current_exception();
    }
    call(hooks_.focusLogView);
    call(hooks_.loadTasks);
    if (settingsFailure)
        std::rethrow_exception(settingsFailure);
}

void MainShell::FormClose() {
    // The program may still be inside a run that processes messages; nothing new may start
    // and no heartbeat may be written once closing has begun.
    for (QTimer* t : {&tStart, &Timer1, &Timer, &tCheck, &tSwitch, &tDel, &TimerPB})
        t->stop();
    call(hooks_.removeTrayIcon);
    removeIfExists(paths_.guard);
}

void MainShell::tCheckTimer() {
    // A failure of the disk check is ignored; it is tried again at the next tick.
    runStep([this] { call(hooks_.checkDiskSpace); }, false);
    // Separately, so a monitor that keeps failing never stops the update checks.
    runStep([this] { runBackupMonitorWhenDue(); }, true);
    runStep([this] { automaticUpdateCheck(); }, true);
}

void MainShell::runStep(const std::function<void()>& step, bool reportFailure) {
    // Nothing may leave a timer's handler: it would end the program.
    try {
        step();
    } catch (const std::exception& e) {
        if (!reportFailure || !hooks_.reportError)
            return;
        try {
            hooks_.reportError(e.what());
        } catch (const std::exception&) {
        }
    }
}

void MainShell::runBackupMonitorWhenDue() {
    std::string stored = settings_.value(Setting::MonitorNextCheck);
    if (stored.empty())
        stored = "01.01.1900";
    // A value that is not a date-time is as good as none: check now and rewrite it.
    DateTime last = formats::parseDateTime(stored).value_or(DateTime{1900, 1, 1});
    if (clock_.now() > last.addDays(1))
        call(hooks_.runBackupMonitor);
}

void MainShell::automaticUpdateCheck() {
    try {
        int count = hooks_.registeredApplicationCount ? hooks_.registeredApplicationCount() : 0;
        if (count <= 0)
            return;
        if (nextApplicationIndex_ == -1)
            nextApplicationIndex_ = 0;
        int registryIndex = hooks_.registryIndexAt ? hooks_.registryIndexAt(nextApplicationIndex_)
                                                   : nextApplicationIndex_;
        std::string tag = ReadIniValue(paths_.checkTemp, "SYSTEM",
                                       "TAG_" + std::to_string(registryIndex), "False");
        if (tag == "False")
            call(hooks_.checkForUpdates);
        if (checkPassCount_ > 2)
            tCheck.setInterval(kCheckIntervalLater);
        ++checkPassCount_;
    } catch (const std::exception&) {
        LogEvent("Грешка при автоматична проверка за актуализация", 4, colours::Red);
    }
}

} // namespace velk
