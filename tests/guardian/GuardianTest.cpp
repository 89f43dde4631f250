#include "FakeClock.h"
#include "Heartbeat.h"
#include "IniFile.h"
#include "ProcessFixture.h"
#include "TempDir.h"
#include "ZfGMain.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace velk;
using proctest::waitUntil;
namespace fs = std::filesystem;

namespace {

// Formats t exactly as the watchdog's heartbeat writer would, by reading it from a clock frozen at
// t.
std::string stamp(const DateTime& t) {
    FakeClock clock(t);
    return HeartbeatValue(clock);
}

// Dereferences the parsed number unchecked, so it may only be given times whose stamp parses.
int64_t stampNumber(const DateTime& t) {
    return *ParseWholeNumber(stamp(t));
}

// Input that does not parse as a whole 64-bit number falls back to 300 seconds. Values below 10
// are raised to 10 seconds. The largest int64 saturates rather than overflowing when multiplied by
// 1000.
TEST(GuardianLimit, IntervalTextBecomesMilliseconds) {
    struct Row {
        const char* text;
        int64_t limit;
    };
    const Row rows[] = {
        {"300", 300000},
        {"abc", 300000},
        {"", 300000},
        {"12abc", 300000},
        {"99999999999999999999", 300000}, // not a 64-bit number
        {"5", 10000},
        {"-1", 10000},
        {"10", 10000},
        {"+20", 20000},
        {"600", 600000},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GuardianLimit(r.text), r.limit) << "'" << r.text << "'";
}

// A stamp does not say which day of its week it was written. HeartbeatTimes therefore returns each
// day of that week that falls inside the stamp's month, and every candidate must format back to
// the same stamp. In the first row that is seven days, and in the December 2024 row only the 30th
// and 31st.
TEST(HeartbeatTimes, EveryDayOfTheWeekWithinTheMonth) {
    struct Row {
        int64_t value;
        std::vector<int> days; // of the value's month
    };
    const Row rows[] = {
        {20261251100000000, {14, 15, 16, 17, 18, 19, 20}},
        {20241201080000000, {30, 31}},
        {20260101000000000, {1, 2, 3, 4}},
        {20261253235959950, {28, 29, 30, 31}},
        // Not a stamp: month, week, hour, minute or second out of range, zero, negative.
        {20261351100000000, {}},
        {20261254100000000, {}},
        {20261251240000000, {}},
        {20261251106000000, {}},
        {20261251100060000, {}},
        {0, {}},
        {-20261251100000000, {}},
        {12345, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        std::vector<int> days;
        for (const DateTime& t : HeartbeatTimes(r.value)) {
            days.push_back(t.day);
            EXPECT_EQ(stampNumber(t), r.value);
        }
        EXPECT_EQ(days, r.days);
    }
}

// One reading of the heartbeat by the watchdog.
struct Reading {
    DateTime wall;
    int64_t steadyMs;
    std::string value;
    bool stale;
};

struct WatchCase {
    std::string name;
    std::string interval;
    std::vector<Reading> readings;
};

void runCase(const WatchCase& c) {
    SCOPED_TRACE(c.name);
    // One watch per case, so readings build on one another. The first sight of a value and later
    // changes of it reset the watch's count.
    HeartbeatWatch watch(GuardianLimit(c.interval));
    for (size_t i = 0; i < c.readings.size(); ++i) {
        const Reading& r = c.readings[i];
        EXPECT_EQ(watch.stale(r.value, r.wall, r.steadyMs), r.stale)
            << "reading " << i << " at " << formats::dateTime(r.wall) << "." << r.wall.msec;
    }
}

// All table times fall in December 2026, where the 14th is a Monday.
DateTime at(int day, int hour, int minute, int second, int msec) {
    return {2026, 12, day, hour, minute, second, msec};
}

TEST(HeartbeatWatch, StalenessTable) {
    std::string beat10 = stamp(at(14, 10, 0, 0, 0));
    std::string mondayAfternoon = stamp(at(14, 15, 0, 0, 0));
    std::string threeOClock = stamp(at(15, 3, 0, 0, 0));
    std::string beforeMinute = stamp(at(14, 10, 0, 59, 950));
    // In the ten-second case, the beat is 60 ms old when first seen at steady 0. It must turn
    // stale just past 10000 ms of age, that is, past steady 9940. The wall clock sets the age only
    // at first sight and steady time counts after that. This is why the clock cases still turn
    // stale on steady time alone.
    const std::vector<WatchCase> cases = {
        {"about three minutes with the default limit",
         "300",
         {{at(14, 10, 0, 0, 0), 0, beat10, false},
          {at(14, 10, 2, 59, 999), 179999, beat10, false},
          {at(14, 10, 3, 0, 1), 180001, beat10, true}}},
        {"ten seconds across the turn of a minute",
         "10",
         {{at(14, 10, 1, 0, 10), 0, beforeMinute, false},
          {at(14, 10, 1, 3, 10), 3000, beforeMinute, false},
          {at(14, 10, 1, 9, 950), 9940, beforeMinute, false},
          {at(14, 10, 1, 9, 951), 9941, beforeMinute, true}}},
        // The plain difference is negative here and would never call it stale.
        {"earlier day of the same week at a later hour",
         "300",
         {{at(15, 10, 0, 0, 0), 0, mondayAfternoon, false},
          {at(15, 10, 0, 3, 0), 3000, mondayAfternoon, true}}},
        {"earlier day of the same week beating again",
         "300",
         {{at(15, 10, 0, 0, 0), 0, mondayAfternoon, false},
          {at(15, 10, 0, 3, 0), 3000, stamp(at(15, 10, 0, 2, 950)), false}}},
        {"clock set back an hour after the last beat was seen",
         "300",
         {{at(15, 3, 0, 0, 400), 400, threeOClock, false},
          {at(15, 2, 0, 3, 400), 3400, threeOClock, false},
          {at(15, 2, 3, 0, 0), 180000, threeOClock, false},
          {at(15, 2, 3, 0, 1), 180001, threeOClock, true}}},
        {"clock set back an hour before the last beat was seen, beating again",
         "300",
         {{at(15, 2, 0, 1, 0), 1000, threeOClock, false},
          {at(15, 2, 0, 4, 0), 4000, stamp(at(15, 2, 0, 3, 950)), false},
          {at(15, 2, 0, 7, 0), 7000, stamp(at(15, 2, 0, 6, 950)), false}}},
        {"clock set back on the first of the month before the last beat was seen",
         "300",
         {{{2026, 12, 1, 2, 0, 1, 0}, 1000, stamp({2026, 12, 1, 3, 0, 0, 0}), false},
          {{2026, 12, 1, 2, 0, 4, 0}, 4000, stamp({2026, 12, 1, 3, 0, 0, 0}), false},
          {{2026, 12, 1, 2, 3, 1, 0}, 181000, stamp({2026, 12, 1, 3, 0, 0, 0}), false},
          {{2026, 12, 1, 2, 3, 1, 1}, 181001, stamp({2026, 12, 1, 3, 0, 0, 0}), true}}},
        {"clock set forward an hour",
         "10",
         {{at(14, 10, 0, 1, 0), 0, beat10, false},
          {at(14, 11, 0, 4, 0), 3000, beat10, false},
          {at(14, 11, 0, 10, 1), 9001, beat10, true}}},
        {"heartbeat stopped long before the watchdog started",
         "300",
         {{at(14, 10, 10, 0, 0), 0, beat10, false}, {at(14, 10, 10, 3, 0), 3000, beat10, true}}},
        {"a value that is no number",
         "10",
         {{at(14, 10, 0, 0, 0), 0, "abc", false},
          {at(14, 10, 0, 3, 0), 3000, "abc", false},
          {at(14, 10, 0, 10, 1), 10001, "abc", true}}},
        {"a changing value restarts the count",
         "10",
         {{at(14, 10, 0, 0, 0), 0, beat10, false},
          {at(14, 10, 0, 9, 0), 9000, beat10, false},
          {at(14, 10, 0, 12, 0), 12000, stamp(at(14, 10, 0, 11, 0)), false},
          {at(14, 10, 0, 21, 0), 21000, stamp(at(14, 10, 0, 11, 0)), false},
          {at(14, 10, 0, 21, 1), 21001, stamp(at(14, 10, 0, 11, 0)), true}}},
    };
    for (const WatchCase& c : cases)
        runCase(c);
}

TEST(HeartbeatWatch, TurnsOfHourWeekMonthAndYear) {
    struct Turn {
        const char* name;
        DateTime lastBeat;
    };
    const Turn turns[] = {
        {"hour", {2026, 12, 14, 12, 59, 59, 950}},
        {"ISO week", {2026, 12, 20, 23, 59, 59, 950}},
        {"month", {2026, 11, 30, 23, 59, 59, 950}},
        {"year", {2026, 12, 31, 23, 59, 59, 950}},
    };
    // Stamp numbers carry at each turn of hour, week, month and year. Subtracting two of them
    // across a turn gives far more than the limit after only 60 ms, so the watch has to compare
    // times rather than numbers.
    const int64_t limit = GuardianLimit("300");
    for (const Turn& t : turns) {
        std::string beat = stamp(t.lastBeat);
        auto after = [&](int64_t ms) { return t.lastBeat.addMsecs(ms); };
        // The plain difference already jumps past the limit 60 ms after the last beat.
        ASSERT_GT(stampNumber(after(60)) - stampNumber(t.lastBeat), limit) << t.name;
        // A stopped heartbeat, first seen 60 ms after it was written.
        runCase({std::string("stopped at the turn of the ") + t.name,
                 "300",
                 {{after(60), 0, beat, false},
                  {after(3060), 3000, beat, false},
                  {after(180000), 179940, beat, false},
                  {after(180001), 179941, beat, true}}});
        // A live heartbeat read every three seconds across the turn, with the smallest limit.
        WatchCase live{std::string("beating across the turn of the ") + t.name, "10", {}};
        // Readings are taken every 3000 ms from 30 s before the turn to 30 s after it, each seeing
        // a beat written 40 ms earlier. None may be stale, even with the smallest limit.
        for (int64_t ms = -30000; ms <= 30000; ms += 3000)
            live.readings.push_back({after(ms), ms, stamp(after(ms - 40)), false});
        runCase(live);
    }
}

// The watchdog's checks driven by hand, with real processes in a temporary folder.
class SteadyFake : public SteadyClock {
public:
    int64_t elapsedMs() const override { return ms; }
    // The steady clock starts at 1000000 ms and moves only through advance.
    int64_t ms = 1000000;
};

struct GuardianCheck : ::testing::Test {
    TempDir dir;
    // Wall time starts on Monday 14 December 2026 at 10:00:00.000.
    FakeClock wall{{2026, 12, 14, 10, 0, 0, 0}};
    SteadyFake steady;
    SystemProcesses processes{dir.path()};

    std::unique_ptr<TfGMain> makeGuardian() {
        return std::make_unique<TfGMain>(
            GuardianPaths::inFolder(dir.path(), dir.file("VelkGuardian")), wall, steady, processes);
    }
    void setInterval(const std::string& seconds) {
        WriteIniValue(dir.file("Options.txt"), "GUARDIAN", "INTERVAL", seconds);
    }
    void writeBeat(const std::string& value) {
        WriteIniValue(dir.file("Guard.txt"), "GUARD", "VALUE", value);
    }
    void beatNow() { writeBeat(stamp(wall.now())); }
    // Wall and steady time move together here. Clock jumps are covered by the tables above.
    void advance(int64_t ms) {
        wall.advanceMsecs(ms);
        steady.ms += ms;
    }
    // An idle stand-in running as the main program.
    ProcessId startMainProgram() {
        proctest::installAs(VELK_STANDIN, dir.path(), "Velk");
        std::ofstream(dir.file("Idle.txt")) << "";
        EXPECT_TRUE(StartDetached(dir.file("Velk")));
        EXPECT_TRUE(waitUntil([&] { return !proctest::starts(dir.path()).empty(); }));
        return proctest::starts(dir.path()).front().pid;
    }
    void TearDown() override { proctest::endAll(dir.path(), {"Velk", "VelkGuardian"}); }
};

TEST_F(GuardianCheck, ADamagedHeartbeatWhileTheMainProgramHangsLeadsToItsRestart) {
    const std::function<void()> damages[] = {
        [&] {
            // Replaces the heartbeat with bytes that are not a valid file of values.
            std::ofstream(dir.file("Guard.txt"), std::ios::binary)
                << std::string("\x8f\x01\xfe\x00\x13garbage", 13);
        },
        [&] {
            // A folder in the file's place, so the heartbeat cannot be read at all.
            fs::remove(dir.file("Guard.txt"));
            fs::create_directory(dir.file("Guard.txt"));
        },
    };
    for (const auto& damage : damages) {
        // Each round starts from one fresh main program, with Starts.txt cleared first.
        proctest::endAll(dir.path(), {"Velk"});
        fs::remove_all(dir.file("Starts.txt"));
        ProcessId velk = startMainProgram();
        setInterval("10");
        beatNow();
        auto guardian = makeGuardian();
        guardian->FormCreate();
        EXPECT_EQ(guardian->Timer2Timer(), TfGMain::Check::Continue);
        // The hung program's file is damaged: it counts as the last value, unchanged.
        damage();
        // Three checks at 3000 ms steps bring the unchanged value to 9000 ms, still within the 10
        // s limit. The extra 1001 ms below makes it 10001 and forces the restart.
        for (int i = 0; i < 3; ++i) {
            advance(3000);
            EXPECT_EQ(guardian->Timer2Timer(), TfGMain::Check::Continue);
        }
        EXPECT_EQ(FindProcess("Velk", dir.path()), velk) << "still within the limit";
        advance(1001);
        EXPECT_EQ(guardian->Timer2Timer(), TfGMain::Check::Continue);
        EXPECT_TRUE(waitUntil([&] { return proctest::starts(dir.path()).size() == 2; }));
        // remove_all, because the second damage left a folder in the file's place.
        fs::remove_all(dir.file("Guard.txt"));
    }
}

TEST_F(GuardianCheck, EndsWhenTheHeartbeatIsGoneOrZero) {
    // A file without a value ends it too when no main program runs.
    const char* files[] = {nullptr,
                           "",
                           "[GUARD]\n",
                           "[GUARD]\nVALUE=0\n",
                           "[GUARD]\nVALUE=000\n",
                           "[OTHER]\nVALUE=20261251100000000\n"};
    // No main program runs in this test, so a missing or zero heartbeat ends the watchdog at its
    // first check. The "000" file shows that zero is judged by number, not by text.
    for (const char* content : files) {
        SCOPED_TRACE(content ? content : "no file");
        fs::remove(dir.file("Guard.txt"));
        if (content)
            std::ofstream(dir.file("Guard.txt")) << content;
        auto guardian = makeGuardian();
        guardian->FormCreate();
        EXPECT_EQ(guardian->Timer2Timer(), TfGMain::Check::End);
    }
}

TEST_F(GuardianCheck, IntervalIsReadOnceAtStart) {
    setInterval("600");
    auto guardian = makeGuardian();
    guardian->FormCreate();
    // The changed interval is written after FormCreate, so the check below stays under the 600 s
    // limit read at start. The 11000 ms would be past the 10 s limit.
    setInterval("10");
    EXPECT_EQ(guardian->limit(), 600000);
    beatNow();
    guardian->Timer2Timer();
    advance(11000);
    EXPECT_EQ(guardian->Timer2Timer(), TfGMain::Check::Continue);
}

TEST_F(GuardianCheck, StaleHeartbeatRestartsTheRunningMainProgram) {
    ProcessId velk = startMainProgram();
    setInterval("10");
    beatNow();
    auto guardian = makeGuardian();
    guardian->FormCreate();
    // Checks at steady 0, 3000 and 6000 ms, then 3000 ms more to reach 9000. The next 1001 ms
    // makes 10001, past the 10 s limit.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(guardian->Timer2Timer(), TfGMain::Check::Continue);
        advance(3000);
    }
    EXPECT_EQ(FindProcess("Velk", dir.path()), velk) << "still within the limit";
    advance(1001);
    EXPECT_EQ(guardian->Timer2Timer(), TfGMain::Check::Continue);
    EXPECT_EQ(guardian->mainProcessId(), velk);
    // The restart deletes the old heartbeat, so the new program's first beat is the only value the
    // watchdog will read next.
    EXPECT_FALSE(fs::exists(dir.file("Guard.txt")));
    ASSERT_TRUE(waitUntil([&] { return proctest::starts(dir.path()).size() == 2; }));
    ProcessId restarted = proctest::starts(dir.path())[1].pid;
    EXPECT_TRUE(
        waitUntil([&] { return FindProcesses("Velk", dir.path()) == std::vector{restarted}; }));
    // The restart leaves a trace where the main program's events are, with the reason.
    EXPECT_EQ(ReadIniValue(dir.file("SecureLog.txt"), "SECURE_LOG", "14.12.2026 10:00:10", ""),
              "109_VelkGuardian спря Velk (процес " + std::to_string(velk) +
                  ") и го стартира отново: сигналът в Guard.txt не се е променял 10 s (граница "
                  "10 s)");
    // The new main program writes where the watchdog writes (the journal under the service).
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(restarted) + "/fd/2"),
              fs::read_symlink("/proc/self/fd/2"));
    // The new program's standard input is /dev/null rather than the watchdog's own input.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(restarted) + "/fd/0"), "/dev/null");
    // Nothing to read until the new main program beats: the watchdog ends and is started again
    // by the main program.
    advance(3000);
    EXPECT_EQ(guardian->Timer2Timer(), TfGMain::Check::End);
}

TEST_F(GuardianCheck, StaleHeartbeatWithoutMainProgramEnds) {
    setInterval("10");
    beatNow();
    auto guardian = makeGuardian();
    guardian->FormCreate();
    EXPECT_EQ(guardian->Timer2Timer(), TfGMain::Check::Continue);
    // 10001 ms takes the value just past the 10 s limit, and with no main program to restart the
    // watchdog ends.
    advance(10001);
    EXPECT_EQ(guardian->Timer2Timer(), TfGMain::Check::End);
}

TEST_F(GuardianCheck, BeatingMainProgramIsLeftAlone) {
    ProcessId velk = startMainProgram();
    setInterval("10");
    wall.set({2026, 12, 31, 23, 50, 0, 0});
    auto guardian = makeGuardian();
    guardian->FormCreate();
    // Twenty minutes across the turn of the year.
    for (int i = 0; i < 400; ++i) {
        beatNow();
        advance(3000);
        ASSERT_EQ(guardian->Timer2Timer(), TfGMain::Check::Continue) << i;
    }
    EXPECT_EQ(FindProcess("Velk", dir.path()), velk);
    EXPECT_EQ(proctest::starts(dir.path()).size(), 1u);
}

TEST_F(GuardianCheck, ValueThatIsNoNumberDoesNotEndTheWatchdog) {
    ProcessId velk = startMainProgram();
    setInterval("10");
    writeBeat("garbage");
    auto guardian = makeGuardian();
    guardian->FormCreate();
    // Checks at 0, 2500, 5000 and 7500 ms. The loop leaves steady time at 10000, and the extra
    // 1000 ms below makes 11000, past the limit.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(guardian->Timer2Timer(), TfGMain::Check::Continue);
        advance(2500);
    }
    EXPECT_EQ(FindProcess("Velk", dir.path()), velk);
    // Left unchanged past the limit it is a stopped heartbeat like any other.
    advance(1000);
    EXPECT_EQ(guardian->Timer2Timer(), TfGMain::Check::Continue);
    EXPECT_TRUE(waitUntil([&] { return proctest::starts(dir.path()).size() == 2; }));
}

TEST_F(GuardianCheck, OnlyOneWatchdogOfAFolderGoesOn) {
    // An empty file stands in for the executable. Only whether it can be opened matters here.
    std::ofstream(dir.file("VelkGuardian")) << "";
    auto first = makeGuardian();
    auto second = makeGuardian();
    // The first watchdog holds the folder, so the second must stop. Once the first is destroyed,
    // the second goes on.
    EXPECT_TRUE(first->Timer1Timer());
    EXPECT_FALSE(second->Timer1Timer());
    first.reset();
    EXPECT_TRUE(second->Timer1Timer());

    // Where the executable cannot be opened, the process list decides.
    fs::remove(dir.file("VelkGuardian"));
    // The temporary watchdog ends with this statement. With no executable to open and no watchdog
    // process in the folder, it goes on.
    EXPECT_TRUE(makeGuardian()->Timer1Timer());
    proctest::installAs(VELK_STANDIN, dir.path(), "VelkGuardian");
    std::ofstream(dir.file("Idle.txt")) << "";
    ASSERT_TRUE(StartDetached(dir.file("VelkGuardian")));
    ASSERT_TRUE(waitUntil([&] { return !proctest::starts(dir.path()).empty(); }));
    TfGMain unlockable(GuardianPaths::inFolder(dir.path(), dir.file("nowhere")), wall, steady,
                       processes);
    EXPECT_FALSE(unlockable.Timer1Timer());
}

} // namespace
