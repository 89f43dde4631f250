// dbsync: brings one Firebird database to the structure of another.
//
//   dbsync diff  [-u USER] [--password-file FILE] [OPTIONS] MASTER TARGET   prints the script
//   dbsync apply [-u USER] [--password-file FILE] [OPTIONS] MASTER TARGET   runs it on TARGET
//   dbsync verify [-u USER] [--password-file FILE] [--database LIVE] BACKUP
//                                                  restores a backup to test it
//
// MASTER and TARGET are connection strings: a file path (embedded) or
// host[/port]:path. The comparison uses the settings of the update
// installation. A script that would drop stored values is not run unless
// --allow-data-loss says so; --rename TABLE.OLD=NEW renames a column instead
// of dropping it and adding another.

#include "CommandLine.h"
#include "TextCodec.h"
#include "Verify.h"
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

// Exit statuses matching the list at the end of the usage text; 1 is shared by apply's failed
// statements and a verify that did not pass.
enum ExitCode { kOk = 0, kStatementsFailed = 1, kUsage = 2, kDatabase = 3, kDataLoss = 4 };

constexpr const char* kProgram = "dbsync";

const char* const kUsageText =
    "Usage: dbsync diff|apply [-u USER] [--password-file FILE] [--allow-data-loss]\n"
    "                         [--rename TABLE.OLD=NEW]... MASTER TARGET\n"
    "       dbsync verify [-u USER] [--password-file FILE] [--database LIVE] BACKUP\n"
    "Compares two Firebird databases with the settings of the update installation.\n"
    "\n"
    "  diff   print the script that brings TARGET to the structure of MASTER\n"
    "         (the stored values it would lose named on standard error)\n"
    "  apply  run that script on TARGET and print its log; a script that would lose\n"
    "         stored values is not run\n"
    "  verify restore BACKUP (a .gbk or a ZIP archive holding one) into a scratch database\n"
    "         beside it, validate it (as gfix -v -full), count the rows of its tables and,\n"
    "         with --database, compare its structure with the live database LIVE\n"
    "\n"
    "  -u, --user=USER           the database user (default: ISC_USER, else SYSDBA)\n"
    "      --password-file=FILE  read the password from the first line of FILE ('-': standard\n"
    "                            input; default: ISC_PASSWORD, else none)\n"
    "  -p, --password=PASSWORD   the password on the command line, where every user of the\n"
    "                            machine can read it: use --password-file instead\n"
    "      --allow-data-loss     drop columns and tables that hold values\n"
    "      --rename=TABLE.OLD=NEW  column OLD of TARGET's TABLE is MASTER's NEW: renamed, its\n"
    "                            values kept (repeatable)\n"
    "      --database=LIVE       verify: the database the backup was made of\n"
    "  -h, --help                show this text and end\n"
    "      --version             show the version and end\n"
    "\n"
    "MASTER and TARGET are connection strings: a file path opens the database in-process,\n"
    "host:/path or host/port:/path goes through a server.\n"
    "Exit status: 0 done, 1 apply had failing statements (verify: the backup did not pass),\n"
    "2 bad arguments, 3 a database could not be read, 4 apply refused a script that would\n"
    "lose stored values.\n";

// Everything parse gathers for one run: the command and its operands, the credentials after the
// environment and options are applied, and the stated changes that main copies into the comparer's
// StatedChanges before Compare.
struct Options {
    std::string command;
    std::string user;
    std::string password;
    std::string master;
    std::string target;
    // What the user states about TARGET.
    bool allowDataLoss = false;
    // Each --rename adds an entry in command-line order; entries accumulate rather than replace
    // one another.
    std::vector<TStatedChanges::TRename> renames;
    std::string live; // verify: the database the backup was made of
};

// "TABLE.OLD=NEW": the column OLD of TABLE is the master's NEW.
bool parseRename(const std::string& text, std::vector<TStatedChanges::TRename>& renames,
                 std::string& error) {
    const auto dot = text.find('.');
    // The '=' is searched from the dot onward, so in A=B.C the only '=' lies before the dot and
    // the text is refused.
    const auto equals = text.find('=', dot == std::string::npos ? 0 : dot);
    // Rejects a missing dot or '=', an empty TABLE (dot at 0), an empty OLD (the '=' right after
    // the dot) and an empty NEW (the '=' last). Example: ORDERS.CUST=CUSTOMER_ID has dot 6 and
    // equals 11, giving table ORDERS, column substr(7, 4) = CUST and new name CUSTOMER_ID.
    if (dot == std::string::npos || equals == std::string::npos || dot == 0 || equals == dot + 1 ||
        equals + 1 == text.size()) {
        error = "bad --rename " + text + " (TABLE.OLD=NEW)";
        return false;
    }
    renames.push_back(
        {text.substr(0, dot), text.substr(dot + 1, equals - dot - 1), text.substr(equals + 1)});
    return true;
}

// A rename needs OLD in TARGET's table and no NEW there yet.
bool checkRenames(const Options& o, const TObjs& target, std::string& error) {
    // Stops at the first rename that fails. The checks run in order: the table exists, OLD is
    // present, NEW is absent. Only one message is set per rename.
    for (const auto& r : o.renames) {
        const TTblData* table = target.FindTable(r.Table);
        const std::string what = "--rename " + r.Table + "." + r.Column + "=" + r.NewName + ": ";
        if (!table)
            error = what + "TARGET has no table " + r.Table;
        else if (!table->Fields.Find(r.Column))
            error = what + "TARGET has no column " + r.Column + " in " + r.Table;
        else if (table->Fields.Find(r.NewName))
            error = what + "TARGET has a column " + r.NewName + " in " + r.Table + " already";
        if (!error.empty())
            return false;
    }
    return true;
}

// One line per counted loss on standard error; true when one of them is refused.
bool reportLosses(const std::vector<TDataLoss>& losses) {
    bool refused = false;
    // Every loss is printed, allowed or not; a single refused loss is enough to make the result
    // true.
    for (const TDataLoss& loss : losses) {
        std::cerr << kProgram << ": data loss " << (loss.Allowed ? "allowed: " : "refused: ")
                  << loss.Text() << "\n";
        refused |= !loss.Allowed;
    }
    return refused;
}

// One line for the user; Firebird messages come in several lines.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

// Prints the message on one line after the program name and hands back the status it was given, so
// callers can return it directly.
int fail(int code, const std::string& message) {
    std::cerr << kProgram << ": " << oneLine(message) << "\n";
    return code;
}

// The first line of the file ("-": standard input), without its line end.
bool readPassword(const std::string& file, std::string& password, std::string& error) {
    std::ifstream named;
    // Only a named file is opened; '-' reads from std::cin, which needs no opening.
    if (file != "-") {
        named.open(file, std::ios::binary);
        if (!named) {
            error = "cannot read the password file " + file + ": " + std::strerror(errno);
            return false;
        }
    }
    std::istream& in = file == "-" ? std::cin : named;
    password.clear();
    // An empty file leaves the password empty with only eof/fail set, which is accepted; only a
    // hard read error (bad) fails.
    std::getline(in, password);
    if (in.bad()) {
        error = "cannot read the password file " + file;
        return false;
    }
    // The file is read in binary mode, so a CRLF line keeps its '\r' here; that one character is
    // dropped.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return true;
}

enum class Parsed { Run, Help, Version, Error };

Parsed parse(int argc, char** argv, Options& o, std::string& error) {
    // The environment is read first, so any -u, -p or --password-file given on the command line
    // replaces it.
    if (const char* user = std::getenv("ISC_USER"))
        o.user = user;
    if (const char* password = std::getenv("ISC_PASSWORD"))
        o.password = password;
    // Long-only options get ids from 256 upward, so they cannot equal a short option letter such
    // as 'u'.
    enum { kPasswordFile = 256, kVersion, kAllowDataLoss, kRename, kDatabaseOption };
    const velk::cli::Option options[] = {{"user", 'u', true},
                                         {"password", 'p', true},
                                         {"password-file", kPasswordFile, true},
                                         {"allow-data-loss", kAllowDataLoss},
                                         {"rename", kRename, true},
                                         {"database", kDatabaseOption, true},
                                         {"help", 'h'},
                                         {"version", kVersion}};
    auto arguments = velk::cli::parse(argc, argv, options, error);
    if (!arguments)
        return Parsed::Error;
    // Help and version are looked for in a pass of their own. They win over every other option,
    // even one such as a bad --rename that would fail in the next loop.
    for (const auto& [key, value] : arguments->options) {
        if (key == 'h')
            return Parsed::Help;
        if (key == kVersion)
            return Parsed::Version;
    }
    // Options are applied in command-line order: for user and password the last one given wins,
    // while renames add up.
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
        } else if (key == kAllowDataLoss) {
            o.allowDataLoss = true;
        } else if (key == kRename && !parseRename(value, o.renames, error)) {
            return Parsed::Error;
        } else if (key == kDatabaseOption) {
            o.live = value;
        }
    }
    // SYSDBA is used only when neither ISC_USER nor -u supplied a non-empty user.
    if (o.user.empty())
        o.user = "SYSDBA";
    const std::vector<std::string>& positional = arguments->operands;
    if (positional.empty()) {
        error = "no command given (diff, apply or verify)";
        return Parsed::Error;
    }
    o.command = positional[0];
    // verify takes only BACKUP and leaves master empty; its live database comes from --database.
    if (o.command == "verify") {
        if (positional.size() != 2) {
            error = "expected one BACKUP after verify";
            return Parsed::Error;
        }
        o.target = positional[1];
        return Parsed::Run;
    }
    if (o.command != "diff" && o.command != "apply") {
        error = "unknown command " + o.command + " (diff, apply or verify)";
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
    // open links these fields by pointer: connection to database, and extractor to connection and
    // structure. The error callback also captures this. A Side must therefore stay where it is
    // once opened.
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
        // Both the extractor and the connection report through this callback; only the first
        // message is kept, and later ones are dropped.
        auto record = [this](TKitComponent*, const std::string& text) {
            if (firstError.empty())
                firstError = text;
        };
        extract.OnErrorMessage = record;
        connection.OnErrorMessage = record;
    }
};

} // namespace

// Verify is handed off before any database is opened. diff and apply extract both structures and
// compare them, then either print the script or run it on TARGET.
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
    if (options.command == "verify")
        return verifyBackupCommand(options.target, options.live, options.user, options.password);

    Side master, target;
    master.open(options.master, options);
    target.open(options.target, options);

    TDBComparer comparer;
    // The comparison settings are applied to a fresh comparer before the extractors and structures
    // are attached.
    ApplyUpdateSettings(comparer);
    comparer.ExtractorMaster = &master.extract;
    comparer.ExtractorTarget = &target.extract;
    comparer.SetDBStructureMaster(&master.structure);
    comparer.SetDBStructureTarget(&target.structure);
    std::string compareError;
    // Like Side, this keeps only the first error reported by the comparison itself.
    comparer.OnErrorMessage = [&](TKitComponent*, const std::string& text) {
        if (compareError.empty())
            compareError = text;
    };

    TIBSQLExec exec;
    exec.Name = "dbsync";
    // The comparer writes its statements into exec; apply later runs the same object against
    // TARGET.
    comparer.SetSQLExec(&exec);

    // Extract fills both structures. When both sides failed, TARGET's error is the one reported.
    comparer.Extract();
    if (!target.firstError.empty())
        return fail(kDatabase, "cannot read " + options.target + ": " + target.firstError);
    if (!master.firstError.empty())
        return fail(kDatabase, "cannot read " + options.master + ": " + master.firstError);

    // Renames are checked against TARGET's extracted structure, so this check has to follow
    // Extract. A bad rename ends with the usage status before anything is compared.
    if (!checkRenames(options, *target.structure.Objs(), error))
        return velk::cli::usageError(kProgram, error);
    // The stated changes must be in place before Compare, which builds the script from them.
    comparer.StatedChanges.Renames = options.renames;
    comparer.StatedChanges.AllowDataLoss = options.allowDataLoss;

    // The printed script never carries the password; apply keeps it so the
    // script's CONNECT can log in.
    if (options.command == "diff")
        target.structure.Objs()->ConnectionOptions.Password.clear();
    try {
        // Compare can fail both by throwing and through OnErrorMessage; either way the run ends
        // with the database status.
        comparer.Compare();
    } catch (const std::exception& e) {
        return fail(kDatabase, std::string("comparison failed: ") + e.what());
    }
    if (!compareError.empty())
        return fail(kDatabase, compareError);
    // Losses go to standard error for diff as well, so the script on standard output stays
    // unmixed.
    const bool lossRefused = reportLosses(comparer.DataLosses);

    if (options.command == "diff") {
        std::vector<std::string> lines;
        exec.WriteScript(lines);
        for (const auto& line : lines)
            std::cout << line << "\r\n";
        return kOk;
    }

    // Nothing runs while a drop of stored values is refused: the script would go half way.
    if (lossRefused && !options.allowDataLoss)
        return fail(kDataLoss, "apply refused: the script would lose data (nothing was run; "
                               "--allow-data-loss runs it)");

    // Only apply attaches TARGET's connection to exec. Its log and error callbacks print to
    // standard output line by line, flushed so progress shows while statements run.
    exec.DBCConnection = &target.connection;
    exec.OnLogNextLine = [](TKitComponent*, const std::string& text) {
        std::cout << text << "\n" << std::flush;
    };
    exec.OnErrorMessage = [](TKitComponent*, const std::string& text) {
        std::cout << "! " << oneLine(text) << "\n" << std::flush;
    };
    // When the script reports failure, exec's ErrorCount is printed and the status is 1.
    const bool ok = exec.ExecuteScript();
    if (!ok) {
        std::cerr << "dbsync: " << exec.ErrorCount << " statement(s) failed\n";
        return kStatementsFailed;
    }
    return kOk;
}
