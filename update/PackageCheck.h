#pragma once

#include "ApplicationRegistry.h"
#include "SystemFormats.h"
#include "ZipArchive.h"

#include <optional>
#include <string>
#include <vector>

namespace velk {

// The checks and names of an installation that need no server.

// The package may be installed: false without a message when the file is missing or the
// application's LAST_UPDATE is no date; codes 8, 9, 10 for a name without ".vlu", a name
// without a date, and a package not newer than the last update (unless ignoreDate).
bool ValidatePackage(const std::string& path, const RegisteredApplication& app, bool ignoreDate,
                     const LogFunction& log);

// The master database beside the main one: folder of DB_PATH (server kept) + the main file's
// name without its last 4 characters + "_upd.gdb".
std::string MasterConnectionString(const std::string& dbPath);

// "<program folder>/Backup/UMB<connection string, ':' and '\' as '_', '.' and '/' dropped>_
// <date without dots>_<time without colons><milliseconds>.gbk".
std::string DatabaseBackupPath(const std::string& programFolder,
                               const std::string& connectionString, const DateTime& now);
// Whether a file of "Backup" is an update backup of that database (DatabaseBackupPath's name).
bool IsUpdateBackupOf(const std::string& fileName, const std::string& connectionString);
// The date a package's name carries, "dd.MM.yyyy" as written (the 8 characters before
// ".vlu", any case); empty when the name is too short or has no ".vlu".
std::string PackageDateText(const std::string& path);

// The further databases of "DataBases.txt": one a line, a bare connection string or
// "label=connection string"; empty lines skipped.
std::vector<std::string> FurtherDatabases(const std::string& text);

// A package holds the program: an entry whose name contains ".EXE" (any case) or whose Unix
// mode marks it executable.
bool HasProgramEntry(const std::vector<zip::Entry>& entries);
// The master database of a package: the entry named as the master of mainDatabase (see
// MasterConnectionString; letter case aside, as the package may come from Windows), else the
// first entry whose name contains "_UPD.GDB" (any case); nullopt when there is none.
std::optional<std::string> MasterEntry(const std::vector<std::string>& entryNames,
                                       const std::string& mainDatabase = {});
// The name the master entry is saved under beside the main database: the name the master
// connection string opens when the two differ in letter case only, else the entry's own.
std::string MasterFileName(const std::string& entry, const std::string& mainDatabase);

} // namespace velk
