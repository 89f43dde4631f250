#pragma once

#include "EventLog.h"
#include "FailureReasons.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velk {

namespace colours {
// A warning that fails nothing: a table that lost most of its rows, a test skipped.
constexpr Colour Amber{191, 120, 0};
} // namespace colours

// Rows of each table of a database, by table name.
using TableCounts = std::map<std::string, long long>;

// What the restore test of one database backup found.
struct VerifyReport {
    enum class Result { Verified, Failed, Skipped };
    Result result = Result::Failed;
    // Why it failed or was skipped.
    Reason reason;
    double restoreSeconds = 0; // the restore alone
    double seconds = 0;        // the whole test
    // Errors the engine's validation counted; -1 when it did not run.
    long long validationErrors = -1;
    // The structure was compared with the live database's; the objects that differ.
    bool structureCompared = false;
    std::vector<std::string> differences;
    // Why the structure could not be compared (the live database cannot be read).
    Reason structureNote;
    TableCounts counts;

    bool verified() const { return result == Result::Verified; }
};

struct VerifyRequest {
    std::string backup;       // a .gbk, or a .zip that holds one
    std::string liveDatabase; // the database it was made of; empty: no structure comparison
    // The folder in which the scratch folder is made (the backup's destination).
    std::string folder;
    // Bytes the restored copy needs about: the live database's size (-1: not known, the
    // backup's size stands in).
    long long databaseSize = -1;
};

// Restores a backup into a scratch database of its own, runs the engine's validation on it,
// compares its structure with the live database through the comparison kit and counts the rows
// of its tables; the scratch folder goes afterwards, whatever happened.
class BackupVerifier {
public:
    std::string user = "SYSDBA";
    std::string password;
    // Server through which the live database is read ("localhost", "localhost/3050"); when
    // none listens there, or it is empty, the engine inside this process reads it.
    std::string serverHost;
    // Set from another thread: the test ends at its next step (reported as failed).
    std::atomic<bool>* stop = nullptr;
    // Each line of the restore's output, and an empty one while the engine is busy.
    std::function<void(const std::string& line)> output;

    // Runs on the calling thread.
    VerifyReport verify(const VerifyRequest& request) const;

    // The scratch folders are "<folder>/.velk-verify.<process id>".
    static constexpr const char* kScratchPrefix = ".velk-verify.";
    // Removes the scratch folders in folder that a process left behind which no longer runs
    // (a verification killed), and this process's own; another running verification's stay.
    static void removeLeftovers(const std::string& folder);
    // Bytes of free room a restore test needs: the restored copy, a margin and, for an archive,
    // the .gbk unpacked beside it.
    static long long roomNeeded(long long databaseSize, long long unpackedBackup);
};

// The tables that hold less than half the rows they held before (and held some), each named
// with both counts: "СКЛАД (1200 → 3 реда)".
std::vector<std::string> shrunkTables(const TableCounts& before, const TableCounts& now);

// The row counts kept beside each task (BackupCounts.txt, one section per task name, one key
// per table).
class TableCountBook {
public:
    explicit TableCountBook(std::string path) : path_(std::move(path)) {}
    TableCounts read(const std::string& taskName) const;
    // Throws IniError when the file cannot be written.
    void write(const std::string& taskName, const TableCounts& counts);
    void forget(const std::string& taskName);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace velk
