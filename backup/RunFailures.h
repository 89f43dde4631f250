#pragma once

#include "FailureReasons.h"
#include "FbService.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velk {

// How much a failure of a run weighs: the heaviest one names the run (its tip, its one
// message beside the tray icon, its status on the backup page).
enum class FailureWeight {
    Mail = 1,       // the failed-archive e-mail did not go out
    Transfer,       // the archive did not reach the FTP server
    Compression,    // the archive is a plain copy of its source
    Verification,   // the backup did not pass its restore test
    DatabaseBackup, // Firebird made no backup: the archive holds the database file itself
    NoArchive,      // nothing usable was written
    Stopped,        // the run ended early (the program closed, the log could not be written)
};

struct RunFailure {
    int32_t code = 0;
    FailureWeight weight = FailureWeight::Mail;
    Reason reason;
};

// The failures of one run, in the order they came.
struct RunFailures {
    std::vector<RunFailure> list;

    void add(int32_t code, FailureWeight weight, Reason reason) {
        list.push_back({code, weight, std::move(reason)});
    }
    bool empty() const { return list.empty(); }
    // The heaviest failure (the first of equal weight), or nullptr.
    const RunFailure* heaviest() const;
};

// What the common Firebird failures mean, the server's own text kept.
Reason firebirdReason(const fbsvc::ServiceError& error);
// The ZIP writer's reason ("<path>: No space left on device").
Reason zipReason(const std::string& error);

} // namespace velk
