/*
 * Holds the shared emit rules of a comparison run and the per-kind hook table they consult. Static
 * TKindRegistration objects fill the table, and every dispatch method uses the kind's hook when
 * one is set, else the Base* behaviour. BaseEmitCreate makes prerequisites first, writes the
 * statement only if the object is still not equal, then marks it created and runs AfterCreate.
 * BaseEmitDrop first releases dependents, writes the drop unless that already dropped the object,
 * then marks it dropped and runs AfterDrop. Dependency links carry an Active flag that is cleared
 * once handled, so later walks over the same lists skip them.
 */
#include "dbcCompareRules.h"

#include "dbcCmpKinds.h"
#include "dbcCmpProcedures.h"
#include "dbcCmpTables.h"

namespace velk::kit {

// Any non-empty Source counts as computed, whatever its content.
bool IsComputed(const TFldData& field) {
    return !field.Source.empty();
}

bool TComparison::OldInterBase() const {
    return Render.Version == TIBSQLServerVersionType::st_InterBase_4x ||
           Render.Version == TIBSQLServerVersionType::st_InterBase_5x;
}

// Sybase output gets a "% " prefix; every other database gets the text wrapped in a block comment.
std::string TComparison::MakeComment(const std::string& text) const {
    if (Render.DatabaseType == TDatabaseType::dbSybase)
        return "% " + text;
    return "/* " + text + " */";
}

// The loss is taken by value, so the -1 normalisation and Allowed reach only the recorded copy.
// Counts 0 and -1 pass unrecorded; for example, a failed count of -5 becomes -1 and is still
// checked and recorded. Only table and column drops can be allowed, and only when Stated says the
// drop was meant; anything else is refused with a comment.
bool TComparison::MayLose(TDataLoss loss) {
    if (loss.Count == 0 || loss.Count == -1)
        return true;
    // A count that failed is no proof that nothing goes.
    if (loss.Count < 0)
        loss.Count = -1;
    const bool drop =
        loss.Kind == TDataLoss::TKind::DropTable || loss.Kind == TDataLoss::TKind::DropColumn;
    loss.Allowed = drop && Stated && Stated->AllowsDrop(loss.Table, loss.Column);
    if (!loss.Allowed)
        Refuse(kDataLossRefused + loss.Text());
    if (Losses)
        Losses->push_back(loss);
    return loss.Allowed;
}

// Descriptions must be switched on for the whole run. An object with no Objs passes; otherwise its
// own schema's set must include descriptions too.
bool TComparison::WritesDescriptions(const TDbObj& object) const {
    if (!Has(TCmpObjType::coDescription))
        return false;
    return !object.Objs || object.Objs->ObjectSet.Has(TCmpObjType::coDescription);
}

// Unlike WritesDescriptions, this ignores the object's schema set. A null target always writes the
// master's description, even an empty one.
void TComparison::UpdateDescription(const TDbObj& master, const TDbObj* target) {
    if (!Has(TCmpObjType::coDescription))
        return;
    if (target && master.Description == target->Description)
        return;
    AddDescription(master);
}

// Both Function and StoredFunction map to sot::Function; kinds not listed here become sot::Other.
std::uint8_t TComparison::StatementObjectType(const TDbObj& o) {
    switch (o.ObjType) {
    case ot::Table:
        return sot::Table;
    case ot::Procedure:
        return sot::Procedure;
    case ot::Trigger:
        return sot::Trigger;
    case ot::Function:
        return sot::Function;
    case ot::Exception:
        return sot::Exception;
    case ot::Index:
        return sot::Index;
    case ot::Domain:
        return sot::Domain;
    case ot::View:
        return sot::View;
    case ot::Generator:
        return sot::Generator;
    case ot::Field:
        return sot::Column;
    case ot::PrimaryKey:
        return sot::PrimaryKey;
    case ot::ForeignKey:
        return sot::ForeignKey;
    case ot::Unique:
        return sot::Unique;
    case ot::Check:
        return sot::Check;
    case ot::Role:
        return sot::Role;
    case ot::Grant:
        return sot::Grant;
    case ot::Rule:
        return sot::Rule;
    case ot::Default:
        return sot::Default;
    case ot::Package:
        return sot::Package;
    case ot::StoredFunction:
        return sot::Function;
    case ot::Collation:
        return sot::Collation;
    default:
        return sot::Other;
    }
}

std::string TComparison::StatementOwner(const TDbObj& o) {
    return o.ObjType == ot::Field ? static_cast<const TFldData&>(o).OwnerName : std::string();
}

void TComparison::AddColumnStatement(const std::string& text, const std::string& table,
                                     const std::string& column) {
    Exec.AddStatement(text, TStatementType::Statement, table, sop::Alter, sot::Column, column);
}

// ---------------------------------------------------------------------------
// Kind hooks

namespace {
// Kinds from ot::Domain upward get slot objType - ot::Domain, so ot::Domain takes slot 0. Kinds
// below ot::Domain and kinds 64 or more above it are all clamped to slot 63 and share it.
constexpr std::size_t kKindSlots = 64;
TKindHooks* hookTable() {
    // A function-local static is built on first use, so registrations running during other files'
    // static initialisation find the table ready in any order.
    static TKindHooks table[kKindSlots];
    return table;
}
std::size_t slotOf(std::uint8_t objType) {
    const std::size_t slot = objType >= ot::Domain ? objType - ot::Domain : kKindSlots;
    return slot < kKindSlots ? slot : kKindSlots - 1;
}
} // namespace

const TKindHooks& KindHooks(std::uint8_t objType) {
    return hookTable()[slotOf(objType)];
}

// A registration replaces the slot's whole hook set, so a later registration for the same slot
// overrides an earlier one entirely.
TKindRegistration::TKindRegistration(std::initializer_list<std::uint8_t> objTypes,
                                     const TKindHooks& hooks) {
    for (std::uint8_t t : objTypes)
        hookTable()[slotOf(t)] = hooks;
}

std::string CreateSQLOf(const TRenderContext& rc, const TDbObj& o) {
    const TKindHooks& h = KindHooks(o.ObjType);
    return h.CreateSQL ? h.CreateSQL(rc, o) : o.GetCreateSQL(rc);
}

// Kinds without a CompareSQL hook get an empty text, so any two such objects compare as unchanged.
std::string CompareSQLOf(const TRenderContext& rc, const TDbObj& o) {
    const TKindHooks& h = KindHooks(o.ObjType);
    return h.CompareSQL ? h.CompareSQL(rc, o) : std::string();
}

// Only views, procedures and triggers get stored texts; the view rules compare these CompareText
// values between master and target.
void PrepareCompareTexts(TCustomObjs& objs, const TRenderContext& rc) {
    auto prepare = [&rc](auto& list) {
        for (const auto& e : list) {
            e.Obj->CreateText = CreateSQLOf(rc, *e.Obj);
            e.Obj->CompareText = CompareSQLOf(rc, *e.Obj);
        }
    };
    prepare(objs.Views);
    prepare(objs.Procedures);
    prepare(objs.Triggers);
}

// ---------------------------------------------------------------------------
// Texts

std::string TComparison::GetCreateSQL(const TDbObj& o) const {
    return CreateSQLOf(Render, o);
}

std::string TComparison::GetAddSQL(const TDbObj& o) const {
    const TKindHooks& h = KindHooks(o.ObjType);
    return h.AddSQL ? h.AddSQL(Render, o) : GetCreateSQL(o);
}

std::string TComparison::GetDropSQL(const TDbObj& o) const {
    const TKindHooks& h = KindHooks(o.ObjType);
    return h.DropSQL ? h.DropSQL(Render, o) : o.GetDropSQL(Render);
}

std::string TComparison::CompareText(const TDbObj& o) const {
    return CompareSQLOf(Render, o);
}

// ---------------------------------------------------------------------------
// Dispatch

void TComparison::EmitCreate(TDbObj& o) {
    const TKindHooks& h = KindHooks(o.ObjType);
    h.EmitCreate ? h.EmitCreate(*this, o) : BaseEmitCreate(o);
}

void TComparison::EmitDrop(TDbObj& o) {
    const TKindHooks& h = KindHooks(o.ObjType);
    h.EmitDrop ? h.EmitDrop(*this, o) : BaseEmitDrop(o);
}

void TComparison::DropDependents(TDbObj& o) {
    const TKindHooks& h = KindHooks(o.ObjType);
    h.DropDependents ? h.DropDependents(*this, o) : BaseDropDependents(o);
}

void TComparison::CreatePrerequisites(TDbObj& o) {
    const TKindHooks& h = KindHooks(o.ObjType);
    h.CreatePrerequisites ? h.CreatePrerequisites(*this, o) : BaseCreatePrerequisites(o);
}

void TComparison::AfterDrop(TDbObj& o) {
    if (const auto hook = KindHooks(o.ObjType).AfterDrop)
        hook(*this, o);
}

void TComparison::AfterCreate(TDbObj& o) {
    if (const auto hook = KindHooks(o.ObjType).AfterCreate)
        hook(*this, o);
}

// ---------------------------------------------------------------------------
// Shared behaviour

void TComparison::WriteCreate(TDbObj& o) {
    // A WriteCreate hook replaces both the statement and the SetEqual below; marking the object
    // equal is left to the hook.
    if (const auto hook = KindHooks(o.ObjType).WriteCreate) {
        hook(*this, o);
        return;
    }
    Exec.AddStatement(GetAddSQL(o), TStatementType::Statement, {}, sop::Create,
                      StatementObjectType(o), o.Name);
    o.SetEqual(true);
}

void TComparison::BaseEmitCreate(TDbObj& o) {
    // Prerequisites come first because creating them can already create this object through a
    // dependency cycle; GetEqual is checked only after they finish.
    CreatePrerequisites(o);
    if (!o.GetEqual())
        WriteCreate(o);
    o.SetEqual(true);
    o.CreatePending = false;
    AfterCreate(o);
}

void TComparison::BaseCreatePrerequisites(TDbObj& o) {
    // A table used as a whole (no FieldName) goes through EmitCreate every time, even when equal,
    // and its link is then retired. Self-links are skipped.
    for (std::size_t i = 0; i < o.DependsOn.size(); ++i) {
        TDependObj& d = *o.DependsOn[i];
        if (!d.Active || !d.Obj)
            continue;
        TDbObj& used = *d.Obj;
        if (used.ObjType == ot::Table && d.FieldName.empty()) {
            if (&used != &o)
                EmitCreate(used);
            d.Active = false;
            continue;
        }
        if (used.GetEqual() || &used == &o)
            continue;
        // A column owned by the object being created comes with that object's own statement, so
        // its link is retired.
        if (used.ObjType == ot::Field && static_cast<TFldData&>(used).Owner == &o) {
            d.Active = false;
        } else if (used.ObjType == ot::Procedure) {
            // A procedure the target does not have yet exists first as an
            // empty shell; its body comes with the procedure steps.
            if (!Target.FindProcedure(used.Name)) {
                CreateEmptyProcedure(*this, static_cast<TPrcData&>(used));
                d.Active = false;
            }
        } else if (used.ObjType == ot::View || used.ObjType == ot::Generator ||
                   used.ObjType == ot::Exception || used.ObjType == ot::Function ||
                   used.ObjType == ot::Domain || used.ObjType == ot::StoredFunction ||
                   used.ObjType == ot::Package) {
            // Objects that need nothing but their own prerequisites are made
            // at once, whichever step would make them later.
            EmitCreate(used);
            d.Active = false;
        }
    }
}

// An object that is already dropped is only marked unequal; no statement is written and no hook
// runs again.
void TComparison::BaseEmitDrop(TDbObj& o) {
    if (o.Dropped) {
        o.SetEqual(false);
        return;
    }
    DropDependents(o);
    // Dropping dependents can drop this object too, through a cycle, so Dropped is checked again
    // before the statement is written.
    if (!o.Dropped) {
        if (const auto hook = KindHooks(o.ObjType).BeforeDropStatement)
            hook(*this, o);
        // Unnamed objects are reported by their SystemName.
        const std::string name = o.Name.empty() ? o.SystemName : o.Name;
        Exec.AddStatement(GetDropSQL(o), TStatementType::Statement, StatementOwner(o), sop::Drop,
                          StatementObjectType(o), name);
    }
    o.SetDropped(true);
    o.DropPending = false;
    o.SetEqual(false);
    AfterDrop(o);
}

void TComparison::BaseDropDependents(TDbObj& o) {
    // Links whose drop is handled are deactivated, so a second call for the same object skips
    // them.
    for (std::size_t i = 0; i < o.UsedBy.size(); ++i) {
        TDependObj& d = *o.UsedBy[i];
        if (!d.Active || !d.Obj)
            continue;
        TDbObj& user = *d.Obj;
        // A column's own table or view is its owner, not a dependent that must go.
        if (o.ObjType == ot::Field && static_cast<TFldData&>(o).Owner == &user) {
            d.Active = false;
        } else if (user.Dropped) {
            d.Active = false;
        } else if (o.ObjType == ot::View && user.ObjType == ot::Field &&
                   static_cast<TFldData&>(user).Owner &&
                   static_cast<TFldData&>(user).Owner->ObjType == ot::View &&
                   IsComputed(static_cast<TFldData&>(user))) {
            EmitDrop(user);
            d.Active = false;
        } else if (o.ObjType == ot::Procedure && user.ObjType == ot::Field && d.ParamObj) {
            EmitDrop(*d.ParamObj);
            d.Active = false;
        } else if (const auto release = KindHooks(user.ObjType).ReleaseUse) {
            if (release(*this, user, o))
                d.Active = false;
        }
    }
}

} // namespace velk::kit
