// dbsync: brings one Firebird database to the structure of another.
//
//   dbsync diff  [-u USER] [-p PASSWORD] MASTER TARGET   prints the script
//   dbsync apply [-u USER] [-p PASSWORD] MASTER TARGET   runs it on TARGET
//
// MASTER and TARGET are connection strings: a file path (embedded) or
// host[/port]:path. The comparison uses the settings of the update
// installation.

#include "dbcConnection_IBX.h"
#include "dbcDBComparer.h"
#include "dbcIBDatabaseExtract.h"
#include "dbcIBSQLExec.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

using namespace velk::kit;

namespace {

enum ExitCode { kOk = 0, kStatementsFailed = 1, kUsage = 2, kDatabase = 3 };

const char* const kUsageText =
    "usage: dbsync diff|apply [-u USER] [-p PASSWORD] MASTER TARGET\n"
    "  diff   print the script that brings TARGET to the structure of MASTER\n"
    "  apply  run that script on TARGET and print its log\n"
    "  USER and PASSWORD default to ISC_USER / ISC_PASSWORD, else SYSDBA and none.\n";

struct Options {
    std::string command;
    std::string user;
    std::string password;
    std::string master;
    std::string target;
};

// One line for the user; Firebird messages come in several lines.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

int fail(int code, const std::string& message) {
    std::cerr << "dbsync: " << oneLine(message) << "\n";
    return code;
}

bool parse(int argc, char** argv, Options& o, std::string& error) {
    if (const char* user = std::getenv("ISC_USER"))
        o.user = user;
    if (const char* password = std::getenv("ISC_PASSWORD"))
        o.password = password;
    if (o.user.empty())
        o.user = "SYSDBA";
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& slot) {
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value";
                return false;
            }
            slot = argv[++i];
            return true;
        };
        if (arg == "-u" || arg == "--user") {
            if (!value(o.user))
                return false;
        } else if (arg == "-p" || arg == "--password") {
            if (!value(o.password))
                return false;
        } else if (arg == "-h" || arg == "--help") {
            error = "help";
            return false;
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.empty()) {
        error = "no command given (diff or apply)";
        return false;
    }
    o.command = positional[0];
    if (o.command != "diff" && o.command != "apply") {
        error = "unknown command " + o.command + " (diff or apply)";
        return false;
    }
    if (positional.size() != 3) {
        error = "expected MASTER and TARGET after " + o.command;
        return false;
    }
    o.master = positional[1];
    o.target = positional[2];
    return true;
}

// One database: attachment, connection, extractor and structure, with the
// first error it reported.
struct Side {
    velk::fb::Database database;
    TDBCConnectionIBX connection;
    TIBDBExtract extract;
    TDBStructure structure;
    std::string firstError;

    void open(const std::string& name, const Options& o) {
        database.databaseName = name;
        database.params.userName = o.user;
        database.params.password = o.password;
        connection.SetDatabase(&database);
        extract.DBCConnection = &connection;
        extract.SetDBStructure(&structure);
        auto record = [this](TKitComponent*, const std::string& text) {
            if (firstError.empty())
                firstError = text;
        };
        extract.OnErrorMessage = record;
        connection.OnErrorMessage = record;
    }
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parse(argc, argv, options, error)) {
        if (error == "help") {
            std::cout << kUsageText;
            return kOk;
        }
        std::cerr << "dbsync: " << error
                  << " (usage: dbsync diff|apply [-u USER] [-p PASSWORD] "
                     "MASTER TARGET)\n";
        return kUsage;
    }

    Side master, target;
    master.open(options.master, options);
    target.open(options.target, options);

    TDBComparer comparer;
    ApplyUpdateSettings(comparer);
    comparer.ExtractorMaster = &master.extract;
    comparer.ExtractorTarget = &target.extract;
    comparer.SetDBStructureMaster(&master.structure);
    comparer.SetDBStructureTarget(&target.structure);
    std::string compareError;
    comparer.OnErrorMessage = [&](TKitComponent*, const std::string& text) {
        if (compareError.empty())
            compareError = text;
    };

    TIBSQLExec exec;
    exec.Name = "dbsync";
    comparer.SetSQLExec(&exec);

    comparer.Extract();
    if (!target.firstError.empty())
        return fail(kDatabase, "cannot read " + options.target + ": " + target.firstError);
    if (!master.firstError.empty())
        return fail(kDatabase, "cannot read " + options.master + ": " + master.firstError);

    // The printed script never carries the password; apply keeps it so the
    // script's CONNECT can log in.
    if (options.command == "diff")
        target.structure.Objs()->ConnectionOptions.Password.clear();
    try {
        comparer.Compare();
    } catch (const std::exception& e) {
        return fail(kDatabase, std::string("comparison failed: ") + e.what());
    }
    if (!compareError.empty())
        return fail(kDatabase, compareError);

    if (options.command == "diff") {
        std::vector<std::string> lines;
        exec.WriteScript(lines);
        for (const auto& line : lines)
            std::cout << line << "\r\n";
        return kOk;
    }

    exec.DBCConnection = &target.connection;
    exec.OnLogNextLine = [](TKitComponent*, const std::string& text) {
        std::cout << text << "\n" << std::flush;
    };
    exec.OnErrorMessage = [](TKitComponent*, const std::string& text) {
        std::cout << "! " << oneLine(text) << "\n" << std::flush;
    };
    const bool ok = exec.ExecuteScript();
    if (!ok) {
        std::cerr << "dbsync: " << exec.ErrorCount << " statement(s) failed\n";
        return kStatementsFailed;
    }
    return kOk;
}
