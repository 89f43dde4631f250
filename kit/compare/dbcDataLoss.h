#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velk::kit {

// A change of the script that would take stored values with it, counted on the target before
// anything runs.
struct TDataLoss {
    enum class TKind {
        DropTable,  // DROP TABLE of a table with rows
        DropColumn, // ALTER TABLE ... DROP of a column holding values
        CutValues,  // a type change the values do not fit
        CopyValues  // a copy into a new column that cannot carry every value
    };
    TKind Kind = TKind::DropTable;
    std::string Table;
    std::string Column; // empty for a table
    // Rows of the table, or values of the column, that would go; -1 when the target could not
    // count them.
    std::int64_t Count = -1;
    // The statement that loses them, as the script would write it.
    std::string Change;
    // Meant by the author (a stated drop, or every loss allowed): the statement stays in the
    // script. Otherwise a refusal comment stands in its place.
    bool Allowed = false;

    // "DROP TABLE OLD_LOG would delete 12 row(s)".
    std::string Text() const;
};

// What the refusal comment of a loss starts with.
inline constexpr const char* kDataLossRefused = "Data loss refused: ";

// What the author of a master states about the target: columns renamed rather than dropped
// and added again, and drops of stored data that are meant. Names are exact, as the database
// stores them.
struct TStatedChanges {
    struct TRename {
        std::string Table, Column, NewName;
    };
    std::vector<TRename> Renames;
    // (table, column) pairs whose drop is meant; an empty column stands for the table.
    std::vector<std::pair<std::string, std::string>> Drops;
    // Every drop of stored data is meant.
    bool AllowDataLoss = false;

    bool AllowsDrop(const std::string& table, const std::string& column) const;
    bool Empty() const { return Renames.empty() && Drops.empty() && !AllowDataLoss; }
};

// The losses that were refused.
std::vector<TDataLoss> RefusedLosses(const std::vector<TDataLoss>& losses);

} // namespace velk::kit
