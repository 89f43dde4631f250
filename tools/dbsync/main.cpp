// dbsync: brings one Firebird database to the structure of another.
//
//   dbsync diff  [-u USER] [--password-file FILE] MASTER TARGET   prints the script
//   dbsync apply [-u USER] [--password-file FILE] MASTER TARGET   runs it on TARGET
//
// MASTER and TARGET are connection strings: a file path (embedded) or
// host[/port]:path. The comparison uses the settings of the update
// installation.

#include "CommandLine.h"
#include "TextCodec.h"
#include "dbcConnection_IBX.h"
#include "dbcDBComparer.h"
#include "dbcIBDatabaseExtract.h"
#include "dbcIBSQLExec.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

using namespace velk::kit;

namespace {

enum ExitCode { kOk = 0, kStatementsFailed = 1, kUsage = 2, kDatabase = 3 };

constexpr const char* kProgram = "dbsync";

const char* const kUsageText =
    "Usage: dbsync diff|apply [-u USER] [--password-file FILE] MASTER TARGET\n"
    "Compares two Firebird databases with the settings of the update installation.\n"
    "\n"
    "  diff   print the script that brings TARGET to the structure of MASTER\n"
    "  apply  run that script on TARGET and print its log\n"
    "\n"
    "  -u, --user=USER           the database user (default: ISC_USER, else SYSDBA)\n"
    "      --password-file=FILE  read the password from the first line of FILE ('-': standard\n"
    "                            input; default: ISC_PASSWORD, else none)\n"
    "  -p, --password=PASSWORD   the password on the command line, where every user of the\n"
    "                            machine can read it: use --password-file instead\n"
    "  -h, --help                show this text and end\n"
    "      --version             show the version and end\n"
    "\n"
    "MASTER and TARGET are connection strings: a file path opens the database in-process,\n"
    "host:/path or host/port:/path goes through a server.\n"
    "Exit status: 0 done, 1 apply had failing statements, 2 bad arguments, 3 a database could\n"
    "not be read.\n";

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
    std::cerr << kProgram << ": " << oneLine(message) << "\n";
    return code;
}

// The first line of the file ("-": standard input), without its line end.
bool readPassword(const std::string& file, std::string& password, std::string& error) {
    std::ifstream named;
    if (file != "-") {
        named.open(file, std::ios::binary);
        if (!named) {
            error = "cannot read the password file " + file + ": " + std::strerror(errno);
            return false;
        }
    }
    std::istream& in = file == "-" ? std::cin : named;
    password.clear();
    std::getline(in, password);
    if (in.bad()) {
        error = "cannot read the password file " + file;
        return false;
    }
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return true;
}

enum class Parsed { Run, Help, Version, Error };

Parsed parse(int argc, char** argv, Options& o, std::string& error) {
    if (const char* user = std::getenv("ISC_USER"))
        o.user = user;
    if (const char* password = std::getenv("ISC_PASSWORD"))
        o.password = password;
    enum { kPasswordFile = 256, kVersion };
    const velk::cli::Option options[] = {{"user", 'u', true},
                                         {"password", 'p', true},
                                         {"password-file", kPasswordFile, true},
                                         {"help", 'h'},
                                         {"version", kVersion}};
    auto arguments = velk::cli::parse(argc, argv, options, error);
    if (!arguments)
        return Parsed::Error;
    for (const auto& [key, value] : arguments->options) {
        if (key == 'h')
            return Parsed::Help;
        if (key == kVersion)
            return Parsed::Version;
    }
    for (const auto& [key, value] : arguments->options) {
        if (key == 'u') {
            o.user = value;
        } else if (key == 'p') {
            o.password = value;
            std::cerr << kProgram
                      << ": warning: a password given with -p can be read by every user of this "
                         "machine; use --password-file or ISC_PASSWORD\n";
        } else if (key == kPasswordFile && !readPassword(value, o.password, error)) {
            return Parsed::Error;
        }
    }
    if (o.user.empty())
        o.user = "SYSDBA";
    const std::vector<std::string>& positional = arguments->operands;
    if (positional.empty()) {
        error = "no command given (diff or apply)";
        return Parsed::Error;
    }
    o.command = positional[0];
    if (o.command != "diff" && o.command != "apply") {
        error = "unknown command " + o.command + " (diff or apply)";
        return Parsed::Error;
    }
    if (positional.size() != 3) {
        error = "expected MASTER and TARGET after " + o.command;
        return Parsed::Error;
    }
    o.master = positional[1];
    o.target = positional[2];
    return Parsed::Run;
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
    // The password stays out of core files and other processes' reach.
    velk::cli::keepOutOfCoreFiles();
    // Paths with Cyrillic letters reach the Firebird client as the UTF-8 they are.
    velk::useUtf8CharacterType();
    Options options;
    std::string error;
    switch (parse(argc, argv, options, error)) {
    case Parsed::Help:
        std::cout << kUsageText;
        return kOk;
    case Parsed::Version:
        std::cout << velk::cli::versionLine(kProgram) << "\n";
        return kOk;
    case Parsed::Error:
        return velk::cli::usageError(kProgram, error);
    case Parsed::Run:
        break;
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
