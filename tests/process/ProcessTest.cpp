#include "Process.h"
#include "ProcessFixture.h"
#include "TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace velk;
using proctest::waitUntil;
namespace fs = std::filesystem;

namespace {

// A stand-in program running idle as "Velk" in a temporary folder.
struct RunningProgram : ::testing::Test {
    TempDir dir;
    std::string exe;
    ProcessId pid = -1;

    void SetUp() override {
        exe = proctest::installAs(VELK_STANDIN, dir.path(), "Velk");
        std::ofstream(dir.file("Idle.txt")) << "";
        ASSERT_TRUE(StartDetached(exe));
        ASSERT_TRUE(waitUntil([&] { return !proctest::starts(dir.path()).empty(); }));
        pid = proctest::starts(dir.path()).front().pid;
    }
    void TearDown() override { proctest::endAll(dir.path(), {"Velk"}); }
};

TEST_F(RunningProgram, IsFoundOnlyByItsExactNameAndFolder) {
    TempDir other;
    struct Row {
        const char* name;
        std::string folder;
        bool found;
    };
    const Row rows[] = {
        {"Velk", dir.path(), true},
        {"Velk", dir.path() + "/", true},
        {"Velk", "", true},
        {"Vel", dir.path(), false},
        {"VelkGuardian", dir.path(), false},
        {"velk", dir.path(), false},
        {"Velk.exe", dir.path(), false},
        {"Velk", other.path(), false},
        {"Velk", dir.file("missing"), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " in '" + r.folder + "'");
        auto found = FindProcesses(r.name, r.folder);
        EXPECT_EQ(std::find(found.begin(), found.end(), pid) != found.end(), r.found);
        // Programs of other folders may run at the same time; this folder holds only ours.
        if (!r.folder.empty()) {
            EXPECT_EQ(IsProcessRunning(r.name, r.folder), r.found);
            EXPECT_EQ(found.size(), r.found ? 1u : 0u);
        }
    }
    EXPECT_EQ(FindProcess("Velk", dir.path()), pid);
    // A stale hint is checked and passed over.
    EXPECT_EQ(FindProcess("Velk", dir.path(), getpid()), pid);
    EXPECT_EQ(FindProcess("Velk", dir.path(), 1), pid);
}

TEST_F(RunningProgram, IsFoundByTheBaseFolderItWasGiven) {
    // The same executable once more, pointed at a base folder given relative to its working
    // folder, as a user may type it.
    TempDir work;
    fs::create_directory(work.file("state"));
    fs::path old = fs::current_path();
    fs::current_path(work.path());
    bool started = StartDetached(exe, {"--base-folder=state"});
    fs::current_path(old);
    ASSERT_TRUE(started);
    ASSERT_TRUE(waitUntil([&] { return proctest::starts(dir.path()).size() == 2; }));
    ProcessId given = proctest::starts(dir.path())[1].pid;

    struct Row {
        std::string base;
        std::vector<ProcessId> found;
    } rows[] = {
        {"", {pid, given}}, {dir.path(), {pid}},        {work.file("state"), {given}},
        {work.path(), {}},  {work.file("missing"), {}},
    };
    for (const Row& r : rows) {
        auto found = FindProcesses("Velk", dir.path(), r.base);
        std::sort(found.begin(), found.end());
        auto expected = r.found;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << "base '" << r.base << "'";
    }
    SystemProcesses inState(dir.path(), work.file("state"));
    EXPECT_EQ(inState.find("Velk", pid), given) << "a hint of another base folder is passed over";
    EXPECT_EQ(SystemProcesses(dir.path()).find("Velk", -1), pid);
}

TEST_F(RunningProgram, NeverCountsTheCaller) {
    // The program looked for its own name in its own folder when it started.
    EXPECT_EQ(proctest::starts(dir.path()).front().others, 0);
    auto self = fs::read_symlink("/proc/self/exe");
    for (ProcessId p : FindProcesses(self.filename(), self.parent_path()))
        EXPECT_NE(p, getpid());
}

TEST_F(RunningProgram, StartsDetachedWithoutOurDescriptors) {
    // A descriptor the caller leaves inheritable must still not reach the program.
    int leaked = ::open(dir.file("Idle.txt").c_str(), O_RDONLY);
    ASSERT_GE(leaked, 0);
    ASSERT_TRUE(StartDetached(exe));
    ::close(leaked);
    ASSERT_TRUE(waitUntil([&] { return proctest::starts(dir.path()).size() == 2; }));
    auto second = proctest::starts(dir.path())[1];
    EXPECT_NE(second.session, getsid(0)) << "runs in a session of its own";
    EXPECT_EQ(second.descriptors, 3) << "only the standard streams";
    EXPECT_EQ(second.others, 1) << "sees the first instance, not itself";
    // Fire and forget: it is nobody's child here, so it never lingers uncollected.
    std::ifstream stat("/proc/" + std::to_string(second.pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    int parent = std::stoi(line.substr(line.rfind(')') + 4));
    EXPECT_NE(parent, getpid());
}

TEST_F(RunningProgram, TerminateEndsItAndItIsNoLongerFound) {
    EXPECT_TRUE(TerminateProcess(pid));
    EXPECT_TRUE(waitUntil([&] { return !IsProcessRunning("Velk", dir.path()); }));
}

TEST_F(RunningProgram, AReplacedExecutableStillCountsAsTheProgram) {
    // An update replaces the files of running programs.
    fs::remove(exe);
    EXPECT_EQ(FindProcess("Velk", dir.path()), pid);
}

TEST(Process, StartFailsForWhatCannotRun) {
    TempDir dir;
    std::ofstream(dir.file("text")) << "not a program\n";
    fs::create_directory(dir.file("folder"));
    for (const std::string& path : {dir.file("missing"), dir.file("text"), dir.file("folder")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(StartDetached(path));
    }
    // Executable bits on something that is not a program: exec itself fails.
    fs::permissions(dir.file("text"), fs::perms::owner_all);
    EXPECT_FALSE(StartDetached(dir.file("text")));
}

TEST(Process, TerminateRefusesIdsThatAddressGroupsOrTheCaller) {
    for (ProcessId pid : {0, -1, static_cast<ProcessId>(getpid())}) {
        SCOPED_TRACE(pid);
        EXPECT_FALSE(TerminateProcess(pid));
    }
}

} // namespace
