#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velk::fbsvc {

// One failure reported by fbclient: the first GDS code of the status vector
// and all its lines of text.
struct ServiceError {
    long gdsCode = 0;
    std::string message;
    // The service manager could not be reached (no server listening there).
    bool isNetworkError() const;
    // A file could not be opened, read or written by whoever ran the service.
    bool isIoError() const;
    // The service may not create the backup file where it was asked to.
    bool isBackupFileRefused() const;
};

// Outcome of an operation: no value means success.
using Failure = std::optional<ServiceError>;

// Where the service manager lives: an empty host is the engine inside this
// process (embedded), otherwise "host" or "host/port" of a Firebird server.
struct ServiceTarget {
    std::string host;
    std::string user;
    std::string password;

    // "service_mgr" or "host:service_mgr".
    std::string serviceName() const;
};

// Receives each line of a service's verbose output as it arrives. Also called
// with an empty line while the service is still busy and has nothing to say,
// so the caller can keep its window alive.
using LineSink = std::function<void(const std::string& line, bool idle)>;

// The backup file name that makes the service send the backup to the caller
// (read with readBackupData) instead of writing a file where it runs.
inline constexpr const char* kBackupToCaller = "stdout";

// Receives the blocks of a backup sent to the caller; false stops the reading.
using DataSink = std::function<bool(const char* data, size_t size)>;

struct BackupRequest {
    std::string database;   // path of the database as the service manager sees it
    std::string backupFile; // the .gbk to write, or kBackupToCaller
    bool verbose = true;    // not with kBackupToCaller: the output carries the data
};

struct RestoreRequest {
    std::string backupFile;
    std::string database;
    bool replace = false; // false: the database must not exist yet
    // Also the check that the whole backup was read (gbak reports a backup file that ends
    // too early only in its output): keep it on.
    bool verbose = true;
    int pageBuffers = 0; // the database's page buffers; 0: as in the backup
};

// A connection to a service manager; detaches when it goes away.
class ServiceManager {
public:
    ServiceManager() = default;
    ~ServiceManager();
    ServiceManager(ServiceManager&& other) noexcept;
    ServiceManager& operator=(ServiceManager&& other) noexcept;
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    Failure attach(const ServiceTarget& target);
    bool isAttached() const { return handle_ != 0; }
    Failure detach();

    Failure startBackup(const BackupRequest& request);
    Failure startRestore(const RestoreRequest& request);
    // The engine's validation of every page and record (as gfix -v -full); the database must
    // not be in use. Its findings come back from readOutput as a failure.
    Failure startValidation(const std::string& database);
    // Reads the started service's output to its end, line by line. The
    // service's own failure (a damaged database, a refused file) comes back
    // here, after the lines that led to it.
    Failure readOutput(const LineSink& sink);
    // Reads a backup started with kBackupToCaller to its end; idle is called
    // while the service is busy and has nothing to send.
    Failure readBackupData(const DataSink& data, const LineSink& idle);

private:
    Failure start(const std::string& spb);
    Failure readLines(const LineSink& sink);
    Failure readItems(char item, const DataSink& chunk, const LineSink& idle);
    void waitUntilEnded(const LineSink& sink);

    unsigned int handle_ = 0;
    // A verbose restore was started: its report must reach its last line.
    bool verboseRestore_ = false;
};

// Backup to the end in one call: attach, start, read every line, detach.
Failure runBackup(const ServiceTarget& target, const BackupRequest& request,
                  const LineSink& sink = {});
Failure runRestore(const ServiceTarget& target, const RestoreRequest& request,
                   const LineSink& sink = {});

// The validation of a database to its end; no value: no error found.
Failure runValidation(const ServiceTarget& target, const std::string& database,
                      const LineSink& sink = {});
// The errors a validation counted ("Number of data page errors : 1" and the like, added up);
// -1 when the failure is no such summary (the validation could not run).
long long validationErrorCount(const ServiceError& error);

// The step of a backup that failed.
enum class Step { Attach, Start, Read, Detach, NoFile };

struct StepFailure {
    Step step;
    ServiceError error;
};

struct BackupWatch {
    // Each attempt begins afresh (an output view is cleared here).
    std::function<void()> attemptStarted;
    LineSink sink;
    // A file that will hold the backup was just written or created (its permissions may
    // be narrowed here before it takes its final name).
    std::function<void(const std::string& path)> fileCreated;
};

// A backup that finds a way: through the service manager of target.host, so the
// database stays usable by its server meanwhile; when that server may not create the
// file, it sends the backup here and this process writes it (the file takes its name
// only when all of it arrived; the service too writes under a temporary name, so a
// cut backup never has the final name); when no server listens there, or it cannot reach the
// files, through the engine inside this process. The failures of the last attempt
// come back, in the order of the steps; none when the file was written.
std::vector<StepFailure> backupWithFallback(const ServiceTarget& target,
                                            const std::string& database,
                                            const std::string& backupFile,
                                            const BackupWatch& watch);

// A restore through the service manager of target.host, or through the engine inside
// this process when no server listens there or it cannot reach the files (here tells
// which did it).
Failure restoreWithFallback(const ServiceTarget& target, const RestoreRequest& request,
                            const LineSink& sink = {}, bool* here = nullptr);

} // namespace velk::fbsvc
