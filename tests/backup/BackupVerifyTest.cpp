#include "BackupVerify.h"
#include "BackupManager.h"
#include "FakeClock.h"
#include "FbService.h"
#include "FirebirdFixture.h"
#include "IniFile.h"
#include "SmallDisk.h"
#include "TempDir.h"
#include "ZipArchive.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace velk;
namespace fs = std::filesystem;

namespace {

struct LogLine {
    std::string text;
    int32_t code;
    Colour colour;
};

// The scratch folders a verification may have left in folder.
std::vector<std::string> scratchLeft(const std::string& folder) {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(BackupVerifier::kScratchPrefix, 0) == 0)
            left.push_back(entry.path().string());
    return left;
}

struct VerifyFixture : ::testing::Test {
    TempDir dir;
    std::string database = dir.file("Fin.fdb");
    std::string store = dir.file("Arh");

    void SetUp() override { fs::create_directories(store); }

    bool makeDatabase(int rows = 200) {
        return fbtest::haveIsql() && fbtest::createSampleDatabase(database, rows);
    }
    // A .gbk of the database made by the engine inside this process.
    std::string backupOf(const std::string& name) {
        const std::string gbk = (fs::path(store) / name).string();
        fbsvc::BackupRequest request{database, gbk, false};
        auto failure = fbsvc::runBackup({"", "SYSDBA", ""}, request);
        EXPECT_FALSE(failure) << (failure ? failure->message : "");
        return gbk;
    }
    VerifyReport verify(const std::string& backup) {
        BackupVerifier verifier;
        return verifier.verify({backup, database, store, -1});
    }
};

} // namespace

// A sound backup, as the .gbk or inside the run's archive: restored, validated without an error,
// the same structure as the live database, its rows counted; nothing of the test stays.
TEST_F(VerifyFixture, AGoodBackupVerifiesAsGbkAndAsArchive) {
    if (!makeDatabase())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    const std::string gbk = backupOf("Fin.gbk");
    const std::string archive = store + "/Fin.zip";
    ASSERT_TRUE(zip::ZipWriter().addFile(gbk, archive));
    for (const std::string& backup : {gbk, archive}) {
        SCOPED_TRACE(backup);
        VerifyReport report = verify(backup);
        EXPECT_TRUE(report.verified()) << report.reason.text();
        EXPECT_EQ(report.validationErrors, 0);
        EXPECT_TRUE(report.structureCompared) << report.structureNote.text();
        EXPECT_TRUE(report.differences.empty());
        EXPECT_EQ(report.counts, (TableCounts{{"CUSTOMERS", 200}}));
        EXPECT_GT(report.restoreSeconds, 0);
        EXPECT_TRUE(scratchLeft(store).empty());
    }
}

// A .gbk with a byte range overwritten does not restore: the test fails and says why, in
// Bulgarian with the engine's words.
TEST_F(VerifyFixture, ADamagedGbkFailsWithItsReason) {
    if (!makeDatabase())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    const std::string gbk = backupOf("Fin.gbk");
    std::string bytes;
    ASSERT_TRUE(readWholeFile(gbk, bytes));
    for (double at : {0.3, 0.5, 0.9}) {
        SCOPED_TRACE(at);
        std::string damaged = bytes;
        const size_t offset = static_cast<size_t>(static_cast<double>(damaged.size()) * at);
        damaged.replace(offset, 64, std::string(64, '\xa5'));
        const std::string path = store + "/Damaged.gbk";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
        VerifyReport report = verify(path);
        EXPECT_EQ(report.result, VerifyReport::Result::Failed);
        EXPECT_EQ(report.reason.plain, "архивът не се възстановява");
        EXPECT_FALSE(report.reason.technical.empty());
        EXPECT_TRUE(scratchLeft(store).empty());
    }
}

// The engine's validation counts the errors of a damaged database (a restored copy comes out of
// the engine whole, so the damage is made by hand here) and a sound one passes.
TEST(Validation, CountsTheErrorsOfADamagedDatabase) {
    if (!fbtest::haveIsql())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    TempDir dir;
    const std::string database = dir.file("Pages.fdb");
    ASSERT_TRUE(fbtest::createSampleDatabase(database, 2000));
    const fbsvc::ServiceTarget here{"", "SYSDBA", ""};
    EXPECT_FALSE(fbsvc::runValidation(here, database));
    // One page after another from the end is overwritten (the file restored between tries)
    // until the validation counts errors on one.
    std::string bytes;
    ASSERT_TRUE(readWholeFile(database, bytes));
    const size_t pageSize = 8192;
    long long errors = 0;
    for (size_t page = bytes.size() / pageSize - 1; page > 4 && errors <= 0; --page) {
        std::string damaged = bytes;
        damaged.replace(page * pageSize + 100, 2000, std::string(2000, '\xff'));
        std::ofstream(database, std::ios::binary | std::ios::trunc) << damaged;
        if (auto failure = fbsvc::runValidation(here, database))
            errors = fbsvc::validationErrorCount(*failure);
    }
    EXPECT_GT(errors, 0);
    // A failure that is no summary counts nothing.
    EXPECT_EQ(fbsvc::validationErrorCount({335544344, "I/O error during \"open\""}), -1);
    EXPECT_EQ(fbsvc::validationErrorCount(
                  {0, "Summary of validation errors\n\tNumber of record level errors\t: 2\n"
                      "\tNumber of data page errors\t: 1"}),
              3);
}

TEST(ShrunkTables, ATableThatLostMoreThanHalfItsRowsIsNamed) {
    const TableCounts before{{"A", 1000}, {"B", 1000}, {"C", 0}, {"D", 10}, {"GONE", 5}};
    const TableCounts now{{"A", 500}, {"B", 499}, {"C", 0}, {"D", 0}, {"NEW", 7}};
    EXPECT_EQ(shrunkTables(before, now),
              (std::vector<std::string>{"B (1000 → 499 реда)", "D (10 → 0 реда)"}));
}

TEST(TableCountBook, KeepsEveryNameAndCountPerTask) {
    TempDir dir;
    TableCountBook book(dir.file("BackupCounts.txt"));
    const TableCounts counts{{"CUSTOMERS", 12}, {"odd = name; [x]", 3}, {"%", 0}};
    book.write("Склад", counts);
    book.write("Друга", {{"X", 1}});
    EXPECT_EQ(book.read("Склад"), counts);
    book.write("Склад", {{"CUSTOMERS", 13}});
    EXPECT_EQ(book.read("Склад"), (TableCounts{{"CUSTOMERS", 13}}));
    book.forget("Склад");
    EXPECT_TRUE(book.read("Склад").empty());
    EXPECT_EQ(book.read("Друга"), (TableCounts{{"X", 1}}));
}

namespace {

// Runs of a database task through the backup manager, verified as its setting says.
struct VerifiedRunFixture : VerifyFixture {
    FakeClock clock{{2026, 3, 7, 9, 5, 3}};
    std::vector<LogLine> logged;
    std::vector<std::string> mailReasons;
    std::unique_ptr<BackupManager> backup;

    void SetUp() override {
        VerifyFixture::SetUp();
        BackupRunHooks hooks;
        hooks.log = [this](const std::string& t, int32_t c, Colour col) {
            logged.push_back({t, c, col});
        };
        hooks.mailArchiveFailure = [this](const std::string&, const std::string& reason) {
            mailReasons.push_back(reason);
        };
        hooks.dbaUser = [] { return std::string("SYSDBA"); };
        backup = std::make_unique<BackupManager>(dir.file("Tasks.ini"), clock, hooks);
        backup->runner.serverHost.clear();
    }
    BackupTask task(int verify) {
        BackupTask t;
        t.Name = "Fin";
        t.Target = database;
        t.Destination = store;
        t.Verify = verify;
        return t;
    }
    std::vector<LogLine> verifyLines() const {
        std::vector<LogLine> lines;
        for (const LogLine& l : logged)
            if (l.code == BackupManager::kVerifyCode)
                lines.push_back(l);
        return lines;
    }
    RunOutcome run(const BackupTask& t) {
        logged.clear();
        RunOutcome outcome = backup->runner.run(t, 0);
        clock.advanceMsecs(61000);
        return outcome;
    }
};

} // namespace

// A verified backup: its line, its counts kept beside the task, the date in its status. The
// next run of a weekly task within the week restores nothing; a week later it does.
TEST_F(VerifiedRunFixture, AVerifiedRunLogsItsLineKeepsItsCountsAndItsDate) {
    if (!makeDatabase())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    RunOutcome outcome = run(task(VerifyWeekly));
    EXPECT_TRUE(outcome.succeeded());
    auto lines = verifyLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].colour, colours::Green);
    EXPECT_NE(lines[0].text.find("е проверен: възстановява се за "), std::string::npos);
    EXPECT_NE(lines[0].text.find(", 1 таблици, 0 грешки"), std::string::npos) << lines[0].text;
    EXPECT_EQ(backup->counts.read("Fin"), (TableCounts{{"CUSTOMERS", 200}}));
    auto status = backup->statuses.read("Fin");
    ASSERT_TRUE(status && status->lastVerified);
    EXPECT_EQ(status->lastVerified->dateOnly(), (DateTime{2026, 3, 7}));
    EXPECT_TRUE(scratchLeft(store).empty());

    run(task(VerifyWeekly));
    EXPECT_TRUE(verifyLines().empty());
    run(task(VerifyNever));
    EXPECT_TRUE(verifyLines().empty());
    clock.set({2026, 3, 14, 9, 5, 3});
    run(task(VerifyWeekly));
    EXPECT_EQ(verifyLines().size(), 1u);
}

// A table emptied between two verified backups is named in an amber line and the mail, while
// the run itself stays good.
TEST_F(VerifiedRunFixture, ATableEmptiedBetweenTwoVerifiedBackupsIsNamed) {
    if (!makeDatabase())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    run(task(VerifyEveryBackup));
    fbtest::runIsql("delete from customers;\ncommit;\n", database);
    RunOutcome outcome = run(task(VerifyEveryBackup));
    EXPECT_TRUE(outcome.succeeded());
    auto lines = verifyLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].colour, colours::Green);
    EXPECT_EQ(lines[1].colour, colours::Amber);
    EXPECT_NE(lines[1].text.find("CUSTOMERS (200 → 0 реда)"), std::string::npos) << lines[1].text;
    ASSERT_EQ(mailReasons.size(), 1u);
    EXPECT_NE(mailReasons[0].find("CUSTOMERS (200 → 0 реда)"), std::string::npos);
    EXPECT_EQ(backup->counts.read("Fin"), (TableCounts{{"CUSTOMERS", 0}}));
}

// A backup that fails its test fails the run: red line, the failure named in the outcome and
// the failed-archive mail with the reason.
TEST_F(VerifiedRunFixture, AFailedVerificationFailsTheRun) {
    if (!makeDatabase())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    // The live database's structure changes after the backup: the restored copy differs.
    backup->runner.hooks().afterRun = nullptr;
    auto verifyHook = backup->runner.hooks().verify;
    backup->runner.hooks().verify = [&](const BackupTask& t, RunOutcome& o) {
        fbtest::runIsql("create table added_later(id integer);\ncommit;\n", database);
        verifyHook(t, o);
    };
    RunOutcome outcome = run(task(VerifyEveryBackup));
    EXPECT_FALSE(outcome.succeeded());
    ASSERT_NE(outcome.failures.heaviest(), nullptr);
    EXPECT_EQ(outcome.failures.heaviest()->code, BackupManager::kVerifyCode);
    auto lines = verifyLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].colour, colours::Red);
    EXPECT_NE(lines[0].text.find("не премина проверката за възстановяване – структурата на "
                                 "възстановената база се различава от работната: ADDED_LATER"),
              std::string::npos)
        << lines[0].text;
    ASSERT_EQ(mailReasons.size(), 1u);
    EXPECT_FALSE(backup->statuses.read("Fin") && backup->statuses.read("Fin")->lastVerified);
}

// Without room for a restored copy the test is skipped with its line; the run stays good.
TEST_F(VerifiedRunFixture, NoRoomForTheRestoredCopySkipsTheTest) {
    VELK_ON_SMALL_DISK(dir.file("small"), 8 << 20);
    if (!makeDatabase())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    BackupTask t = task(VerifyEveryBackup);
    t.Destination = velk::test::smallDiskFolder();
    RunOutcome outcome = run(t);
    EXPECT_TRUE(outcome.succeeded());
    auto lines = verifyLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].colour, colours::Amber);
    EXPECT_NE(lines[0].text.find("е пропусната: няма място на диска за възстановено копие"),
              std::string::npos)
        << lines[0].text;
    EXPECT_TRUE(scratchLeft(t.Destination).empty());
}

// dbsync verify killed in the middle of its restore leaves its scratch database; the clean-up
// of the next start (and of every run) removes it, while a verification still running keeps
// its own.
TEST_F(VerifyFixture, AKilledVerificationLeavesNoScratchAfterTheNextStart) {
    if (!makeDatabase(200000))
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    const std::string gbk = backupOf("Fin.gbk");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(DBSYNC_PATH, "dbsync", "verify", gbk.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string scratch =
        store + "/" + BackupVerifier::kScratchPrefix + std::to_string(child);
    bool restoring = false;
    for (int i = 0; i < 3000 && !restoring; ++i) {
        std::error_code ec;
        restoring = fs::file_size(scratch + "/restored.fdb", ec) > 0 && !ec;
        if (!restoring)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(restoring) << "the restore never began";
    ASSERT_TRUE(fs::exists(scratch));

    // A verification of a process that still runs (this one's parent stands in) keeps its own.
    const std::string running =
        store + "/" + BackupVerifier::kScratchPrefix + std::to_string(getppid());
    fs::create_directories(running);
    BackupTask t;
    t.Name = "Fin";
    t.Target = database;
    t.Destination = store;
    BackupRun::removeTemporaries({t});
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_TRUE(fs::exists(running));
    fs::remove_all(running);
}

// dbsync verify prints the result and tells it by its exit status.
TEST_F(VerifyFixture, DbsyncVerifyPrintsTheResultAndExitsByIt) {
    if (!makeDatabase())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    const std::string gbk = backupOf("Fin.gbk");
    std::string bytes;
    ASSERT_TRUE(readWholeFile(gbk, bytes));
    bytes.replace(bytes.size() / 2, 64, std::string(64, '\xa5'));
    const std::string damaged = store + "/Damaged.gbk";
    std::ofstream(damaged, std::ios::binary) << bytes;
    struct Case {
        std::string backup;
        int exitCode;
        const char* says;
    };
    for (const Case& c : {Case{gbk, 0, "е проверен: възстановява се за "},
                          Case{damaged, 1,
                               "не премина проверката за възстановяване – архивът "
                               "не се възстановява"}}) {
        SCOPED_TRACE(c.backup);
        const std::string command = std::string(DBSYNC_PATH) + " verify --database '" + database +
                                    "' '" + c.backup + "' 2>&1";
        std::string output;
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            output.append(buffer, n);
        int status = pclose(p);
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
}
