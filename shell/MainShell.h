#pragma once

#include "AppPaths.h"
#include "EventLog.h"
#include "Settings.h"
#include "SystemFormats.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

namespace velk {

// Work of other modules that the start-up, the show handler and the check
// timer call. Every hook is optional; an empty one does nothing.
struct ShellHooks {
    std::function<void()> prepareArchivers;
    std::function<void()> selectFtpAccount;
    std::function<void()> startGuardianIfMissing;
    std::function<void()> showWelcomePage;
    std::function<void()> resetUpdateProgress;
    std::function<void()> loadRegistry;
    std::function<void()> focusLogView;
    std::function<void()> loadTasks;
    std::function<void()> removeTrayIcon;
    // Check timer work.
    std::function<void()> checkDiskSpace;
    std::function<void()> runBackupMonitor;
    // Registered applications and the registry index of the i-th of them.
    std::function<int()> registeredApplicationCount;
    std::function<int(int)> registryIndexAt;
    // Checks the application at nextApplicationIndex() and advances it.
    std::function<void()> checkForUpdates;
    // Shows a failure that escaped the work of a timer tick (the program's
    // error display); without it the failure is dropped.
    std::function<void(const std::string&)> reportError;
};

// The main window's logic without the window: start-up, the show and close
// handlers, the timers and the check timer's tick.
class MainShell : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckIntervalFirst = 20000;
    static constexpr int kCheckIntervalLater = 600000;
    static constexpr int kTaskLockLength = 50;
    // Log codes of the settings' own failures.
    static constexpr int32_t kSettingsFailureCode = 104;
    static constexpr int32_t kUnreadableSecretCode = 105;

    MainShell(AppPaths paths, const Clock& clock, SecretBox secrets, QObject* parent = nullptr);

    void FormCreate();
    void FormShow();
    void FormClose();
    // Never throws: each step's failure is reported and the next step still runs.
    void tCheckTimer();

    const AppPaths& paths() const { return paths_; }
    const Clock& clock() const { return clock_; }
    Settings& settings() { return settings_; }
    EventLog& log() { return log_; }
    ShellHooks& hooks() { return hooks_; }
    // Convenience for the reporting operation.
    void LogEvent(const std::string& text, int32_t code, Colour colour) {
        log_.LogEvent(text, code, colour);
    }

    int nextApplicationIndex() const { return nextApplicationIndex_; }
    void setNextApplicationIndex(int index) { nextApplicationIndex_ = index; }
    int checkPassCount() const { return checkPassCount_; }
    void resetCheckPassCount() { checkPassCount_ = 0; }
    int taskLockLength() const { return taskLockLength_; }

    // The seven timers of the main window; they tick only while the event loop runs.
    QTimer tStart, Timer1, Timer, tCheck, tSwitch, tDel, TimerPB;

private:
    void runStep(const std::function<void()>& step, bool reportFailure);
    void logQuietly(const std::string& text, int32_t code);
    void runBackupMonitorWhenDue();
    void automaticUpdateCheck();

    AppPaths paths_;
    const Clock& clock_;
    Settings settings_;
    EventLog log_;
    ShellHooks hooks_;
    int nextApplicationIndex_ = 0;
    int checkPassCount_ = 0;
    int taskLockLength_ = kTaskLockLength;
};

} // namespace velk
