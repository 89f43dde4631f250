#pragma once

#include "Process.h"
#include "SystemFormats.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velk {

inline constexpr const char* kGuardSection = "GUARD";
inline constexpr const char* kGuardKey = "VALUE";

// The heartbeat value: year, month, ISO week, hour, minute, second and millisecond as one run of
// digits (17 for a four-digit year). Every field reads the clock anew, as the watchdog's own
// stamp does, so both sides build the number the same way.
std::string HeartbeatValue(const Clock& clock);

// Executable file name of the watchdog in the base folder.
std::string GuardianExecutableName();

// The main program's 100 ms tick: keeps the watchdog running, tells the connection state and
// writes the heartbeat.
class Heartbeat {
public:
    // Connection state of the vendor servers; an empty source reads as not connected.
    struct Sources {
        std::function<bool()> ftpConnected;
        // Marker number of the open vendor database connection; nullopt when none is open.
        std::function<std::optional<int>()> sqlConnectionMarker;
    };
    struct Status {
        std::string ftp, sql;
        // Why the heartbeat could not be written this tick; empty when it was.
        std::string beatFailure;
    };

    // programFolder holds the watchdog's executable; guardPath is the heartbeat file.
    Heartbeat(const std::string& programFolder, std::string guardPath, const Clock& clock,
              ProcessControl& processes);

    Sources& sources() { return sources_; }

    // Starts the base folder's watchdog when no process of that name runs for it. A watchdog that
    // cannot be started is tried again at the next call, without a message.
    void startGuardianIfMissing();
    // Labels of the two connections.
    Status status() const;
    // Writes the heartbeat value; false when the file could not be written (lastWriteError()
    // says why).
    bool writeBeat();
    const std::string& lastWriteError() const { return lastWriteError_; }
    // One tick in its fixed order: watchdog, connection labels, heartbeat. Never throws.
    Status tick();

private:
    std::string guardianPath_;
    std::string guardPath_;
    const Clock& clock_;
    ProcessControl& processes_;
    Sources sources_;
    ProcessId guardianPid_ = -1;
    std::string lastWriteError_;
};

} // namespace velk
