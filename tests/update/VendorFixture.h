/*
 * Gives each test process a database and two login accounts of its own on a MariaDB test server
 * named by the environment, and links VendorSettings to plain fields of the fixture. SetUp skips
 * the test when no server is configured. Otherwise it connects the admin connection, drops
 * leftovers of the same names, then creates the database, the system_messages table and both
 * accounts. The settings callbacks capture this and read the fields at each call, so a test can
 * change version, portItem, passive, requireTls or ftpIndex between calls without rebuilding
 * anything. log() collects every entry in logged.
 */
#pragma once

#include "FakeClock.h"
#include "MariaDbTestServer.h"
#include "MySqlConnection.h"
#include "VendorFtp.h"
#include "VendorSettings.h"

#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

// A vendor database of its own on the test server: the system_messages table and
// the two accounts of the minute rule (name and name + "2"), removed afterwards.
struct VendorFixture : ::testing::Test {
    // An empty optional makes SetUp skip every test of the fixture.
    std::optional<MariaDbTestServer> server = MariaDbTestServer::fromEnvironment();
    velk::MySqlConnection admin;
    // The process id is part of each name, so two test processes that run at once on one server
    // get distinct databases and accounts.
    std::string database = "velk_vendor_" + std::to_string(getpid());
    std::string account = "vk" + std::to_string(getpid());
    // The password holds both a single and a double quote, so it only works if it enters SQL
    // through admin.Quote.
    std::string password = "pw'" + std::to_string(getpid()) + "\"x";
    // Minute 7 is odd, and by the rule checked for AccountFor an odd minute picks the plain
    // account name, not name + "2".
    FakeClock clock{{2026, 12, 13, 10, 7, 0, 0}};
    std::string version = "5.XX", portItem = "3306";
    bool passive = true, requireTls = false;
    std::string ftpIndex = "0";
    std::vector<std::tuple<std::string, int, velk::Colour>> logged;

    void SetUp() override {
        if (!server)
            GTEST_SKIP() << "no MariaDB test server (VELK_TEST_MARIADB_* are not set)";
        velk::MySqlParams p;
        p.host = server->host;
        p.port = server->port;
        p.user = server->user;
        p.password = server->password;
        p.caFile = server->caFile;
        ASSERT_TRUE(admin.Connect(p)) << admin.lastError();
        // Objects left over under the same names are dropped first, so the CREATE statements
        // cannot fail on them.
        tearDownDatabase();
        // Messa is VARCHAR(8000) in utf8mb4, so a text of over 7000 bytes with 4-byte characters
        // fits.
        for (const std::string& sql : {
                 "CREATE DATABASE " + database + " CHARACTER SET utf8mb4",
                 "CREATE TABLE " + database +
                     ".system_messages (id INTEGER NOT NULL PRIMARY KEY, put_code VARCHAR(100), "
                     "get_code VARCHAR(100), important INTEGER, closed INTEGER, Messa "
                     "VARCHAR(8000) CHARACTER SET utf8mb4)",
             }) {
            ASSERT_TRUE(admin.Execute(sql)) << admin.lastError();
        }
        // Both accounts share one password and get SELECT on this database only.
        for (const std::string& name : {account, account + "2"}) {
            ASSERT_TRUE(admin.Execute("CREATE USER '" + name + "'@'%' IDENTIFIED BY " +
                                      admin.Quote(password)))
                << admin.lastError();
            ASSERT_TRUE(admin.Execute("GRANT SELECT ON " + database + ".* TO '" + name + "'@'%'"))
                << admin.lastError();
        }
    }
    // TearDown also runs after a skip; with no admin connection there is nothing to drop.
    void TearDown() override {
        if (admin.Connected())
            tearDownDatabase();
    }
    void tearDownDatabase() {
        // Results are ignored, and IF EXISTS lets this run when nothing was created.
        admin.Execute("DROP DATABASE IF EXISTS " + database);
        admin.Execute("DROP USER IF EXISTS '" + account + "'@'%'");
        admin.Execute("DROP USER IF EXISTS '" + account + "2'@'%'");
    }

    velk::VendorSettings settings() {
        velk::VendorSettings s;
        s.account = [this] {
            return velk::VendorAccount{server->host, database, account, password, "vendor.example"};
        };
        s.sqlVersion = [this] { return version; };
        s.sqlPort = [this] { return portItem; };
        s.ftpPassive = [this] { return passive; };
        s.ftpAccountIndex = [this] { return ftpIndex; };
        s.storeFtpAccountIndex = [this](const std::string& v) { ftpIndex = v; };
        s.requireTls = [this] { return requireTls; };
        return s;
    }
    // The vendor's FTP server on loopback at port, with the account of this fixture.
    std::unique_ptr<velk::VendorFtp> vendorFtp(velk::FtpClient& client, int port,
                                               const std::string& ftpPassword) {
        velk::VendorSettings s = settings();
        // Only the host and password change: the host becomes loopback and the password is the one
        // of the FTP server under test.
        s.account = [this, ftpPassword] {
            return velk::VendorAccount{"127.0.0.1", database, account, ftpPassword,
                                       "vendor.example"};
        };
        // The fourth argument is a pump callback that does nothing here.
        auto ftp = std::make_unique<velk::VendorFtp>(s, client, log(), [] {});
        ftp->port = port;
        // The stored index is applied at once, so the returned object already has a user chosen.
        ftp->SelectFtpAccount(false);
        return ftp;
    }
    velk::LogFunction log() {
        return [this](const std::string& text, int32_t code, velk::Colour colour) {
            logged.emplace_back(text, code, colour);
        };
    }
};
