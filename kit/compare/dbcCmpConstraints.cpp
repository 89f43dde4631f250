/*
 * Emits the constraint part of a comparison script: drops target constraints that have no linked
 * master counterpart, then creates master constraints. DropConstraints removes foreign keys first,
 * then the other selected types, and gives unnamed constraints special handling. CreateConstraints
 * works through the master group by group: primary, unique, foreign and check. The kind
 * registrations hook into the shared drop path. Dropping a primary or unique key also drops the
 * foreign keys that point at its table, and a dropped foreign key flags its master copy so that it
 * is created again.
 */
#include "dbcCmpKinds.h"
#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"

#include <algorithm>
#include <cstdlib>

namespace velk::kit {

using K = TCmpObjType;

namespace {

// Primary and unique keys take the foreign keys that reference them along.
void keyDropDependents(TComparison& c, TCtrData& key) {
    if (c.InterBase())
        c.Exec.AddReconnect();
    // The server refuses to drop a key that a foreign key still references:
    // those go first, whether or not a dependency was recorded for them.
    for (std::size_t i = 0; i < key.UsedBy.size(); ++i) {
        // Each active foreign-key dependency is dropped once, then marked inactive so that later
        // passes over UsedBy skip it.
        TDependObj& d = *key.UsedBy[i];
        if (d.Active && d.Obj && d.Obj->ObjType == ot::ForeignKey) {
            c.EmitDrop(*d.Obj);
            d.Active = false;
        }
    }
    // A foreign key matches by referenced table, and an empty RefColumns matches any key of that
    // table. For a key on ORDERS(ID), foreign keys referencing ORDERS with RefColumns {ID} or {}
    // are dropped, but not one with {CODE}.
    for (std::size_t i = c.Target.Constraints.Count(); i-- > 0;) {
        TCtrData& fk = *c.Target.Constraints.Object(i);
        if (fk.ConstraintType() == ct::ForeignKey && !fk.Dropped &&
            fk.RefRelationName == key.RelationName &&
            (fk.RefColumns.empty() || fk.RefColumns == key.Columns))
            c.EmitDrop(fk);
    }
    // The shared dependent handling runs only after the foreign keys are gone.
    c.BaseDropDependents(key);
}

// A dropped foreign key is created again from the master's copy.
void foreignKeyAfterDrop(TComparison& c, TCtrData& foreignKey) {
    // Setting Dropped on the master copy defeats the LinkedObj && !Dropped skip in
    // CreateConstraints, so the foreign key is re-created.
    if (TCtrData* master = c.Master.Constraints.Find(c.Target.DefinitionKey(foreignKey)))
        master->Dropped = true;
}

// One registration covers both primary and unique keys, so either kind takes its referencing
// foreign keys along when dropped.
const TKindRegistration kKeyKind{{ot::PrimaryKey, ot::Unique}, [] {
                                     TKindHooks h;
                                     h.DropDependents = Hook<TCtrData, keyDropDependents>;
                                     return h;
                                 }()};
const TKindRegistration kForeignKeyKind{{ot::ForeignKey}, [] {
                                            TKindHooks h;
                                            h.AfterDrop = Hook<TCtrData, foreignKeyAfterDrop>;
                                            return h;
                                        }()};

// Maps a constraint type to its comparison option. Any other type is never selected for dropping.
bool typeSelected(const TComparison& c, const TCtrData& k) {
    switch (k.ConstraintType()) {
    case ct::PrimaryKey:
        return c.Has(K::coPrimaryKey);
    case ct::Unique:
        return c.Has(K::coUnique);
    case ct::ForeignKey:
        return c.Has(K::coForeignKey);
    case ct::Check:
        return c.Has(K::coCheck);
    default:
        return false;
    }
}

} // namespace

void DropConstraints(TComparison& c) {
    TCustomSQLExec& exec = c.Exec;
    bool anything = false;
    // The statement is recorded under SystemName when the constraint has no Name.
    auto dropStatement = [&](TCtrData& k) {
        exec.AddStatement(k.GetDropSQL(c.Render), TStatementType::Statement, {}, sop::Drop,
                          TComparison::StatementObjectType(k),
                          k.Name.empty() ? k.SystemName : k.Name);
    };
    if (c.Has(K::coForeignKey)) {
        // The first pass runs only when foreign keys are selected. It drops unlinked ones from the
        // end of the list, with a reconnect after each.
        for (std::size_t i = c.Target.Constraints.Count(); i-- > 0;) {
            TCtrData& k = *c.Target.Constraints.Object(i);
            if (k.ConstraintType() != ct::ForeignKey || k.LinkedObj || k.Dropped)
                continue;
            dropStatement(k);
            k.SetDropped(true);
            exec.AddReconnect();
            anything = true;
        }
    }
    bool first = true;
    for (std::size_t i = 0; i < c.Target.Constraints.Count(); ++i) {
        TCtrData& k = *c.Target.Constraints.Object(i);
        // Foreign keys are skipped here even when the first pass did not run, so they are never
        // dropped in this loop.
        if (k.ConstraintType() == ct::ForeignKey || !typeSelected(c, k) || k.LinkedObj || k.Dropped)
            continue;
        if (first)
            exec.AddComment("/* Drop Constraints... */");
        first = false;
        anything = true;
        const std::string table = c.QuoteName(k.RelationName);
        if (!k.Name.empty()) {
            // A named primary key goes through EmitDrop and its hooks. Other named constraints get
            // a direct ALTER TABLE and are marked dropped here.
            if (k.ConstraintType() == ct::PrimaryKey) {
                c.EmitDrop(k);
            } else {
                exec.AddStatement("ALTER TABLE " + table + " DROP CONSTRAINT " +
                                      c.QuoteName(k.Name),
                                  TStatementType::Statement, {}, sop::Drop,
                                  TComparison::StatementObjectType(k), k.Name);
                k.SetDropped(true);
            }
        } else {
            // An unnamed constraint's create SQL is written as a comment, so the script shows what
            // was removed.
            exec.AddComment("/* Drop: " + c.GetCreateSQL(k) + "*/");
            auto dropBySystemName = [&] {
                exec.AddStatement("ALTER TABLE " + table + " DROP CONSTRAINT " +
                                      c.QuoteName(k.SystemName),
                                  TStatementType::Statement, {}, sop::Drop,
                                  TComparison::StatementObjectType(k), k.SystemName);
                k.SetDropped(true);
            };
            if (k.ConstraintType() == ct::PrimaryKey) {
                // Before an unnamed primary key goes, every undropped foreign key that references
                // its table is dropped, whatever its columns.
                for (std::size_t j = c.Target.Constraints.Count(); j-- > 0;) {
                    TCtrData& fk = *c.Target.Constraints.Object(j);
                    if (fk.ConstraintType() != ct::ForeignKey || fk.Dropped ||
                        fk.RefRelationName != k.RelationName)
                        continue;
                    exec.AddComment("/* Drop: " + c.GetCreateSQL(fk) + "*/");
                    dropStatement(fk);
                    fk.SetDropped(true);
                    exec.AddReconnect();
                }
                // If the key has a system name, it is dropped by that name. Otherwise InterBase in
                // DDL-only mode refuses, and InterBase otherwise deletes the system-table row. On
                // other servers nothing is emitted and the key stays undropped.
                if (!k.SystemName.empty()) {
                    dropBySystemName();
                } else if (c.InterBase() && c.DdlOnly()) {
                    c.Refuse("Primary key drop not supported: " + k.RelationName +
                             " (constraint name unknown)");
                } else if (c.InterBase()) {
                    exec.AddStatement("Delete from Rdb$Relation_Constraints\r\nwhere "
                                      "Rdb$Relation_Name=" +
                                          QuoteLiteral(k.RelationName) +
                                          "\r\nand Rdb$Constraint_Type='PRIMARY KEY'",
                                      TStatementType::Statement, {}, sop::Drop, sot::PrimaryKey,
                                      k.RelationName);
                    k.SetDropped(true);
                }
                if (c.InterBase())
                    exec.AddReconnect();
            } else {
                if (!k.SystemName.empty())
                    dropBySystemName();
                // The reconnect is queued even when no system name existed and nothing was
                // emitted.
                exec.AddReconnect();
            }
        }
        c.BlankLine();
    }
    if (anything)
        c.BlankLine();
}

namespace {

// A new primary or unique key over values the target holds twice would fail
// on the data: a refusal comment instead, naming the rows, on every
// comparison until the data allows it. One query on the target per new key
// of an existing table.
bool refuseOverDuplicates(TComparison& c, const TCtrData& k) {
    // The check applies only to primary and unique keys with columns, when a target counter exists
    // and the table already exists on the target.
    if ((k.ConstraintType() != ct::PrimaryKey && k.ConstraintType() != ct::Unique) ||
        k.Columns.empty() || !c.CountOnTarget || !c.Target.FindTable(k.RelationName))
        return false;
    std::string columns;
    for (const auto& column : k.Columns)
        columns += (columns.empty() ? "" : ", ") + c.QuoteName(column);
    // The query sums the rows in each duplicated group. Values 1,1,2,2,2,3 give groups of 2 and 3,
    // so rows is 5.
    const std::int64_t rows = c.CountOnTarget(
        "SELECT COALESCE(SUM(N), 0) FROM (SELECT COUNT(*) AS N FROM " +
        c.QuoteName(k.RelationName) + " GROUP BY " + columns + " HAVING COUNT(*) > 1)");
    if (rows <= 0)
        return false;
    c.Refuse(std::string(k.ConstraintType() == ct::PrimaryKey ? "PRIMARY KEY" : "UNIQUE") +
             " not supported: " + k.RelationName + "(" + columns + ") has " + std::to_string(rows) +
             " row(s) with a duplicate value");
    return true;
}

} // namespace

namespace {

// The number of a server-given name (INTEG_12), 0 for a named constraint.
long serverNumber(const TCtrData& k) {
    if (!k.Name.empty())
        return 0;
    // For INTEG_12 the last non-digit is at index 5, so digits is 6 and atol reads 12. With no
    // trailing digits, digits equals the size and the result is 0. An all-digit name gives npos+1,
    // which is 0, so the whole string is parsed.
    const std::size_t digits = k.SystemName.find_last_not_of("0123456789") + 1;
    return digits < k.SystemName.size() ? std::atol(k.SystemName.c_str() + digits) : 0;
}

// The master's constraints of a type; the unnamed ones in the order the
// server numbered them, so the copy numbers (and lists) them alike.
std::vector<TCtrData*> inServerOrder(const TObjList<TCtrData>& list, std::uint8_t type) {
    std::vector<TCtrData*> out;
    for (const auto& e : list)
        if (e.Obj->ConstraintType() == type)
            out.push_back(e.Obj.get());
    // Named constraints number 0 and sort first. The stable sort keeps list order among equal
    // numbers.
    std::stable_sort(out.begin(), out.end(), [](const TCtrData* a, const TCtrData* b) {
        return serverNumber(*a) < serverNumber(*b);
    });
    return out;
}

} // namespace

void CreateConstraints(TComparison& c) {
    struct Group {
        K kind;
        std::uint8_t type;
        const char* header;
    };
    // The array order fixes the script order, so keys exist before the foreign keys that reference
    // them.
    const Group groups[] = {{K::coPrimaryKey, ct::PrimaryKey, "/* Create Primary Key... */"},
                            {K::coUnique, ct::Unique, "/* Create Unique... */"},
                            {K::coForeignKey, ct::ForeignKey, "/* Create Foreign Key... */"},
                            {K::coCheck, ct::Check, "/* Create Check... */"}};
    for (const Group& g : groups) {
        if (!c.Has(g.kind))
            continue;
        bool first = true;
        for (TCtrData* key : inServerOrder(c.Master.Constraints, g.type)) {
            TCtrData& k = *key;
            // A linked constraint that was not dropped already exists on the target and is
            // skipped.
            if (k.LinkedObj && !k.Dropped)
                continue;
            // The header, plus a reconnect for foreign keys, is written once before the first
            // constraint of a group. A refused key still counts as first.
            if (first) {
                c.Exec.AddComment(g.header);
                if (g.type == ct::ForeignKey)
                    c.Exec.AddReconnect();
            }
            first = false;
            if (refuseOverDuplicates(c, k))
                continue;
            c.Exec.AddStatement(c.GetCreateSQL(k), TStatementType::Statement, {}, sop::Create,
                                TComparison::StatementObjectType(k), k.Name);
            // Equal marks the constraint as handled once its create statement has been queued.
            k.Equal = true;
        }
        // A trailing blank line follows only the check group, and only if it listed something.
        if (g.type == ct::Check && !first)
            c.BlankLine();
    }
}

} // namespace velk::kit
