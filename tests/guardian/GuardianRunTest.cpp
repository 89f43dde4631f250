// The real programs in a temporary folder: the watchdog with a stand-in main program, and the
// real main program with the real watchdog.
#include "IniFile.h"
#include "ProcessFixture.h"
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace velk;
using proctest::waitUntil;
namespace fs = std::filesystem;

namespace {

struct ProgramsInFolder : ::testing::Test {
    TempDir dir;

    std::string beat() { return ReadIniValue(dir.file("Guard.txt"), "GUARD", "VALUE", ""); }
    std::vector<ProcessId> guardians() { return FindProcesses("VelkGuardian", dir.path()); }
    std::vector<ProcessId> mainPrograms() { return FindProcesses("Velk", dir.path()); }
    size_t mainStarts() { return proctest::starts(dir.path()).size(); }
    // Exactly one watchdog runs, and it is not the one given.
    bool oneGuardianOtherThan(ProcessId old) {
        auto running = guardians();
        return running.size() == 1 && running[0] != old;
    }
    void TearDown() override { proctest::endAll(dir.path(), {"Velk", "VelkGuardian"}); }
};

TEST_F(ProgramsInFolder, TwoWatchdogsStartedTogetherLeaveOne) {
    std::string guardian = proctest::installAs(VELK_GUARDIAN_EXE, dir.path(), "VelkGuardian");
    // A fresh heartbeat, so the survivor has a reason to stay for its first check.
    WriteIniValue(dir.file("Guard.txt"), "GUARD", "VALUE", "20261251100000000");
    ASSERT_TRUE(StartDetached(guardian));
    ASSERT_TRUE(StartDetached(guardian));
    EXPECT_TRUE(waitUntil([&] { return guardians().size() == 1; }));
}

TEST_F(ProgramsInFolder, WatchdogRestartsAStoppedMainProgramAndEndsWithIt) {
    proctest::installAs(VELK_GUARDIAN_EXE, dir.path(), "VelkGuardian");
    std::string velk = proctest::installAs(VELK_STANDIN, dir.path(), "Velk");
    WriteIniValue(dir.file("Options.txt"), "GUARDIAN", "INTERVAL", "10");

    // The main program starts the watchdog and restarts it when it is killed.
    ASSERT_TRUE(StartDetached(velk));
    ASSERT_TRUE(waitUntil([&] { return oneGuardianOtherThan(-1) && !beat().empty(); }));
    ProcessId firstGuardian = guardians().at(0);
    ASSERT_TRUE(TerminateProcess(firstGuardian));
    ASSERT_TRUE(waitUntil([&] { return oneGuardianOtherThan(firstGuardian); }));

    // Beating through two checks of the watchdog: left alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * 3000 + 500));
    ASSERT_EQ(mainStarts(), 1u);
    ProcessId hung = proctest::starts(dir.path()).front().pid;
    EXPECT_EQ(mainPrograms(), std::vector{hung});

    // Hangs: killed and started again once the heartbeat is older than the limit.
    std::ofstream(dir.file("Hang.txt")) << hung;
    std::string last = beat();
    ASSERT_TRUE(waitUntil([&] { return mainStarts() == 2; }, std::chrono::seconds(40)));
    ProcessId restarted = proctest::starts(dir.path())[1].pid;
    EXPECT_TRUE(waitUntil([&] { return mainPrograms() == std::vector{restarted}; }));
    EXPECT_TRUE(waitUntil([&] { return !beat().empty() && beat() != last; }));
    EXPECT_TRUE(waitUntil([&] { return guardians().size() == 1; }));

    // A normal exit deletes the heartbeat file; the watchdog ends at its next check.
    std::ofstream(dir.file("Quit.txt")) << "";
    EXPECT_TRUE(waitUntil([&] { return mainPrograms().empty() && guardians().empty(); }));
    EXPECT_EQ(mainStarts(), 2u);
}

TEST_F(ProgramsInFolder, MainProgramBeatsAndKeepsItsWatchdog) {
    proctest::installAs(VELK_GUARDIAN_EXE, dir.path(), "VelkGuardian");
    std::string velk = proctest::installAs(VELK_MAIN_EXE, dir.path(), "Velk");
    // No display, and the program's key file inside the folder.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    bool started = StartDetached(velk);
    ::unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(started);

    ASSERT_TRUE(waitUntil([&] { return beat().size() == 17 && guardians().size() == 1; }))
        << "heartbeat '" << beat() << "', watchdogs " << guardians().size();
    std::string first = beat();
    EXPECT_TRUE(waitUntil([&] { return beat() != first; })) << "the heartbeat goes on";

    ProcessId guardian = guardians().at(0);
    ASSERT_TRUE(TerminateProcess(guardian));
    EXPECT_TRUE(waitUntil([&] { return oneGuardianOtherThan(guardian); }));
    EXPECT_EQ(mainPrograms().size(), 1u);
}

} // namespace
