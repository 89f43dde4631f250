#include "ZfGMain.h"

#include "BaseFolder.h"
#include "EventLog.h"
#include "Heartbeat.h"
#include "IniFile.h"
#include "Journal.h"
#include "SettingsTable.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace velk {

namespace {

constexpr int64_t kDefaultInterval = 300;
constexpr int64_t kMinimumInterval = 10;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// Stands for a heartbeat file that holds no value at all.
constexpr const char* kDamagedBeat = "damaged";

// a × b for non-negative numbers, held at the largest value instead of overflowing.
int64_t saturatingProduct(int64_t a, int64_t b) {
    return b != 0 && a > kMax / b ? kMax : a * b;
}

// Age of a heartbeat value by its own stamp: the time since the most recent of its candidate
// date-times that is not ahead of the clock; 0 when there is none or the value is no stamp.
int64_t stampAge(const std::string& value, const DateTime& now) {
    auto number = ParseWholeNumber(value);
    if (!number)
        return 0;
    int64_t nowMs = now.toMsecs();
    std::optional<int64_t> youngest;
    for (const DateTime& t : HeartbeatTimes(*number)) {
        int64_t age = nowMs - t.toMsecs();
        if (age >= 0 && (!youngest || age < *youngest))
            youngest = age;
    }
    return youngest.value_or(0);
}

} // namespace

std::string MainExecutableName() {
    return std::string("Velk") + kExecutableSuffix;
}

int64_t SystemSteadyClock::elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<int64_t> ParseWholeNumber(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last)
        return std::nullopt;
    return value;
}

int64_t GuardianLimit(const std::string& intervalText) {
    int64_t seconds = ParseWholeNumber(intervalText).value_or(kDefaultInterval);
    if (seconds < kMinimumInterval)
        seconds = kMinimumInterval;
    return saturatingProduct(seconds, 1000);
}

std::vector<DateTime> HeartbeatTimes(int64_t value) {
    if (value <= 0)
        return {};
    auto take = [&](int64_t base) {
        int field = static_cast<int>(value % base);
        value /= base;
        return field;
    };
    int msec = take(1000), second = take(100), minute = take(100), hour = take(100);
    int week = take(100), month = take(100);
    if (value < 1 || value > 9999 || month < 1 || month > 12 || week < 1 || week > 53 ||
        hour > 23 || minute > 59 || second > 59)
        return {};
    int year = static_cast<int>(value);
    std::vector<DateTime> times;
    for (int day = 1; day <= daysInMonth(year, month); ++day) {
        DateTime t{year, month, day, hour, minute, second, msec};
        if (t.isoWeek() == week)
            times.push_back(t);
    }
    return times;
}

int64_t StampUnits(int64_t elapsedMs) {
    if (elapsedMs <= 0)
        return elapsedMs;
    int64_t minutes = saturatingProduct(elapsedMs / 60000, 100000);
    int64_t rest = elapsedMs % 60000;
    return minutes > kMax - rest ? kMax : minutes + rest;
}

bool HeartbeatWatch::stale(const std::string& value, const DateTime& wallNow, int64_t steadyNowMs) {
    if (!last_ || value != *last_) {
        int64_t age = stampAge(value, wallNow);
        if (last_)
            age = std::min(age, steadyNowMs - lastReadAt_);
        writtenAt_ = steadyNowMs - age;
        last_ = value;
        lastReadAt_ = steadyNowMs;
        return false;
    }
    lastReadAt_ = steadyNowMs;
    return StampUnits(steadyNowMs - writtenAt_) > limit_;
}

GuardianPaths GuardianPaths::inFolder(const std::string& base, const std::string& self) {
    GuardianPaths p;
    p.base = base;
    p.self = self;
    std::string programs = std::filesystem::path(self).parent_path().string();
    // A copy run from its own folder locks its executable, as it always has; an installed
    // watchdog serves several base folders from one executable, so it locks its base folder.
    p.lock = base == programs ? self : base;
    p.guard = pathInFolder(base, "Guard.txt");
    p.options = pathInFolder(base, "Options.txt");
    p.mainProgram = pathInFolder(programs, MainExecutableName());
    p.secureLog = pathInFolder(base, "SecureLog.txt");
    return p;
}

TfGMain::TfGMain(GuardianPaths paths, const Clock& clock, const SteadyClock& steady,
                 ProcessControl& processes)
    : paths_(std::move(paths)), clock_(clock), steady_(steady), processes_(processes) {}

TfGMain::~TfGMain() {
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

void TfGMain::FormCreate() {
    limit_ = GuardianLimit(ReadSetting(paths_.options, Setting::GuardianInterval));
    watch_ = HeartbeatWatch(limit_);
}

bool TfGMain::Timer1Timer() {
    // A lock held until this process ends: of two watchdogs started together exactly one goes
    // on, where looking at the process list could let both see the other and end.
    if (lockFd_ >= 0)
        return true;
    int fd = ::open(paths_.lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lockFd_ = fd;
            return true;
        }
        bool held = errno == EWOULDBLOCK;
        ::close(fd);
        if (held)
            return false;
    }
    return !processes_.find(GuardianExecutableName(), -1);
}

TfGMain::Check TfGMain::Timer2Timer() {
    try {
        return check();
    } catch (const std::exception&) {
        // Whatever failed is tried again at the next check.
        return Check::Continue;
    }
}

TfGMain::Check TfGMain::check() {
    DateTime now = clock_.now();
    std::error_code ec;
    bool present = std::filesystem::exists(paths_.guard, ec) || ec;
    // No file or 0: the main program has ended (it deletes the file or writes 0 on its way
    // out). A value that is not a number is watched like any other: it ends the watchdog only
    // through a stopped heartbeat.
    if (!present)
        return Check::End;
    IniDocument beat = loadIniDocument(paths_.guard);
    std::optional<std::string> value;
    if (beat.hasValue(kGuardSection, kGuardKey))
        value = beat.value(kGuardSection, kGuardKey, "");
    if (value && ParseWholeNumber(*value) == 0)
        return Check::End;
    if (!value) {
        // A damaged or unreadable file (stray bytes, a folder) is no sign of a closing main
        // program: while one runs it counts as unchanged, so a hung one is still restarted.
        auto running = processes_.find(MainExecutableName(), mainPid_);
        if (!running)
            return Check::End;
        mainPid_ = *running;
        value = watch_.lastValue().value_or(std::string(kDamagedBeat));
    }
    if (!watch_.stale(*value, now, steady_.elapsedMs()))
        return Check::Continue;
    auto pid = processes_.find(MainExecutableName(), mainPid_);
    if (!pid)
        return Check::End;
    mainPid_ = *pid;
    const std::string why = "сигналът в Guard.txt не се е променял " +
                            std::to_string(watch_.ageMs(steady_.elapsedMs()) / 1000) +
                            " s (граница " + std::to_string(limit_ / 1000) + " s)";
    // A kill that fails is tried again at the next check: the heartbeat is still stale then.
    if (!processes_.terminate(*pid))
        return Check::Continue;
    std::filesystem::remove(paths_.guard, ec);
    if (processes_.start(paths_.mainProgram))
        report(false, "VelkGuardian спря Velk (процес " + std::to_string(*pid) +
                          ") и го стартира отново: " + why);
    else
        report(true, "VelkGuardian спря Velk (процес " + std::to_string(*pid) + "): " + why + "; " +
                         paths_.mainProgram + " не може да бъде стартиран отново");
    watch_.forget();
    return Check::Continue;
}

void TfGMain::report(bool failure, const std::string& text) {
    writeToJournal(failure ? JournalPriority::Error : JournalPriority::Warning, "VelkGuardian",
                   "[" + std::to_string(kRestartCode) + "] " + text);
    try {
        // The same line as the main program's events: "date-time=code_text".
        AppendIniValue(paths_.secureLog, kSecureLogSection, formats::dateTime(clock_.now()),
                       std::to_string(kRestartCode) + "_" + text);
    } catch (const std::exception&) {
        // Standard error has it; the next restart tries the file again.
    }
}

void TfGMain::run() {
    do
        std::this_thread::sleep_for(std::chrono::milliseconds(kCheckIntervalMs));
    while (Timer2Timer() == Check::Continue);
}

} // namespace velk
