#include "BackupManager.h"

#include <filesystem>

namespace velk {

BackupManager::BackupManager(std::string tasksPath, const Clock& clock, BackupRunHooks hooks)
    : clock_(clock), log_(hooks.log), tasks(tasksPath, clock),
      statuses(statusPathBeside(tasksPath)), runner(clock, archiver, serviceOutput, hooks),
      scheduler(
          tasks, clock,
          SchedulerHooks{hooks.log, hooks.pump, hooks.mailArchiveFailure,
                         [this](const BackupTask& task, const std::string& reason) {
                             recordStatus(
                                 [&] { statuses.recordFailed(task.Name, clock_.now(), reason); });
                         },
                         [this](const BackupTask& task, int index) { runTask(task, index); }}) {
    runner.taskList = &tasks;
}

std::string BackupManager::statusPathBeside(const std::string& tasksPath) {
    return (std::filesystem::path(tasksPath).parent_path() / "BackupStatus.txt").string();
}

void BackupManager::runTask(const BackupTask& task, int index) {
    const DateTime started = clock_.now();
    if (onRunStarted)
        onRunStarted(task);
    RunOutcome outcome;
    outcome.skipped = true;
    struct Ended {
        BackupManager& manager;
        const BackupTask& task;
        const RunOutcome& outcome;
        ~Ended() {
            if (manager.onRunEnded)
                manager.onRunEnded(task, outcome);
        }
    } ended{*this, task, outcome};
    try {
        outcome = runner.run(task, index);
    } catch (const std::exception& e) {
        // The run ended early (the program closes, the log cannot be written): its status
        // says so; the scheduler logs it.
        outcome = RunOutcome{};
        outcome.failures.add(35, FailureWeight::Stopped, Reason{e.what(), {}});
        recordRun(task, started, outcome);
        throw;
    }
    recordRun(task, started, outcome);
}

void BackupManager::recordRun(const BackupTask& task, const DateTime& started,
                              const RunOutcome& outcome) {
    if (outcome.skipped)
        return;
    recordStatus([&] {
        if (outcome.succeeded()) {
            statuses.recordGood(task.Name, started, outcome.archiveSize);
            return;
        }
        const RunFailure* heaviest = outcome.failures.heaviest();
        statuses.recordFailed(task.Name, started,
                              heaviest ? heaviest->reason.plain : "архивът не е създаден",
                              outcome.archiveSize);
    });
}

void BackupManager::recordStatus(const std::function<void()>& write) {
    try {
        write();
    } catch (const std::exception& e) {
        try {
            if (log_)
                log_("Състоянието на задачата не може да бъде записано [" + std::string(e.what()) +
                         "]",
                     36, colours::Red);
        } catch (const std::exception&) {
            // The line is in the view; SecureLog.txt could not take it either.
        }
    }
    if (onStatusChanged)
        onStatusChanged();
}

} // namespace velk
