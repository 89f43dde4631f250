#pragma once

#include "BackupRun.h"
#include "BackupTasks.h"

#include <deque>
#include <functional>
#include <map>

namespace velk {

struct SchedulerHooks {
    LogFunction log;
    std::function<void()> pump;
    // The failed-archive e-mail for a missing source or destination, with the reason.
    std::function<void(const std::string& path, const std::string& reason)> mailArchiveFailure;
    // A task that could not run because its file or folder is missing, with the short reason
    // its status shows ("файлът липсва").
    std::function<void(const BackupTask& task, const std::string& reason)> pathsFailed;
    // Runs one task (the backup run); what it throws is logged with code 35.
    std::function<void(const BackupTask& task, int index)> run;
};

// Decides when tasks run. A started task stays locked for the lock length of
// ticks. Runs never overlap: the archiver and the FTP client serve one run at
// a time, so a task that falls due during a run waits (locked) until that run
// ends and then starts at once, even when its minute has passed meanwhile.
class BackupScheduler {
public:
    BackupScheduler(TaskList& tasks, const Clock& clock, SchedulerHooks hooks);

    // Index of the first due task that is not locked, or -1.
    int FindDueTask();
    // Checks, locks and runs the task (index -1: nothing).
    void RunBackupTask(int index);
    // True when the task's source file and destination folder exist.
    bool CheckTaskPaths(int index);
    void AdvanceTaskLocks();
    // Tick of the scheduler timer.
    void tick();

    bool runInProgress() const { return running_; }
    size_t waitingCount() const { return waiting_.size(); }

    static bool isDue(const BackupTask& task, const DateTime& now);

private:
    // A task that fell due during a run; looked up again when its turn comes, so an edit made
    // meanwhile counts and a deleted task does not run.
    struct Waiting {
        std::string name;
        int index;
    };
    int lookUp(const Waiting& waiting) const;
    bool checkPaths(const BackupTask& task);
    void lock(int index, const BackupTask& task);
    void runOne(const BackupTask& task, int index);
    void log(const std::string& text, int32_t code, Colour colour) const;
    void pump() const;
    void mail(const std::string& path, const std::string& reason) const;

    TaskList& tasks_;
    const Clock& clock_;
    SchedulerHooks hooks_;
    bool running_ = false;
    // Inside a tick (not the button): a path failure is logged once per task and minute.
    bool inTick_ = false;
    std::map<std::string, std::string> pathFailureMinute_;
    std::deque<Waiting> waiting_;
};

} // namespace velk
