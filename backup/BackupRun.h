#pragma once

#include "BackupTasks.h"
#include "EventLog.h"
#include "FbService.h"
#include "RunFailures.h"
#include "ZipArchive.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace velk {

using LogFunction = std::function<void(const std::string& text, int32_t code, Colour colour)>;

// What a run left: what the FTP export needs, and its result as the window shows it.
struct RunOutcome {
    int taskIndex = -1;
    bool isDatabase = false;
    std::string archivePath;        // where the archive (or its copy) ended up
    std::string databaseBackupPath; // the .gbk of a database task, else empty
    bool archiveValid = false;
    // Firebird made no backup: the archive holds the live database file itself, which may be
    // damaged or caught in the middle of a write.
    bool rawCopy = false;
    int64_t archiveSize = -1;
    // Another run of the same database was under way: this one did nothing.
    bool skipped = false;
    RunFailures failures;

    bool succeeded() const { return archiveValid && failures.empty(); }
};

// What the local retention needs after each archiving attempt.
struct RetentionRequest {
    std::string archivePath; // an existing file, the one to keep
    std::string destination; // the task's folder
    std::string source;      // the task's Target: never to be deleted
    // The Targets of the other tasks: a folder shared with their databases
    // must not lose those either.
    std::vector<std::string> otherSources;
};

struct BackupRunHooks {
    LogFunction log;
    // Lets the window process pending messages (timer ticks included).
    std::function<void()> pump;
    std::function<void()> repaint;
    // The share of the archive done (0 to 1), called on the run's thread while
    // the compression works on threads of its own; pump follows each call.
    std::function<void(double fraction)> archiveProgress;
    // The run's fixed pauses; they return only after that time (the program lets the window
    // process messages meanwhile).
    std::function<void(int milliseconds)> wait;
    // True once the program is closing: the run stops at its next step with RunStopped.
    std::function<bool()> stopRequested;
    // The failed-archive e-mail with the path and the reason; its own failures never stop
    // the run.
    std::function<void(const std::string& path, const std::string& reason)> mailArchiveFailure;
    // Database administrator login for the backup service.
    std::function<std::string()> dbaUser;
    std::function<std::string()> dbaPassword;
    // Called after every archiving attempt whose result exists; it decides by
    // its own switch whether to thin out the folder.
    std::function<void(const RetentionRequest&)> localRetention;
    // Called at the end of a database task's run whose archive is sound, before the export:
    // the restore test when it is due; adds its own failure to the outcome.
    std::function<void(const BackupTask& task, RunOutcome& outcome)> verify;
    // Called at the end of every run (the FTP export); adds its own failure to the outcome.
    std::function<void(RunOutcome&)> afterRun;
    // Called at the end of every run, before afterRun: removes the temporaries that runs and
    // writes killed earlier left behind.
    std::function<void()> removeTemporaries;
};

// Ends a run whose program is closing; the archiver and the database backup clean up behind it.
struct RunStopped : std::runtime_error {
    RunStopped() : std::runtime_error("прекъснато: програмата се затваря") {}
};

// One run of one backup task: the database backup through the services API,
// the ZIP archive (or a copy), its check and one retry.
class BackupRun {
public:
    static constexpr int64_t kLargeFileLimit = 2000000000;

    BackupRun(const Clock& clock, zip::ZipWriter& archiver, RichTextLog& serviceOutput,
              BackupRunHooks hooks);

    // Runs the task; failures that escape are the caller's (code 35).
    RunOutcome run(const BackupTask& task, int taskIndex);
    // Hooks can be attached after construction (the FTP export, the retention).
    BackupRunHooks& hooks() { return hooks_; }

    // Sources of this size or larger are copied, not compressed.
    int64_t largeFileLimit = kLargeFileLimit;
    // Server whose service manager makes database backups; when none listens
    // there (or it cannot open the files) the engine inside this process does.
    // Empty: only the engine inside this process.
    std::string serverHost = "localhost";
    // The task list, whose sources the local retention leaves alone.
    const TaskList* taskList = nullptr;

    // destination + "/" + the task name made safe for a file name + the date-time's digits.
    static std::string archiveBase(const std::string& destination, const std::string& name,
                                   const DateTime& when);
    // The task name as one file name: separators and control characters become "_", and a
    // leading dot too, so the archive stays a visible file inside the destination.
    static std::string safeName(const std::string& taskName);
    // Whether a file name is one of the temporaries a run makes: "<archive>.part" (a database
    // backup or a copy being written) or "<archive>.XXXXXX" (an archive being written), where
    // <archive> is a task's safe name, 9 to 14 digits and an extension.
    static bool isTemporaryName(const std::string& fileName);
    // Removes the temporaries that runs of these tasks left in their destinations (a run
    // that was killed); nothing else is touched.
    static void removeTemporaries(const std::vector<BackupTask>& tasks);
    // The path with the extension of its file name replaced by newExtension
    // (with its dot, or empty); folder names are left alone.
    static std::string replaceExtension(const std::string& path, const std::string& newExtension);
    // Size of the file at path, or -1 when there is none.
    static int64_t FileSize64(const std::string& path);

private:
    struct State {
        const BackupTask* task = nullptr;
        std::string databaseBackupPath;
        std::string archivePath;
        bool sourceIsTarget = false;
        bool lastAttemptSound = false;
        // Why the database backup failed (its archive is then a raw copy).
        std::optional<Reason> databaseFailure;
        // What went wrong in the last archiving attempt (only the last one counts: a repeat
        // that worked makes up for it), and why it left no sound archive.
        RunFailures attemptFailures;
        Reason attemptFailure;
        bool copiedAfterZipFailure = false;
        // The database backup's failure, and the run's when no archive came of it.
        RunFailures failures;
    };

    void runDatabaseTask(State& st);
    void runFileTask(State& st);
    void backupDatabase(State& st);
    // Takes from path every permission that source does not have; the reason when path
    // stays more open than that.
    static std::string narrowPermissions(const std::string& path, const std::string& source);
    void retryArchive(State& st, int32_t failureCode);
    void ArchiveFile(State& st);
    // Empty on success, else why the copy failed.
    Reason copyFile(const std::string& source, const std::string& destination,
                    const std::string& protectedSource);
    // The line of a sound archive: created, a raw copy of the database, or a plain copy.
    void logCreated(State& st);
    bool isValidArchive(const State& st) const;
    void removeArchive(const State& st);
    void finish(State& st, int taskIndex, RunOutcome& outcome);

    void log(const std::string& text, int32_t code, Colour colour) const;
    void pump() const;
    void wait(int ms) const;
    // Throws RunStopped once the program is closing.
    void stopWhenAsked() const;
    void mail(const std::string& path, const Reason& reason) const;

    const Clock& clock_;
    zip::ZipWriter& archiver_;
    RichTextLog& output_;
    BackupRunHooks hooks_;
    // Targets whose database backup is under way.
    std::set<std::string> underway_;
};

} // namespace velk
