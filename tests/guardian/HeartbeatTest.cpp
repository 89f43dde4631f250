#include "Heartbeat.h"
#include "FakeClock.h"
#include "IniFile.h"
#include "ProcessFixture.h"
#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace velk;
using proctest::waitUntil;
namespace fs = std::filesystem;

namespace {

TEST(HeartbeatValue, FieldsAreYearMonthIsoWeekAndTimeOfDay) {
    struct Row {
        DateTime at;
        const char* value;
    };
    const Row rows[] = {
        {{2026, 12, 13, 22, 15, 50, 123}, "20261250221550123"},
        // The last days of December can lie in week 1 of the next year.
        {{2024, 12, 31, 8, 0, 0, 0}, "20241201080000000"},
        {{2026, 1, 5, 7, 3, 9, 45}, "20260102070309045"},
        // Early January can lie in the last week of the year before.
        {{2027, 1, 1, 0, 0, 0, 10}, "20270153000000010"},
    };
    for (const Row& r : rows) {
        FakeClock clock(r.at);
        EXPECT_EQ(HeartbeatValue(clock), r.value) << formats::dateTime(r.at);
    }
}

// A clock that moves one millisecond each time it is read.
class RunningClock : public Clock {
public:
    explicit RunningClock(DateTime start) : now_(start) {}
    DateTime now() const override {
        DateTime t = now_;
        now_ = now_.addMsecs(1);
        return t;
    }

private:
    mutable DateTime now_;
};

TEST(HeartbeatValue, EveryFieldReadsTheClockAnew) {
    // Hour read before the turn of the minute, minute and second after it.
    RunningClock clock({2026, 12, 13, 22, 15, 59, 996});
    EXPECT_EQ(HeartbeatValue(clock), "20261250221600002");
}

struct HeartbeatFixture : ::testing::Test {
    TempDir dir;
    FakeClock clock{{2026, 12, 14, 10, 0, 0, 0}};
    SystemProcesses processes{dir.path()};
    Heartbeat heartbeat{dir.path(), dir.file("Guard.txt"), clock, processes};

    std::string beat() { return ReadIniValue(dir.file("Guard.txt"), "GUARD", "VALUE", ""); }
    size_t guardianStarts() { return proctest::starts(dir.path()).size(); }
    void TearDown() override { proctest::endAll(dir.path(), {"VelkGuardian"}); }
};

TEST_F(HeartbeatFixture, TickWritesTheBeatAndReportsNoConnectionWithoutSources) {
    auto status = heartbeat.tick();
    EXPECT_EQ(beat(), "20261251100000000");
    EXPECT_EQ(status.ftp, "FTP Connected: No");
    EXPECT_EQ(status.sql, "SQL Connected: No");
    clock.advanceMsecs(100);
    heartbeat.tick();
    EXPECT_EQ(beat(), "20261251100000100");
}

TEST_F(HeartbeatFixture, ConnectionLabelsFollowTheirSources) {
    bool ftp = true;
    std::optional<int> marker = 7;
    heartbeat.sources().ftpConnected = [&] { return ftp; };
    heartbeat.sources().sqlConnectionMarker = [&] { return marker; };
    auto status = heartbeat.tick();
    EXPECT_EQ(status.ftp, "FTP Connected: Yes");
    EXPECT_EQ(status.sql, "SQL Connected: Yes (7)");
    ftp = false;
    marker.reset();
    status = heartbeat.tick();
    EXPECT_EQ(status.ftp, "FTP Connected: No");
    EXPECT_EQ(status.sql, "SQL Connected: No");
}

TEST_F(HeartbeatFixture, FailuresAreIgnoredAndTriedAgain) {
    // No watchdog executable and a heartbeat file that cannot be written.
    fs::create_directory(dir.file("Guard.txt"));
    for (int i = 0; i < 3; ++i)
        EXPECT_NO_THROW(heartbeat.tick());
    EXPECT_FALSE(heartbeat.writeBeat());
    // A source that throws does not stop the heartbeat either.
    fs::remove(dir.file("Guard.txt"));
    heartbeat.sources().ftpConnected = []() -> bool { throw std::runtime_error("no client"); };
    EXPECT_EQ(heartbeat.tick().ftp, "FTP Connected: No");
    EXPECT_EQ(beat(), "20261251100000000");
}

TEST_F(HeartbeatFixture, StartsTheWatchdogOnlyWhenNoneRuns) {
    proctest::installAs(VELK_STANDIN, dir.path(), "VelkGuardian");
    std::ofstream(dir.file("Idle.txt")) << "";
    heartbeat.tick();
    ASSERT_TRUE(waitUntil([&] { return guardianStarts() == 1; }));
    ProcessId first = proctest::starts(dir.path()).front().pid;
    for (int i = 0; i < 5; ++i)
        heartbeat.tick();
    EXPECT_EQ(FindProcesses("VelkGuardian", dir.path()), std::vector<ProcessId>{first});

    // A killed watchdog is back after one tick.
    ASSERT_TRUE(TerminateProcess(first));
    ASSERT_TRUE(waitUntil([&] { return !IsProcessRunning("VelkGuardian", dir.path()); }));
    heartbeat.tick();
    EXPECT_TRUE(IsProcessRunning("VelkGuardian", dir.path()));
    EXPECT_TRUE(waitUntil([&] { return guardianStarts() == 2; }));
}

} // namespace
