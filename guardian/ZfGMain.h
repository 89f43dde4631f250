#pragma once

#include "Process.h"
#include "SystemFormats.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velk {

// Executable file name of the main program in the base folder.
std::string MainExecutableName();

// Time that goes on steadily whatever happens to the wall clock.
class SteadyClock {
public:
    virtual ~SteadyClock() = default;
    virtual int64_t elapsedMs() const = 0;
};

class SystemSteadyClock : public SteadyClock {
public:
    int64_t elapsedMs() const override;
};

// A whole 64-bit number, optionally signed, and nothing else; nullopt otherwise.
std::optional<int64_t> ParseWholeNumber(const std::string& text);

// The staleness limit from the INTERVAL setting: seconds × 1000, 300 when the text is not a
// number, never below 10 seconds.
int64_t GuardianLimit(const std::string& intervalText);

// The local date-times a heartbeat value can stand for. The value carries the ISO week instead
// of the day, so every day of its month within that week is a candidate; none when the value
// is not a valid stamp.
std::vector<DateTime> HeartbeatTimes(int64_t value);

// An elapsed time in the units of the heartbeat value: 100 000 per whole minute, then 1 000 per
// second and 1 per millisecond, which is what now − beat gives within one hour for a beat
// written at the start of a minute.
int64_t StampUnits(int64_t elapsedMs);

// Decides from successive readings whether the heartbeat has stopped.
//
// The value itself is no time scale (the week stands for the day, and the difference jumps at
// the turn of a minute, hour, week, month or year) and the wall clock can be set back, so
// neither decides alone. A reading that differs from the previous one proves the main program
// is alive. A value that stays the same is stale once the time since it was written, measured
// on the steady clock and expressed in the value's own units, exceeds the limit. When a value
// is first seen, its write time is taken from what the stamp says (the most recent candidate
// date-time not ahead of the clock; the moment of reading when there is none), but never before
// the previous reading, since the value changed after it. So a live program is never killed (its
// value changes between two checks), and a stopped one is restarted once the limit has passed
// by the steady clock, whatever the wall clock or the stamp's fields do meanwhile.
class HeartbeatWatch {
public:
    explicit HeartbeatWatch(int64_t limit) : limit_(limit) {}
    bool stale(const std::string& value, const DateTime& wallNow, int64_t steadyNowMs);
    // Starts over, as after a restart of the main program.
    void forget() { last_.reset(); }
    // The value read last, if any.
    const std::optional<std::string>& lastValue() const { return last_; }
    // How long ago, on the steady clock, the value read last was written.
    int64_t ageMs(int64_t steadyNowMs) const { return steadyNowMs - writtenAt_; }

private:
    int64_t limit_;
    std::optional<std::string> last_;
    int64_t lastReadAt_ = 0;
    int64_t writtenAt_ = 0;
};

// The files of the watchdog in its base folder, and the main program beside its own executable.
struct GuardianPaths {
    std::string base;
    std::string self; // the watchdog's own executable
    // Locked while the watchdog runs: one watchdog per base folder.
    std::string lock;
    std::string guard, options, mainProgram;
    // The main program's permanent event log, where each restart is recorded too.
    std::string secureLog;

    static GuardianPaths inFolder(const std::string& base, const std::string& self);
};

// The watchdog without its loop: start-up, the single-instance check and the periodic check.
class TfGMain {
public:
    static constexpr int kCheckIntervalMs = 3000;
    // The code of a restart in SecureLog.txt.
    static constexpr int kRestartCode = 109;
    enum class Check { Continue, End };

    TfGMain(GuardianPaths paths, const Clock& clock, const SteadyClock& steady,
            ProcessControl& processes);
    ~TfGMain();
    TfGMain(const TfGMain&) = delete;
    TfGMain& operator=(const TfGMain&) = delete;

    // Reads the interval; later changes of the setting count from the next start.
    void FormCreate();
    // False when another watchdog of this folder runs: this one must end.
    bool Timer1Timer();
    // One check of the heartbeat; End when the watchdog has nothing left to watch.
    Check Timer2Timer();
    // Checks every kCheckIntervalMs until the end; the time of a check adds to the pause, so
    // checks never overlap.
    void run();

    int64_t limit() const { return limit_; }
    ProcessId mainProcessId() const { return mainPid_; }

private:
    Check check();
    // A restart in SecureLog.txt and on standard error (the journal under the service).
    void report(bool failure, const std::string& text);

    GuardianPaths paths_;
    const Clock& clock_;
    const SteadyClock& steady_;
    ProcessControl& processes_;
    int64_t limit_ = 300000;
    HeartbeatWatch watch_{limit_};
    ProcessId mainPid_ = -1;
    int lockFd_ = -1;
};

} // namespace velk
