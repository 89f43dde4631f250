/*
 * BackupManager wires a task list, a status book and a row-count book (both kept beside the tasks
 * file), one archiver, a service-output view, a run and a scheduler together. The scheduler calls
 * runTask, which passes the task to the runner and writes the result through recordStatus. The
 * runner's verify hook points back at verifyBackup, so a sound database archive gets a restore
 * test that logs, may mail, and stores row counts and a verified status. Every status write
 * catches its own errors, logs them under code 36 and then fires onStatusChanged.
 */
#include "BackupManager.h"

#include "OffThread.h"

#include <cmath>
#include <filesystem>

namespace velk {

// The runner holds references to archiver and serviceOutput, which are declared before it and so
// exist first. The scheduler's missing-file hook records a failed status stamped with the current
// time, and its run hook goes through runTask.
BackupManager::BackupManager(std::string tasksPath, const Clock& clock, BackupRunHooks hooks)
    : clock_(clock), log_(hooks.log), hooks_(hooks), tasks(tasksPath, clock),
      statuses(statusPathBeside(tasksPath)), counts(countsPathBeside(tasksPath)),
      runner(clock, archiver, serviceOutput, hooks),
      scheduler(
          tasks, clock,
          SchedulerHooks{hooks.log, hooks.pump, hooks.mailArchiveFailure,
                         [this](const BackupTask& task, const std::string& reason) {
                             recordStatus(
                                 [&] { statuses.recordFailed(task.Name, clock_.now(), reason); });
                         },
                         [this](const BackupTask& task, int index) { runTask(task, index); }}) {
    // The runner reads the task list to collect the other tasks' sources for local retention.
    runner.taskList = &tasks;
    // This is set after construction because it captures this. The runner calls it only for a
    // database run whose archive is valid and not a raw copy.
    runner.hooks().verify = [this](const BackupTask& task, RunOutcome& outcome) {
        verifyBackup(task, outcome);
    };
}

// For example, "/data/Tasks.ini" becomes "/data/BackupCounts.txt". A bare file name gives a
// relative "BackupCounts.txt".
std::string BackupManager::countsPathBeside(const std::string& tasksPath) {
    return (std::filesystem::path(tasksPath).parent_path() / "BackupCounts.txt").string();
}

std::string BackupManager::statusPathBeside(const std::string& tasksPath) {
    return (std::filesystem::path(tasksPath).parent_path() / "BackupStatus.txt").string();
}

void BackupManager::runTask(const BackupTask& task, int index) {
    const DateTime started = clock_.now();
    if (onRunStarted)
        onRunStarted(task);
    RunOutcome outcome;
    // If run throws something that is not a std::exception, the outcome is never replaced, so
    // onRunEnded sees it as skipped and no status is recorded.
    outcome.skipped = true;
    // The destructor fires onRunEnded on every exit, after recordRun, including while a rethrown
    // exception unwinds.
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
        // The failed status carries the exception text at Stopped weight. The rethrow leaves
        // logging to the scheduler.
        outcome.failures.add(35, FailureWeight::Stopped, Reason{e.what(), {}});
        recordRun(task, started, outcome);
        throw;
    }
    recordRun(task, started, outcome);
}

void BackupManager::recordRun(const BackupTask& task, const DateTime& started,
                              const RunOutcome& outcome) {
    // The runner skips a run while a backup of the same database is under way, so nothing is
    // written.
    if (outcome.skipped)
        return;
    recordStatus([&] {
        if (outcome.succeeded()) {
            statuses.recordGood(task.Name, started, outcome.archiveSize);
            return;
        }
        // The heaviest failure names the failed status. A run that did not succeed yet holds no
        // failure gets a fixed text.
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

namespace {

// "12 с" under a minute, else whole minutes rounded up.
std::string durationText(double seconds) {
    // For example, 12.3 s gives "13 с", 60 s gives "1 мин" and 61 s gives "2 мин".
    if (seconds < 60)
        return std::to_string(static_cast<long long>(std::ceil(seconds))) + " с";
    return std::to_string(static_cast<long long>(std::ceil(seconds / 60))) + " мин";
}

} // namespace

void BackupManager::logQuietly(const std::string& text, int32_t code, Colour colour) {
    try {
        if (log_)
            log_(text, code, colour);
    } catch (const std::exception&) {
        // The line is in the view; SecureLog.txt could not take it.
    }
}

void BackupManager::verifyBackup(const BackupTask& task, RunOutcome& outcome) {
    std::optional<TaskStatus> status;
    try {
        // A failed read leaves status empty.
        status = statuses.read(task.Name);
    } catch (const std::exception&) {
        // An unreadable status makes the test due.
    }
    if (!verificationDue(task, status, clock_.now()))
        return;
    // The .gbk of the run when it is still there, else the one inside the archive.
    std::error_code ec;
    // The error_code overload turns a missing path into false instead of throwing.
    const bool gbkKept = !outcome.databaseBackupPath.empty() &&
                         std::filesystem::is_regular_file(outcome.databaseBackupPath, ec);
    VerifyRequest request;
    request.backup = gbkKept ? outcome.databaseBackupPath : outcome.archivePath;
    request.liveDatabase = task.Target;
    request.folder = task.Destination;
    auto size = std::filesystem::file_size(task.Target, ec);
    // If the size cannot be read, -1 is passed.
    request.databaseSize = ec ? -1 : static_cast<long long>(size);

    BackupVerifier verifier;
    verifier.user = hooks_.dbaUser ? hooks_.dbaUser() : std::string("SYSDBA");
    verifier.password = hooks_.dbaPassword ? hooks_.dbaPassword() : std::string();
    verifier.serverHost = runner.serverHost;
    // The verifier sees this flag through its pointer. The second callback pumps the window and
    // throws RunStopped when a stop is asked, which leaves without recording anything.
    std::atomic<bool> stop{false};
    verifier.stop = &stop;
    VerifyReport report;
    // The window keeps working and timers tick while the engine restores; the run's order
    // of steps stays.
    runOffThread([&] { report = verifier.verify(request); },
                 [&] {
                     if (hooks_.pump)
                         hooks_.pump();
                     if (hooks_.stopRequested && hooks_.stopRequested())
                         throw RunStopped();
                 },
                 stop);

    const std::string& backup = request.backup;
    const DateTime now = clock_.now();
    // A skipped test adds no failure and leaves the status unchanged.
    if (report.result == VerifyReport::Result::Skipped) {
        logQuietly("Проверката на архива " + backup + " е пропусната: " + report.reason.text(),
                   kVerifyCode, colours::Amber);
        return;
    }
    if (!report.verified()) {
        logQuietly("Архивът " + backup + " не премина проверката за възстановяване – " +
                       report.reason.text(),
                   kVerifyCode, colours::Red);
        // The failure goes into the run's outcome, which recordRun reads after the run returns.
        outcome.failures.add(kVerifyCode, FailureWeight::Verification, report.reason);
        try {
            if (hooks_.mailArchiveFailure)
                hooks_.mailArchiveFailure(backup, report.reason.text());
        } catch (const std::exception&) {
        }
        return;
    }
    logQuietly("Архивът " + backup + " е проверен: възстановява се за " +
                   durationText(report.restoreSeconds) + ", " +
                   std::to_string(report.counts.size()) + " таблици, " +
                   std::to_string(report.validationErrors) + " грешки",
               kVerifyCode, colours::Green);
    if (!report.structureNote.empty())
        logQuietly("Структурата на архива " + backup +
                       " не е сравнена с работната база: " + report.structureNote.text(),
                   kVerifyCode, colours::Amber);
    // A mass delete shows as a table that lost most of its rows since the last test, while
    // older backups still hold them.
    recordStatus([&] {
        // The previous test's counts are compared with this restore's counts. The log lines call
        // the flagged tables ones that lost more than half their rows.
        const TableCounts before = counts.read(task.Name);
        const std::vector<std::string> shrunk = shrunkTables(before, report.counts);
        for (const std::string& table : shrunk)
            logQuietly("Задача " + task.Name +
                           ": таблица с повече от половината редове по-малко от предишната "
                           "проверка – " +
                           table,
                       kVerifyCode, colours::Amber);
        if (!shrunk.empty() && hooks_.mailArchiveFailure) {
            std::string tables;
            for (const std::string& table : shrunk)
                tables += (tables.empty() ? "" : ", ") + table;
            try {
                hooks_.mailArchiveFailure(backup, "таблици с повече от половината редове "
                                                  "по-малко от предишната проверка: " +
                                                      tables);
            } catch (const std::exception&) {
            }
        }
        // The counts are overwritten only after the comparison, so the next test measures against
        // this one.
        counts.write(task.Name, report.counts);
        statuses.recordVerified(task.Name, now, report.restoreSeconds);
    });
}

} // namespace velk
