#include "MainShell.h"

#include "IniFile.h"
#include "SystemErrors.h"

#include <exception>
#include <filesystem>
#include <stdexcept>

namespace velk {

namespace {

void call(const std::function<void()>& hook) {
    if (hook)
        hook();
}

std::string settingsFailureText(const std::string& reason) {
    return "Грешка при запис на настройките [" + reason + "]";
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
    connect(&Timer, &QTimer::timeout, this, &MainShell::retryFailedWrites);
    settings_.onUnreadableSecret = [this](const SettingDef& d) {
        logQuietly("Защитената стойност на " + std::string(d.section) + "/" + d.key +
                       " не може да бъде разчетена (ключът за защита липсва, повреден е или е "
                       "на друг потребител); въведете я отново",
                   kUnreadableSecretCode);
    };
    settings_.onSkippedLine = [this](const std::string& path, size_t line) {
        logQuietly("Ред " + std::to_string(line) + " на " + path + " е по-дълъг от " +
                       std::to_string(kMaxIniLineBytes) +
                       " байта и не се чете; при следващия запис на файла отпада",
                   kSettingsFailureCode);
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
    // Each step on its own: a settings file that cannot be written or a folder that cannot be
    // made must never leave the program running without its heartbeat and scheduler.
    startupStep("prepareArchivers", [this] { call(hooks_.prepareArchivers); });
    if (!startupStep("folders", [this] { createFolders(); }))
        foldersMissing_ = true;
    // Marks of the previous run are forgotten before anything reads them.
    startupStep("checkTemp", [this] { removeStale(paths_.checkTemp); });
    nextApplicationIndex_ = 0;
    startupStep("ftpAccount", [this] { call(hooks_.selectFtpAccount); });
    startupStep("guard", [this] { removeStale(paths_.guard); });
    startupStep("guardian", [this] { call(hooks_.startGuardianIfMissing); });
    // Enabled at start: tStart, Timer1, Timer and tCheck; the others are switched on by their
    // owners.
    for (QTimer* t : {&tStart, &Timer1, &Timer, &tCheck})
        t->start();
}

void MainShell::createFolders() {
    for (const auto& folder : {paths_.apps, paths_.download}) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            throw std::runtime_error("Папката " + folder +
                                     " не може да бъде създадена: " + systemErrorText(ec.value()));
    }
}

void MainShell::removeStale(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::remove(path, ec) && ec)
        throw std::runtime_error("Файлът " + path +
                                 " не може да бъде изтрит: " + systemErrorText(ec.value()));
}

const std::vector<std::string>& MainShell::startupStepNames() {
    static const std::vector<std::string> names = {
        "prepareArchivers", "folders",  "checkTemp", "ftpAccount", "guard",    "guardian",
        "welcomePage",      "progress", "registry",  "settings",   "logFocus", "tasks"};
    return names;
}

bool MainShell::startupStep(const char* name, const std::function<void()>& work) {
    try {
        if (startupFault)
            startupFault(name);
        work();
        return true;
    } catch (const IniError& e) {
        reportFailure(settingsFailureText(e.what()), kSettingsFailureCode);
    } catch (const std::exception& e) {
        reportFailure(e.what());
    } catch (...) {
        reportFailure(std::string("Неочаквана грешка при стъпка ") + name);
    }
    return false;
}

void MainShell::retryFailedWrites() {
    if (foldersMissing_) {
        try {
            createFolders();
            foldersMissing_ = false;
        } catch (const std::exception& e) {
            reportFailure(e.what());
        }
    }
    try {
        settings_.retryFailedWrites();
    } catch (const std::exception& e) {
        reportFailure(settingsFailureText(e.what()), kSettingsFailureCode);
    }
}

void MainShell::FormShow() {
    // Every step runs whatever failed before it: without the task list no scheduled backup
    // would run. Failures go to the log; nobody may be there to close a box.
    startupStep("welcomePage", [this] { call(hooks_.showWelcomePage); });
    startupStep("progress", [this] { call(hooks_.resetUpdateProgress); });
    startupStep("registry", [this] { call(hooks_.loadRegistry); });
    settings_.setTasksPath(paths_.tasks);
    taskLockLength_ = kTaskLockLength;
    // A value that cannot be written back is tried again by retryFailedWrites.
    startupStep("settings", [this] { settings_.load(); });
    startupStep("logFocus", [this] { call(hooks_.focusLogView); });
    try {
        if (startupFault)
            startupFault("tasks");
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
    // Without the file the watchdog ends at its next check; a file left behind only goes stale.
    std::error_code ec;
    std::filesystem::remove(paths_.guard, ec);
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
