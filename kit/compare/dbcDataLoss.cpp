/*
 * Renders a recorded data loss as one line of text, decides whether the stated changes allow a
 * given drop, and picks out the losses that were refused. Text takes its verb from the kind and
 * writes a count of -1 as "an unknown number of". AllowsDrop checks the blanket flag before it
 * searches for the exact (table, column) pair.
 */
#include "dbcDataLoss.h"

#include <algorithm>

namespace velk::kit {

std::string TDataLoss::Text() const {
    const std::string count =
        Count < 0 ? std::string("an unknown number of") : std::to_string(Count);
    switch (Kind) {
    case TKind::DropTable:
        return Change + " would delete " + count + " row(s)";
    case TKind::DropColumn:
        return Change + " would delete " + count + " value(s)";
    case TKind::CutValues:
        return Change + " would cut " + count + " value(s)";
    case TKind::CopyValues:
        // CopyValues leaves the switch and gets the shared wording below, as any kind not handled
        // above would.
        break;
    }
    return Change + " cannot carry " + count + " value(s)";
}

bool TStatedChanges::AllowsDrop(const std::string& table, const std::string& column) const {
    if (AllowDataLoss)
        return true;
    // The pair must match exactly, so a stated drop of a table (empty column) does not cover a
    // drop of one of its columns.
    return std::find(Drops.begin(), Drops.end(), std::make_pair(table, column)) != Drops.end();
}

std::vector<TDataLoss> RefusedLosses(const std::vector<TDataLoss>& losses) {
    std::vector<TDataLoss> refused;
    std::copy_if(losses.begin(), losses.end(), std::back_inserter(refused),
                 [](const TDataLoss& loss) { return !loss.Allowed; });
    return refused;
}

} // namespace velk::kit
