#pragma once

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// Runs a shell command; fails the test when it does not exit with 0.
inline std::string RunCommand(std::string command) {
    command += " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run: " << command;
        return output;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int rc = pclose(pipe);
    EXPECT_EQ(rc, 0) << command << " failed:\n" << output;
    return output;
}

// Runs a script through Firebird's own isql on a database file (embedded),
// stopping at the first error. Returns isql's output; fails the test on error.
inline std::string RunIsql(const std::string& database, const std::string& script,
                           const std::string& workDir, const std::string& charSet = {}) {
    const std::string file = workDir + "/script.sql";
    {
        std::ofstream out(file, std::ios::binary);
        out << script;
    }
    std::string command = "isql-fb -q -b -user SYSDBA";
    if (!charSet.empty())
        command += " -ch " + charSet;
    command += " -i '" + file + "'";
    if (!database.empty())
        command += " '" + database + "'";
    return RunCommand(command);
}

// What "isql -x" writes for the database: Firebird's own metadata extract.
inline std::string IsqlExtractText(const std::string& database) {
    return RunCommand("isql-fb -x -user SYSDBA '" + database + "'");
}

// Creates a database file with the given default character set and dialect.
inline void CreateDatabaseFile(const std::string& path, const std::string& charSet,
                               const TempDir& dir, int dialect = 3) {
    std::string script = "set sql dialect " + std::to_string(dialect) + ";\ncreate database '" +
                         path + "' user 'SYSDBA'";
    if (!charSet.empty())
        script += " default character set " + charSet;
    script += ";\n";
    RunIsql({}, script, dir.path());
}

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
