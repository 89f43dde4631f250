#pragma once

#include "BackupRun.h"
#include "BackupScheduler.h"
#include "BackupTasks.h"
#include "EventLog.h"
#include "ZipArchive.h"

namespace velk {

// The backup manager as the main window owns it: the task list, the one
// archiver, the view that receives the database backup service's output, the
// run and the scheduler, wired together.
class BackupManager {
public:
    BackupManager(std::string tasksPath, const Clock& clock, BackupRunHooks hooks)
        : tasks(std::move(tasksPath), clock), runner(clock, archiver, serviceOutput, hooks),
          scheduler(
              tasks, clock,
              SchedulerHooks{hooks.log, hooks.pump, hooks.mailArchiveFailure,
                             [this](const BackupTask& task, int index) { runTask(task, index); }}) {
        runner.taskList = &tasks;
    }

    // "Направи архив сега" on the selected task (-1: none selected).
    void runNow(int selected) { scheduler.RunBackupTask(selected); }

    // Told around every run, so the window can show it; onRunEnded also comes after a run
    // that failed with an exception, and neither may throw.
    std::function<void(const BackupTask& task)> onRunStarted;
    std::function<void()> onRunEnded;

    TaskList tasks;
    zip::ZipWriter archiver;
    RichTextLog serviceOutput;
    BackupRun runner;
    BackupScheduler scheduler;

private:
    void runTask(const BackupTask& task, int index) {
        if (onRunStarted)
            onRunStarted(task);
        struct Ended {
            const std::function<void()>& told;
            ~Ended() {
                if (told)
                    told();
            }
        } ended{onRunEnded};
        runner.run(task, index);
    }
};

} // namespace velk
