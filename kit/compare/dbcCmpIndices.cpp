/*
 * Brings the target's indexes in line with the master's. Target indexes without a counterpart are
 * dropped, master indexes that are missing or whose target copy was dropped are created, and pairs
 * with different creation text are dropped and created again. A new index needs a separate ALTER
 * INDEX after creation when it should be inactive, and a pair differing only in activity gets just
 * that statement. On InterBase the drop hook queues a reconnect after the shared dependents.
 */
#include "dbcCmpKinds.h"
#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"

namespace velk::kit {

using K = TCmpObjType;

namespace {

void indexDropDependents(TComparison& c, TIdxData& index) {
    // The reconnect is queued only on InterBase, after the shared dependents are dropped.
    c.BaseDropDependents(index);
    if (c.InterBase())
        c.Exec.AddReconnect();
}

const TKindRegistration kIndexKind{{ot::Index}, [] {
                                       TKindHooks h;
                                       h.DropDependents = Hook<TIdxData, indexDropDependents>;
                                       return h;
                                   }()};

// For example, an inactive index IX gives "ALTER INDEX IX INACTIVE" with the name quoted.
std::string activation(TComparison& c, const TIdxData& index) {
    return "ALTER INDEX " + c.QuoteName(index.Name) + (index.Active ? " ACTIVE" : " INACTIVE");
}
void addActivation(TComparison& c, const TIdxData& index) {
    c.Exec.AddStatement(activation(c, index), TStatementType::Statement, {}, sop::Alter, sot::Index,
                        index.Name);
}
} // namespace

void DropIndices(TComparison& c) {
    bool first = true;
    for (const auto& e : c.Target.Indices) {
        TIdxData& index = *e.Obj;
        // Only target indexes with no master counterpart that are not already dropped are dropped
        // here.
        if (index.LinkedObj || index.Dropped)
            continue;
        if (first)
            c.Comment("Drop Index...");
        first = false;
        c.EmitDrop(index);
    }
    if (!first)
        c.BlankLine();
}

void CreateIndices(TComparison& c) {
    bool first = true;
    for (const auto& e : c.Master.Indices) {
        TIdxData& index = *e.Obj;
        // Missing, or its target copy was dropped in this run (with its table
        // or a column it covers).
        if (index.LinkedObj && !index.Dropped)
            continue;
        if (first)
            c.Comment("Create Index...");
        first = false;
        c.Exec.AddStatement(c.GetCreateSQL(index), TStatementType::Statement, {}, sop::Create,
                            sot::Index, index.Name);
        if (!index.Active)
            addActivation(c, index);
        if (c.Has(K::coDescription) && !index.Description.empty())
            c.AddDescription(index);
        // Marked equal once created, so later steps see it as matching.
        index.SetEqual(true);
    }
    if (!first)
        c.BlankLine();
}

void AlterIndices(TComparison& c) {
    bool first = true;
    auto header = [&] {
        if (first)
            c.Comment("Alter Index (Drop, Create)...");
        first = false;
    };
    for (const auto& e : c.Master.Indices) {
        TIdxData& master = *e.Obj;
        auto* target = static_cast<TIdxData*>(master.LinkedObj);
        // Without a counterpart, or created again by the create step.
        if (!target || master.Dropped)
            continue;
        // A difference in creation text means drop and create again. With equal text, only a
        // differing active flag is changed, and the target copy takes the master's flag.
        if (c.GetCreateSQL(master) != c.GetCreateSQL(*target)) {
            header();
            c.EmitDrop(*target);
            // The server creates it active; an inactive master index is
            // deactivated at once, so the next comparison finds them equal.
            c.Exec.AddStatement(c.GetCreateSQL(master), TStatementType::Statement, {}, sop::Create,
                                sot::Index, master.Name);
            if (!master.Active)
                addActivation(c, master);
            master.SetEqual(true);
        } else if (master.Active != target->Active) {
            header();
            addActivation(c, master);
            target->Active = master.Active;
        }
        // The description is updated for every pair, changed or not.
        c.UpdateDescription(master, target);
    }
    if (!first)
        c.BlankLine();
}

} // namespace velk::kit
