#pragma once

#include "dbcClasses.h"
#include "dbcDBOptions.h"
#include "dbcDataLoss.h"
#include "dbcSQL_Exec.h"

#include <functional>
#include <string>

namespace velk::kit {

// One comparison run: the two schemas, the executor that receives the
// statements and the comparer's settings. The emit operations of the schema
// objects live here: the shared rules, with each kind's own behaviour in the
// hooks its file registers (dbcCmpKinds.h), so the model stays plain data.
class TComparison {
public:
    TComparison(TCustomSQLExec& exec, TCustomObjs& master, TCustomObjs& target,
                const TRenderContext& render, const TIBCompareOptions& options,
                TCmpObjTypes compareObjects)
        : Exec(exec), Master(master), Target(target), Render(render), Options(options),
          CompareObjects(compareObjects) {}

    TCustomSQLExec& Exec;
    TCustomObjs& Master;
    TCustomObjs& Target;
    // How every text of this comparison is written; fixed for the whole run.
    const TRenderContext Render;
    // The comparer's compare switches.
    const TIBCompareOptions Options;
    const TCmpObjTypes CompareObjects;
    // Shows an error text to the user (the comparer's ReportError).
    std::function<void(const std::string&)> ShowError;
    // Runs a SELECT COUNT(*) on the target and returns the count, -1 when the
    // target cannot be asked (no connection: scripts made from models only).
    std::function<std::int64_t(const std::string& sql)> CountOnTarget;
    // Set by column rules that want one blank line after the alter step.
    bool BlankLineRequested = false;
    // What the author states about the target (renames, drops meant); null: nothing.
    const TStatedChanges* Stated = nullptr;
    // Where the run records the data losses it counted; null: not recorded.
    std::vector<TDataLoss>* Losses = nullptr;

    const TIBCompareOptions& CompareOptions() const { return Options; }
    bool Has(TCmpObjType kind) const { return CompareObjects.Has(kind); }
    // The target refuses updates of its system tables (Firebird 3 and
    // later): every step writes DDL, or a refusal comment where none exists.
    bool DdlOnly() const { return Render.DdlOnly; }
    bool InterBase() const { return Render.DatabaseType == TDatabaseType::dbInterBase; }
    // InterBase 4.x and 5.x change definitions through the system tables.
    bool OldInterBase() const;
    // Firebird 3 and later speak every Firebird 2.x statement.
    bool FireBird2x() const {
        return Render.Version == TIBSQLServerVersionType::st_FireBird_2x ||
               Render.Version == TIBSQLServerVersionType::st_FireBird_3x;
    }

    std::string QuoteName(const std::string& name) const { return Render.QuoteName(name); }
    std::string MakeComment(const std::string& text) const;
    // A header comment through MakeComment, and the empty line closing a step.
    void Comment(const std::string& text) { Exec.AddComment(MakeComment(text)); }
    void BlankLine() { Exec.AddComment("\r\n"); }
    // A change left undone on purpose: a comment marked as a refusal, so a caller can tell
    // that the target does not reach the master (a note does not count).
    void Refuse(const std::string& text) { Exec.AddComment(MakeComment(text))->Refusal = true; }
    // Whether the statement that would lose the values may be written: nothing is lost (or
    // nothing can be counted: a script made from models), or the author meant the drop. A
    // loss is recorded; a refused one gets its comment in the statement's place.
    bool MayLose(TDataLoss loss);
    // Whether descriptions are written for objects of this schema.
    bool WritesDescriptions(const TDbObj& object) const;
    void UpdateDescription(const TDbObj& master, const TDbObj* target);
    // The object's description statement in this comparison's context.
    void AddDescription(const TDbObj& object) { Exec.AddDescription(object, Render); }

    // Texts.
    std::string GetCreateSQL(const TDbObj& object) const;
    std::string GetAddSQL(const TDbObj& object) const;
    std::string GetDropSQL(const TDbObj& object) const;
    // The text that tells whether a view, procedure or trigger changed.
    std::string CompareText(const TDbObj& object) const;

    // Emit operations: the kind's hooks, else the shared behaviour.
    void EmitCreate(TDbObj& object);
    void EmitDrop(TDbObj& object);
    void DropDependents(TDbObj& object);
    void CreatePrerequisites(TDbObj& object);
    void AfterDrop(TDbObj& object);
    void AfterCreate(TDbObj& object);

    // The shared behaviour the kinds build on.
    void BaseEmitCreate(TDbObj& object);
    void BaseEmitDrop(TDbObj& object);
    void BaseDropDependents(TDbObj& object);
    void BaseCreatePrerequisites(TDbObj& object);
    // Appends the creation statement of a missing object.
    void WriteCreate(TDbObj& object);

    // The statement's object type code for a schema object.
    static std::uint8_t StatementObjectType(const TDbObj& object);
    // The statement's owner name: a column's table, else empty.
    static std::string StatementOwner(const TDbObj& object);
    // Appends an ALTER-kind statement about a column.
    void AddColumnStatement(const std::string& text, const std::string& table,
                            const std::string& column);
};

bool IsComputed(const TFldData& field);

// Drops the target's objects of a list that the master lacks, under one
// header; objects dropped on the way already are skipped, and so are those
// that must stay (keep true).
template <class T, class Keep>
void DropExtra(TComparison& c, const TObjList<T>& target, const char* header, Keep keep) {
    bool first = true;
    for (const auto& e : target) {
        T& o = *e.Obj;
        if (o.LinkedObj || o.Dropped || keep(o))
            continue;
        if (first)
            c.Comment(header);
        first = false;
        c.EmitDrop(o);
    }
    if (!first)
        c.BlankLine();
}

template <class T> void DropExtra(TComparison& c, const TObjList<T>& target, const char* header) {
    DropExtra(c, target, header, [](const T&) { return false; });
}

// The object's creation text in the context, through its kind's hooks.
std::string CreateSQLOf(const TRenderContext& rc, const TDbObj& object);
// Creation and comparison texts of the views, procedures and triggers of a
// schema, recorded before a comparison runs.
void PrepareCompareTexts(TCustomObjs& objs, const TRenderContext& rc);

} // namespace velk::kit
