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
    // Every step runs whatever failed before it: without the task list no scheduled backup
    // would run. Failures go to the log; nobody may be there to close a box.
    auto step = [this](const std::function<void()>& work) {
        try {
            work();
        } catch (const std::exception& e) {
            reportFailure(e.what());
        }
    };
    step([this] { call(hooks_.showWelcomePage); });
    step([this] { call(hooks_.resetUpdateProgress); });
    step([this] { call(hooks_.loadRegistry); });
    settings_.setTasksPath(paths_.tasks);
    taskLockLength_ = kTaskLockLength;
    try {
        settings_.load();
    } catch (const std::exception& e) {
        reportFailure("Грешка при запис на настройките [" + std::string(e.what()) + "]",
                      kSettingsFailureCode);
    }
    step([this] { call(hooks_.focusLogView); });
    try {
        call(hooks_.loadTasks);
    } catch (const std::exception& e) {
        // The task list logs its own failures (code 36 with the reason).
        noticeFailure(e.what());
    }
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
    runStep([this] { call(hooks_.checkDiskSpace); }, nullptr);
    // Separately, so a monitor that keeps failing never stops the update checks.
    runStep([this] { runBackupMonitorWhenDue(); }, "Грешка при мониторинг на архивите");
    runStep([this] { automaticUpdateCheck(); }, "Грешка при автоматична проверка за актуализация");
}

void MainShell::runStep(const std::function<void()>& step, const char* failureText) {
    // Nothing may leave a timer's handler: it would end the program.
    try {
        step();
    } catch (const std::exception& e) {
        if (failureText)
            reportFailure(std::string(failureText) + " [" + e.what() + "]");
    }
}

bool MainShell::firstTime(const std::string& text) {
    return reportedFailures_.insert(text).second;
}

void MainShell::reportFailure(const std::string& text, int32_t code) {
    if (!firstTime(text))
        return;
    try {
        // When SecureLog.txt cannot take it, the line is in the view already.
        LogEvent(text, code, colours::Red);
    } catch (const std::exception&) {
    }
    tellFailure(text);
}

void MainShell::noticeFailure(const std::string& text) {
    if (firstTime(text))
        tellFailure(text);
}

void MainShell::tellFailure(const std::string& text) {
    try {
        if (hooks_.failureNoticed)
            hooks_.failureNoticed(text);
    } catch (const std::exception&) {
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
        // An application whose pop-up was closed is left alone until the next start: the
        // check goes on with the next one, so the others are still checked.
        for (int tried = 0; tried < count; ++tried) {
            if (nextApplicationIndex_ < 0 || nextApplicationIndex_ >= count)
                nextApplicationIndex_ = 0;
            int registryIndex = hooks_.registryIndexAt
                                    ? hooks_.registryIndexAt(nextApplicationIndex_)
                                    : nextApplicationIndex_;
            std::string tag = ReadIniValue(paths_.checkTemp, "SYSTEM",
                                           "TAG_" + std::to_string(registryIndex), "False");
            if (tag == "False") {
                call(hooks_.checkForUpdates);
                break;
            }
            nextApplicationIndex_ = (nextApplicationIndex_ + 1) % count;
        }
        if (checkPassCount_ > 2)
            tCheck.setInterval(kCheckIntervalLater);
        ++checkPassCount_;
    } catch (const std::exception&) {
        LogEvent("Грешка при автоматична проверка за актуализация", 4, colours::Red);
    }
}

} // namespace velk
