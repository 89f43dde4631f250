/*
 * Tests VendorFtp against a local FTP server script, restarted through start() with a chosen set
 * of accounts. start() builds VendorSettings whose callbacks read the fixture fields (stored,
 * vendorUser, passive, requireTls), so a test changes them between calls. The VendorFtp it makes
 * logs into logged and counts pump calls in pumps. The tests follow the stored account index as it
 * maps to user names, moves on after a refused login and wraps around, and is written back. They
 * also cover passive and active transfers and a TLS requirement that must stop the login before
 * any password is sent.
 */
#include "VendorFtp.h"
#include "FakeClock.h"
#include "LocalServer.h"
#include "TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace velk;

namespace {

struct VendorFtpTest : ::testing::Test {
    TempDir home;
    std::unique_ptr<LocalServer> server;
    FtpClient client;
    // stored is the FTP account index as text, which SelectFtpAccount reads and TestConnection
    // writes back; vendorUser is the base name that indexes are added to.
    std::string stored = "0", vendorUser = "vend";
    bool passive = true;
    std::vector<std::pair<std::string, int>> logged;
    int pumps = 0;
    std::unique_ptr<VendorFtp> ftp;

    // Read through the settings at each Connect, so changing it needs no new VendorFtp.
    bool requireTls = false;

    // The vendor's server with the given accounts of the name "vend", all with one password.
    void start(const std::string& users, std::vector<std::string> extra = {}) {
        // Arguments of the script: the directory it serves, the account names, the one password
        // "pw", then any extra options.
        std::vector<std::string> args{supportScript("ftp_server.py"), home.path(), users, "pw"};
        args.insert(args.end(), extra.begin(), extra.end());
        server = std::make_unique<LocalServer>(args);
        // A failed ASSERT here only leaves start(), so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to end the test too.
        ASSERT_TRUE(server->running());
        VendorSettings s;
        s.account = [this] {
            return VendorAccount{"127.0.0.1", "db", vendorUser, "pw", "vendor.example"};
        };
        s.ftpPassive = [this] { return passive; };
        s.ftpAccountIndex = [this] { return stored; };
        s.storeFtpAccountIndex = [this](const std::string& v) { stored = v; };
        s.requireTls = [this] { return requireTls; };
        ftp = std::make_unique<VendorFtp>(
            s, client,
            [this](const std::string& text, int32_t code, Colour) {
                logged.emplace_back(text, code);
            },
            [this] { ++pumps; });
        ftp->port = server->port();
    }
};

TEST_F(VendorFtpTest, StoredAccountAppliesAtStart) {
    ASSERT_NO_FATAL_FAILURE(start("vend"));
    // Index 0 gives the bare name and 3 or 5 append the number. The hand-typed 9 and the
    // non-number "x" both fall back to the bare name, as index 0 does.
    for (auto [index, user] : {std::pair{"3", "vend3"},
                               {"0", "vend"},
                               {"5", "vend5"},
                               // A number typed by hand that names no account.
                               {"9", "vend"},
                               {"x", "vend"}}) {
        stored = index;
        ftp->SelectFtpAccount(false);
        EXPECT_EQ(client.user, user) << index;
    }
}

// The server knows only vend2. Each TestConnection tries the current user and moves on when
// refused: vend5 fails and wraps to index 0 (vend), vend fails and moves to vend1, vend1 fails and
// moves to vend2. The fourth call succeeds and keeps index 2, which gives four log lines.
TEST_F(VendorFtpTest, AFailedTestMovesToTheNextAccountAndWraps) {
    ASSERT_NO_FATAL_FAILURE(start("vend2"));
    stored = "5";
    ftp->SelectFtpAccount(false);
    ftp->TestConnection();
    EXPECT_EQ(stored, "0");
    EXPECT_EQ(client.user, "vend");
    ftp->TestConnection();
    EXPECT_EQ(client.user, "vend1");
    ftp->TestConnection();
    EXPECT_EQ(stored, "2");
    EXPECT_EQ(client.user, "vend2");
    ftp->TestConnection();
    EXPECT_EQ(stored, "2") << "a working account stays";
    ASSERT_EQ(logged.size(), 4u);
    // A refused account says so, with the server's reply in brackets.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(logged[i].second, 40);
        EXPECT_EQ(logged[i].first.rfind("Неуспешна връзка с FTP! Опитайте отново – FTP сървърът "
                                        "отказа потребителя или паролата [",
                                        0),
                  0u)
            << logged[i].first;
    }
    EXPECT_EQ(logged[3], (std::pair<std::string, int>{"Успешна връзка с FTP", 39}));
    // TestConnection leaves no open connection, whether it fails or succeeds.
    EXPECT_FALSE(client.Connected());
}

// The account chosen at start while no vendor account was set yet: the first test after it
// was set logs in with the account's name, not with the bare number.
TEST_F(VendorFtpTest, TheTestLogsInWithTheAccountSetAfterStart) {
    ASSERT_NO_FATAL_FAILURE(start("vend2"));
    // The name is empty while the account is selected. The test then shows that TestConnection
    // builds the user from the name set afterwards, giving vend2.
    vendorUser.clear();
    stored = "2";
    ftp->SelectFtpAccount(false);
    vendorUser = "vend";
    ftp->TestConnection();
    EXPECT_EQ(client.user, "vend2");
    EXPECT_EQ(logged, (std::vector<std::pair<std::string, int>>{{"Успешна връзка с FTP", 39}}));
    EXPECT_EQ(stored, "2");
}

TEST_F(VendorFtpTest, PassiveAndActiveFromTheCheckBoxPumpingDuringTransfers) {
    ASSERT_NO_FATAL_FAILURE(start("vend"));
    { std::ofstream(home.file("pkg.vlu"), std::ios::binary) << std::string(300000, 'p'); }
    TempDir local;
    ftp->SelectFtpAccount(false);
    for (bool mode : {true, false}) {
        passive = mode;
        ASSERT_TRUE(ftp->Connect()) << client.lastError();
        // Each Connect takes the mode from the passive setting as it is then.
        EXPECT_EQ(client.passive, mode);
        // Reset so that only pumps during Get are counted.
        pumps = 0;
        ASSERT_TRUE(client.Get("pkg.vlu", local.file("pkg.vlu"))) << client.lastError();
        EXPECT_GT(pumps, 0);
        ftp->Disconnect();
    }
}

// VENDOR/TLS=require: a server without TLS never sees the password (its log of commands holds
// no PASS), an untrusted certificate is named as such, and a server with a certificate of a
// private trust file is reached.
TEST_F(VendorFtpTest, RequiredTlsSendsNoPasswordInClear) {
    requireTls = true;
    const std::string commands = home.file("commands.log");
    // With --command-log the script writes each command it receives to that file, which the checks
    // below read.
    ASSERT_NO_FATAL_FAILURE(start("vend", {"--command-log", commands}));
    EXPECT_FALSE(ftp->Connect());
    EXPECT_EQ(client.tlsRefusal(), FtpClient::TlsRefusal::NotOffered) << client.lastError();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].second, 235);
    std::string log;
    std::ifstream in(commands);
    for (std::string line; std::getline(in, line);)
        log += line + " ";
    // AUTH shows that TLS was asked for, and the missing USER and PASS show the login stopped once
    // it was not offered.
    EXPECT_NE(log.find("AUTH"), std::string::npos) << log;
    EXPECT_EQ(log.find("PASS"), std::string::npos) << log;
    EXPECT_EQ(log.find("USER"), std::string::npos) << log;

    TempDir certs;
    const std::string pem = certs.file("server.pem"), trust = certs.file("trust.pem");
    // Makes a self-signed certificate for the loopback address. Key and certificate go into pem,
    // the certificate alone into trust, and it is then appended to pem, so the server file holds
    // both.
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                            pem + " -out " + trust + " 2>/dev/null && cat " + trust + " >> " + pem;
    // Needs openssl on the path; std::system returns 0 only when the whole shell chain succeeds.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make a test certificate";
    // The old server goes away before start() makes one with the certificate.
    server.reset();
    logged.clear();
    ASSERT_NO_FATAL_FAILURE(start("vend", {pem}));
    // The client has no caFile yet, so the private certificate is not trusted and code 236 is
    // logged.
    EXPECT_FALSE(ftp->Connect());
    EXPECT_EQ(client.tlsRefusal(), FtpClient::TlsRefusal::Certificate) << client.lastError();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].second, 236);
    EXPECT_NE(logged[0].first.find("не е доверен"), std::string::npos);
    // Trusting the private file on the client is enough for the same VendorFtp to connect, with
    // nothing logged.
    client.caFile = trust;
    logged.clear();
    EXPECT_TRUE(ftp->Connect()) << client.lastError();
    EXPECT_TRUE(logged.empty());
    ftp->Disconnect();
}

} // namespace
