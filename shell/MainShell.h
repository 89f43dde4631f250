#pragma once

#include "AppPaths.h"
#include "EventLog.h"
#include "Settings.h"
#include "SystemFormats.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>
#include <vector>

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
    // Logs its own failures before it throws them.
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
    // A failure that reportFailure() or noticeFailure() took, for the window to tell it
    // where someone may see it (a message of the notification-area icon, standard error).
    std::function<void(const std::string&)> failureNoticed;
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
    // Log code of a failure that escaped background work.
    static constexpr int32_t kBackgroundFailureCode = 108;

    MainShell(AppPaths paths, const Clock& clock, SecretBox secrets, QObject* parent = nullptr);

    // Never throws: each step's failure is reported and the next step still runs; the timers
    // are started whatever failed before them.
    void FormCreate();
    // Never throws: each step's failure is reported and the next step still runs.
    void FormShow();
    void FormClose();
    // Never throws: each step's failure is reported and the next step still runs.
    void tCheckTimer();

    // A failure of work nobody asked for at that moment (a timer tick, the show handler): a
    // red line in the log view and, when it can take it, in SecureLog.txt, then
    // hooks().failureNoticed. Each text once per run of the program: a folder that stays
    // unwritable must not add a line every 20 seconds. Never throws.
    void reportFailure(const std::string& text, int32_t code = kBackgroundFailureCode);
    // The same for a failure whose line is in the log already: only failureNoticed, once.
    void noticeFailure(const std::string& text);

    // One step of the start-up on its own: what it throws is reported in red and the steps
    // after it still run. Returns false when the step failed.
    bool startupStep(const char* name, const std::function<void()>& work);
    // The names of the start-up steps, in their order (FormCreate, FormShow and those of the
    // program around them), for the fault point below.
    static const std::vector<std::string>& startupStepNames();
    // Called with a step's name before the step runs; what it throws counts as that step's
    // failure. Empty except in tests that make each step fail in turn.
    std::function<void(const std::string& step)> startupFault;
    // The settings writes that failed (a full disk, Options.txt that cannot be replaced) are
    // tried again; the scheduler timer calls it. Never throws.
    void retryFailedWrites();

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
    // The folders of the start-up; throws with the reason when one cannot be made.
    void createFolders();
    // Deletes a file of the previous run; throws with the reason when it stays.
    static void removeStale(const std::string& path);
    void logQuietly(const std::string& text, int32_t code);
    // Runs one step of the check timer; a failure is reported under the step's text.
    void runStep(const std::function<void()>& step, const char* failureText);
    bool firstTime(const std::string& text);
    void tellFailure(const std::string& text);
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
    std::set<std::string> reportedFailures_;
    // The start-up could not make the folders; they are tried again with the settings.
    bool foldersMissing_ = false;
};

} // namespace velk
