#pragma once

#include "dbcDataLoss.h"

#include <optional>
#include <string>
#include <vector>

namespace velk {

// The vendor's statement in an update package of what its master does to stored data: the
// entry "changes.txt" beside the master database, covered by the package's signature. One
// change a line:
//   rename TABLE.COLUMN NEWNAME   the column is the master's NEWNAME: renamed, values kept
//   drop TABLE.COLUMN             the column's values may go
//   drop table TABLE              the table's rows may go
// Empty lines and lines starting with "#" are skipped; the words are separated by blanks,
// the key words in any case, the names exact, as the database stores them.
inline constexpr const char* kChangesEntry = "changes.txt";

// The changes of the text; nullopt with "line N: why" in error for the first line that is none.
std::optional<kit::TStatedChanges> ParseChanges(const std::string& text, std::string& error);

// The package's changes entry (at the top level, its name in any case); nullopt when it has none.
std::optional<std::string> ChangesEntry(const std::vector<std::string>& entryNames);

// The changes entry of a package file reads as changes (true also for a package without one,
// or a file that is no archive); false with the entry's name and the reason in error.
bool CheckPackageChanges(const std::string& packagePath, std::string& error);

// A refused loss for the person at the screen: what would go and how much.
std::string DataLossText(const kit::TDataLoss& loss);

} // namespace velk
