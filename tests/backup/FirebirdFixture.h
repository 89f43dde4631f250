#pragma once

#include "FbService.h"
#include "TestServers.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Databases for the tests, made and read with isql-fb through the embedded
// engine (a plain file path opens the database in this process's engine).
namespace fbtest {

inline bool haveIsql() {
    return std::system("command -v isql-fb >/dev/null 2>&1") == 0;
}

// Runs a script with isql-fb; returns its output (stdout and stderr).
inline std::string runIsql(const std::string& script, const std::string& database = {}) {
    std::string command = "isql-fb -q -user SYSDBA";
    if (!database.empty())
        command += " '" + database + "'";
    command += " 2>&1 <<'VELK_SQL'\n" + script + "\nVELK_SQL\n";
    std::string output;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            output.append(buffer, n);
        pclose(p);
    }
    return output;
}

// A small database with one table of known rows; true when it exists afterwards.
inline bool createSampleDatabase(const std::string& path, int rows = 50) {
    std::string sql = "create database '" + path +
                      "';\n"
                      "create table customers(id integer not null primary key, name varchar(40));\n"
                      "set term ^;\n"
                      "execute block as declare i integer = 1; begin\n"
                      "  while (i <= " +
                      std::to_string(rows) +
                      ") do begin\n"
                      "    insert into customers values(:i, 'Клиент ' || :i); i = i + 1;\n"
                      "  end end^\n"
                      "set term ;^\n"
                      "commit;\n";
    runIsql(sql);
    return std::filesystem::exists(path);
}

// The number of rows of customers in a database, or -1 when it cannot be read.
inline long customerCount(const std::string& database) {
    std::string out = runIsql("set list on;\nselect count(*) as n from customers;\n", database);
    auto at = out.find("N ");
    if (at == std::string::npos)
        return -1;
    return std::stol(out.substr(out.find_first_of("0123456789", at)));
}

// The private Firebird server of the test run as a service target.
inline velk::fbsvc::ServiceTarget serverTarget() {
    const velk::test::FirebirdServer server = velk::test::firebirdServer();
    return {server.host, server.user, server.password};
}

// Why the test run's Firebird server cannot serve the test, or empty when it can.
inline std::string localServerMissing() {
    if (!velk::test::firebirdServer().available())
        return velk::test::kNoTestServers;
    velk::fbsvc::ServiceManager probe;
    if (auto f = probe.attach(serverTarget()))
        return "the test run's Firebird server does not answer: " + f->message;
    return {};
}

} // namespace fbtest
