/*
 * Reads and checks the change list an update package may carry. ParseChanges turns its lines into
 * the renames and drops of a kit::TStatedChanges, failing at the first line of an unknown form.
 * ChangesEntry finds the list among archive entry names, and CheckPackageChanges combines both for
 * one package file. DataLossText words a kit::TDataLoss for the user.
 */
#include "PackageChanges.h"

#include "ZipArchive.h"

#include <sstream>

namespace velk {

namespace {

// ASCII letters only; other bytes are kept as they are.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// "TABLE.COLUMN" split at its first dot; false when either part is missing.
bool splitColumn(const std::string& word, std::string& table, std::string& column) {
    const auto dot = word.find('.');
    // "x", ".x" and "x." fail; "a.b.c" gives table "a" and column "b.c".
    if (dot == std::string::npos || dot == 0 || dot + 1 == word.size())
        return false;
    table = word.substr(0, dot);
    column = word.substr(dot + 1);
    return true;
}

} // namespace

std::optional<kit::TStatedChanges> ParseChanges(const std::string& text, std::string& error) {
    kit::TStatedChanges changes;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        // Blank lines and lines whose first word starts with '#' are skipped; leading spaces do
        // not matter.
        if (w.empty() || w[0][0] == '#')
            continue;
        const std::string verb = lower(w[0]);
        std::string table, column;
        // The verb ignores case: "RENAME Orders.Qty Quantity" gives table Orders, column Qty and
        // new name Quantity.
        if (verb == "rename" && w.size() == 3 && splitColumn(w[1], table, column)) {
            changes.Renames.push_back({table, column, w[2]});
        } else if (verb == "drop" && w.size() == 3 && lower(w[1]) == "table") {
            // An empty column marks a drop of the whole table.
            changes.Drops.push_back({w[2], ""});
        } else if (verb == "drop" && w.size() == 2 && splitColumn(w[1], table, column)) {
            changes.Drops.push_back({table, column});
        } else {
            error = "line " + std::to_string(number) +
                    ": expected \"rename TABLE.COLUMN NEWNAME\", \"drop TABLE.COLUMN\" or "
                    "\"drop table TABLE\"";
            return std::nullopt;
        }
    }
    return changes;
}

std::optional<std::string> ChangesEntry(const std::vector<std::string>& entryNames) {
    for (const std::string& name : entryNames)
        if (lower(name) == kChangesEntry)
            return name;
    return std::nullopt;
}

bool CheckPackageChanges(const std::string& packagePath, std::string& error) {
    std::vector<zip::Entry> entries;
    // A package that cannot be listed, or has no change list, passes this check.
    if (!zip::listEntries(packagePath, entries))
        return true;
    std::vector<std::string> names;
    for (const zip::Entry& e : entries)
        names.push_back(e.name);
    const auto entry = ChangesEntry(names);
    if (!entry)
        return true;
    std::string text, why;
    // A failed extraction reports the archive's error and a failed parse reports its line message;
    // either is prefixed with the entry name.
    if (zip::Status s = zip::extractEntry(packagePath, *entry, text); !s)
        why = s.error;
    else if (ParseChanges(text, why))
        return true;
    error = *entry + ": " + why;
    return false;
}

std::string DataLossText(const kit::TDataLoss& loss) {
    using K = kit::TDataLoss::TKind;
    const std::string count =
        loss.Count < 0 ? std::string("неизвестен брой") : std::to_string(loss.Count);
    const std::string column = loss.Table + "." + loss.Column;
    switch (loss.Kind) {
    case K::DropTable:
        return "таблица " + loss.Table + " би била изтрита с " + count + " реда";
    case K::DropColumn:
        return "колона " + column + " би била изтрита с " + count + " стойности";
    case K::CutValues:
        return "колона " + column + ": " + count + " стойности не се побират в новия ѝ тип";
    case K::CopyValues:
        // CopyValues, and any other kind, gets the text after the switch.
        break;
    }
    return "колона " + column + ": " + count +
           " стойности не могат да бъдат пренесени в новата ѝ "
           "колона";
}

} // namespace velk
