#pragma once

#include <string>

namespace velk::kit {

class TComparison;
class TObjs;
struct TStatedChanges;

// Gives the target's renamed columns their new names before the schemas are matched, so each
// pairs with its master column; a rename the target already had is passed over. False, with
// the reason, for a rename whose table or column the target lacks or whose new name it has.
bool ApplyRenames(TObjs& target, const TStatedChanges& stated, std::string& error);

// The per-kind steps the comparer runs in its fixed order. Each appends its
// statements to the comparison's executor.

// Database character set.
void DatabaseCharSet(TComparison& c);

// Constraints: extra ones dropped before, missing ones created after the
// table changes.
void DropConstraints(TComparison& c);
void CreateConstraints(TComparison& c);

// Tables and columns.
void PrepareTables(TComparison& c);
void RenameColumns(TComparison& c); // the renames ApplyRenames made in the target's model
void CreateTables(TComparison& c);
void AddColumns(TComparison& c);
void AlterTables(TComparison& c);
void DropColumnsAndTables(TComparison& c);
void UpdateColumnPositions(TComparison& c);

// Collations of the user's own.
void CreateCollations(TComparison& c);
void DropCollations(TComparison& c);

// Domains.
void PrepareDomains(TComparison& c);
void CreateDomains(TComparison& c);
void AlterDomains(TComparison& c);
void DropDomains(TComparison& c);

// External functions, generators and exceptions.
void PrepareFunctions(TComparison& c);
void DeclareNewFunctions(TComparison& c);
void AlterFunctions(TComparison& c);
void DropFunctions(TComparison& c);
void CreateGenerators(TComparison& c);
void DropGenerators(TComparison& c); // generator descriptions first
void CreateExceptions(TComparison& c);
void AlterExceptions(TComparison& c);
void DropExceptions(TComparison& c);

// Stored functions and packages (Firebird 3 targets): marks; users of
// changed signatures and headers let go and extra ones are dropped; shells
// and headers; bodies (run twice, the second run for what waits).
void PrepareRoutines(TComparison& c);
void ReleaseChangedRoutines(TComparison& c);
void CreateRoutines(TComparison& c);
void AlterRoutines(TComparison& c);

// Views.
void PrepareViews(TComparison& c);
void DropViews(TComparison& c);
void CreateViews(TComparison& c);
void AlterViews(TComparison& c);

// Procedures and triggers.
void EmptyTriggersBeforeDrop(TComparison& c);
void DropProcedures(TComparison& c); // procedures altered before the drop first
void DropTriggers(TComparison& c);
void CreateProcedures(TComparison& c);
void AlterProcedures(TComparison& c);
void CreateTriggers(TComparison& c);
void AlterTriggers(TComparison& c);

// Indices.
void DropIndices(TComparison& c);
void CreateIndices(TComparison& c);
void AlterIndices(TComparison& c);

// Roles and grants.
void CreateRoles(TComparison& c);
void DropAndCreateGrants(TComparison& c);
// Revokes the target's grants that name the column (before a rename, which keeps the old name
// in them); the grant step gives the master's back.
void RevokeGrantsOnColumn(TComparison& c, const std::string& table, const std::string& column);
void DropRoles(TComparison& c);

} // namespace velk::kit
