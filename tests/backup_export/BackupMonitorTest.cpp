/*
 * Tests BackupMonitor against a real temporary folder tree whose file times are set relative to
 * the real clock. The fixture routes the monitor's three hooks into vectors: log lines with their
 * codes, mails flattened to one string each, and every timer switch. FoldersWithoutFreshFile is
 * checked on its own first. RunBackupMonitor is then checked end to end: what it mails and logs,
 * that it writes MONITOR/NEXT_CHECK into Options.txt, and that it turns the check timer off and
 * back on even when the folder is gone or the settings file cannot be written.
 */
#include "FakeClock.h"
#include "FtpExport.h"
#include "IniFile.h"
#include "TempDir.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <utime.h>

using namespace velk;
namespace fs = std::filesystem;

namespace {

// A file of the given size whose modification time lies hoursAgo in the past.
void makeFile(const std::string& path, size_t size, double hoursAgo) {
    // create_directories lets callers name nested paths such as Big/Nested/db.zip without making
    // the folders first.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << std::string(size, 'x');
    utimbuf times{};
    // Both the access and modification times become now minus hoursAgo hours, truncated to whole
    // seconds, so 0.02 hours gives 72 seconds ago.
    times.actime = times.modtime = std::time(nullptr) - static_cast<time_t>(hoursAgo * 3600);
    utime(path.c_str(), &times);
}

struct MonitorFixture : ::testing::Test {
    TempDir base, watched;
    SystemClock clock; // file times are real, so the clock is too
    Settings settings{base.file("Options.txt"), base.file("Tasks.ini"),
                      SecretBox(base.file("key"))};
    std::vector<std::pair<std::string, int32_t>> logged;
    std::vector<std::string> mails;
    std::vector<bool> timerStates;
    BackupMonitor monitor{
        settings, clock,
        BackupMonitor::Hooks{
            [this](const std::string& t, int32_t c, Colour) { logged.emplace_back(t, c); },
            [this](const std::string& subject, const std::string& body,
                   const std::string& section) {
                // Subject, section and body are joined with | so one string comparison checks all
                // three.
                mails.push_back(subject + "|" + section + "|" + body);
            },
            [this](bool on) { timerStates.push_back(on); }}};

    std::set<std::string> missing() {
        std::set<std::string> out;
        for (const auto& f : monitor.FoldersWithoutFreshFile(watched.path()))
            out.insert(fs::relative(f, watched.path()).string());
        return out;
    }
};

TEST_F(MonitorFixture, ReportsEveryFolderWithoutAFreshLargeEnoughFile) {
    makeFile(watched.file("Daily/db.zip"), 5000, 1);
    makeFile(watched.file("Weekly/db.zip"), 5000, 72);
    makeFile(watched.file("Tiny/db.zip"), 100, 0.02);
    makeFile(watched.file("Big/Nested/db.zip"), 101, 23);
    makeFile(watched.file(".hidden/old.zip"), 5000, 48);
    makeFile(watched.file("Hid/.fresh.zip"), 5000, 1);
    makeFile(watched.file("root.zip"), 5000, 1); // counts for no sub-folder
    fs::create_directories(watched.file("Empty"));
    // What a killed run leaves is no archive.
    makeFile(watched.file("Cut/Fin202637953.gbk.part"), 5000, 1);
    makeFile(watched.file("Cut/Fin202637953.zip.Ab12Cd"), 5000, 1);
    // A link loop must neither hang the walk nor be reported twice.
    fs::create_directory_symlink(watched.path(), watched.file("Daily/loop"));
    // Only direct sub-folders of the watched root appear. Daily has a fresh 5000-byte file,
    // root.zip belongs to no sub-folder, and Tiny shows that a fresh 100-byte file is not enough.
    EXPECT_EQ(missing(),
              (std::set<std::string>{"Weekly", "Tiny", "Big", ".hidden", "Hid", "Empty", "Cut"}));
}

TEST_F(MonitorFixture, RunLogsMailsAndAlwaysRecordsTheRun) {
    makeFile(watched.file("Weekly/db.zip"), 5000, 72);
    settings.load();
    // ChooseMonitorPath accepts an existing folder and stores it under MONITOR/PATH; a folder that
    // does not exist is refused.
    ASSERT_TRUE(monitor.ChooseMonitorPath(watched.path()));
    EXPECT_EQ(ReadIniValue(base.file("Options.txt"), "MONITOR", "PATH", ""), watched.path());
    EXPECT_FALSE(monitor.ChooseMonitorPath(watched.file("nope")));

    monitor.RunBackupMonitor();
    monitor.RunBackupMonitor();
    ASSERT_EQ(mails.size(), 2u) << "every run that finds folders mails";
    // Report lines are separated by "\n\r", in that order.
    std::string report = "CHECK FOLLOWING FOLDERS:\n\r" + watched.file("Weekly") + "\n\r";
    EXPECT_EQ(mails[0], "ALERT - Archive Not Found|SENT_MONIT|" + report);
    EXPECT_EQ(logged[0].first, report);
    EXPECT_EQ(logged[0].second, 160120);
    // Each run switches the timer off and then on again, so two runs give two off/on pairs.
    EXPECT_EQ(timerStates, (std::vector<bool>{false, true, false, true}));
    auto last =
        formats::parseDateTime(ReadIniValue(base.file("Options.txt"), "MONITOR", "NEXT_CHECK", ""));
    ASSERT_TRUE(last.has_value());
    EXPECT_LE(*last, clock.now());
}

TEST_F(MonitorFixture, MissingFolderSendsNothingButStillRecordsTheRun) {
    settings.load();
    settings.setText(Setting::MonitorPath, watched.file("gone"));
    monitor.RunBackupMonitor();
    EXPECT_TRUE(mails.empty());
    EXPECT_TRUE(logged.empty());
    // NEXT_CHECK is written even though the run had no folder to check.
    EXPECT_NE(ReadIniValue(base.file("Options.txt"), "MONITOR", "NEXT_CHECK", ""), "");
    EXPECT_EQ(timerStates, (std::vector<bool>{false, true}));
}

TEST_F(MonitorFixture, CheckTimerRunsAgainWhenTheRunCannotBeRecorded) {
    settings.load();
    settings.setText(Setting::MonitorPath, watched.path());
    // The settings file cannot be replaced any more (a folder took its name).
    fs::remove(base.file("Options.txt"));
    // A directory under the settings file's name makes any rewrite of Options.txt fail.
    fs::create_directory(base.file("Options.txt"));
    try {
        monitor.RunBackupMonitor();
    } catch (const std::exception&) {
        // Reported by the caller; what matters here is the timer.
    }
    // Whether or not the run throws, the timer must end up switched back on.
    EXPECT_EQ(timerStates, (std::vector<bool>{false, true}));
}

} // namespace
