/*
 * Holds the checks and names an update needs before any server is involved: whether a package file
 * may be installed, where the master database and backups go, which lines of a database list
 * count, and which archive entries hold the program or the master. ValidatePackage and
 * PackageDateText both read the date from the eight characters before ".VLU". MasterEntry and
 * MasterFileName both build the wanted name through MasterConnectionString. IsUpdateBackupOf
 * recognises names built like DatabaseBackupPath's, through the same backupPrefix.
 */
#include "PackageCheck.h"

#include "TextCodec.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace velk {

bool ValidatePackage(const std::string& path, const RegisteredApplication& app, bool ignoreDate,
                     const LogFunction& log) {
    std::error_code ec;
    auto lastUpdate = formats::parseShortDate(app.lastUpdate);
    // The error_code overload keeps a file-system error from throwing; such an error reads as "no
    // file".
    if (!std::filesystem::is_regular_file(path, ec) || !lastUpdate)
        return false;
    std::string name = std::filesystem::path(path).filename().string();
    // The test ignores case and finds ".VLU" anywhere in the name, not only at its end.
    if (upperAscii(name).find(".VLU") == std::string::npos) {
        log("Непознат файл за актуализация на " + app.name, 8, colours::Red);
        return false;
    }
    std::optional<DateTime> date = formats::parseShortDate(PackageDateText(path));
    if (!date) {
        log("Не може да бъде определена датата на файла за актуализация на " + app.name, 9,
            colours::Red);
        return false;
    }
    // Only calendar days are compared, and an equal day is refused: a last update of 07.03.2027
    // against a package of 07.03.2027 gives code 10. ignoreDate skips only this comparison; the
    // date in the name must still parse.
    if (!ignoreDate && lastUpdate->dateOnly() >= date->dateOnly()) {
        log("Вашата версия на " + app.name + " е по-нова от избраната актуализация", 10,
            colours::Red);
        return false;
    }
    return true;
}

std::string MasterConnectionString(const std::string& dbPath) {
    size_t slash = dbPath.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? std::string() : dbPath.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? dbPath : dbPath.substr(slash + 1);
    if (slash == std::string::npos) {
        // "server:file" without a folder: the server prefix stays.
        size_t colon = file.find(':');
        if (colon != std::string::npos) {
            folder = file.substr(0, colon + 1);
            file = file.substr(colon + 1);
        }
    }
    // The last 4 characters are dropped as the extension without being checked, and a name of 4
    // characters or fewer leaves an empty stem. Example: "srv:/data/shop.gdb" splits at the last
    // '/' into "srv:/data/" and "shop.gdb" and gives "srv:/data/shop_upd.gdb". "srv:shop.gdb"
    // keeps "srv:" through the colon branch and gives "srv:shop_upd.gdb".
    std::string stem = file.size() > 4 ? file.substr(0, file.size() - 4) : std::string();
    return folder + stem + "_upd.gdb";
}

std::string PackageDateText(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    size_t at = upperAscii(name).find(".VLU");
    if (at == std::string::npos || at < 8)
        return {};
    // Example: in "ABC07032027.vlu" the ".VLU" is at 11, so the pieces at 3, 5 and 7 give
    // "07.03.2027". The characters are not checked to be digits; that is left to the date parser.
    // The first ".VLU" found is used.
    return name.substr(at - 8, 2) + "." + name.substr(at - 6, 2) + "." + name.substr(at - 4, 4);
}

namespace {

// "UMB" + the connection string with ':' and '\' as '_', '.' and '/' dropped + "_".
std::string backupPrefix(const std::string& connectionString) {
    std::string name = "UMB";
    for (char c : connectionString) {
        if (c == ':' || c == '\\')
            name += '_';
        else if (c != '.' && c != '/')
            name += c;
    }
    // Example: "srv:/data/shop.gdb" gives "UMBsrv_datashopgdb_".
    return name + "_";
}

} // namespace

std::string DatabaseBackupPath(const std::string& programFolder,
                               const std::string& connectionString, const DateTime& now) {
    auto without = [](std::string s, char c) {
        s.erase(std::remove(s.begin(), s.end(), c), s.end());
        return s;
    };
    // The milliseconds are appended without padding, so the length of the name varies.
    return programFolder + "/Backup/" + backupPrefix(connectionString) +
           without(formats::shortDate(now), '.') + "_" + without(formats::longTime(now), ':') +
           std::to_string(now.msec) + ".gbk";
}

bool IsUpdateBackupOf(const std::string& fileName, const std::string& connectionString) {
    const std::string prefix = backupPrefix(connectionString);
    if (fileName.size() < prefix.size() + 4 || fileName.compare(0, prefix.size(), prefix) != 0 ||
        !fileName.ends_with(".gbk"))
        return false;
    // The date, "_" and the time of day with its milliseconds: digits only.
    const std::string stamp = fileName.substr(prefix.size(), fileName.size() - prefix.size() - 4);
    // Example: "UMBsrv_datashopgdb_07032027_143005123.gbk" leaves the stamp "07032027_143005123".
    // Its ninth character is the only '_' and all the rest are digits. The size test asks only for
    // more than the 8 date digits and '_', because the unpadded milliseconds vary the length.
    return stamp.size() > 9 && stamp[8] == '_' &&
           std::all_of(stamp.begin(), stamp.end(),
                       [](char c) { return c == '_' || (c >= '0' && c <= '9'); }) &&
           std::count(stamp.begin(), stamp.end(), '_') == 1;
}

std::vector<std::string> FurtherDatabases(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        // Only the text after the first '=' is kept, so a label cannot contain '='. "label=" with
        // nothing after it is skipped like an empty line.
        std::string value = trimSpace(eq == std::string::npos ? line : line.substr(eq + 1));
        if (!value.empty())
            out.push_back(value);
    }
    return out;
}

bool HasProgramEntry(const std::vector<zip::Entry>& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const zip::Entry& e) {
        // Either test is enough on its own; the executable mode counts only for an entry that is
        // not a directory.
        return upperAscii(e.name).find(".EXE") != std::string::npos ||
               (e.isExecutable() && !e.isDirectory);
    });
}

namespace {

std::string fileNameOf(const std::string& path) {
    // ':' also splits, so a "server:file" connection string yields the bare file.
    size_t slash = path.find_last_of("/\\:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::optional<std::string> MasterEntry(const std::vector<std::string>& entryNames,
                                       const std::string& mainDatabase) {
    const std::string wanted = upperAscii(fileNameOf(MasterConnectionString(mainDatabase)));
    std::optional<std::string> first;
    for (const auto& name : entryNames) {
        if (upperAscii(name).find("_UPD.GDB") == std::string::npos)
            continue;
        // A match on the file name, letter case aside, ends the search at once. Without an exact
        // match, the first entry with "_UPD.GDB" anywhere in its name wins, even one inside a
        // folder. With an empty mainDatabase, only the first-match rule applies.
        if (!mainDatabase.empty() && upperAscii(fileNameOf(name)) == wanted)
            return name;
        if (!first)
            first = name;
    }
    return first;
}

std::string MasterFileName(const std::string& entry, const std::string& mainDatabase) {
    const std::string own = fileNameOf(entry);
    const std::string wanted = fileNameOf(MasterConnectionString(mainDatabase));
    // Example: the entry "data/SHOP_UPD.GDB" with the main database "/db/shop.gdb" is saved as
    // "shop_upd.gdb", the case the connection string opens. Any other entry keeps its own file
    // name.
    return upperAscii(own) == upperAscii(wanted) ? wanted : own;
}

} // namespace velk
