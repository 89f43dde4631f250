#include "BackupManager.h"
#include "FakeClock.h"
#include "FbDatabase.h"
#include "FbService.h"
#include "FbStatement.h"
#include "FbTransaction.h"
#include "FirebirdFixture.h"
#include "SmallDisk.h"
#include "TempDir.h"
#include "ZipArchive.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace velk;
namespace fs = std::filesystem;

namespace {

struct LogLine {
    std::string text;
    int32_t code;
    Colour colour;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct BackupRunFixture : ::testing::Test {
    TempDir dir;
    // 7 March 2026 at 09:05:03: the archive base ends in 202637953.
    FakeClock clock{{2026, 3, 7, 9, 5, 3}};
    std::vector<LogLine> logged;
    std::vector<std::string> mails;
    std::vector<std::string> mailReasons;
    std::vector<int> waits;
    std::vector<RunOutcome> outcomes;
    std::vector<RetentionRequest> retentions;
    int pumps = 0;
    std::function<void()> onPump;
    std::unique_ptr<BackupManager> backup;
    std::string store;

    void SetUp() override {
        store = dir.file("Arh");
        fs::create_directories(store);
        BackupRunHooks hooks;
        hooks.log = [this](const std::string& t, int32_t c, Colour col) {
            logged.push_back({t, c, col});
        };
        hooks.pump = [this] {
            ++pumps;
            if (onPump)
                onPump();
        };
        hooks.wait = [this](int ms) { waits.push_back(ms); };
        hooks.mailArchiveFailure = [this](const std::string& p, const std::string& reason) {
            mails.push_back(p);
            mailReasons.push_back(reason);
        };
        hooks.dbaUser = [] { return std::string("SYSDBA"); };
        hooks.dbaPassword = [] { return std::string(); };
        hooks.localRetention = [this](const RetentionRequest& r) { retentions.push_back(r); };
        hooks.afterRun = [this](const RunOutcome& o) { outcomes.push_back(o); };
        backup = std::make_unique<BackupManager>(dir.file("Tasks.ini"), clock, hooks);
        // The engine inside the test process unless a test asks for a server.
        backup->runner.serverHost.clear();
    }

    BackupTask task(const std::string& name, const std::string& target) {
        BackupTask t;
        t.Name = name;
        t.Target = target;
        t.Destination = store;
        return t;
    }
    std::vector<int32_t> codes() const {
        std::vector<int32_t> c;
        for (const auto& l : logged)
            c.push_back(l.code);
        return c;
    }
    const LogLine* find(int32_t code) const {
        for (const auto& l : logged)
            if (l.code == code)
                return &l;
        return nullptr;
    }
    void expectUsableDuringBackup(bool viaServer);
    bool needFirebird() {
        if (!fbtest::haveIsql())
            return false;
        return fbtest::createSampleDatabase(dir.file("Fin.fdb"), 200);
    }
    // The archive holds exactly the file, read back in full.
    void expectZipHolds(const std::string& archive, const std::string& file) {
        std::vector<zip::Entry> entries;
        ASSERT_TRUE(zip::listEntries(archive, entries)) << archive;
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, fs::path(file).relative_path().generic_string());
        std::string bytes;
        ASSERT_TRUE(zip::extractEntry(archive, entries[0].name, bytes));
        EXPECT_TRUE(bytes == readFile(file));
    }
};

} // namespace

TEST(ArchiveNames, BaseHasNoLeadingZerosAndOneSeparator) {
    DateTime when{2026, 3, 7, 9, 5, 3};
    EXPECT_EQ(BackupRun::archiveBase("/arh", "Fin", when), "/arh/Fin202637953");
    EXPECT_EQ(BackupRun::archiveBase("/arh/", "Fin", when), "/arh/Fin202637953");
    // Different moments, same name: the parts carry no leading zeros.
    EXPECT_EQ(BackupRun::archiveBase("/a", "T", {2026, 1, 11, 1, 2, 3}),
              BackupRun::archiveBase("/a", "T", {2026, 11, 1, 1, 2, 3}));
    // The copy fallback changes only the file's own extension.
    EXPECT_EQ(BackupRun::replaceExtension("/b/x.zip.d/T1.zip", ".gbk"), "/b/x.zip.d/T1.gbk");
    EXPECT_EQ(BackupRun::replaceExtension("/b/T1.zip", ".txt"), "/b/T1.txt");
    EXPECT_EQ(BackupRun::replaceExtension("/b/T1.zip", ""), "/b/T1");
    EXPECT_EQ(BackupRun::FileSize64("/nonexistent/file"), -1);
    // The task's name is one file name inside the destination, visible, whatever it holds.
    const std::pair<const char*, const char*> names[] = {
        {"../escaped", "/arh/_.._escaped202637953"},
        {"a/b\\c", "/arh/a_b_c202637953"},
        {".hidden", "/arh/_.hidden202637953"},
        {"line\nbreak", "/arh/line_break202637953"},
        {"", "/arh/_202637953"},
        {"Задача 13.12.2026_1", "/arh/Задача 13.12.2026_1202637953"},
    };
    for (auto [name, base] : names)
        EXPECT_EQ(BackupRun::archiveBase("/arh", name, when), base) << name;
}

TEST(ArchiveNames, OnlyTheTemporariesOfTheListedTasksAreRemoved) {
    TempDir dir;
    const char* files[] = {"Fin202637953.gbk.part",
                           "Fin2026379535.zip.Ab12Cd",
                           "Fin20261231235959.txt.part",
                           "Fin202637953.zip",
                           "Fin202637953.gbk",
                           "Other202637953.zip.part",
                           "notes.part",
                           "Fin.zip.abcdef",
                           "Fin202637953.zip.toolong",
                           "Night0202637953.gbk.part"};
    for (const char* f : files)
        std::ofstream(dir.file(f)) << "x";
    BackupTask fin;
    fin.Name = "Fin";
    fin.Destination = dir.path();
    BackupTask night0 = fin; // a name that ends in a digit itself
    night0.Name = "Night0";
    BackupTask gone; // a destination that does not exist is no failure
    gone.Name = "Gone";
    gone.Destination = dir.file("missing");
    BackupRun::removeTemporaries({fin, night0, gone});
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path()))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"Fin202637953.zip", "Fin202637953.gbk",
                                           "Other202637953.zip.part", "notes.part",
                                           "Fin.zip.abcdef", "Fin202637953.zip.toolong"}));
    EXPECT_TRUE(BackupRun::isTemporaryName("Fin202637953.gbk.part"));
    EXPECT_FALSE(BackupRun::isTemporaryName("Fin202637953.gbk"));
    EXPECT_TRUE(BackupRun::isTemporaryName("Night0202637953.zip.Ab12Cd"));
}

TEST_F(BackupRunFixture, DatabaseTaskMakesARestorableBackupAndAValidArchive) {
    if (!needFirebird())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    std::string db = dir.file("Fin.fdb");
    std::string before = readFile(db);
    RunOutcome o = backup->runner.run(task("Fin", db), 4);

    std::string base = store + "/Fin202637953";
    EXPECT_EQ(codes(), (std::vector<int32_t>{26, 27, 185225}));
    EXPECT_EQ(logged[0].text, "Създаден автоматичен архив: " + base + ".gbk");
    EXPECT_EQ(logged[0].colour, colours::Green);
    EXPECT_EQ(logged[1].text, "Създаден автоматичен архив: " + base + ".zip");
    EXPECT_EQ(logged[2].text,
              "Размер на " + base + ".zip: " + std::to_string(fs::file_size(base + ".zip")));
    EXPECT_EQ(logged[2].colour, colours::Purple);
    EXPECT_GT(backup->serviceOutput.paragraphs().size(), 5u);
    EXPECT_EQ(waits, (std::vector<int>{4000, 2000}));
    EXPECT_TRUE(mails.empty());

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].taskIndex, 4);
    EXPECT_TRUE(outcomes[0].isDatabase);
    EXPECT_EQ(outcomes[0].archivePath, base + ".zip");
    EXPECT_EQ(outcomes[0].databaseBackupPath, base + ".gbk");
    EXPECT_TRUE(o.archiveValid);
    ASSERT_EQ(retentions.size(), 1u);
    EXPECT_EQ(retentions[0].source, db);

    expectZipHolds(base + ".zip", base + ".gbk");
    auto restored = fbsvc::runRestore({"", "SYSDBA", ""}, {base + ".gbk", dir.file("R.fdb")});
    ASSERT_FALSE(restored) << restored->message;
    EXPECT_EQ(fbtest::customerCount(dir.file("R.fdb")), 200);
    // The database itself is untouched and usable.
    EXPECT_EQ(fbtest::customerCount(db), 200);
}

// A kill while the backup service writes must never leave a cut backup under the final name,
// and the backup is no easier to read than the database.
TEST_F(BackupRunFixture, TheDatabaseBackupTakesItsNameOnlyWhenCompleteAndKeepsItsAccess) {
    if (!needFirebird())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    std::string db = dir.file("Fin.fdb");
    // Rows enough for the backup to outlast several looks at the folder: a
    // small one may be written between two of them.
    fs::remove(db);
    ASSERT_TRUE(fbtest::createSampleDatabase(db, 100000));
    fs::permissions(db, fs::perms(0660));
    std::string base = store + "/Fin202637953";
    bool partSeen = false, finalSeenEarly = false;
    onPump = [&] {
        if (find(26))
            return; // the backup is done
        partSeen = partSeen || fs::exists(base + ".gbk.part");
        finalSeenEarly = finalSeenEarly || fs::exists(base + ".gbk");
    };
    RunOutcome o = backup->runner.run(task("Fin", db), 0);
    EXPECT_TRUE(partSeen);
    EXPECT_FALSE(finalSeenEarly);
    EXPECT_TRUE(o.archiveValid);
    EXPECT_FALSE(fs::exists(base + ".gbk.part"));
    EXPECT_EQ(fs::status(base + ".gbk").permissions() & fs::perms::others_all, fs::perms::none);
}

TEST_F(BackupRunFixture, NoServerListeningFallsBackToTheEngineInThisProcess) {
    if (!needFirebird())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    backup->runner.serverHost = "127.0.0.1/1"; // nothing listens on port 1
    backup->runner.run(task("Fin", dir.file("Fin.fdb")), 0);
    EXPECT_EQ(codes(), (std::vector<int32_t>{26, 27, 185225}));
}

TEST_F(BackupRunFixture, DatabaseBackupThroughTheLocalServer) {
    if (!needFirebird())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    if (std::string missing = fbtest::localServerMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    chmod(dir.path().c_str(), 0777);
    chmod(store.c_str(), 0777);
    chmod(dir.file("Fin.fdb").c_str(), 0666);
    backup->runner.serverHost = velk::test::firebirdServer().host;
    BackupRunHooks hooks;
    backup = nullptr;
    // Rebuild with the server's password.
    hooks.log = [this](const std::string& t, int32_t c, Colour col) {
        logged.push_back({t, c, col});
    };
    hooks.dbaPassword = [] { return velk::test::firebirdServer().password; };
    BackupManager viaServer(dir.file("Tasks.ini"), clock, hooks);
    viaServer.runner.serverHost = velk::test::firebirdServer().host;
    viaServer.runner.run(task("Fin", dir.file("Fin.fdb")), 0);
    EXPECT_EQ(codes(), (std::vector<int32_t>{26, 27, 185225}));
    // Written by the server's own account, not by this process.
    struct stat st {};
    ASSERT_EQ(stat((store + "/Fin202637953.gbk").c_str(), &st), 0);
    EXPECT_NE(st.st_uid, getuid());
}

// The server runs as its own user: a database it may not open is left to the
// engine in this process, a backup file it may not create is sent here.
TEST_F(BackupRunFixture, ServerThatCannotReachTheFilesStillGivesABackupWrittenHere) {
    if (!needFirebird())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    if (std::string missing = fbtest::localServerMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    struct Case {
        const char* name;
        mode_t folder, store;
    };
    // A private temporary folder hides the database from the server; a private
    // destination (the usual case on Linux) refuses it the backup file.
    for (const Case& c :
         {Case{"database hidden", 0700, 0755}, Case{"backup refused", 0777, 0700}}) {
        SCOPED_TRACE(c.name);
        chmod(dir.path().c_str(), c.folder);
        chmod(dir.file("Fin.fdb").c_str(), 0666);
        chmod(store.c_str(), c.store);
        logged.clear();
        clock.advanceMsecs(1000);
        BackupRunHooks hooks;
        hooks.log = [this](const std::string& t, int32_t code, Colour col) {
            logged.push_back({t, code, col});
        };
        hooks.dbaPassword = [] { return velk::test::firebirdServer().password; };
        BackupManager viaServer(dir.file("Tasks.ini"), clock, hooks);
        ASSERT_EQ(viaServer.runner.serverHost, "localhost");
        viaServer.runner.serverHost = velk::test::firebirdServer().host;
        RunOutcome o = viaServer.runner.run(task("Fin", dir.file("Fin.fdb")), 0);
        EXPECT_EQ(codes(), (std::vector<int32_t>{26, 27, 185225})) << logged.front().text;
        struct stat st {};
        ASSERT_EQ(stat(o.databaseBackupPath.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, getuid());
        std::string restoredDb = dir.file(std::string("R") + std::to_string(c.store) + ".fdb");
        auto restored = fbsvc::runRestore({"", "SYSDBA", ""}, {o.databaseBackupPath, restoredDb});
        ASSERT_FALSE(restored) << restored->message;
        EXPECT_EQ(fbtest::customerCount(restoredDb), 200);
    }
}

// The same while an application works with the database through the server:
// the server, which holds the database, sends the backup here.
TEST_F(BackupRunFixture, ServerThatCannotWriteTheBackupSendsItWhileTheDatabaseIsInUse) {
    if (!needFirebird())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    if (std::string missing = fbtest::localServerMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    chmod(dir.path().c_str(), 0777);
    chmod(dir.file("Fin.fdb").c_str(), 0666);
    chmod(store.c_str(), 0700);
    fb::Database app;
    app.databaseName = velk::test::firebirdServer().at(dir.file("Fin.fdb"));
    app.params.userName = "SYSDBA";
    app.params.password = velk::test::firebirdServer().password;
    app.connect();
    backup->runner.serverHost = velk::test::firebirdServer().host;
    backup->runner.hooks().dbaPassword = [] { return velk::test::firebirdServer().password; };
    backup->runner.run(task("Fin", dir.file("Fin.fdb")), 0);
    EXPECT_EQ(codes(), (std::vector<int32_t>{26, 27, 185225})) << logged.front().text;
    std::string gbk = store + "/Fin202637953.gbk";
    expectZipHolds(store + "/Fin202637953.zip", gbk);
    auto restored = fbsvc::runRestore({"", "SYSDBA", ""}, {gbk, dir.file("R.fdb")});
    ASSERT_FALSE(restored) << restored->message;
    EXPECT_EQ(fbtest::customerCount(dir.file("R.fdb")), 200);
    {
        fb::Transaction tr(&app);
        tr.start();
        fb::Statement insert(app, tr);
        insert.prepare("insert into customers values (1000, 'след архива')");
        insert.execute();
        tr.commit();
    }
    app.disconnect();
    EXPECT_EQ(fbtest::customerCount(dir.file("Fin.fdb")), 201);
}

// An application writes to the database while its backup runs, through the
// same engine the backup uses: in this process, or through the local server.
void BackupRunFixture::expectUsableDuringBackup(bool viaServer) {
    chmod(dir.path().c_str(), 0777);
    chmod(store.c_str(), 0777);
    chmod(dir.file("Fin.fdb").c_str(), 0666);
    fb::Database app;
    app.databaseName =
        viaServer ? velk::test::firebirdServer().at(dir.file("Fin.fdb")) : dir.file("Fin.fdb");
    app.params.userName = "SYSDBA";
    app.params.password = velk::test::firebirdServer().password;
    app.connect();
    int written = 0;
    onPump = [&] {
        if (written || backup->serviceOutput.paragraphs().empty())
            return;
        // The backup has started writing its output: the application goes on.
        fb::Transaction tr(&app);
        tr.start();
        fb::Statement insert(app, tr);
        insert.prepare("insert into customers values (1000, 'во време на архива')");
        insert.execute();
        tr.commit();
        ++written;
    };
    backup->runner.serverHost = viaServer ? velk::test::firebirdServer().host : "";
    backup->runner.hooks().dbaPassword = [] { return velk::test::firebirdServer().password; };
    backup->runner.run(task("Fin", dir.file("Fin.fdb")), 0);
    onPump = nullptr;
    EXPECT_EQ(written, 1);
    EXPECT_EQ(codes(), (std::vector<int32_t>{26, 27, 185225}));
    app.disconnect();
    EXPECT_EQ(fbtest::customerCount(dir.file("Fin.fdb")), 201);
}

TEST_F(BackupRunFixture, DatabaseStaysUsableWhileItsBackupRunsInThisProcess) {
    if (!needFirebird())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    expectUsableDuringBackup(false);
}

TEST_F(BackupRunFixture, DatabaseStaysUsableWhileTheServerBacksItUp) {
    if (!needFirebird())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    if (std::string missing = fbtest::localServerMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    expectUsableDuringBackup(true);
}

// Firebird calls the file no database: the file itself is archived (it may be the best there
// is), but under its true name, and the run counts as failed with Firebird's reason.
TEST_F(BackupRunFixture, FailedDatabaseBackupKeepsARawCopyAndFailsTheRun) {
    std::string fake = dir.file("Broken.FDB");
    std::ofstream(fake) << std::string(5000, 'x');
    RunOutcome o = backup->runner.run(task("Br", fake), 1);
    std::vector<int32_t> c = codes();
    ASSERT_GE(c.size(), 2u);
    // The engine may refuse the file when the backup starts (44) or while it
    // runs; the reading then reports it in either case (45).
    EXPECT_TRUE(c.front() == 44 || c.front() == 45) << c.front();
    EXPECT_EQ(find(26), nullptr);
    const LogLine* e = find(45);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text.rfind("Грешка при създаване на автоматичен база данни архив – файлът не е "
                            "валидна база данни на Firebird [",
                            0),
              0u)
        << e->text;
    EXPECT_NE(e->text.find("is not a valid database"), std::string::npos) << e->text;
    // The live file went into the archive instead, named as such, and nothing is green.
    expectZipHolds(store + "/Br202637953.zip", fake);
    const LogLine* copy = find(27);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text, "Създадено сурово копие на файла на базата данни (Firebird не направи "
                          "архив): " +
                              store + "/Br202637953.zip");
    for (const LogLine& line : logged)
        EXPECT_NE(line.colour, colours::Green) << line.text;
    EXPECT_EQ(c.back(), 185225);
    EXPECT_EQ(readFile(fake), std::string(5000, 'x'));
    EXPECT_TRUE(o.archiveValid);
    EXPECT_TRUE(o.rawCopy);
    EXPECT_FALSE(o.succeeded());
    ASSERT_NE(o.failures.heaviest(), nullptr);
    EXPECT_EQ(o.failures.heaviest()->weight, FailureWeight::DatabaseBackup);
    EXPECT_EQ(o.failures.heaviest()->reason.plain, "файлът не е валидна база данни на Firebird");
    // The failed-archive mail names the database and says why.
    ASSERT_EQ(mails, std::vector<std::string>{fake});
    EXPECT_EQ(mailReasons[0].rfind("файлът не е валидна база данни на Firebird [", 0), 0u);
}

// A destination without room: Firebird's backup, the archive of the database file and its copy
// all fail, each line and the run say so in Bulgarian with the system's own words kept.
TEST_F(BackupRunFixture, AFullDiskIsNamedOnEveryLineAndInTheRunsFailure) {
    VELK_ON_SMALL_DISK(dir.file("small"), 64 * 1024);
    if (!fbtest::haveIsql())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    std::string db = dir.file("Big.fdb");
    ASSERT_TRUE(fbtest::createSampleDatabase(db, 20000));
    BackupTask t = task("Big", db);
    t.Destination = velk::test::smallDiskFolder();
    RunOutcome o = backup->runner.run(t, 0);
    const LogLine* database = find(45) ? find(45) : find(44);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(
        database->text.rfind(
            "Грешка при създаване на автоматичен база данни архив – няма място на диска [", 0),
        0u)
        << database->text;
    EXPECT_NE(database->text.find("free disk space exhausted"), std::string::npos)
        << database->text;
    const LogLine* zip = find(28);
    ASSERT_NE(zip, nullptr);
    EXPECT_NE(zip->text.find(" – няма място на диска ["), std::string::npos) << zip->text;
    const LogLine* last = find(150720161);
    ASSERT_NE(last, nullptr);
    EXPECT_NE(last->text.find(" – няма място на диска ["), std::string::npos) << last->text;
    EXPECT_FALSE(o.archiveValid);
    ASSERT_NE(o.failures.heaviest(), nullptr);
    EXPECT_EQ(o.failures.heaviest()->weight, FailureWeight::NoArchive);
    EXPECT_EQ(o.failures.heaviest()->reason.plain, "няма място на диска");
    // Nothing cut is left behind under a final name.
    for (const auto& e : fs::directory_iterator(t.Destination))
        EXPECT_TRUE(BackupRun::isTemporaryName(e.path().filename().string()) ||
                    fs::file_size(e.path()) == 0)
            << e.path();
}

TEST_F(BackupRunFixture, FileTaskCompressesTheFile) {
    std::string file = dir.file("notes.txt");
    std::ofstream(file) << std::string(100000, 'n');
    // Another task of the list keeps its database in the same folder.
    backup->tasks.addTask("Other", {2026, 3, 7}, {1900, 1, 1, 9, 5, 0});
    backup->tasks.tasks()[0].Target = store + "/other.fdb";
    RunOutcome o = backup->runner.run(task("Docs", file), 2);
    ASSERT_EQ(retentions.size(), 1u);
    EXPECT_EQ(retentions[0].otherSources, std::vector<std::string>{store + "/other.fdb"});
    EXPECT_EQ(codes(), (std::vector<int32_t>{27}));
    EXPECT_EQ(o.archivePath, store + "/Docs202637953.zip");
    EXPECT_TRUE(o.databaseBackupPath.empty());
    EXPECT_FALSE(o.isDatabase);
    expectZipHolds(o.archivePath, file);
    EXPECT_EQ(waits, (std::vector<int>{2000}));
}

// The compression works on threads of its own: the run's thread only hears of its progress
// and lets the window work in between, and the run logs what it always logged.
TEST_F(BackupRunFixture, ArchiveProgressComesToTheRunsThreadWhileTheWindowWorks) {
    std::string file = dir.file("big.txt");
    {
        std::mt19937 rng(11);
        std::string bytes(16 << 20, '\0');
        for (auto& c : bytes)
            c = static_cast<char>('a' + rng() % 26);
        std::ofstream(file, std::ios::binary) << bytes;
    }
    backup->archiver.threads = 1;
    std::vector<double> fractions;
    bool elsewhere = false;
    const auto runThread = std::this_thread::get_id();
    backup->runner.hooks().archiveProgress = [&](double f) {
        fractions.push_back(f);
        elsewhere |= std::this_thread::get_id() != runThread;
    };
    RunOutcome o = backup->runner.run(task("Docs", file), 0);
    EXPECT_EQ(codes(), (std::vector<int32_t>{27}));
    ASSERT_GE(fractions.size(), 2u);
    EXPECT_LT(fractions.front(), 1.0);
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_FALSE(elsewhere);
    EXPECT_GE(pumps, static_cast<int>(fractions.size()));
    expectZipHolds(o.archivePath, file);
}

TEST_F(BackupRunFixture, FailingCompressionFallsBackToACopyUnderTheSourcesExtension) {
    std::string file = dir.file("notes.txt");
    std::ofstream(file) << "some notes";
    // A folder where the archive should go makes the ZIP writer fail for real.
    fs::create_directories(store + "/Docs202637953.zip");
    RunOutcome o = backup->runner.run(task("Docs", file), 0);
    EXPECT_EQ(codes(), (std::vector<int32_t>{28, 27}));
    EXPECT_EQ(logged[0].text.rfind("Грешка при създаване на ZIP архив: " + store +
                                       "/Docs202637953.zip – на мястото на файла има папка [",
                                   0),
              0u)
        << logged[0].text;
    EXPECT_EQ(logged[1].text, "Създадено копие без компресия (ZIP архивът не успя): " + store +
                                  "/Docs202637953.txt");
    EXPECT_EQ(mails, (std::vector<std::string>{store + "/Docs202637953.zip"}));
    EXPECT_EQ(o.archivePath, store + "/Docs202637953.txt");
    EXPECT_EQ(readFile(o.archivePath), "some notes");
    EXPECT_TRUE(o.archiveValid);
    // A copy is kept, but the archive the task asked for is not there.
    EXPECT_FALSE(o.succeeded());
    ASSERT_NE(o.failures.heaviest(), nullptr);
    EXPECT_EQ(o.failures.heaviest()->weight, FailureWeight::Compression);
}

TEST_F(BackupRunFixture, ArchiveThatCannotBeWrittenAtAllIsNeverReportedAsCreated) {
    std::string file = dir.file("notes.txt");
    std::ofstream(file) << "some notes";
    fs::create_directories(store + "/Docs202637953.zip");
    fs::create_directories(store + "/Docs202637953.txt");
    RunOutcome o = backup->runner.run(task("Docs", file), 0);
    EXPECT_EQ(codes(), (std::vector<int32_t>{28, 28, 150720162}));
    EXPECT_EQ(find(27), nullptr);
    EXPECT_EQ(mails.size(), 3u);
    EXPECT_FALSE(o.archiveValid);
    // The last line and the run's failure say why: the copy found a folder in its place too.
    EXPECT_EQ(logged.back().text, "Грешка при създаване на архив: " + store +
                                      "/Docs202637953.txt – на мястото на файла има папка [" +
                                      store + "/Docs202637953.txt: Is a directory]");
    ASSERT_NE(o.failures.heaviest(), nullptr);
    EXPECT_EQ(o.failures.heaviest()->weight, FailureWeight::NoArchive);
    EXPECT_EQ(mailReasons.back(), o.failures.heaviest()->reason.text());
    EXPECT_EQ(readFile(file), "some notes");
}

TEST_F(BackupRunFixture, LargeFilesAreCopiedNotCompressed) {
    backup->runner.largeFileLimit = 1000;
    std::string file = dir.file("big.txt");
    std::ofstream(file) << std::string(1000, 'b');
    // The copy may be read by no one who may not read the file.
    fs::permissions(file, fs::perms(0600));
    RunOutcome o = backup->runner.run(task("Big", file), 0);
    EXPECT_EQ(codes(), (std::vector<int32_t>{185221, 27}));
    EXPECT_EQ(logged[0].text, "Неуспешни опити за архивиране. Файлът се копира");
    EXPECT_EQ(logged[0].colour, colours::Green);
    EXPECT_EQ(o.archivePath, store + "/Big202637953.txt");
    EXPECT_EQ(readFile(o.archivePath), std::string(1000, 'b'));
    EXPECT_EQ(fs::status(o.archivePath).permissions() &
                  (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);

    // Just below the limit it is compressed.
    logged.clear();
    std::ofstream(file) << std::string(999, 'b');
    clock.advanceMsecs(1000);
    o = backup->runner.run(task("Big", file), 0);
    EXPECT_EQ(codes(), (std::vector<int32_t>{27}));
    EXPECT_EQ(fs::path(o.archivePath).extension(), ".zip");
}

// A file that shrinks while it is copied gives an unsound first copy; the
// older archives must survive it, only the sound repeat may replace them.
TEST_F(BackupRunFixture, UnsoundAttemptDoesNotThinOutTheFolder) {
    backup->runner.largeFileLimit = 1000;
    std::string file = dir.file("journal.txt");
    std::ofstream(file) << std::string(6 << 20, 'j');
    bool shrunk = false;
    onPump = [&] {
        if (!shrunk && fs::exists(store + "/Log202637953.txt.part")) {
            shrunk = true;
            fs::resize_file(file, 2000);
        }
    };
    RunOutcome o = backup->runner.run(task("Log", file), 0);
    EXPECT_TRUE(shrunk);
    EXPECT_EQ(codes(), (std::vector<int32_t>{185221, 185221, 27}));
    EXPECT_TRUE(o.archiveValid);
    ASSERT_EQ(retentions.size(), 1u);
    EXPECT_EQ(retentions[0].archivePath, store + "/Log202637953.txt");
    EXPECT_EQ(fs::file_size(o.archivePath), 2000u);
}

TEST_F(BackupRunFixture, LargeDatabaseBackupStaysWhereItIs) {
    if (!needFirebird())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    backup->runner.largeFileLimit = 100;
    RunOutcome o = backup->runner.run(task("Fin", dir.file("Fin.fdb")), 0);
    // The copy of the backup under the archive base is the backup file itself.
    EXPECT_EQ(codes(), (std::vector<int32_t>{26, 185221, 27, 185225}));
    EXPECT_EQ(o.archivePath, store + "/Fin202637953.gbk");
    EXPECT_GT(fs::file_size(o.archivePath), 1000u);
}

TEST_F(BackupRunFixture, TwoTasksDueInOneMinuteRunOneAfterTheOther) {
    if (!needFirebird())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    std::string notes = dir.file("notes.txt");
    std::ofstream(notes) << std::string(20000, 'z');
    TaskList& list = backup->tasks;
    list.addTask("Fin", {2026, 3, 7}, {1900, 1, 1, 9, 5, 0});
    list.addTask("Docs", {2026, 3, 7}, {1900, 1, 1, 9, 5, 0});
    list.tasks()[0].Target = dir.file("Fin.fdb");
    list.tasks()[1].Target = notes;
    for (auto& t : list.tasks()) {
        t.Destination = store;
        t.Type = EveryDay;
    }
    // Timer ticks arrive while the first run lets the window work.
    int ticks = 0;
    onPump = [&] {
        if (ticks < 3 && backup->scheduler.runInProgress()) {
            ++ticks;
            clock.advanceMsecs(5000);
            backup->scheduler.tick();
        }
    };
    backup->scheduler.tick();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].taskIndex, 0);
    EXPECT_EQ(outcomes[1].taskIndex, 1);
    EXPECT_EQ(outcomes[0].archivePath, store + "/Fin202637953.zip");
    // The second started after the first, at the time the clock then showed.
    EXPECT_EQ(outcomes[1].archivePath, BackupRun::archiveBase(store, "Docs", clock.now()) + ".zip");
    EXPECT_TRUE(outcomes[0].archiveValid);
    EXPECT_TRUE(outcomes[1].archiveValid);
    EXPECT_TRUE(list.tasks()[0].locked);
    EXPECT_TRUE(list.tasks()[1].locked);
}

TEST_F(BackupRunFixture, MissingSourceLogs103AsksForTheMailAndDoesNotLock) {
    TaskList& list = backup->tasks;
    list.addTask("Gone", {2026, 3, 7}, {1900, 1, 1, 9, 5, 0});
    list.tasks()[0].Target = dir.file("gone.fdb");
    list.tasks()[0].Destination = store;
    backup->scheduler.tick();
    EXPECT_EQ(codes(), (std::vector<int32_t>{103}));
    EXPECT_EQ(mails, (std::vector<std::string>{dir.file("gone.fdb")}));
    EXPECT_FALSE(list.tasks()[0].locked);
    EXPECT_TRUE(outcomes.empty());
}

// Closing the program in the middle of a run: the database backup, which works on a thread of
// its own, and the archive stop at their next step; no cut file is left under a final name.
TEST_F(BackupRunFixture, ARunStopsWhenTheProgramCloses) {
    if (!needFirebird())
        GTEST_SKIP() << "isql-fb cannot create a test database (firebird3.0-utils)";
    bool closing = false;
    backup->runner.hooks().stopRequested = [&] { return closing; };
    onPump = [&] { closing = true; };
    EXPECT_THROW(backup->runner.run(task("Fin", dir.file("Fin.fdb")), 0), RunStopped);
    const std::string base = BackupRun::archiveBase(store, "Fin", clock.now());
    // A backup that had ended before the stop (a fast server) is whole and was reported so.
    bool reportedWhole = false;
    for (const LogLine& line : logged)
        reportedWhole = reportedWhole || line.code == 26;
    EXPECT_EQ(fs::exists(base + ".gbk"), reportedWhole);
    EXPECT_FALSE(fs::exists(base + ".zip"));
    EXPECT_TRUE(outcomes.empty()) << "nothing is sent after the stop";

    // A file task stops at its first step.
    std::ofstream(dir.file("report.ods")) << std::string(1 << 20, 'x');
    closing = false;
    onPump = [&] { closing = true; };
    EXPECT_THROW(backup->runner.run(task("Report", dir.file("report.ods")), 1), RunStopped);
    EXPECT_FALSE(fs::exists(BackupRun::archiveBase(store, "Report", clock.now()) + ".zip"));
}
