/*
 * Tests FtpExport against a local FTP server that a support script starts for each test, with a
 * fixed fake clock so remote names and BM.log sections are predictable. The fixture points the
 * Settings at that server and writes a fresh archive, and optionally a database backup, for each
 * run. It records each log line and sums the milliseconds passed to the wait hook. The cases cover
 * replacing the single remote copy, FTP-only cleanup of local files, timed names when more than
 * one copy is kept, servers that refuse renaming or cut uploads, login and connection failures,
 * required TLS, broken archives, a connection test run during an upload, and LocalRetention's
 * pruning of the destination folder.
 */
#include "FtpExport.h"
#include "FakeClock.h"
#include "IniFile.h"
#include "LocalServer.h"
#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace velk;
namespace fs = std::filesystem;
using S = Setting;

namespace {

// One log hook call: the text and the numeric code passed with it; the colour is dropped here.
struct Logged {
    std::string text;
    int32_t code;
};

struct ExportFixture : ::testing::Test {
    TempDir base, remoteHome, dest;
    FakeClock clock{{2026, 12, 15, 9, 5, 7}};
    Settings settings{base.file("Options.txt"), base.file("Tasks.ini"),
                      SecretBox(base.file("key"))};
    FtpClient client;
    std::vector<Logged> logged;
    // Sum of every millisecond count the exporter asked to wait; FTP-only one-file mode is
    // expected to total 2000.
    int waits = 0;
    FtpExport exporter{settings, client, clock, base.file("BM.log"),
                       FtpExport::Hooks{[this](const std::string& t, int32_t c, Colour) {
                                            logged.push_back({t, c});
                                        },
                                        [] {},
                                        [this](int ms) { waits += ms; },
                                        {}}};
    // Held by pointer so a test can replace it with a server started with other options and then
    // point NetPort at the new port.
    std::unique_ptr<LocalServer> server;

    void SetUp() override {
        fs::create_directories(remoteHome.path() + "/backup/db");
        // The script gets the home folder and the account to accept; SetUp stops the test if the
        // server did not start.
        server = std::make_unique<LocalServer>(std::vector<std::string>{
            supportScript("ftp_server.py"), remoteHome.path(), "bk", "secret"});
        ASSERT_TRUE(server->running());
        settings.load();
        settings.setText(S::NetHost, "127.0.0.1");
        settings.setText(S::NetUser, "bk");
        settings.setText(S::NetPassword, "secret");
        settings.setText(S::NetPort, std::to_string(server->port()));
        settings.setSwitch(S::NetPassive, true);
        // NetPath is relative to the account's home and matches the folder created above.
        settings.setText(S::NetPath, "backup/db");
    }

    // Each call rewrites the same archive path, so later calls replace earlier content. Task index
    // 2 is what puts the 2 into remote names such as bk2.zip.
    RunOutcome run(const std::string& content, bool database = true) {
        std::ofstream(dest.file("Task_15.12.2026.zip")) << content;
        RunOutcome o;
        o.taskIndex = 2;
        o.isDatabase = database;
        o.archivePath = dest.file("Task_15.12.2026.zip");
        o.archiveValid = true;
        if (database) {
            o.databaseBackupPath = dest.file("db.gbk");
            std::ofstream(o.databaseBackupPath) << "gbk";
        }
        return o;
    }
    std::vector<std::string> remoteFiles() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(remoteHome.path() + "/backup/db"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string bmLog() {
        // BM.log is an INI file whose section name is the clock's time in
        // day.month.year_hour:minute:second form; Operation holds the outcome text for that run.
        return ReadIniValue(base.file("BM.log"), "15.12.2026_09:05:07", "Operation", "");
    }
};

TEST(FtpExportNames, RemoteNameAndTimeSuffix) {
    // The remote name is the folder, then the user name and task index, then the local file's
    // extension. With an empty folder there is no prefix, as in bk0.fdb.
    EXPECT_EQ(FtpExport::RemoteName("backup/db", "bk", 2, "", "/x/T_1.zip"), "backup/db/bk2.zip");
    EXPECT_EQ(FtpExport::RemoteName("", "bk", 0, "", "/x/data.fdb"), "bk0.fdb");
    // The suffix is day, month, four-digit year, hour, minute and second, each part except the
    // year zero-padded to two digits.
    EXPECT_EQ(FtpExport::TimeSuffix({2026, 12, 5, 9, 5, 7}), "05122026090507");
}

TEST_F(ExportFixture, ReplacesOneRemoteFileAndKeepsLocalFilesWhenNotFtpOnly) {
    exporter.Export(run("first"));
    auto o = run("second");
    exporter.Export(o);
    // Without the FTP-only switches set, the second export still overwrites the same remote name,
    // leaving one file.
    EXPECT_EQ(remoteFiles(), std::vector<std::string>{"bk2.zip"});
    std::string text;
    readWholeFile(remoteHome.path() + "/backup/db/bk2.zip", text);
    EXPECT_EQ(text, "second");
    EXPECT_TRUE(fs::exists(o.archivePath));
    EXPECT_TRUE(fs::exists(o.databaseBackupPath));
    EXPECT_EQ(bmLog(), "Успешен трансфер към FTP");
    // One line per export; the last carries code 29 and names the local archive.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1].code, 29);
    EXPECT_EQ(logged[1].text, "Успешен трансфер към FTP на архив " + o.archivePath);
    // The exporter disconnects once the transfer ends.
    EXPECT_FALSE(client.Connected());
}

TEST_F(ExportFixture, FtpOnlyModesDeleteLocalFilesAfterSuccess) {
    settings.setSwitch(S::FtpOnly, true);
    settings.setSwitch(S::FtpOnlyOneFile, true);
    auto o = run("one");
    exporter.Export(o);
    EXPECT_EQ(remoteFiles(), std::vector<std::string>{"bk2.zip"});
    EXPECT_FALSE(fs::exists(o.archivePath));
    EXPECT_FALSE(fs::exists(o.databaseBackupPath));
    // Both the archive and the database backup are gone after the upload.
    EXPECT_EQ(waits, 2000);

    settings.setSwitch(S::FtpOnlyOneFile, false);
    exporter.Export(run("two", false));
    clock.advanceMsecs(1000);
    exporter.Export(run("three", false));
    // With one-file mode off, each name gains the clock's TimeSuffix. Advancing the fake clock one
    // second turns ...090507 into ...090508, so the two copies do not collide.
    EXPECT_EQ(remoteFiles(), (std::vector<std::string>{"bk2.zip", "bk215122026090507.zip",
                                                       "bk215122026090508.zip"}));
    EXPECT_EQ(logged.back().code, 33);
}

TEST_F(ExportFixture, ATransferThatCannotBeRecordedIsStillReportedAndActedOnAsDone) {
    settings.setSwitch(S::FtpOnly, true);
    settings.setSwitch(S::FtpOnlyOneFile, true);
    fs::create_directory(base.file("BM.log")); // no file can take its place
    auto o = run("one");
    // The upload, the success line and the FTP-only deletion all happen before the failed BM.log
    // write throws IniError.
    EXPECT_THROW(exporter.Export(o), IniError);
    EXPECT_EQ(remoteFiles(), std::vector<std::string>{"bk2.zip"});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].code, 29);
    EXPECT_FALSE(fs::exists(o.archivePath)) << "FTP-only cleanup after the transfer";
    EXPECT_FALSE(fs::exists(o.databaseBackupPath));
}

TEST_F(ExportFixture, AnAccountThatMayNotRenameKeepsTheServerCopyAndIsNamedInTheLog) {
    // The server is restarted with a permission list that, per the test name, leaves out renaming.
    server = std::make_unique<LocalServer>(std::vector<std::string>{
        supportScript("ftp_server.py"), remoteHome.path(), "bk", "secret", "--perm=elradmwMT"});
    ASSERT_TRUE(server->running());
    settings.setText(S::NetPort, std::to_string(server->port()));
    exporter.Export(run("first"));
    exporter.Export(run("second"));
    EXPECT_EQ(remoteFiles(), std::vector<std::string>{"bk2.zip"});
    std::string text;
    readWholeFile(remoteHome.path() + "/backup/db/bk2.zip", text);
    EXPECT_EQ(text, "second");
    // Each export logs two lines: the in-place upload notice and then the success line.
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[2].code, FtpExport::kUploadedInPlaceCode);
    EXPECT_EQ(logged[3].code, 29);
}

// No renaming, and every upload under the final name drops: the log says that the server's
// copy under that name is incomplete and which one is complete; the local archive stays.
TEST_F(ExportFixture, ACutCopyUnderTheFinalNameIsNamedWithTheCompleteOne) {
    // The server cuts kInPlaceAttempts uploads under the final name after 1000 bytes, so every
    // in-place attempt on the 100000-byte archive stops short.
    server = std::make_unique<LocalServer>(std::vector<std::string>{
        supportScript("ftp_server.py"), remoteHome.path(), "bk", "secret", "--perm=elradmwMT",
        "--cut-final-uploads=" + std::to_string(FtpClient::kInPlaceAttempts),
        "--cut-uploads-after=1000"});
    ASSERT_TRUE(server->running());
    settings.setText(S::NetPort, std::to_string(server->port()));
    settings.setSwitch(S::FtpOnly, true);
    settings.setSwitch(S::FtpOnlyOneFile, true);
    RunOutcome o = run(std::string(100000, 'z'));
    exporter.Export(o);
    // The copy under the final name is incomplete and the .part copy is the complete one; the log
    // line names both.
    EXPECT_EQ(remoteFiles(), (std::vector<std::string>{"bk2.zip", "bk2.zip.part"}));
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].code, FtpExport::kUploadedInPlaceCode);
    EXPECT_EQ(logged[0].text, "FTP сървърът не разрешава преименуване и изпращането на архив " +
                                  o.archivePath +
                                  " под крайното име се прекъсна: копието backup/db/bk2.zip на "
                                  "сървъра е непълно, пълното е backup/db/bk2.zip.part");
    EXPECT_EQ(logged[1].code, 30);
    // Despite FtpOnly, the failed transfer leaves the archive where it was.
    EXPECT_TRUE(fs::exists(o.archivePath)) << "a failed transfer keeps the local archive";
}

TEST_F(ExportFixture, FailedTransferKeepsLocalFilesAndIsRecorded) {
    settings.setSwitch(S::FtpOnly, true);
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        // The line's Bulgarian reason; the server's or curl's words follow in brackets.
        const char* reason;
        const char* technical;
    };
    for (const auto& c : {Case{"wrong password", [&] { settings.setText(S::NetPassword, "x"); },
                               "FTP сървърът отказа потребителя или паролата", "530"},
                          Case{"missing folder", [&] { settings.setText(S::NetPath, "nope"); },
                               "FTP сървърът отказа достъп до файла или папката", "550"},
                          Case{"no server", [&] { settings.setText(S::NetPort, "1"); },
                               "FTP сървърът не приема връзка (не работи или портът е грешен)",
                               "127.0.0.1 port 1"}}) {
        SCOPED_TRACE(c.name);
        // One fault at a time.
        settings.setText(S::NetPassword, "secret");
        settings.setText(S::NetPath, "backup/db");
        settings.setText(S::NetPort, std::to_string(server->port()));
        c.breakIt();
        logged.clear();
        auto o = run("data");
        std::optional<RunFailure> failure = exporter.Export(o);
        EXPECT_TRUE(fs::exists(o.archivePath));
        EXPECT_TRUE(fs::exists(o.databaseBackupPath));
        EXPECT_EQ(bmLog(), "Неуспешен трансфер към FTP");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].code, 30);
        const std::string line =
            "Неуспешен трансфер към FTP на архив " + o.archivePath + " – " + c.reason + " [";
        // rfind at position 0 checks that the text starts with the prefix; the technical words
        // must then appear after the opening bracket.
        EXPECT_EQ(logged[0].text.rfind(line, 0), 0u) << logged[0].text;
        EXPECT_NE(logged[0].text.find(c.technical, line.size()), std::string::npos)
            << logged[0].text;
        // Export returns the failure with code 30 and the Transfer weight, and its plain reason
        // equals the reason in the log line.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, 30);
        EXPECT_EQ(failure->weight, FailureWeight::Transfer);
        EXPECT_EQ(failure->reason.plain, c.reason);
        EXPECT_FALSE(client.Connected());
    }
    // No case left any file on the server.
    EXPECT_TRUE(remoteFiles().empty());
}

// Without an FTP server in the settings nothing is asked of any server: BM.log records the
// transfer that did not happen, the line is grey and the run has no failure from it.
TEST_F(ExportFixture, ExportThatWasNeverSetUpIsNoFailure) {
    // Both the literal "None" and an empty host count as no server configured.
    for (const char* host : {"None", ""}) {
        SCOPED_TRACE(host);
        settings.setText(S::NetHost, host);
        logged.clear();
        std::vector<Colour> colours;
        FtpExport quiet(settings, client, clock, base.file("BM.log"),
                        {[&](const std::string& t, int32_t c, Colour colour) {
                             logged.push_back({t, c});
                             colours.push_back(colour);
                         },
                         [] {},
                         [](int) {},
                         {}});
        auto o = run("data", false);
        // An empty optional means the export that was never set up produces no failure.
        EXPECT_FALSE(quiet.Export(o));
        EXPECT_EQ(bmLog(), "Неуспешен трансфер към FTP");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].code, 34);
        EXPECT_EQ(colours[0], colours::Grey);
        EXPECT_EQ(logged[0].text, "Изпращането към FTP не е настроено (няма FTP сървър в "
                                  "настройките): архивът " +
                                      o.archivePath + " остава само тук");
        EXPECT_TRUE(fs::exists(o.archivePath));
    }
    EXPECT_TRUE(remoteFiles().empty());
}

// NET/TLS=require: the server without TLS gets no login, the files stay and the line says why.
TEST_F(ExportFixture, RequiredTlsSendsNoPasswordToAServerWithoutIt) {
    settings.setSwitch(S::FtpOnly, true);
    // store writes the raw value "require" for NetTls, where other settings here go through
    // setText or setSwitch.
    settings.store(S::NetTls, "require");
    auto o = run("data");
    exporter.Export(o);
    EXPECT_TRUE(fs::exists(o.archivePath));
    EXPECT_TRUE(remoteFiles().empty());
    ASSERT_EQ(logged.size(), 2u);
    // Code 235 comes first and says the password was not sent; the usual failure code 30 follows.
    EXPECT_EQ(logged[0].code, 235);
    EXPECT_NE(logged[0].text.find("паролата не е изпратена"), std::string::npos);
    EXPECT_EQ(logged[1].code, 30);
    logged.clear();
    exporter.TestConnection();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].code, 235);
    // Under the same rule, TestConnection logs 235 and then its own failure code 38.
    EXPECT_EQ(logged[1].code, 38);
    settings.store(S::NetTls, "try");
    // With "try" the exporter goes on without TLS and the upload succeeds.
    exporter.Export(run("data"));
    EXPECT_EQ(remoteFiles().size(), 1u);
}

TEST_F(ExportFixture, BrokenArchiveNeverReplacesTheServersCopyNorCostsLocalFiles) {
    settings.setSwitch(S::FtpOnly, true);
    settings.setSwitch(S::FtpOnlyOneFile, true);
    exporter.Export(run("good"));
    logged.clear();
    auto broken = run("x");
    broken.archiveValid = false;
    // archiveValid false stops the upload, so the good remote copy stays and FTP-only mode deletes
    // nothing.
    exporter.Export(broken);
    std::string text;
    readWholeFile(remoteHome.path() + "/backup/db/bk2.zip", text);
    EXPECT_EQ(text, "good");
    EXPECT_TRUE(fs::exists(broken.archivePath));
    EXPECT_TRUE(fs::exists(broken.databaseBackupPath));
    EXPECT_EQ(bmLog(), "Неуспешен трансфер към FTP");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].code, 30);
}

TEST_F(ExportFixture, TestImageReportsTheConnection) {
    exporter.TestConnection();
    settings.setText(S::NetPassword, "wrong");
    exporter.TestConnection();
    ASSERT_EQ(logged.size(), 2u);
    // 37 and 38 are TestConnection's success and failure codes, and the failure uses the same
    // reason wording as a failed export.
    EXPECT_EQ(logged[0].code, 37);
    EXPECT_EQ(logged[0].text, "Успешна връзка с FTP");
    EXPECT_EQ(logged[1].code, 38);
    EXPECT_EQ(logged[1].text.rfind("Неуспешна връзка с FTP – FTP сървърът отказа потребителя или "
                                   "паролата [",
                                   0),
              0u)
        << logged[1].text;
}

// The test image pressed while a run's upload lets the window work: the
// client in the middle of the transfer must not be torn down under it.
TEST_F(ExportFixture, TestImagePressedDuringAnUploadLeavesTheTransferAlone) {
    FtpExport::Hooks hooks;
    hooks.log = [this](const std::string& t, int32_t c, Colour) { logged.push_back({t, c}); };
    int presses = 0;
    // The pump hook needs the exporter it belongs to, which exists only after construction, so the
    // pointer is filled in afterwards.
    FtpExport* self = nullptr;
    hooks.pump = [&] {
        // Pressed once, and only while the client is connected, that is, during the upload.
        if (presses == 0 && client.Connected()) {
            ++presses;
            self->TestConnection();
        }
    };
    FtpExport pumping(settings, client, clock, base.file("BM.log"), hooks);
    self = &pumping;
    // 3 << 20 is 3145728 bytes, large enough that the pump hook runs while the transfer is still
    // open.
    auto o = run(std::string(3 << 20, 'u'));
    pumping.Export(o);
    EXPECT_EQ(presses, 1);
    // The test did not reconnect the client under the running transfer.
    for (const auto& l : logged)
        EXPECT_TRUE(l.code != 37 && l.code != 38) << l.text;
    EXPECT_EQ(remoteFiles(), std::vector<std::string>{"bk2.zip"});
    // All 3145728 bytes reached the server.
    EXPECT_EQ(fs::file_size(remoteHome.path() + "/backup/db/bk2.zip"), 3u << 20);
    EXPECT_EQ(bmLog(), "Успешен трансфер към FTP");
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back().code, 29);
    EXPECT_FALSE(client.Connected());
}

TEST(LocalRetentionTest, KeepsOnlyTheNewArchiveButNeverTheSourceOrOtherThings) {
    TempDir base, dest;
    Settings settings{base.file("Options.txt"), base.file("Tasks.ini"),
                      SecretBox(base.file("key"))};
    int pumps = 0;
    // The callback counts pump calls; the two Apply calls together are expected to make two.
    LocalRetention retention(settings, [&] { ++pumps; });
    for (const char* f : {"a.zip", "b.txt", "new.zip", "data.fdb", "other.fdb", ".hidden"})
        std::ofstream(dest.file(f)) << f;
    fs::create_directories(dest.file("sub"));
    std::ofstream(dest.file("sub/inner.zip")) << "x";
    TempDir outside;
    std::ofstream(outside.file("far.zip")) << "x";
    fs::create_symlink(outside.file("far.zip"), dest.file("link.zip"));

    // other.fdb is the source of another task that keeps its database here.
    RetentionRequest request{dest.file("new.zip"),
                             dest.path(),
                             dest.file("data.fdb"),
                             {dest.file("other.fdb"), dest.file("elsewhere.fdb")}};
    retention.Apply(request);
    // With LocalOnlyOneFile off, Apply removes nothing.
    EXPECT_TRUE(fs::exists(dest.file("a.zip"))) << "switch off: nothing removed";

    settings.setSwitch(S::LocalOnlyOneFile, true);
    retention.Apply(request);
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(dest.path()))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // Only a.zip and b.txt go. The new archive, this task's and other tasks' sources, hidden
    // files, symlinks and sub-folders all stay.
    EXPECT_EQ(left, (std::vector<std::string>{".hidden", "data.fdb", "link.zip", "new.zip",
                                              "other.fdb", "sub"}));
    EXPECT_TRUE(fs::exists(dest.file("sub/inner.zip")));
    // The symlink's target outside the folder is untouched.
    EXPECT_TRUE(fs::exists(outside.file("far.zip")));
    EXPECT_EQ(pumps, 2);
}

} // namespace
