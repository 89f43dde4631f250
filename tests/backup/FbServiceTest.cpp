#include "FbService.h"
#include "FirebirdFixture.h"
#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>

using namespace velk::fbsvc;
namespace fs = std::filesystem;

namespace {

struct FbServiceFixture : ::testing::Test {
    TempDir dir;
    std::string db;

    void SetUp() override {
        if (!fbtest::haveIsql())
            GTEST_SKIP() << "isql-fb is not installed (firebird3.0-utils)";
        db = dir.file("Fin.fdb");
        ASSERT_TRUE(fbtest::createSampleDatabase(db, 120)) << "cannot create a test database";
    }
};

} // namespace

TEST_F(FbServiceFixture, EmbeddedBackupStreamsVerboseLinesAndRestores) {
    std::vector<std::string> lines;
    ServiceTarget embedded{"", "SYSDBA", ""};
    Failure f =
        runBackup(embedded, {db, dir.file("Fin.gbk")}, [&](const std::string& l, bool idle) {
            if (!idle)
                lines.push_back(l);
        });
    ASSERT_FALSE(f) << f->message;
    ASSERT_GT(lines.size(), 5u);
    EXPECT_NE(lines.front().find("gbak:"), std::string::npos);
    EXPECT_GT(fs::file_size(dir.file("Fin.gbk")), 1000u);

    // The backup restores into a new database holding every row.
    f = runRestore(embedded, {dir.file("Fin.gbk"), dir.file("Restored.fdb")});
    ASSERT_FALSE(f) << f->message;
    EXPECT_EQ(fbtest::customerCount(dir.file("Restored.fdb")), 120);
    // Restoring over an existing database needs the replace option.
    f = runRestore(embedded, {dir.file("Fin.gbk"), dir.file("Restored.fdb")});
    EXPECT_TRUE(f);
    f = runRestore(embedded, {dir.file("Fin.gbk"), dir.file("Restored.fdb"), true});
    EXPECT_FALSE(f);
    EXPECT_EQ(fbtest::customerCount(db), 120);
}

// The backup sent to the caller block by block, in the engine here and
// through the server, restores every row.
TEST_F(FbServiceFixture, BackupSentToTheCallerRestores) {
    ASSERT_TRUE(fbtest::createSampleDatabase(dir.file("Big.fdb"), 20000));
    chmod(dir.path().c_str(), 0777);
    chmod(dir.file("Big.fdb").c_str(), 0666);
    std::vector<ServiceTarget> targets{{"", "SYSDBA", ""}};
    if (fbtest::localServerMissing().empty())
        targets.push_back(fbtest::serverTarget());
    else
        std::cerr << "no local Firebird server: only the engine here is tried\n";
    for (const ServiceTarget& target : targets) {
        SCOPED_TRACE(target.serviceName());
        std::string gbk = dir.file("Sent" + std::to_string(target.host.size()) + ".gbk");
        std::ofstream out(gbk, std::ios::binary);
        size_t blocks = 0;
        ServiceManager manager;
        ASSERT_FALSE(manager.attach(target));
        ASSERT_FALSE(manager.startBackup({dir.file("Big.fdb"), kBackupToCaller, false}));
        Failure f = manager.readBackupData(
            [&](const char* data, size_t size) {
                ++blocks;
                return static_cast<bool>(out.write(data, static_cast<std::streamsize>(size)));
            },
            {});
        ASSERT_FALSE(f) << f->message;
        ASSERT_FALSE(manager.detach());
        out.close();
        EXPECT_GT(blocks, 1u);
        std::string restoredDb = gbk + ".fdb";
        f = runRestore({"", "SYSDBA", ""}, {gbk, restoredDb});
        ASSERT_FALSE(f) << f->message;
        EXPECT_EQ(fbtest::customerCount(restoredDb), 20000);
    }
}

TEST_F(FbServiceFixture, FailuresComeBackAsValues) {
    ServiceTarget embedded{"", "SYSDBA", ""};
    // A database that is not there: the service's own failure, with its text.
    Failure f = runBackup(embedded, {dir.file("Missing.fdb"), dir.file("m.gbk")});
    ASSERT_TRUE(f);
    EXPECT_NE(f->message.find("Missing.fdb"), std::string::npos);
    EXPECT_FALSE(f->isNetworkError());

    // A file that is no database.
    std::ofstream(dir.file("Text.fdb")) << "not a database";
    f = runBackup(embedded, {dir.file("Text.fdb"), dir.file("t.gbk")});
    EXPECT_TRUE(f);

    // No server listening there: a network error, so the caller can fall back.
    ServiceManager manager;
    f = manager.attach({"127.0.0.1/1", "SYSDBA", "x"});
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->isNetworkError()) << f->message;
    EXPECT_FALSE(manager.isAttached());
    EXPECT_TRUE(manager.startBackup({db, dir.file("x.gbk")}));
    EXPECT_TRUE(manager.readOutput({}));

    // A backup file that ends too early: gbak leaves the status clean and its report
    // without its last line.
    ASSERT_FALSE(runBackup(embedded, {db, dir.file("Fin.gbk")}));
    fs::resize_file(dir.file("Fin.gbk"), fs::file_size(dir.file("Fin.gbk")) / 2);
    f = runRestore(embedded, {dir.file("Fin.gbk"), dir.file("Half.fdb"), true});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->message, "the restore ended before the end of the backup");
}

TEST_F(FbServiceFixture, BackupThroughTheLocalServer) {
    if (std::string missing = fbtest::localServerMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    // The server runs as its own user: let it read the database and write the backup.
    chmod(dir.path().c_str(), 0777);
    chmod(db.c_str(), 0666);
    Failure f = runBackup(fbtest::serverTarget(), {db, dir.file("Srv.gbk")});
    ASSERT_FALSE(f) << f->message;
    f = runRestore({"", "SYSDBA", ""}, {dir.file("Srv.gbk"), dir.file("FromSrv.fdb")});
    ASSERT_FALSE(f) << f->message;
    EXPECT_EQ(fbtest::customerCount(dir.file("FromSrv.fdb")), 120);
}
