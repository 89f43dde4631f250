/*
 * Tests FtpClient in SFTP mode against a local SSH server from SshTestServer, covering password
 * and key logins, host key pinning, safe replacement, sizes, listings, deletes and downloads.
 * SftpFixture gives each test a server with its own files folder and home folder, a password with
 * a space, and a client pinned to the server's fingerprint line; a test is skipped when the server
 * reports a reason it cannot run. Results are checked on disk in the home folder as well as
 * through the client.
 */
#include "FtpClient.h"
#include "IniFile.h"
#include "SshTestServer.h"
#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace velk;
namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
    std::string bytes;
    readWholeFile(path, bytes);
    return bytes;
}

// Sorted so the result can be compared with a fixed list whatever order the directory gives.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct SftpFixture : ::testing::Test {
    TempDir serverFiles, home, local;
    // Declared after the folders, so they are constructed before the server that takes their
    // paths.
    SshTestServer server{serverFiles.path(), home.path(), "s3cret pw"};
    FtpClient client;

    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body.
        if (!server.skipReason().empty())
            GTEST_SKIP() << server.skipReason();
        ASSERT_TRUE(server.start()) << server.error();
        // A remote folder whose name contains a space.
        fs::create_directories(home.file("off site"));
        client.protocol = FtpClient::Protocol::Sftp;
        client.host = "127.0.0.1";
        client.port = server.port();
        client.user = SshTestServer::kUser;
        client.password = "s3cret pw";
        // The whole line as ssh-keygen prints it, pasted by the administrator.
        client.hostKeyFingerprint = server.fingerprintLine();
    }

    std::string localFile(const std::string& name, const std::string& content) {
        std::ofstream(local.file(name), std::ios::binary) << content;
        return local.file(name);
    }
};

// The ways to log in: the password, a key, a key with a passphrase (the password opens it),
// and the ones that must be refused before anything is written.
TEST_F(SftpFixture, LogsInWithPasswordOrKeyAndRefusesTheWrongOnes) {
    // Three keys, of which only the plain one and the passphrase one are authorized on the server.
    ASSERT_TRUE(SshTestServer::makeKey(local.file("id_plain"), "plain"));
    ASSERT_TRUE(SshTestServer::makeKey(local.file("id_locked"), "locked", "key phrase"));
    ASSERT_TRUE(SshTestServer::makeKey(local.file("id_stranger"), "stranger"));
    ASSERT_TRUE(server.authorize(local.file("id_plain")));
    ASSERT_TRUE(server.authorize(local.file("id_locked")));
    struct Case {
        const char* name;
        std::string keyFile;
        std::string password;
        bool accepted;
    };
    const Case cases[] = {
        {"password", "", "s3cret pw", true},
        {"key", local.file("id_plain"), "", true},
        {"key with passphrase", local.file("id_locked"), "key phrase", true},
        {"wrong password", "", "guess", false},
        {"key not authorized", local.file("id_stranger"), "", false},
        {"key with wrong passphrase", local.file("id_locked"), "guess", false},
        {"missing key file", local.file("id_none"), "", false},
    };
    std::string archive = localFile("a.zip", "archive bytes");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client per case, so no earlier login carries over; it takes host, port, user and
        // pin from the fixture's client.
        FtpClient one;
        one.protocol = FtpClient::Protocol::Sftp;
        one.host = client.host;
        one.port = client.port;
        one.user = client.user;
        one.hostKeyFingerprint = client.hostKeyFingerprint;
        one.privateKeyFile = c.keyFile;
        one.password = c.password;
        EXPECT_EQ(one.Connect(), c.accepted) << one.lastError();
        // No case may fail on the host key, so every refusal comes from the login itself.
        EXPECT_FALSE(one.hostKeyRefused());
        std::string remote = std::string("off site/") + c.name + ".zip";
        // PutReplacingSafely connects on its own, so it succeeds only where the login does and
        // must write nothing otherwise.
        EXPECT_EQ(one.PutReplacingSafely(archive, remote), c.accepted) << one.lastError();
        one.Disconnect();
        if (c.accepted)
            EXPECT_EQ(readFile(home.file(remote)), "archive bytes");
        else
            EXPECT_FALSE(fs::exists(home.file(remote)));
    }
    // Nothing but the accepted uploads reached the server, no temporaries either.
    EXPECT_EQ(filesIn(home.file("off site")),
              (std::vector<std::string>{"key with passphrase.zip", "key.zip", "password.zip"}));
}

TEST_F(SftpFixture, ReplacesTheOldCopyOnlyWithACompleteOne) {
    ASSERT_TRUE(client.Connect()) << client.lastError();
    // The first upload creates the name; the second replaces it.
    ASSERT_TRUE(client.PutReplacingSafely(localFile("a.zip", "first"), "off site/bk2.zip"))
        << client.lastError();
    // OpenSSH will not rename onto an existing name: the old copy steps aside for the new one.
    std::string big(3 << 20, 'x');
    // 3 << 20 is 3145728 bytes replacing the 5-byte first copy.
    ASSERT_TRUE(client.PutReplacingSafely(localFile("b.zip", big), "off site/bk2.zip"))
        << client.lastError();
    EXPECT_EQ(readFile(home.file("off site/bk2.zip")), big);
    EXPECT_EQ(client.Size("off site/bk2.zip"), big.size());
    // Size of a missing file gives an empty optional.
    EXPECT_FALSE(client.Size("off site/none.zip"));
    EXPECT_EQ(filesIn(home.file("off site")), std::vector<std::string>{"bk2.zip"});
    // Names with quotes and backslashes stay names in the server's commands.
    ASSERT_TRUE(client.PutReplacingSafely(localFile("c.zip", "odd"), "off site/a \"q\" \\b.zip"))
        << client.lastError();
    EXPECT_EQ(readFile(home.file("off site/a \"q\" \\b.zip")), "odd");
    // Deleting the odd name leaves bk2.zip as the only entry for the listing below.
    EXPECT_TRUE(client.Delete("off site/a \"q\" \\b.zip")) << client.lastError();
    auto listed = client.List("off site");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "bk2.zip");
    EXPECT_EQ((*listed)[0].size, big.size());
    // A download comes back whole.
    EXPECT_TRUE(client.Get("off site/bk2.zip", local.file("back.zip"))) << client.lastError();
    EXPECT_EQ(readFile(local.file("back.zip")), big);
}

// An unknown or changed host key ends the connection before any login goes out, and the
// fingerprint the server showed is reported as ssh-keygen prints it.
TEST_F(SftpFixture, AnUnknownOrChangedHostKeyIsRefusedBeforeTheLogin) {
    // The pin is the normalized form of the server's line, which must start with SHA256:.
    std::string pinned = FtpClient::normalizeFingerprint(server.fingerprintLine());
    ASSERT_EQ(pinned.rfind("SHA256:", 0), 0u);
    std::string archive = localFile("a.zip", "data");

    // With no pin the client refuses the key, reports the fingerprint it was shown and says the
    // key is not confirmed.
    client.hostKeyFingerprint.clear();
    EXPECT_FALSE(client.Connect());
    EXPECT_TRUE(client.hostKeyRefused());
    EXPECT_EQ(client.shownHostKey(), pinned);
    EXPECT_NE(client.lastError().find("not confirmed"), std::string::npos) << client.lastError();
    EXPECT_FALSE(client.PutReplacingSafely(archive, "off site/bk2.zip"));

    // Restarting with a new key may give a new port, so the client takes it again.
    ASSERT_TRUE(server.changeHostKey());
    ASSERT_TRUE(server.start()) << server.error();
    client.port = server.port();
    client.hostKeyFingerprint = pinned;
    EXPECT_FALSE(client.Connect());
    EXPECT_TRUE(client.hostKeyRefused());
    // The key the server now shows differs from the pinned one, and the client must show the new
    // one.
    std::string now = FtpClient::normalizeFingerprint(server.fingerprintLine());
    EXPECT_EQ(client.shownHostKey(), now);
    EXPECT_NE(now, pinned);
    EXPECT_NE(client.lastError().find("has changed"), std::string::npos) << client.lastError();
    EXPECT_FALSE(client.PutReplacingSafely(archive, "off site/bk2.zip"));
    // Neither refused connection wrote anything.
    EXPECT_TRUE(filesIn(home.file("off site")).empty());
    // The server never saw a login attempt.
    EXPECT_EQ(server.log().find("for bk"), std::string::npos) << server.log();

    // Once the new key is confirmed the transfer goes through.
    client.hostKeyFingerprint = now;
    // With the new key pinned, the upload logs in, as the server's log confirms.
    EXPECT_TRUE(client.PutReplacingSafely(archive, "off site/bk2.zip")) << client.lastError();
    EXPECT_NE(server.log().find("Accepted password for bk"), std::string::npos);
}

// normalizeFingerprint keeps the SHA256 token from a bare value or a whole ssh-keygen line and
// drops a trailing =; an MD5 value, an empty digest or empty text give an empty result.
TEST(SftpFingerprint, TakesWhatSshKeygenPrints) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"SHA256:rmzJdK51dysZn/xjeIKV+w9jWQ7s1YdR57un9lEcxe8",
         "SHA256:rmzJdK51dysZn/xjeIKV+w9jWQ7s1YdR57un9lEcxe8"},
        {"256 SHA256:rmzJdK51dysZn/xjeIKV+w9jWQ7s1YdR57un9lEcxe8 root@vm (ED25519)\n",
         "SHA256:rmzJdK51dysZn/xjeIKV+w9jWQ7s1YdR57un9lEcxe8"},
        {"SHA256:rmzJdK51dysZn/xjeIKV+w9jWQ7s1YdR57un9lEcxe8=",
         "SHA256:rmzJdK51dysZn/xjeIKV+w9jWQ7s1YdR57un9lEcxe8"},
        {"MD5:12:34", ""},
        {"SHA256:", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FtpClient::normalizeFingerprint(c.text), c.expected) << c.text;
}

} // namespace
