#pragma once

#include "BackupRun.h"
#include "BackupScheduler.h"
#include "BackupTasks.h"
#include "BackupVerify.h"
#include "EventLog.h"
#include "TaskStatus.h"
#include "ZipArchive.h"

namespace velk {

// The backup manager as the main window owns it: the task list, the one
// archiver, the view that receives the database backup service's output, the
// run and the scheduler, wired together, and the status of every task.
class BackupManager {
public:
    BackupManager(std::string tasksPath, const Clock& clock, BackupRunHooks hooks);

    // BackupStatus.txt beside Tasks.ini.
    static std::string statusPathBeside(const std::string& tasksPath);
    // BackupCounts.txt beside Tasks.ini: the row counts of each task's last restore test.
    static std::string countsPathBeside(const std::string& tasksPath);
    // Log code of the restore test's lines.
    static constexpr int32_t kVerifyCode = 140;

    // "Направи архив сега" on the selected task (-1: none selected).
    void runNow(int selected) { scheduler.RunBackupTask(selected); }

    // Told around every run, so the window can show it; onRunEnded also comes after a run
    // that failed with an exception (its outcome then holds that failure), and neither may
    // throw.
    std::function<void(const BackupTask& task)> onRunStarted;
    std::function<void(const BackupTask& task, const RunOutcome& outcome)> onRunEnded;
    // Told after a task's status changed (a run ended, its file was missing).
    std::function<void()> onStatusChanged;

private:
    const Clock& clock_;
    LogFunction log_;
    BackupRunHooks hooks_;

public:
    TaskList tasks;
    TaskStatusBook statuses;
    TableCountBook counts;
    zip::ZipWriter archiver;
    RichTextLog serviceOutput;
    BackupRun runner;
    BackupScheduler scheduler;

private:
    void runTask(const BackupTask& task, int index);
    // The restore test of a run's backup, when the task's setting makes it due.
    void verifyBackup(const BackupTask& task, RunOutcome& outcome);
    void logQuietly(const std::string& text, int32_t code, Colour colour);
    void recordRun(const BackupTask& task, const DateTime& started, const RunOutcome& outcome);
    // A status that cannot be written is said in the log (code 36); the run's own lines are
    // there already.
    void recordStatus(const std::function<void()>& write);
};

} // namespace velk
