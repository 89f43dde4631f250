#pragma once

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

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
    command += " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run isql-fb";
        return output;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int rc = pclose(pipe);
    EXPECT_EQ(rc, 0) << "isql failed:\n" << output;
    return output;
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
