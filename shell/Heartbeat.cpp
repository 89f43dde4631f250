#include "Heartbeat.h"

#include "BaseFolder.h"
#include "IniFile.h"

namespace velk {

std::string HeartbeatValue(const Clock& clock) {
    auto two = [](int v) { return PadLeft(std::to_string(v), 2); };
    std::string value = std::to_string(clock.now().year);
    value += two(clock.now().month);
    value += two(clock.now().isoWeek());
    value += two(clock.now().hour);
    value += two(clock.now().minute);
    value += two(clock.now().second);
    value += PadLeft(std::to_string(clock.now().msec), 3);
    return value;
}

std::string GuardianExecutableName() {
    return std::string("VelkGuardian") + kExecutableSuffix;
}

Heartbeat::Heartbeat(const std::string& programFolder, std::string guardPath, const Clock& clock,
                     ProcessControl& processes)
    : guardianPath_(pathInFolder(programFolder, GuardianExecutableName())),
      guardPath_(std::move(guardPath)), clock_(clock), processes_(processes) {}

void Heartbeat::startGuardianIfMissing() {
    // The last one found is looked at first: walking every process ten times a second is
    // the expensive part of the tick.
    if (auto pid = processes_.find(GuardianExecutableName(), guardianPid_)) {
        guardianPid_ = *pid;
        return;
    }
    guardianPid_ = -1;
    processes_.start(guardianPath_);
}

Heartbeat::Status Heartbeat::status() const {
    Status s;
    bool ftp = sources_.ftpConnected && sources_.ftpConnected();
    s.ftp = ftp ? "FTP Connected: Yes" : "FTP Connected: No";
    std::optional<int> marker;
    if (sources_.sqlConnectionMarker)
        marker = sources_.sqlConnectionMarker();
    s.sql = marker ? "SQL Connected: Yes (" + std::to_string(*marker) + ")" : "SQL Connected: No";
    return s;
}

bool Heartbeat::writeBeat() {
    try {
        // Ten times a second: written over the last value where it can be, never waiting for
        // the disk; the watchdog reads the old value or the new one.
        OverwriteIniValue(guardPath_, kGuardSection, kGuardKey, HeartbeatValue(clock_));
        lastWriteError_.clear();
        return true;
    } catch (const std::exception& e) {
        lastWriteError_ = e.what();
        return false;
    }
}

Heartbeat::Status Heartbeat::tick() {
    try {
        startGuardianIfMissing();
    } catch (const std::exception&) {
        // Tried again at the next tick.
    }
    Status s;
    try {
        s = status();
    } catch (const std::exception&) {
        s = {"FTP Connected: No", "SQL Connected: No", {}};
    }
    if (!writeBeat())
        s.beatFailure = lastWriteError_;
    return s;
}

} // namespace velk
