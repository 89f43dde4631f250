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
          scheduler(tasks, clock,
                    SchedulerHooks{
                        hooks.log, hooks.pump, hooks.mailArchiveFailure,
                        [this](const BackupTask& task, int index) { runner.run(task, index); }}) {
        runner.taskList = &tasks;
    }

    // "Направи архив сега" on the selected task (-1: none selected).
    void runNow(int selected) { scheduler.RunBackupTask(selected); }

    TaskList tasks;
    zip::ZipWriter archiver;
    RichTextLog serviceOutput;
    BackupRun runner;
    BackupScheduler scheduler;
};

} // namespace velk
