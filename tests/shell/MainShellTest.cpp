#include "MainShell.h"
#include "FakeClock.h"
#include "IniFile.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace velk;
namespace fs = std::filesystem;

namespace {

struct MainShellFixture : ::testing::Test {
    TempDir dir;
    FakeClock clock{{2026, 12, 15, 10, 0, 0}};
    MainShell shell{AppPaths::inFolder(dir.path()), clock, SecretBox(dir.file("key"))};
    int checks = 0, monitors = 0, disks = 0;
    int apps = 0;

    void SetUp() override {
        auto& h = shell.hooks();
        h.checkDiskSpace = [this] { ++disks; };
        h.runBackupMonitor = [this] {
            ++monitors;
            shell.settings().store(Setting::MonitorNextCheck, formats::dateTime(clock.now()));
        };
        h.registeredApplicationCount = [this] { return apps; };
        h.checkForUpdates = [this] {
            ++checks;
            shell.setNextApplicationIndex((shell.nextApplicationIndex() + 1) % apps);
        };
    }
};

TEST_F(MainShellFixture, StartCreatesFoldersAndForgetsStaleFiles) {
    std::ofstream(dir.file("Guard.txt")) << "[GUARD]\nVALUE=1\n";
    std::ofstream(dir.file("CheckTemp.txt")) << "[SYSTEM]\nTAG_0=True\n";
    std::ofstream(dir.file("Message.txt")) << "[SYSTEM]\nM_1=1\n";
    bool guardianStarted = false;
    shell.hooks().startGuardianIfMissing = [&] {
        guardianStarted = true;
        EXPECT_FALSE(fs::exists(dir.file("Guard.txt"))) << "deleted before the watchdog starts";
    };
    shell.FormCreate();
    EXPECT_TRUE(fs::is_directory(dir.file("Apps")));
    EXPECT_TRUE(fs::is_directory(dir.file("Download")));
    EXPECT_FALSE(fs::exists(dir.file("CheckTemp.txt")));
    EXPECT_TRUE(fs::exists(dir.file("Message.txt")));
    EXPECT_TRUE(guardianStarted);
    EXPECT_TRUE(shell.Timer1.isActive());
    EXPECT_TRUE(shell.tCheck.isActive());
    EXPECT_FALSE(shell.tSwitch.isActive());
    EXPECT_EQ(shell.tCheck.interval(), 20000);
    EXPECT_EQ(shell.Timer.interval(), 5000);
}

TEST_F(MainShellFixture, ShowReloadsSettingsAndTasksEveryTime) {
    int taskLoads = 0;
    shell.hooks().loadTasks = [&] { ++taskLoads; };
    shell.FormShow();
    EXPECT_EQ(ReadIniValue(dir.file("Options.txt"), "GUARDIAN", "INTERVAL", ""), "300");
    WriteIniValue(dir.file("Options.txt"), "MAIL", "ZIP", "1");
    shell.FormShow();
    EXPECT_TRUE(shell.settings().isOn(Setting::MailZip));
    EXPECT_EQ(taskLoads, 2);
}

TEST_F(MainShellFixture, CheckIntervalStaysWithoutApplications) {
    for (int i = 0; i < 6; ++i)
        shell.tCheckTimer();
    EXPECT_EQ(shell.tCheck.interval(), 20000);
    EXPECT_EQ(shell.checkPassCount(), 0);
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(disks, 6);
}

TEST_F(MainShellFixture, CheckIntervalTurnsLongAtTheFourthPassAndStays) {
    apps = 2;
    for (int pass = 1; pass <= 3; ++pass) {
        shell.tCheckTimer();
        EXPECT_EQ(shell.tCheck.interval(), 20000) << pass;
    }
    shell.tCheckTimer();
    EXPECT_EQ(shell.tCheck.interval(), 600000);
    shell.resetCheckPassCount();
    shell.tCheckTimer();
    EXPECT_EQ(shell.tCheck.interval(), 600000);
    EXPECT_EQ(checks, 5);
}

// A closed pop-up silences its application only: every tick checks the next one that is not
// silenced, and a tick with all of them silenced checks none.
TEST_F(MainShellFixture, ClosedAlertMarkSkipsThatApplication) {
    apps = 3;
    std::vector<int> checked;
    shell.hooks().registryIndexAt = [](int i) { return i; };
    shell.hooks().checkForUpdates = [&] {
        checked.push_back(shell.nextApplicationIndex());
        shell.setNextApplicationIndex((shell.nextApplicationIndex() + 1) % apps);
    };
    WriteIniValue(dir.file("CheckTemp.txt"), "SYSTEM", "TAG_0", "True");
    for (int tick = 0; tick < 4; ++tick)
        shell.tCheckTimer();
    EXPECT_EQ(checked, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(shell.checkPassCount(), 4);
    WriteIniValue(dir.file("CheckTemp.txt"), "SYSTEM", "TAG_1", "True");
    WriteIniValue(dir.file("CheckTemp.txt"), "SYSTEM", "TAG_2", "True");
    shell.tCheckTimer();
    EXPECT_EQ(checked.size(), 4u);
}

TEST_F(MainShellFixture, MonitorRunsWhenNextCheckIsEmptyOrADayOld) {
    shell.tCheckTimer();
    EXPECT_EQ(monitors, 1);
    clock.advanceMsecs(23 * 3600 * 1000LL);
    shell.tCheckTimer();
    EXPECT_EQ(monitors, 1);
    clock.advanceMsecs(3600 * 1000LL + 1000);
    shell.tCheckTimer();
    EXPECT_EQ(monitors, 2);
    shell.settings().store(Setting::MonitorNextCheck, "garbage");
    shell.tCheckTimer();
    EXPECT_EQ(monitors, 3);
}

TEST_F(MainShellFixture, FailedUpdateCheckIsLoggedWithCodeFour) {
    apps = 1;
    shell.hooks().checkForUpdates = [] { throw std::runtime_error("boom"); };
    shell.tCheckTimer();
    EXPECT_EQ(shell.checkPassCount(), 0);
    const auto& p = shell.log().view().paragraphs();
    ASSERT_FALSE(p.empty());
    EXPECT_NE(p[0].text.find("]/[4] Грешка при автоматична проверка за актуализация"),
              std::string::npos);
    EXPECT_EQ(p[0].colour, colours::Red);
}

// The check tick runs from a timer: what one of its steps throws must neither end the program
// nor keep the other steps from running at later ticks; each cause is told once, not at every
// tick.
TEST_F(MainShellFixture, FailingCheckStepsAreReportedAndTheOthersStillRun) {
    apps = 1;
    std::vector<std::string> reported;
    shell.hooks().failureNoticed = [&](const std::string& text) { reported.push_back(text); };
    shell.hooks().checkDiskSpace = [this] {
        ++disks;
        throw std::runtime_error("disk");
    };
    shell.hooks().runBackupMonitor = [this] {
        ++monitors;
        throw IniError("Cannot write Options.txt");
    };
    // Even the code 4 line cannot be written: SecureLog.txt is a folder.
    fs::create_directories(dir.file("SecureLog.txt"));
    shell.hooks().checkForUpdates = [this] {
        ++checks;
        throw std::runtime_error("update");
    };
    for (int i = 0; i < 2; ++i)
        EXPECT_NO_THROW(shell.tCheckTimer());
    EXPECT_EQ(disks, 2);
    EXPECT_EQ(monitors, 2);
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(shell.checkPassCount(), 0);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0], "Грешка при мониторинг на архивите [Cannot write Options.txt]");
    EXPECT_NE(reported[1].find("SecureLog.txt"), std::string::npos) << reported[1];
}

// A settings file that cannot take the values written back at show (a full disk, a folder the
// program may not write) is reported, but every setting is still read and the task list is
// still loaded, so scheduled backups keep running.
TEST_F(MainShellFixture, ShowGoesOnWhenSettingsCannotBeWrittenBack) {
    int taskLoads = 0;
    shell.hooks().loadTasks = [&] { ++taskLoads; };
    WriteIniValue(dir.file("Tasks.ini"), "NET", "PATH", "backup/db");
    fs::create_directory(dir.file("Options.txt"));
    EXPECT_NO_THROW(shell.FormShow());
    EXPECT_EQ(taskLoads, 1);
    EXPECT_EQ(shell.settings().text(Setting::GuardianInterval), "300");
    EXPECT_EQ(shell.settings().text(Setting::DiskSpace), "3");
    EXPECT_EQ(shell.settings().text(Setting::NetPath), "backup/db");
    // Nobody may be there to close a box: the log keeps the failure.
    const auto& lines = shell.log().view().paragraphs();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[lines.size() - 2].text.find("/[104] Грешка при запис на настройките ["),
              std::string::npos)
        << lines[lines.size() - 2].text;
}

// Options.txt that cannot be written at start (a folder in its place, as a full disk): every
// step still runs and every timer starts; the settings that could not be written keep their
// values in memory and are written by the scheduler timer's tick once the file can be written.
TEST_F(MainShellFixture, StartGoesOnWhenOptionsCannotBeWrittenAndWritesThemLater) {
    bool guardianStarted = false;
    shell.hooks().selectFtpAccount = [this] { shell.settings().store(Setting::FtpAccount, "2"); };
    shell.hooks().startGuardianIfMissing = [&] { guardianStarted = true; };
    fs::create_directory(dir.file("Options.txt"));
    shell.FormCreate();
    EXPECT_TRUE(guardianStarted);
    for (QTimer* t : {&shell.tStart, &shell.Timer1, &shell.Timer, &shell.tCheck})
        EXPECT_TRUE(t->isActive()) << t->interval();
    shell.FormShow();
    EXPECT_THROW(shell.settings().setText(Setting::MailAddress, "ops@example.bg"), IniError);
    // Showing the window again reads the file, which must not undo what waits to be written.
    shell.FormShow();
    EXPECT_EQ(shell.settings().text(Setting::MailAddress), "ops@example.bg");
    EXPECT_EQ(shell.settings().value(Setting::FtpAccount), "2");
    shell.retryFailedWrites();
    EXPECT_TRUE(shell.settings().hasFailedWrites());
    const std::string view = shell.log().view().plainText();
    size_t first = view.find("[104] Грешка при запис на настройките [");
    ASSERT_NE(first, std::string::npos) << view;
    EXPECT_EQ(view.find("[104]", first + 1), std::string::npos) << "reported once: " << view;

    fs::remove(dir.file("Options.txt"));
    shell.Timer.setInterval(1);
    for (int i = 0; i < 500 && shell.settings().hasFailedWrites(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(shell.settings().hasFailedWrites());
    const std::string options = dir.file("Options.txt");
    EXPECT_EQ(ReadIniValue(options, "FTP", "USER", ""), "2");
    EXPECT_EQ(ReadIniValue(options, "GUARDIAN", "INTERVAL", ""), "300");
    EXPECT_EQ(ReadIniValue(options, "MAIL", "DISK_SPACE", ""), "3");
    EXPECT_EQ(ReadIniValue(options, "MAIL", "ADR", ""), "ops@example.bg");
}

// Folders that cannot be made at start are named in the log and made on a later tick.
TEST_F(MainShellFixture, FoldersThatCannotBeMadeAtStartAreMadeLater) {
    std::ofstream(dir.file("Apps")) << "a file in the folder's place";
    shell.FormCreate();
    EXPECT_TRUE(shell.Timer.isActive());
    EXPECT_NE(shell.log().view().plainText().find("Папката " + dir.file("Apps") +
                                                  " не може да бъде създадена"),
              std::string::npos)
        << shell.log().view().plainText();
    fs::remove(dir.file("Apps"));
    shell.retryFailedWrites();
    EXPECT_TRUE(fs::is_directory(dir.file("Apps")));
}

// A protected value that this user's key cannot open (the key file lost or another user's) is
// named in the log once per start, instead of silently becoming empty.
TEST_F(MainShellFixture, ASecretThatCannotBeReadIsLoggedOncePerStart) {
    {
        Settings other(dir.file("Options.txt"), dir.file("Tasks.ini"),
                       SecretBox(dir.file("other.key")));
        other.store(Setting::SmtpPassword, "s3cret");
    }
    shell.FormShow();
    EXPECT_EQ(shell.settings().value(Setting::SmtpPassword), "");
    EXPECT_EQ(shell.settings().value(Setting::SmtpPassword), "");
    auto secure = ReadIniSection(dir.file("SecureLog.txt"), "SECURE_LOG");
    int reports = 0;
    for (const auto& [when, value] : secure)
        reports += value.rfind("105_", 0) == 0 && value.find("SMTP/PASSWORD") != std::string::npos;
    EXPECT_EQ(reports, 1);
}

// Closing can happen while a backup run lets the window process messages; after it no timer may
// start new work or write the heartbeat again, so the watchdog ends at its next check.
TEST_F(MainShellFixture, CloseStopsEveryTimer) {
    shell.FormCreate();
    shell.tSwitch.start();
    shell.TimerPB.start();
    WriteIniValue(dir.file("Guard.txt"), "GUARD", "VALUE", "1");
    shell.FormClose();
    EXPECT_FALSE(fs::exists(dir.file("Guard.txt")));
    for (QTimer* t : {&shell.tStart, &shell.Timer1, &shell.Timer, &shell.tCheck, &shell.tSwitch,
                      &shell.tDel, &shell.TimerPB})
        EXPECT_FALSE(t->isActive()) << t->interval();
}

} // namespace
