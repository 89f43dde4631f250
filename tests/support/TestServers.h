#pragma once

#include <cstdlib>
#include <string>

// The private servers that scripts/services.sh starts for a test run. Their
// addresses and generated passwords reach the tests through the environment;
// the machine's own servers are never used.
namespace velk::test {

inline std::string envOr(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

struct FirebirdServer {
    std::string host; // "localhost/PORT", as a connection string's server part
    std::string user;
    std::string password;

    bool available() const { return !host.empty(); }
    // A connection string for a database file on this server.
    std::string at(const std::string& path) const { return host + ":" + path; }
};

inline FirebirdServer firebirdServer() {
    return {envOr("VELK_TEST_FB_HOST"), envOr("VELK_TEST_FB_USER", "SYSDBA"),
            envOr("VELK_TEST_FB_PASSWORD")};
}

struct MariaDbServer {
    std::string host;
    unsigned port = 0;
    std::string socket;
    std::string user;
    std::string password;

    bool available() const { return port != 0; }
};

inline MariaDbServer mariaDbServer() {
    return {envOr("VELK_TEST_MARIADB_HOST", "127.0.0.1"),
            static_cast<unsigned>(std::atoi(envOr("VELK_TEST_MARIADB_PORT", "0").c_str())),
            envOr("VELK_TEST_MARIADB_SOCKET"), envOr("VELK_TEST_MARIADB_USER", "root"),
            envOr("VELK_TEST_MARIADB_PASSWORD")};
}

// Why a test that needs the private servers cannot run, for GTEST_SKIP.
inline const char* kNoTestServers =
    "no private test servers in the environment: run the tests through scripts/test.sh";

} // namespace velk::test
