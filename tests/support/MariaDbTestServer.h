#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// The private MariaDB server that scripts/services.sh starts for the test run,
// as its environment variables describe it. Tests that need it are skipped
// (and say so) when it is not there.
struct MariaDbTestServer {
    std::string host;
    int port = 0;
    int secondPort = 0; // the same server on a second port; 0 when there is none
    std::string user;
    std::string password;
    std::string caFile; // the certificate authority of its TLS; empty when it has none

    static std::optional<MariaDbTestServer> fromEnvironment() {
        auto env = [](const char* name) {
            const char* v = std::getenv(name);
            return std::string(v ? v : "");
        };
        MariaDbTestServer s;
        s.host = env("VELK_TEST_MARIADB_HOST");
        s.port = std::atoi(env("VELK_TEST_MARIADB_PORT").c_str());
        s.secondPort = std::atoi(env("VELK_TEST_MARIADB_PORT2").c_str());
        s.user = env("VELK_TEST_MARIADB_USER");
        s.password = env("VELK_TEST_MARIADB_PASSWORD");
        s.caFile = env("VELK_TEST_MARIADB_CA");
        if (s.host.empty() || s.port <= 0 || s.user.empty())
            return std::nullopt;
        return s;
    }
};
