#pragma once

#include "dbcClasses.h"
#include "dbcDBOptions.h"
#include "dbcSQL_Exec.h"

#include <functional>
#include <string>

namespace velk::kit {

// One comparison run: the two schemas, the executor that receives the
// statements and the comparer's settings. The emit operations of the schema
// objects live here, dispatched by object kind, so the model stays plain
// data and the per-kind steps share one set of rules.
class TComparison {
public:
    TComparison(TCustomSQLExec& exec, TCustomObjs& master, TCustomObjs& target)
        : Exec(exec), Master(master), Target(target) {}

    TCustomSQLExec& Exec;
    TCustomObjs& Master;
    TCustomObjs& Target;
    // The comparer's server version, dialect and compare options.
    TIBServerOptions Options;
    TCmpObjTypes CompareObjects = TCmpObjTypes::All();
    TDatabaseType DatabaseType = TDatabaseType::dbInterBase;
    // Shows an error text to the user (the comparer's ReportError).
    std::function<void(const std::string&)> ShowError;
    // The target refuses updates of its system tables (Firebird 3 and
    // later): every step writes DDL, or a refusal comment where none exists.
    bool NoSystemTableUpdates = false;
    // Set by column rules that want one blank line after the alter step.
    bool BlankLineRequested = false;

    const TIBCompareOptions& CompareOptions() const { return Options.IBCompareOptions; }
    bool Has(TCmpObjType kind) const { return CompareObjects.Has(kind); }
    // InterBase 4.x and 5.x change definitions through the system tables.
    bool OldInterBase() const;
    // Firebird 3 and later speak every Firebird 2.x statement.
    bool FireBird2x() const {
        return Options.SQLServerVersion == TIBSQLServerVersionType::st_FireBird_2x ||
               Options.SQLServerVersion == TIBSQLServerVersionType::st_FireBird_3x;
    }

    // Identifier quoting with the comparer's own options.
    std::string QuoteName(const std::string& name) const;
    std::string MakeComment(const std::string& text) const;
    // A header comment through MakeComment, and the empty line closing a step.
    void Comment(const std::string& text) { Exec.AddComment(MakeComment(text)); }
    void BlankLine() { Exec.AddComment("\r\n"); }
    // Whether descriptions are written for objects of this schema.
    bool WritesDescriptions(const TDbObj& object) const;
    void UpdateDescription(const TDbObj& master, const TDbObj* target);

    // Texts.
    std::string GetCreateSQL(const TDbObj& object) const;
    std::string GetAddSQL(const TDbObj& object) const;
    std::string GetDropSQL(const TDbObj& object) const;

    // Emit operations, dispatched by kind.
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

    // The statement's object type code for a schema object.
    static std::uint8_t StatementObjectType(const TDbObj& object);
    // Appends an ALTER-kind statement about a column.
    void AddColumnStatement(const std::string& text, const std::string& table,
                            const std::string& column);
};

bool IsComputed(const TFldData& field);

} // namespace velk::kit
