/*
 * These tests drive FtpExport's SFTP path against a local SshTestServer and let the real age tool
 * judge the encrypted copies. The fixture owns settings that point at that server, a FakeClock
 * fixed at 15.12.2026 09:05:07, and hooks that record each logged text and code and each host-key
 * question. The question hook answers with acceptKey. Each test builds a RunOutcome with run() and
 * passes it to Export or calls TestConnection. It then inspects the remote folder, the files left
 * in dest, the log codes, the BM.log Operation entry and the server's own log.
 */
#include "FakeClock.h"
#include "FtpExport.h"
#include "IniFile.h"
#include "SshTestServer.h"
#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace velk;
namespace fs = std::filesystem;
using S = Setting;

namespace {

// One logged event as the hook recorded it; the colour is dropped.
struct Logged {
    std::string text;
    int32_t code;
};

// Archives sent over SFTP, encrypted for the owner's age keys, and what stays on disk.
struct SftpExportFixture : ::testing::Test {
    // base holds Options.txt, Tasks.ini, the key and BM.log, and dest holds the local archive.
    // home/backup/db is the remote folder, and keys holds the age identities and decrypted output.
    TempDir base, serverFiles, home, dest, keys;
    // The password given here is the one SetUp stores as NetPassword.
    SshTestServer server{serverFiles.path(), home.path(), "secret"};
    // The fixed time shapes the names the tests expect. The BM.log section is
    // "15.12.2026_09:05:07", and the FTP-only file name is bk215122026090507.
    FakeClock clock{{2026, 12, 15, 9, 5, 7}};
    Settings settings{base.file("Options.txt"), base.file("Tasks.ini"),
                      SecretBox(base.file("key"))};
    FtpClient client;
    std::vector<Logged> logged;
    std::vector<std::string> questions;
    // The question hook returns this value, so questions are declined until a test sets it to
    // true.
    bool acceptKey = false;
    // The second and third hooks do nothing; only logged events and questions are recorded.
    FtpExport exporter{settings, client, clock, base.file("BM.log"),
                       FtpExport::Hooks{[this](const std::string& t, int32_t c, Colour) {
                                            logged.push_back({t, c});
                                        },
                                        [] {}, [](int) {},
                                        [this](const std::string& question) {
                                            questions.push_back(question);
                                            return acceptKey;
                                        }}};
    std::string alice, bob; // identity files of the real age tool
    std::string alicePublic, bobPublic;

    // Settings are loaded before the setters, so the values set here are the ones in effect for
    // each test.
    void SetUp() override {
        // A server that cannot run in this environment skips the test instead of failing it.
        if (!server.skipReason().empty())
            GTEST_SKIP() << server.skipReason();
        ASSERT_TRUE(server.start()) << server.error();
        // ageOpens and keygen call the real tool, so its absence fails setup at once.
        ASSERT_EQ(access("/usr/bin/age", X_OK), 0) << "the age tool is missing (package age)";
        // This creates the remote target folder that NetPath names relative to home.
        fs::create_directories(home.path() + "/backup/db");
        alice = keys.file("alice.txt");
        bob = keys.file("bob.txt");
        alicePublic = keygen(alice);
        bobPublic = keygen(bob);
        settings.load();
        settings.chooseListItem(S::NetProtocol, "sftp");
        settings.setText(S::NetHost, "127.0.0.1");
        settings.setText(S::NetUser, SshTestServer::kUser);
        settings.setText(S::NetPassword, "secret");
        settings.setText(S::NetPort, std::to_string(server.port()));
        settings.setText(S::NetPath, "backup/db");
        // With the server's fingerprint already stored, runs connect without a question; the
        // host-key test clears it to see the refusal.
        settings.setText(S::NetHostKey, server.fingerprintLine());
    }

    // Runs age-keygen and returns whatever follows the 14-character "# public key: " prefix. It
    // returns an empty string if the tool fails or no such line exists.
    static std::string keygen(const std::string& file) {
        if (std::system(("age-keygen -o '" + file + "' 2>/dev/null").c_str()) != 0)
            return {};
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("# public key: ", 0) == 0)
                return line.substr(14);
        return {};
    }
    // The plain text of an age file as the real tool gives it with this identity.
    std::string ageOpens(const std::string& file, const std::string& identity) {
        std::string out = keys.file("opened");
        std::string cmd = "age -d -i '" + identity + "' '" + file + "' >'" + out + "' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0)
            return "(refused)";
        std::string text;
        readWholeFile(out, text);
        return text;
    }
    // Every call rewrites the same archive name with new content, so consecutive runs of the task
    // reuse one path. The remote names bk2… in the tests follow taskIndex 2.
    RunOutcome run(const std::string& content) {
        std::ofstream(dest.file("Task_15.12.2026.zip")) << content;
        RunOutcome o;
        o.taskIndex = 2;
        o.isDatabase = true;
        o.archivePath = dest.file("Task_15.12.2026.zip");
        o.archiveValid = true;
        o.databaseBackupPath = dest.file("db.gbk");
        // A database backup beside the archive lets the tests check whether it survives the
        // export.
        std::ofstream(o.databaseBackupPath) << "gbk";
        return o;
    }
    // Names are sorted so comparisons with expected vectors do not depend on directory order.
    static std::vector<std::string> filesIn(const std::string& folder) {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> remoteFiles() { return filesIn(home.path() + "/backup/db"); }
    std::string remote(const std::string& name) { return home.path() + "/backup/db/" + name; }
    std::string bmLog() {
        // Reads the Operation value from the section named after the fixed time; it returns an
        // empty string when that entry is missing.
        return ReadIniValue(base.file("BM.log"), "15.12.2026_09:05:07", "Operation", "");
    }
    // Codes in the order they were logged, which is what the expectations compare.
    std::vector<int32_t> codes() const {
        std::vector<int32_t> out;
        for (const Logged& l : logged)
            out.push_back(l.code);
        return out;
    }
};

TEST_F(SftpExportFixture, SendsEncryptedCopiesThatOnlyTheOwnersKeysOpen) {
    settings.setSwitch(S::NetEncrypt, true);
    // Two recipients are separated by a comma and a space; both must be able to open the result.
    settings.setText(S::NetRecipients, alicePublic + ", " + bobPublic);
    // A key logs in (only the key is offered then).
    ASSERT_TRUE(SshTestServer::makeKey(keys.file("id_backup"), "backup"));
    // The server accepts this key, and storing it as NetKeyFile makes the export log in with it.
    ASSERT_TRUE(server.authorize(keys.file("id_backup")));
    settings.setText(S::NetKeyFile, keys.file("id_backup"));

    // Two exports of the same task show that the fixed remote name bk2.zip.age is replaced, not
    // added to.
    exporter.Export(run("first archive"));
    auto o = run("second archive");
    exporter.Export(o);
    // The second copy took the place of the first; only the encrypted one left the machine.
    EXPECT_EQ(remoteFiles(), std::vector<std::string>{"bk2.zip.age"});
    EXPECT_EQ(ageOpens(remote("bk2.zip.age"), alice), "second archive");
    EXPECT_EQ(ageOpens(remote("bk2.zip.age"), bob), "second archive");
    std::string onServer;
    readWholeFile(remote("bk2.zip.age"), onServer);
    // The server's bytes must not contain the plain text.
    EXPECT_EQ(onServer.find("second archive"), std::string::npos);
    // The local copy stays as it was; the encrypted one made for the transfer is gone.
    EXPECT_EQ(filesIn(dest.path()), (std::vector<std::string>{"Task_15.12.2026.zip", "db.gbk"}));
    // Each successful export logs code 29 once.
    EXPECT_EQ(codes(), (std::vector<int32_t>{29, 29}));
    EXPECT_EQ(logged.back().text, "Успешен трансфер към FTP на архив " + o.archivePath);
    EXPECT_EQ(bmLog(), "Успешен трансфер към FTP");
    // No question is asked because SetUp stored the server's fingerprint.
    EXPECT_TRUE(questions.empty());
    // The server's log confirms that public-key login was used for user bk.
    EXPECT_NE(server.log().find("Accepted publickey for bk"), std::string::npos);
}

TEST_F(SftpExportFixture, TheLocalCopyIsEncryptedTooAndFtpOnlyModesStillApply) {
    settings.setSwitch(S::NetEncrypt, true);
    // This also encrypts the local copy, not only the one sent.
    settings.setSwitch(S::NetEncryptLocal, true);
    settings.setText(S::NetRecipients, alicePublic);
    auto o = run("local archive");
    exporter.Export(o);
    // Nothing readable stays beside the encrypted copy, the database backup included.
    EXPECT_EQ(filesIn(dest.path()), std::vector<std::string>{"Task_15.12.2026.zip.age"});
    EXPECT_EQ(ageOpens(dest.file("Task_15.12.2026.zip.age"), alice), "local archive");
    EXPECT_EQ(ageOpens(remote("bk2.zip.age"), alice), "local archive");

    // FTP-only without one file: a new copy per run, and no local file afterwards.
    settings.setSwitch(S::FtpOnly, true);
    // In FTP-only mode the remote name carries the time. The first run gets ...090507, and after
    // one second the second gets ...090508.
    exporter.Export(run("one"));
    clock.advanceMsecs(1000);
    exporter.Export(run("two"));
    // The bk2.zip.age from the earlier export stays beside the two time-named copies.
    EXPECT_EQ(remoteFiles(), (std::vector<std::string>{"bk2.zip.age", "bk215122026090507.zip.age",
                                                       "bk215122026090508.zip.age"}));
    EXPECT_EQ(ageOpens(remote("bk215122026090508.zip.age"), alice), "two");
    EXPECT_TRUE(filesIn(dest.path()).empty());
    EXPECT_EQ(codes(), (std::vector<int32_t>{29, 29, 29}));
}

// Without a usable recipient nothing leaves the machine in clear, and the local files stay.
TEST_F(SftpExportFixture, AnArchiveThatCannotBeEncryptedIsNotSent) {
    settings.setSwitch(S::NetEncrypt, true);
    settings.setSwitch(S::FtpOnly, true);
    // Two cases: no recipients at all, and a public key spoiled by an extra character.
    for (const std::string& recipients : {std::string(), alicePublic + "x"}) {
        SCOPED_TRACE(recipients);
        settings.setText(S::NetRecipients, recipients);
        logged.clear();
        auto o = run("data");
        exporter.Export(o);
        // The encryption failure is logged first, and then the failed-transfer code 30.
        EXPECT_EQ(codes(), (std::vector<int32_t>{FtpExport::kEncryptionFailedCode, 30}));
        EXPECT_EQ(logged[0].text.rfind("Архивът " + o.archivePath + " не е шифрован", 0), 0u)
            << logged[0].text;
        // Although FtpOnly is on, the local files stay when nothing could be sent.
        EXPECT_EQ(filesIn(dest.path()),
                  (std::vector<std::string>{"Task_15.12.2026.zip", "db.gbk"}));
        EXPECT_EQ(bmLog(), "Неуспешен трансфер към FTP");
    }
    // Across both cases nothing reached the server, not even in clear.
    EXPECT_TRUE(remoteFiles().empty());
}

// A server without a confirmed key gets nothing during a run; the test image shows its key,
// asks once and stores it.
TEST_F(SftpExportFixture, AnUnconfirmedOrChangedHostKeyIsRefusedUntilTheTestConfirmsIt) {
    // The fingerprint is normalized the same way FtpExport writes it, so it can be searched for in
    // logged text and Tasks.ini.
    const std::string first = FtpClient::normalizeFingerprint(server.fingerprintLine());
    // Clearing the stored key makes the server unconfirmed.
    settings.setText(S::NetHostKey, "");
    auto o = run("data");
    exporter.Export(o);
    EXPECT_EQ(codes(), (std::vector<int32_t>{FtpExport::kHostKeyRefusedCode, 30}));
    EXPECT_NE(logged[0].text.find(first), std::string::npos) << logged[0].text;
    EXPECT_TRUE(questions.empty()) << "a run never asks";
    EXPECT_TRUE(remoteFiles().empty());
    // The refused run keeps the local archive.
    EXPECT_TRUE(fs::exists(o.archivePath));

    // Declined: nothing stored, the refusal logged.
    logged.clear();
    // TestConnection, unlike Export, asks the question hook; it is declined here because acceptKey
    // is still false.
    exporter.TestConnection();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find(first), std::string::npos) << questions[0];
    // After the refusal, TestConnection logs its own failure code 38.
    EXPECT_EQ(codes(), (std::vector<int32_t>{FtpExport::kHostKeyRefusedCode, 38}));
    EXPECT_EQ(settings.text(S::NetHostKey), "");

    // Accepted: stored in Tasks.ini and the connection made.
    acceptKey = true;
    logged.clear();
    exporter.TestConnection();
    // Code 37 is a successful test connection; the accepted key is stored normalized under
    // NET/HOST_KEY.
    EXPECT_EQ(codes(), std::vector<int32_t>{37});
    EXPECT_EQ(ReadIniValue(base.file("Tasks.ini"), "NET", "HOST_KEY", ""), first);
    exporter.Export(run("data"));
    // Encryption is off in this test, so the copy arrives as plain bk2.zip.
    EXPECT_EQ(remoteFiles(), std::vector<std::string>{"bk2.zip"});
    // The export ran on the stored key without a second question.
    EXPECT_EQ(questions.size(), 2u) << "asked once";

    // The server's key changes: runs are refused with both fingerprints named.
    ASSERT_TRUE(server.changeHostKey());
    // The restarted server may listen on another port, so NetPort is set again below.
    ASSERT_TRUE(server.start()) << server.error();
    settings.setText(S::NetPort, std::to_string(server.port()));
    const std::string second = FtpClient::normalizeFingerprint(server.fingerprintLine());
    logged.clear();
    exporter.Export(run("changed"));
    EXPECT_EQ(codes(), (std::vector<int32_t>{FtpExport::kHostKeyRefusedCode, 30}));
    EXPECT_NE(logged[0].text.find(first), std::string::npos);
    EXPECT_NE(logged[0].text.find(second), std::string::npos);
    std::string text;
    // The earlier copy keeps its content; the refused run overwrote nothing.
    readWholeFile(remote("bk2.zip"), text);
    EXPECT_EQ(text, "data");
    // Only the log written since the last "Server listening" is searched, that is, the changed
    // server's part.
    EXPECT_EQ(server.log().find("Accepted password for bk from 127.0.0.1 port",
                                server.log().rfind("Server listening")),
              std::string::npos)
        << "no login reached the changed server";
}

} // namespace
