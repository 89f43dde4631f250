/*
 * Renders column and table DDL and runs the table and column steps of a comparison between a
 * master and a target schema. The text builders nest: FieldTypeText feeds FieldDefinitionText,
 * which feeds FieldCreateSQL, which is used by FieldAddSQL and TableCreateSQL. AlterTables
 * compares these rendered texts for master and target copies to find changed columns. The field
 * and table hooks registered below let the generic engine create, drop and release these objects.
 * PrepareTables links master and target columns that later steps read. The other steps set
 * PositionsChanged and CreatedColumns, which UpdateColumnPositions uses last to move columns into
 * the master's order.
 */
#include "dbcCmpTables.h"

#include "dbcCmpKinds.h"
#include "dbcCmpProcedures.h"
#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"
#include "dbcIBDatabaseExtract.h"
#include "dbcText.h"

#include <algorithm>

namespace velk::kit {

namespace {

// Looks the domain up by name in the collection that owns the field, master or target. Returns
// null when the field names no domain or belongs to no collection.
const TDmnData* domainOf(const TFldData& f) {
    if (f.DomainName.empty() || !f.Objs)
        return nullptr;
    return f.Objs->FindDomain(f.DomainName);
}

// Needs both the user-domain type code and a domain name; a field with only one of them renders as
// a plain type.
bool isDomainBased(const TFldData& f) {
    return f.DataType == dt::UserDomain && !f.DomainName.empty();
}

// A function's result returned through one of its parameters.
bool isReturnParameter(const TFldData& f) {
    // Only the return field of a function object counts, and only with a positive argument
    // position; a zero position renders as an ordinary type.
    if (!f.Owner || f.Owner->ObjType != ot::Function)
        return false;
    const auto& udf = static_cast<const TUdfData&>(*f.Owner);
    return udf.ReturnField.get() == &f && f.ReturnArgPosition > 0;
}

bool ownedByFunction(const TFldData& f) {
    return f.Owner && f.Owner->ObjType == ot::Function;
}

// Only procedure-owned fields count as parameters here, not function arguments; this decides
// between " = " and " DEFAULT " below.
bool isParameter(const TFldData& f) {
    return f.Owner && f.Owner->ObjType == ot::Procedure;
}

} // namespace

// For a domain-based field the domain's own field carries the real type and default. The result is
// null when the domain is not found, and callers must handle that.
const TFldData* EffectiveField(const TFldData& field) {
    if (!isDomainBased(field))
        return &field;
    const TDmnData* domain = domainOf(field);
    return domain ? domain->DomainField.get() : nullptr;
}

// The checks run in a fixed order: return-by-parameter, then domain name, then computed
// expression. So a domain column or a computed column never prints a base type.
std::string FieldTypeText(const TRenderContext& rc, const TFldData& f) {
    if (isReturnParameter(f))
        return "PARAMETER " + std::to_string(f.ReturnArgPosition);
    if (f.DataType == dt::UserDomain)
        return rc.QuoteName(f.DomainName);
    if (IsComputed(f))
        return "COMPUTED BY " + f.Source;
    // A column outside any schema renders as InterBase in dialect 3.
    const bool interBase = rc.DatabaseType == TDatabaseType::dbInterBase ||
                           rc.DatabaseType == TDatabaseType::dbAbstract;
    const int dialect = rc.DatabaseType == TDatabaseType::dbAbstract ? 3 : rc.Dialect;
    // Outside dialect 3, TIME and TIMESTAMP both render as DATE. An abstract context is forced to
    // dialect 3, so it never takes this path.
    if (interBase && dialect != 3 && (f.DataType == dt::Time || f.DataType == dt::TimeStamp))
        return "DATE";
    std::string text = TypeName(f.DataType);
    // The codes named kVarChar2 and kNumber get a length and a precision like the character and
    // numeric types.
    constexpr std::uint8_t kVarChar2 = 14, kNumber = 8;
    // For example, CharLength 20 appends "(20)" after the type name.
    if (IsCharType(f.DataType) || f.DataType == kVarChar2)
        text += "(" + std::to_string(f.CharLength) + ")";
    // Array bounds are written only in InterBase-style contexts; dimensions (1,10) and (0,5) give
    // " [1:10, 0:5]".
    if (interBase && !f.Dimensions.empty()) {
        text += " [";
        for (std::size_t i = 0; i < f.Dimensions.size(); ++i)
            text += (i ? ", " : "") + std::to_string(f.Dimensions[i].first) + ":" +
                    std::to_string(f.Dimensions[i].second);
        text += "]";
    }
    if (f.DataType == dt::Blob) {
        if (f.SubType != 0)
            text += " SUB_TYPE " + std::to_string(f.SubType);
        // Function-owned blob fields never get SEGMENT SIZE, even when one is stored.
        if (f.SegmentLength != 0 && !ownedByFunction(f))
            text += " SEGMENT SIZE " + std::to_string(f.SegmentLength);
    }
    // Precision 9 with scale 2 gives "(9,2)", and scale 0 gives "(9)". Precision 0 gives no
    // parentheses at all.
    if ((f.DataType == kNumber || f.DataType == dt::Numeric || f.DataType == dt::Decimal) &&
        f.Precision > 0) {
        text += "(" + std::to_string(f.Precision);
        if (f.Scale != 0)
            text += "," + std::to_string(f.Scale);
        text += ")";
    }
    return text;
}

// After the type come, in order: the passing mode for function arguments, the character set, the
// default, NOT NULL, CHECK and COLLATE.
std::string FieldDefinitionText(const TRenderContext& rc, const TFldData& f) {
    std::string text = FieldTypeText(rc, f);
    if (ownedByFunction(f) && !isReturnParameter(f)) {
        if (f.ByDescriptor)
            text += " BY DESCRIPTOR";
        else if (f.ByValue)
            text += " BY VALUE";
    }
    const bool domainBased = isDomainBased(f);
    // Character set and collation clauses are written only when the render context enables them
    // and the field belongs to a collection.
    const bool charsets = rc.CharSets && f.Objs;
    if (!f.CharSet.empty() && !domainBased && !IsComputed(f) && charsets) {
        const TCustomObjs* objs = f.Objs;
        const std::string dbCharSet = objs ? objs->ServerOptions.DBCharSet() : std::string();
        // A column in the database's default character set with no collation omits the clause. If
        // it has a collation, the character set is written anyway.
        if (f.CharSet != dbCharSet || !f.Collation.empty())
            text += " CHARACTER SET " + f.CharSet;
    }
    // A domain column writes its own default only when it differs from the domain's. If both
    // normalize to the same text, for example 0, nothing is written.
    const TDmnData* domain = domainBased ? domainOf(f) : nullptr;
    std::string inherited;
    if (domain)
        inherited = NormalizedDefault(domain->DomainField->DefaultSource);
    const std::string own = NormalizedDefault(f.DefaultSource);
    // A source ending in a "--" comment gets its line break back, or the rest
    // of the definition would land inside the comment.
    if (!own.empty() && own != inherited)
        text += (isParameter(f) ? " = " : " DEFAULT ") + CloseLineComment(own);
    if (!f.Nullable)
        text += " NOT NULL";
    if (!f.CheckSource.empty())
        text += " CHECK" + CloseLineComment(f.CheckSource);
    // A column on a domain writes its own collation where it differs from
    // the domain's.
    if (!f.Collation.empty() && charsets &&
        (!domainBased || !domain || f.Collation != domain->DomainField->Collation))
        text += " COLLATE " + f.Collation;
    return text;
}

std::string FieldCreateSQL(const TRenderContext& rc, const TFldData& f) {
    // A field with an empty name renders as its definition alone, without a leading name.
    if (f.Name.empty())
        return FieldDefinitionText(rc, f);
    return rc.QuoteName(f.Name) + " " + FieldDefinitionText(rc, f);
}

std::string FieldAddSQL(const TRenderContext& rc, const TFldData& f) {
    return "ALTER TABLE " + rc.QuoteName(f.OwnerName) + " ADD " + FieldCreateSQL(rc, f);
}

std::string TableCreateSQL(const TRenderContext& rc, const TTblData& t) {
    std::string text = "CREATE";
    if (t.Temporary)
        text += " GLOBAL TEMPORARY";
    text += " TABLE " + rc.QuoteName(t.Name);
    // EXTERNAL FILE is written only when the table's own database type is InterBase.
    if (!t.ExternalFile.empty() && t.DatabaseType() == TDatabaseType::dbInterBase)
        text += "\r\nEXTERNAL FILE " + QuoteLiteral(t.ExternalFile) + "\r\n";
    std::string columns;
    for (const auto& f : t.Fields) {
        // With SkipComputed set, computed columns are left out, so they can be added once what
        // they read exists.
        if (t.SkipComputed && IsComputed(*f))
            continue;
        columns += FieldCreateSQL(rc, *f) + ",\r\n";
    }
    if (!columns.empty()) {
        // Removes the ",\r\n" after the last column. A table with no rendered columns gets no
        // parentheses at all.
        columns.erase(columns.size() - 3);
        text += "(" + columns + ")";
    }
    if (t.TempKind == tmp::DeleteRows)
        text += "\r\n ON COMMIT DELETE ROWS";
    else if (t.TempKind == tmp::PreserveRows)
        text += "\r\n ON COMMIT PRESERVE ROWS";
    return text;
}

// These overloads render with the object's own context instead of a comparison's.
std::string FieldTypeText(const TFldData& f) {
    return FieldTypeText(f.OwnContext(), f);
}

std::string FieldCreateSQL(const TFldData& f) {
    return FieldCreateSQL(f.OwnContext(), f);
}

std::string TableCreateSQL(const TTblData& t) {
    return TableCreateSQL(t.OwnContext(), t);
}

// ---------------------------------------------------------------------------
// Emit hooks

void FieldCreatePrerequisites(TComparison& c, TFldData& f) {
    // Dependencies on the column's own table are switched off first, so the base prerequisite step
    // does not act on that table for the column.
    for (auto& d : f.DependsOn)
        if (d->Name == f.OwnerName)
            d->Active = false;
    c.BaseCreatePrerequisites(f);
    // A pending domain the column is typed by is created before the column.
    if (f.DataType == dt::UserDomain) {
        TDmnData* domain = c.Master.FindDomain(f.DomainName);
        if (domain && domain->CreatePending && !domain->GetEqual())
            c.EmitCreate(*domain);
    }
    // A computed column gets each function it reads created first; the dependency is then switched
    // off so it is not handled again.
    if (IsComputed(f))
        for (auto& d : f.DependsOn)
            if (d->Active && d->Obj && d->Obj->ObjType == ot::Function) {
                c.EmitCreate(*d->Obj);
                d->Active = false;
            }
}

// Before a target column goes, its users let go of it. Procedures get an empty body, computed
// columns, indices and constraints are dropped, and then views are handled.
void FieldDropDependents(TComparison& c, TFldData& f) {
    const std::string self = f.OwnerName + "(" + f.Name + ")";
    for (std::size_t i = 0; i < f.UsedBy.size(); ++i) {
        TDependObj& d = *f.UsedBy[i];
        if (!d.Active || !d.Obj)
            continue;
        TDbObj& user = *d.Obj;
        if (user.ObjType == ot::Procedure) {
            auto& procedure = static_cast<TPrcData&>(user);
            if (!procedure.Dropped && procedure.Source != ProcedureEmptyBody(procedure)) {
                c.Comment("Empty " + procedure.Name + " for drop " + self);
                AssignEmptyBody(c, procedure, true);
            }
            // The dependency is switched off even when the procedure was already empty, so the
            // base step at the end does not act on it.
            d.Active = false;
        } else if (user.ObjType == ot::Field && IsComputed(static_cast<TFldData&>(user))) {
            auto& computed = static_cast<TFldData&>(user);
            if (!computed.Dropped) {
                c.Comment("Drop " + computed.OwnerName + "(" + computed.Name + ") for drop " +
                          self);
                c.EmitDrop(computed);
            }
            d.Active = false;
        } else if (user.ObjType == ot::Index || IsConstraint(user)) {
            c.EmitDrop(user);
            d.Active = false;
        }
    }
    // Views are matched by the column's table, not by the column, so every target view with an
    // active dependency on that table is dropped.
    for (const auto& e : c.Target.Views) {
        TViwData& view = *e.Obj;
        bool uses = false;
        for (auto& d : view.DependsOn)
            if (d->Active && d->Obj && d->Obj->ObjType == ot::Table && d->Name == f.OwnerName) {
                d->Active = false;
                uses = true;
            }
        if (uses)
            c.EmitDrop(view);
    }
    c.BaseDropDependents(f);
}

// Drops every target index with a segment on the column. It also drops constraints on the table
// that list the column, and foreign keys elsewhere whose referenced columns include it.
void DropKeysAndIndicesOver(TComparison& c, const std::string& table, const std::string& column) {
    auto covers = [&column](const auto& names) {
        return std::find(names.begin(), names.end(), column) != names.end();
    };
    for (const auto& e : c.Target.Indices) {
        TIdxData& index = *e.Obj;
        if (index.Dropped || index.RelationName != table)
            continue;
        for (const auto& segment : index.Segments)
            if (segment->Name == column) {
                c.EmitDrop(index);
                break;
            }
    }
    // Walks the constraints from last to first.
    for (std::size_t i = c.Target.Constraints.Count(); i-- > 0;) {
        TCtrData& k = *c.Target.Constraints.Object(i);
        if (k.Dropped)
            continue;
        if ((k.RelationName == table && covers(k.Columns)) ||
            (k.ConstraintType() == ct::ForeignKey && k.RefRelationName == table &&
             covers(k.RefColumns)))
            c.EmitDrop(k);
    }
}

// After a target column is dropped, the master's column of the same name is marked not equal and
// dropped, and the master table's positions are marked for redoing.
void FieldAfterDrop(TComparison& c, TFldData& f) {
    TTblData* table = c.Master.FindTable(f.OwnerName);
    if (!table)
        return;
    if (TFldData* master = table->Fields.Find(f.Name)) {
        master->Equal = false;
        master->Dropped = true;
    }
    table->PositionsChanged = true;
}

namespace {
// No active dependency on something that is still missing, apart from itself.
bool prerequisitesSatisfied(const TFldData& f) {
    // Dependencies on the field itself and on its owning table are ignored; any other active one
    // that is not yet equal blocks it.
    for (const auto& d : f.DependsOn)
        if (d->Active && d->Obj && d->Obj != &f && d->Obj != f.Owner && !d->Obj->GetEqual())
            return false;
    return true;
}
} // namespace

// CreateTables calls this twice. First, with SkipComputed set, it writes CREATE TABLE without
// computed columns. Second, it adds by ALTER TABLE ADD each computed column whose prerequisites
// are equal.
void TableEmitCreate(TComparison& c, TTblData& t) {
    // A table the target already has counts as present, so the second call and later calls only
    // add computed columns.
    if (c.Target.FindTable(t.Name))
        t.SetEqual(true);
    const bool present = t.GetEqual();
    if (present && !t.SkipComputed) {
        for (const auto& f : t.Fields) {
            // A computed column whose prerequisites are still missing is skipped here and left for
            // the second pass of AddColumns.
            if (!IsComputed(*f) || f->GetEqual() || !prerequisitesSatisfied(*f))
                continue;
            c.Exec.AddStatement(FieldAddSQL(c.Render, *f), TStatementType::Statement, t.Name,
                                sop::Create, sot::Column, f->Name);
            f->SetEqual(true);
            f->CreatePending = false;
            t.PositionsChanged = true;
        }
    }
    if (present)
        return;
    c.CreatePrerequisites(t);
    c.Exec.AddStatement(TableCreateSQL(c.Render, t), TStatementType::Statement, {}, sop::Create,
                        sot::Table, t.Name);
    // Records the column order that CREATE TABLE wrote; UpdateColumnPositions uses it for tables
    // with no target copy.
    t.CreatedColumns.clear();
    for (const auto& f : t.Fields)
        if (!(t.SkipComputed && IsComputed(*f)))
            t.CreatedColumns.push_back(f->Name);
    c.BlankLine();
    t.SetEqual(true);
    t.CreatePending = false;
    c.AfterCreate(t);
}

void TableCreatePrerequisites(TComparison& c, TTblData& t) {
    // Columns are marked equal before the statement because CREATE TABLE contains them. Computed
    // columns skipped on this call stay not equal so they are added later.
    for (const auto& f : t.Fields) {
        if (!IsComputed(*f) || !t.SkipComputed)
            f->SetEqual(true);
        if (IsComputed(*f) && !t.SkipComputed)
            c.CreatePrerequisites(*f);
    }
}

// Before a target table goes, its triggers and indices are dropped. Then constraints and computed
// columns that use it are dropped, then the dependents of its own computed columns.
void TableDropDependents(TComparison& c, TTblData& t) {
    for (const auto& e : c.Target.Triggers)
        if (e.Obj->RelationName() == t.Name && !e.Obj->Dropped)
            c.EmitDrop(*e.Obj);
    for (const auto& e : c.Target.Indices)
        if (e.Obj->RelationName == t.Name && !e.Obj->Dropped)
            c.EmitDrop(*e.Obj);
    for (std::size_t i = 0; i < t.UsedBy.size(); ++i) {
        TDependObj& d = *t.UsedBy[i];
        if (!d.Active || !d.Obj)
            continue;
        if (d.Obj == &t) {
            d.Active = false;
        } else if (IsConstraint(*d.Obj)) {
            c.EmitDrop(*d.Obj);
            d.Active = false;
        } else if (d.Obj->ObjType == ot::Field && IsComputed(static_cast<TFldData&>(*d.Obj))) {
            c.EmitDrop(*d.Obj);
            d.Active = false;
        }
    }
    for (const auto& f : t.Fields)
        if (IsComputed(*f) && !f->Dropped)
            c.DropDependents(*f);
    c.BaseDropDependents(t);
}

namespace {

void fieldWriteCreate(TComparison& c, TFldData& f) {
    c.Exec.AddStatement(c.GetAddSQL(f), TStatementType::Statement, f.OwnerName, sop::Create,
                        sot::Column, f.Name);
    f.SetEqual(true);
    // The description is written only when the master has one; a new column has nothing to clear.
    if (c.WritesDescriptions(f) && !f.Description.empty())
        c.AddDescription(f);
}

// A table the master still has is changed, never dropped.
void tableEmitDrop(TComparison& c, TTblData& t) {
    if (!t.Dropped && c.Master.FindTable(t.Name))
        return;
    c.BaseEmitDrop(t);
}

void tableBeforeDropStatement(TComparison&, TTblData& t) {
    // Every column is marked dropped along with the table, so the column steps skip them.
    for (const auto& f : t.Fields)
        f->Dropped = true;
}

// A computed table column that uses something dropped or changed goes
// first (the server would refuse); the column steps add it again.
bool fieldReleaseUse(TComparison& c, TDbObj& user, TDbObj&) {
    auto& f = static_cast<TFldData&>(user);
    // Only computed columns of tables release. Returning false leaves the dependency active for
    // the caller.
    if (!IsComputed(f) || !f.Owner || f.Owner->ObjType != ot::Table)
        return false;
    c.EmitDrop(f);
    return true;
}

const TKindRegistration kFieldKind{{ot::Field}, [] {
                                       TKindHooks h;
                                       h.CreateSQL = TextHook<TFldData, FieldCreateSQL>;
                                       h.AddSQL = TextHook<TFldData, FieldAddSQL>;
                                       h.WriteCreate = Hook<TFldData, fieldWriteCreate>;
                                       h.CreatePrerequisites =
                                           Hook<TFldData, FieldCreatePrerequisites>;
                                       h.DropDependents = Hook<TFldData, FieldDropDependents>;
                                       h.AfterDrop = Hook<TFldData, FieldAfterDrop>;
                                       h.ReleaseUse = fieldReleaseUse;
                                       return h;
                                   }()};

const TKindRegistration kTableKind{{ot::Table}, [] {
                                       TKindHooks h;
                                       h.CreateSQL = TextHook<TTblData, TableCreateSQL>;
                                       h.EmitCreate = Hook<TTblData, TableEmitCreate>;
                                       h.EmitDrop = Hook<TTblData, tableEmitDrop>;
                                       h.CreatePrerequisites =
                                           Hook<TTblData, TableCreatePrerequisites>;
                                       h.DropDependents = Hook<TTblData, TableDropDependents>;
                                       h.BeforeDropStatement =
                                           Hook<TTblData, tableBeforeDropStatement>;
                                       return h;
                                   }()};

} // namespace

std::int64_t RowsWithoutValue(TComparison& c, const std::string& table, const std::string* column) {
    // Returns -1 when there is no way to count on the target. With no column given it counts every
    // row; AddColumns does this because a new column is null in every row.
    if (!c.CountOnTarget)
        return -1;
    std::string sql = "SELECT COUNT(*) FROM " + c.QuoteName(table);
    if (column)
        sql += " WHERE " + c.QuoteName(*column) + " IS NULL";
    return c.CountOnTarget(sql);
}

// For example "NOT NULL not supported: T.C has 5 row(s) without a value".
std::string NotNullRefusal(const std::string& table, const std::string& column, std::int64_t rows) {
    return "NOT NULL not supported: " + table + "." + column + " has " + std::to_string(rows) +
           " row(s) without a value";
}

namespace {
// A new column that the server would have to fill for the rows already
// there: NOT NULL of its own and no default, neither its own nor its domain's.
bool needsValueForRows(const TFldData& f) {
    if (f.Nullable || IsComputed(f) || !NormalizedDefault(f.DefaultSource).empty())
        return false;
    // A NOT NULL column on a domain with default 0 returns false, since the domain supplies the
    // value. A missing domain counts as having no default.
    const TFldData* e = EffectiveField(f);
    return !e || e == &f || NormalizedDefault(e->DefaultSource).empty();
}
} // namespace

void MarkViewsForRecreate(TComparison& c, const std::string& tableName) {
    // Marks views that read the table in both schemas, together with each view's linked copy, so
    // either side sees the flag.
    for (TCustomObjs* objs : {&c.Master, &c.Target})
        if (TTblData* table = objs->FindTable(tableName))
            for (const auto& d : table->UsedBy)
                if (d->Obj && d->Obj->ObjType == ot::View) {
                    auto* view = static_cast<TViwData*>(d->Obj);
                    view->NeedsRecreate = true;
                    if (view->LinkedObj)
                        static_cast<TViwData*>(view->LinkedObj)->NeedsRecreate = true;
                }
}

// ---------------------------------------------------------------------------
// Steps

void PrepareTables(TComparison& c) {
    // Master tables with no target copy, and all their columns, are pending creation. For linked
    // tables, columns are linked both ways by name; master columns with no match are pending
    // creation.
    for (const auto& e : c.Master.Tables) {
        TTblData& m = *e.Obj;
        auto* t = static_cast<TTblData*>(m.LinkedObj);
        if (!t) {
            m.CreatePending = true;
            for (const auto& f : m.Fields)
                f->CreatePending = true;
            continue;
        }
        m.SetEqual(true);
        for (const auto& f : m.Fields) {
            if (TFldData* other = t->Fields.Find(f->Name)) {
                f->LinkedObj = other;
                other->LinkedObj = f.get();
                f->SetEqual(true);
            } else {
                f->CreatePending = true;
            }
        }
    }
    // Target tables the master lacks are pending drop, and so are target columns the master table
    // lacks.
    for (const auto& e : c.Target.Tables) {
        TTblData& t = *e.Obj;
        if (!t.LinkedObj) {
            t.DropPending = true;
            continue;
        }
        const auto* m = static_cast<TTblData*>(t.LinkedObj);
        for (const auto& f : t.Fields)
            if (!m->Fields.Find(f->Name))
                f->DropPending = true;
    }
}

void CreateTables(TComparison& c) {
    bool any = false;
    for (const auto& e : c.Master.Tables) {
        TTblData& t = *e.Obj;
        if (t.GetEqual())
            continue;
        if (!any)
            c.Comment("Create Table...");
        any = true;
        // The first call creates the table without computed columns; the second adds those whose
        // prerequisites now exist.
        t.SkipComputed = true;
        c.EmitCreate(t);
        t.SkipComputed = false;
        c.EmitCreate(t);
        if (c.WritesDescriptions(t)) {
            if (!t.Description.empty())
                c.AddDescription(t);
            for (const auto& f : t.Fields)
                if (!f->Description.empty())
                    c.AddDescription(*f);
        }
    }
    if (any)
        c.BlankLine();
}

void AddColumns(TComparison& c) {
    // Pass 0 adds plain columns to tables that existed on the target. Pass 1 covers every table
    // and includes computed columns; columns already equal are skipped.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& e : c.Master.Tables) {
            TTblData& t = *e.Obj;
            if (pass == 0 && !t.LinkedObj)
                continue;
            t.SkipComputed = pass == 0;
            for (const auto& f : t.Fields) {
                if (f->GetEqual() || (t.SkipComputed && IsComputed(*f)))
                    continue;
                try {
                    // Existing rows would break the NOT NULL: the column is
                    // added nullable and the refusal says how many rows lack a value.
                    const std::int64_t rows = t.LinkedObj && needsValueForRows(*f)
                                                  ? RowsWithoutValue(c, t.Name, nullptr)
                                                  : -1;
                    // For example, with 5 existing rows the column is added nullable, the NOT NULL
                    // flag is restored on the master copy, and the refusal is recorded.
                    if (rows > 0) {
                        f->Nullable = true;
                        c.EmitCreate(*f);
                        f->Nullable = false;
                        c.Refuse(NotNullRefusal(t.Name, f->Name, rows));
                    } else {
                        c.EmitCreate(*f);
                    }
                } catch (const std::exception& error) {
                    // An error is reported when a ShowError callback exists, and the loop goes on
                    // to the next column; positions are still marked changed.
                    if (c.ShowError)
                        c.ShowError("Create field: " + t.Name + "/" + f->Name + ": " +
                                    error.what());
                }
                t.PositionsChanged = true;
            }
            t.SkipComputed = false;
        }
    }
}

void AlterTables(TComparison& c) {
    c.BlankLineRequested = false;
    for (const auto& e : c.Master.Tables) {
        TTblData& m = *e.Obj;
        auto* t = static_cast<TTblData*>(m.LinkedObj);
        if (!t)
            continue;
        c.UpdateDescription(m, t);
        for (const auto& mf : m.Fields) {
            TFldData* tf = t->Fields.Find(mf->Name);
            if (!tf)
                continue;
            // Without system-table updates the database character set
            // changes alone, so a column on the old default differs too.
            const bool charSetMoved = c.DdlOnly() && c.CompareOptions().FldCharsetCompare &&
                                      EffectiveCharSet(*mf) != EffectiveCharSet(*tf);
            if (FieldCreateSQL(c.Render, *mf) != FieldCreateSQL(c.Render, *tf) || charSetMoved)
                CompareColumnPair(c, m.Name, *mf, *tf);
            c.UpdateDescription(*mf, tf);
        }
    }
    if (c.BlankLineRequested)
        c.BlankLine();
    c.BlankLineRequested = false;
    for (const auto& e : c.Master.Tables) {
        TTblData& m = *e.Obj;
        auto* t = static_cast<TTblData*>(m.LinkedObj);
        // Order is checked only when both tables have the same number of columns.
        if (!t || t->Fields.Count() != m.Fields.Count())
            continue;
        for (const auto& mf : m.Fields) {
            const TFldData* tf = t->Fields.Find(mf->Name);
            // A name the target lacks ends the check for this table without marking positions.
            if (!tf)
                break;
            // The first column whose stored order differs marks both copies, and the check stops
            // there.
            if (tf->Order != mf->Order) {
                m.PositionsChanged = true;
                t->PositionsChanged = true;
                break;
            }
        }
    }
}

void DropColumnsAndTables(TComparison& c) {
    bool any = false;
    for (const auto& e : c.Target.Tables) {
        TTblData& t = *e.Obj;
        auto* m = static_cast<TTblData*>(t.LinkedObj);
        if (!m)
            continue;
        for (std::size_t i = 0; i < t.Fields.Count(); ++i) {
            TFldData& f = *t.Fields[i];
            if (m->Fields.Find(f.Name) || f.Dropped)
                continue;
            if (!any)
                c.Comment("Drop Fields on Table...");
            any = true;
            // Keys and indices over the column are dropped before the column itself.
            DropKeysAndIndicesOver(c, t.Name, f.Name);
            c.EmitDrop(f);
            m->PositionsChanged = true;
        }
    }
    if (any)
        c.BlankLine();

    any = false;
    for (const auto& e : c.Target.Tables) {
        TTblData& t = *e.Obj;
        if (t.LinkedObj || t.Dropped)
            continue;
        if (!any) {
            // A reconnect statement goes before the first table drop.
            c.Exec.AddReconnect();
            c.Comment("Drop Tables...");
        }
        any = true;
        c.EmitDrop(t);
    }
    if (any)
        c.BlankLine();
}

namespace {

// The target's columns in the order the script leaves them, as far as it is
// known: those neither dropped nor moved to the end by a copy (what the run
// added or moved sits after them). Empty when stored positions repeat.
std::vector<std::string> knownOrder(const TTblData* target) {
    // A dropped or missing target gives an empty order.
    std::vector<const TFldData*> fields;
    if (target && !target->Dropped)
        for (const auto& f : target->Fields)
            fields.push_back(f.get());
    std::stable_sort(fields.begin(), fields.end(),
                     [](const TFldData* a, const TFldData* b) { return a->Order < b->Order; });
    std::vector<std::string> names;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Orders 1, 2, 2 repeat a position, so the whole result is empty and every column gets a
        // position statement.
        if (i > 0 && fields[i]->Order == fields[i - 1]->Order)
            return {};
        if (!fields[i]->Dropped && !fields[i]->MovedToEnd)
            names.push_back(fields[i]->Name);
    }
    return names;
}

} // namespace

// A position statement only for a column that is not where the master has
// it, in the order the earlier statements leave the table: each moves one
// column and shifts the ones after it. Old InterBase servers get every
// position written into the system table.
void UpdateColumnPositions(TComparison& c) {
    // Example: master columns A, B, C and known target order B, A. For A at index 0, order[0] is
    // B, so A moves to the front, giving A, B, and "POSITION 1" is written. B then matches and is
    // skipped. C is beyond the known order, so it is appended and "POSITION 3" is written.
    for (const auto& e : c.Master.Tables) {
        TTblData& t = *e.Obj;
        if (!t.PositionsChanged)
            continue;
        const auto* target = static_cast<const TTblData*>(t.LinkedObj);
        // A table the run created uses the order its CREATE TABLE wrote.
        std::vector<std::string> order =
            target && !target->Dropped ? knownOrder(target) : t.CreatedColumns;
        for (std::size_t i = 0; i < t.Fields.Count(); ++i) {
            const TFldData& f = *t.Fields[i];
            const std::string position = std::to_string(i + 1);
            // Old InterBase writes every column's position with an UPDATE on the system table and
            // skips the order check.
            if (c.OldInterBase()) {
                c.AddColumnStatement(
                    "UPDATE RDB$RELATION_FIELDS SET RDB$FIELD_POSITION = " + position +
                        "\r\n WHERE RDB$RELATION_NAME = " + QuoteLiteral(t.Name) +
                        " AND RDB$FIELD_NAME = " + QuoteLiteral(f.Name),
                    t.Name, f.Name);
                continue;
            }
            if (i < order.size() && order[i] == f.Name)
                continue;
            order.erase(std::remove(order.begin(), order.end(), f.Name), order.end());
            // The simulated order takes the column at index i, capped at its size, so later checks
            // see the shift the statement causes.
            order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(i, order.size())),
                         f.Name);
            c.AddColumnStatement("ALTER TABLE " + c.QuoteName(t.Name) + " ALTER COLUMN " +
                                     c.QuoteName(f.Name) + " POSITION " + position,
                                 t.Name, f.Name);
        }
        // The flag is cleared so a later call does not repeat these statements.
        t.PositionsChanged = false;
    }
}

} // namespace velk::kit
