#pragma once

#include "BackupTasks.h"
#include "SystemFormats.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velk {

// The last run of a task as its status shows it, and its last good run: a failure stays in
// view until a good run replaces it.
struct TaskStatus {
    DateTime lastRun;
    bool ok = false;
    std::string reason;       // the failure's plain sentence; empty after a good run
    int64_t archiveSize = -1; // of the last run's archive, -1 when it made none
    std::optional<DateTime> lastGood;
    int64_t lastGoodSize = -1;
    // The last backup whose restore test passed, and how long its restore took.
    std::optional<DateTime> lastVerified;
    double restoreSeconds = -1;
};

// BackupStatus.txt in the base folder: one section per task name, written after every run
// and every failed path check of a scheduled task.
//
//   [Склад]
//   LAST_RUN=15.12.2026 03:00:04
//   RESULT=FAILED              (or OK)
//   REASON=няма място на диска
//   SIZE=-1
//   LAST_GOOD=14.12.2026 03:00:05
//   LAST_GOOD_SIZE=12873401
//   LAST_VERIFIED=14.12.2026 03:00:05
//   RESTORE_SECONDS=131
class TaskStatusBook {
public:
    explicit TaskStatusBook(std::string path) : path_(std::move(path)) {}

    std::optional<TaskStatus> read(const std::string& taskName) const;
    // Throws IniError when the file cannot be written.
    void recordGood(const std::string& taskName, const DateTime& when, int64_t archiveSize);
    void recordFailed(const std::string& taskName, const DateTime& when, const std::string& reason,
                      int64_t archiveSize = -1);
    // A backup whose restore test passed; the run's own result is recorded after it.
    void recordVerified(const std::string& taskName, const DateTime& when, double restoreSeconds);
    // A deleted task's status goes with it.
    void forget(const std::string& taskName);

    const std::string& path() const { return path_; }
    // The section of a task name: characters that would end or break a section header are
    // written as %XX.
    static std::string sectionFor(const std::string& taskName);

private:
    void write(const std::string& taskName, const TaskStatus& status);

    std::string path_;
};

// The next minute at which the task falls due after now (now's own minute excluded), or none
// (a once-task whose day has passed).
std::optional<DateTime> nextRunOf(const BackupTask& task, const DateTime& now);

// Whether the run of a database task at now restores its backup to test it: its setting, and
// for a weekly test the date of the last one that passed.
bool verificationDue(const BackupTask& task, const std::optional<TaskStatus>& status,
                     const DateTime& now);

} // namespace velk
