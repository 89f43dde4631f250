/*
 * Tests how a package's program files are installed. They are first unpacked into a staging
 * folder, then moved over the program folder, while the files they replace wait under Backup. A
 * journal records the state, so an installation cut short can be undone or finished at the next
 * start. The fixture builds an old program folder and a package of the new version. Two tests kill
 * a separate process mid-phase: a kill while unpacking must leave the old files, and one while
 * moving must be carried forward by FinishInterruptedInstallations.
 */
#include "ProgramFiles.h"
#include "PackageBuilder.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velk;
using pkgtest::tree;
namespace fs = std::filesystem;

extern char** environ;

namespace {

using Tree = std::map<std::string, std::string>;

// Creates the parent folders first, so names with folders can be written.
void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A program folder with the files of the old version and a package of the new one.
struct ProgramFilesTest : ::testing::Test {
    TempDir dir;
    std::string program = dir.file("Store");
    std::string journalRoot = dir.file("Download");
    // The journal sits under journalRoot, which is where FinishInterruptedInstallations looks for
    // unfinished installations.
    std::string journal = dir.file("Download/ABC/install.journal");
    std::string archive = dir.file("ABC07032026.vlu");
    Tree oldFiles = {{"Store.exe", "old exe"},
                     {"readme.txt", "old readme"},
                     {"data/keep.txt", "keep"},
                     {"lib/old.so", "old so"}};
    // The old files with the package laid over them; files the package lacks stay as they were.
    Tree newFiles = {{"Store.exe", "new exe"},  {"readme.txt", "new readme"},
                     {"data/keep.txt", "keep"}, {"lib/old.so", "old so"},
                     {"lib/new.so", "new so"},  {"doc/guide.txt", "guide"}};

    void SetUp() override {
        for (const auto& [name, content] : oldFiles)
            writeFile(program + "/" + name, content);
        // Only Store.exe is executable, and doc/ is a folder entry, so the package holds four
        // files.
        ASSERT_TRUE(pkgtest::makePackage(archive, {{"Store.exe", "new exe", 0100755},
                                                   {"readme.txt", "new readme"},
                                                   {"lib/new.so", "new so"},
                                                   {"doc/", "", 040755},
                                                   {"doc/guide.txt", "guide"}}));
    }
    // Backup is left out, since it holds the staging and replaced folders.
    Tree programFiles() const { return tree(program, {"Backup"}); }
};

TEST_F(ProgramFilesTest, StagedFilesReplaceTheOldOnesWhichWaitUnderBackup) {
    ProgramFiles files(program, journal, "1");
    ASSERT_TRUE(files.Stage(archive));
    EXPECT_EQ(programFiles(), oldFiles) << "staging leaves the program folder alone";
    EXPECT_TRUE(fs::exists(journal));

    int calls = 0;
    // The progress callback runs once for each of the four files moved.
    ASSERT_TRUE(files.PutInPlace([&](double) { ++calls; }));
    EXPECT_EQ(programFiles(), newFiles);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(fs::status(program + "/Store.exe").permissions() & fs::perms::all,
              static_cast<fs::perms>(0755));
    // Only overwritten files are kept; files new to the folder have nothing to keep.
    EXPECT_EQ(tree(files.replacedFolder()),
              (Tree{{"Store.exe", "old exe"}, {"readme.txt", "old readme"}}));
    EXPECT_FALSE(fs::exists(files.stagingFolder()));
    // The installation goes on after the files (LAST_UPDATE, further databases): its journal
    // stays until the end.
    EXPECT_EQ(JournalValue(journal, "STATE"), "PLACED");
    // Dropping the replaced files ends the installation and removes the journal too.
    files.DropReplacedFiles();
    EXPECT_FALSE(fs::exists(files.replacedFolder()));
    EXPECT_FALSE(fs::exists(journal));
}

TEST_F(ProgramFilesTest, AFailedMoveBringsTheOldFilesBack) {
    // A folder stands where the last file of the package goes: the moves before it are undone.
    fs::create_directories(program + "/zz.txt");
    // zz.txt is the last entry, so Store.exe and lib/new.so are moved before the move fails and
    // must be undone.
    ASSERT_TRUE(pkgtest::makePackage(
        archive, {{"Store.exe", "new exe"}, {"lib/new.so", "new so"}, {"zz.txt", "file"}}));
    ProgramFiles files(program, journal, "2");
    ASSERT_TRUE(files.Stage(archive));
    zip::Status s = files.PutInPlace();
    EXPECT_FALSE(s);
    EXPECT_NE(s.error.find("zz.txt"), std::string::npos) << s.error;
    EXPECT_EQ(programFiles(), oldFiles);
    EXPECT_TRUE(fs::is_directory(program + "/zz.txt"));
    EXPECT_FALSE(fs::exists(program + "/lib/new.so"));
    EXPECT_FALSE(fs::exists(files.stagingFolder()));
    EXPECT_FALSE(fs::exists(journal));
}

TEST_F(ProgramFilesTest, EntriesThatLeaveTheProgramFolderAreRefused) {
    TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.path(), program + "/linked");
    fs::create_directories(program + "/inner");
    fs::create_directory_symlink(program + "/inner", program + "/near");
    auto entry = [](const std::string& name, uint32_t mode = 0100644) {
        zip::Entry e;
        e.name = name;
        e.unixMode = mode;
        return e;
    };
    struct Case {
        zip::Entry entry;
        bool refused;
    };
    const std::vector<Case> cases = {
        {entry("../x"), true},
        {entry("/etc/x"), true},
        {entry("C:\\x"), true},
        {entry("a/../../x"), true},
        {entry("bin/sh", 0120777), true},
        {entry("linked/x.so"), true}, // through a link of the folder to elsewhere
        {entry("near/x.so"), false},  // a link that stays inside
        {entry("bin/run", 0100755), false},
        {entry("a..b/c"), false},
        {entry("doc/", 040755), false},
    };
    for (const Case& c : cases) {
        // Store.exe comes first and passes, so a refusal must name the case's entry. Entries are
        // also checked against links already in the program folder, not by name alone.
        auto refused = RefusedEntry({entry("Store.exe"), c.entry}, program);
        EXPECT_EQ(refused.has_value(), c.refused) << c.entry.name;
        if (refused) {
            EXPECT_EQ(*refused, c.entry.name);
        }
    }
}

// The stand-in runs the same steps in a process of its own and stops in the middle of one.
struct StandIn {
    pid_t pid = 0;
    FILE* out = nullptr;
    // The child's stdout is a pipe that line() reads; a failed spawn leaves pid at 0.
    StandIn(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string exe = VELK_INSTALL_STANDIN;
        std::vector<char*> argv{exe.data()};
        // argv needs char*, so the arguments are copied into strings that live until the spawn.
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end, so fgets sees end of file once the child exits.
        close(fds[1]);
        out = fdopen(fds[0], "r");
    }
    std::string line() {
        char buffer[64] = {};
        // Reads one line of up to 63 characters; empty when there is no pipe or it is closed.
        return out && std::fgets(buffer, sizeof buffer, out) ? std::string(buffer) : std::string();
    }
    // Killed as a power cut or the watchdog would; true when it was still running.
    bool kill() {
        ::kill(pid, SIGKILL);
        // Reaps the child. WIFSIGNALED is false if the child had already exited on its own.
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFSIGNALED(status);
    }
    ~StandIn() {
        if (out)
            std::fclose(out);
    }
};

// Killed during staging, before the program folder is touched: the next start finds nothing to
// finish and only removes the staging folder and the journal.
TEST_F(ProgramFilesTest, AKillWhileUnpackingLeavesTheOldFiles) {
    StandIn run({archive, program, journal, "stage"});
    ASSERT_EQ(run.line(), "PAUSED\n");
    ASSERT_TRUE(run.kill());
    EXPECT_EQ(programFiles(), oldFiles);
    EXPECT_TRUE(FinishInterruptedInstallations(journalRoot).empty());
    EXPECT_EQ(programFiles(), oldFiles);
    EXPECT_FALSE(fs::exists(program + "/Backup/New_standin"));
    EXPECT_FALSE(fs::exists(journal));
}

// The pause comes after the first file is moved, so the folder holds neither version; the journal
// lets the next start move the rest.
TEST_F(ProgramFilesTest, AKillWhileMovingIsFinishedAtTheNextStart) {
    StandIn run({archive, program, journal, "move"});
    ASSERT_EQ(run.line(), "PAUSED\n");
    ASSERT_TRUE(run.kill());
    EXPECT_NE(programFiles(), oldFiles) << "killed after the first file was moved";
    EXPECT_NE(programFiles(), newFiles);
    auto found = FinishInterruptedInstallations(journalRoot);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].programFolder, program);
    EXPECT_TRUE(found[0].finished) << found[0].error;
    EXPECT_EQ(programFiles(), newFiles);
    EXPECT_EQ(tree(program + "/Backup/Replaced_standin"),
              (Tree{{"Store.exe", "old exe"}, {"readme.txt", "old readme"}}));
    EXPECT_FALSE(fs::exists(program + "/Backup/New_standin"));
    EXPECT_FALSE(fs::exists(journal));
}

} // namespace
