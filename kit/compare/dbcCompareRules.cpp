#include "dbcCompareRules.h"

#include "dbcCmpKinds.h"
#include "dbcCmpProcedures.h"
#include "dbcCmpTables.h"

namespace velk::kit {

bool IsComputed(const TFldData& field) {
    return !field.Source.empty();
}

bool TComparison::OldInterBase() const {
    return Render.Version == TIBSQLServerVersionType::st_InterBase_4x ||
           Render.Version == TIBSQLServerVersionType::st_InterBase_5x;
}

std::string TComparison::MakeComment(const std::string& text) const {
    if (Render.DatabaseType == TDatabaseType::dbSybase)
        return "% " + text;
    return "/* " + text + " */";
}

bool TComparison::WritesDescriptions(const TDbObj& object) const {
    if (!Has(TCmpObjType::coDescription))
        return false;
    return !object.Objs || object.Objs->ObjectSet.Has(TCmpObjType::coDescription);
}

void TComparison::UpdateDescription(const TDbObj& master, const TDbObj* target) {
    if (!Has(TCmpObjType::coDescription))
        return;
    if (target && master.Description == target->Description)
        return;
    AddDescription(master);
}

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
    default:
        return sot::Other;
    }
}

void TComparison::AddColumnStatement(const std::string& text, const std::string& table,
                                     const std::string& column) {
    Exec.AddStatement(text, TStatementType::Statement, table, sop::Alter, sot::Column, column);
}

// ---------------------------------------------------------------------------
// Texts

std::string TComparison::GetCreateSQL(const TDbObj& o) const {
    switch (o.ObjType) {
    case ot::Field:
        return FieldCreateSQL(Render, static_cast<const TFldData&>(o));
    case ot::Table:
        return TableCreateSQL(Render, static_cast<const TTblData&>(o));
    case ot::Domain:
        return DomainCreateSQL(Render, static_cast<const TDmnData&>(o));
    default:
        return o.GetCreateSQL(Render);
    }
}

std::string TComparison::GetAddSQL(const TDbObj& o) const {
    if (o.ObjType == ot::Field)
        return FieldAddSQL(Render, static_cast<const TFldData&>(o));
    return GetCreateSQL(o);
}

std::string TComparison::GetDropSQL(const TDbObj& o) const {
    switch (o.ObjType) {
    case ot::View:
        return "DROP VIEW " + QuoteName(o.Name);
    case ot::Trigger:
        return "DROP TRIGGER " + QuoteName(o.Name);
    case ot::Generator:
        if (Render.Version <= TIBSQLServerVersionType::st_InterBase_6x)
            return "/* Drop generator: " + QuoteName(o.Name) + " */\r\n" +
                   "DELETE FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = " + QuoteLiteral(o.Name);
        return "DROP GENERATOR " + QuoteName(o.Name);
    default:
        return o.GetDropSQL(Render);
    }
}

// ---------------------------------------------------------------------------
// Dispatch

void TComparison::EmitCreate(TDbObj& o) {
    if (o.ObjType == ot::Table)
        TableEmitCreate(*this, static_cast<TTblData&>(o));
    else
        BaseEmitCreate(o);
}

void TComparison::EmitDrop(TDbObj& o) {
    BaseEmitDrop(o);
}

void TComparison::DropDependents(TDbObj& o) {
    switch (o.ObjType) {
    case ot::Field:
        FieldDropDependents(*this, static_cast<TFldData&>(o));
        break;
    case ot::Table:
        TableDropDependents(*this, static_cast<TTblData&>(o));
        break;
    case ot::Domain:
        DomainDropDependents(*this, static_cast<TDmnData&>(o));
        break;
    case ot::PrimaryKey:
    case ot::Unique:
        ConstraintDropDependents(*this, static_cast<TCtrData&>(o));
        break;
    case ot::Index:
        IndexDropDependents(*this, static_cast<TIdxData&>(o));
        break;
    default:
        BaseDropDependents(o);
        break;
    }
}

void TComparison::CreatePrerequisites(TDbObj& o) {
    switch (o.ObjType) {
    case ot::Field:
        FieldCreatePrerequisites(*this, static_cast<TFldData&>(o));
        break;
    case ot::Table:
        TableCreatePrerequisites(*this, static_cast<TTblData&>(o));
        break;
    case ot::Domain:
        DomainCreatePrerequisites(*this, static_cast<TDmnData&>(o));
        break;
    default:
        BaseCreatePrerequisites(o);
        break;
    }
}

void TComparison::AfterDrop(TDbObj& o) {
    if (o.ObjType == ot::Field)
        FieldAfterDrop(*this, static_cast<TFldData&>(o));
    else if (o.ObjType == ot::ForeignKey)
        ConstraintAfterDrop(*this, static_cast<TCtrData&>(o));
}

void TComparison::AfterCreate(TDbObj&) {}

// ---------------------------------------------------------------------------
// Shared behaviour

void TComparison::BaseEmitCreate(TDbObj& o) {
    CreatePrerequisites(o);
    if (!o.GetEqual()) {
        const std::string text = GetAddSQL(o);
        if (o.ObjType == ot::Procedure) {
            Exec.AddStatement(text, TStatementType::Procedure, {}, sop::Create, sot::Procedure,
                              o.Name);
        } else if (o.ObjType == ot::Trigger) {
            auto& trigger = static_cast<TTrgData&>(o);
            Exec.AddStatement(text, TStatementType::Trigger, {}, sop::Create, sot::Trigger, o.Name);
            trigger.CreatedSource = trigger.Source;
            for (auto& d : trigger.UsedBy)
                d->Active = false;
        } else {
            std::string owner;
            if (o.ObjType == ot::Field)
                owner = static_cast<TFldData&>(o).OwnerName;
            Exec.AddStatement(text, TStatementType::Statement, owner, sop::Create,
                              StatementObjectType(o), o.Name);
            o.SetEqual(true);
        }
        if (WritesDescriptions(o)) {
            if (o.ObjType == ot::Field && !o.Description.empty())
                AddDescription(o);
            if (o.ObjType == ot::Procedure) {
                auto& procedure = static_cast<TPrcData&>(o);
                if (!procedure.Description.empty())
                    AddDescription(procedure);
                for (const auto* list : {&procedure.InParams, &procedure.OutParams})
                    for (const auto& p : *list)
                        if (!p->Description.empty())
                            AddDescription(*p);
            }
        }
    }
    o.SetEqual(true);
    o.CreatePending = false;
    AfterCreate(o);
}

void TComparison::BaseCreatePrerequisites(TDbObj& o) {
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
        if (used.GetEqual())
            continue;
        if (o.ObjType == ot::Trigger && used.ObjType == ot::View) {
            EmitCreate(used);
            d.Active = false;
        } else if (used.ObjType == ot::Field && static_cast<TFldData&>(used).Owner == &o) {
            d.Active = false;
        } else if (used.ObjType == ot::Procedure) {
            if (!Target.FindProcedure(used.Name)) {
                auto& procedure = static_cast<TPrcData&>(used);
                Exec.AddStatement("CREATE PROCEDURE " + QuoteName(procedure.Name) +
                                      ProcedureParameterList(Render, procedure) + " AS\r\n" +
                                      kProcedureEmptyBody,
                                  TStatementType::Procedure, {}, sop::CreateEmpty, sot::Procedure,
                                  procedure.Name);
                procedure.BodyPending = true;
                procedure.SetEqual(true);
                d.Active = false;
            }
        } else if (used.ObjType == ot::View) {
            if (&used != &o)
                EmitCreate(used);
            d.Active = false;
        }
    }
}

void TComparison::BaseEmitDrop(TDbObj& o) {
    if (o.Dropped) {
        o.SetEqual(false);
        return;
    }
    if ((o.ObjType == ot::Table && Master.FindTable(o.Name)) ||
        (o.ObjType == ot::Generator && Master.FindGenerator(o.Name)))
        return;
    DropDependents(o);
    if (!o.Dropped) {
        if (o.ObjType == ot::Table)
            for (const auto& f : static_cast<TTblData&>(o).Fields)
                f->Dropped = true;
        if (o.ObjType == ot::View)
            for (const auto& f : static_cast<TViwData&>(o).Fields)
                f->Dropped = true;
        std::string owner;
        if (o.ObjType == ot::Field)
            owner = static_cast<TFldData&>(o).OwnerName;
        const std::string name = IsConstraint(o) && o.Name.empty() ? o.SystemName : o.Name;
        Exec.AddStatement(GetDropSQL(o), TStatementType::Statement, owner, sop::Drop,
                          StatementObjectType(o), name);
    }
    o.SetDropped(true);
    o.DropPending = false;
    o.SetEqual(false);
    if (o.ObjType == ot::View)
        if (TViwData* view = Master.FindView(o.Name))
            view->Dropped = true;
    AfterDrop(o);
}

void TComparison::BaseDropDependents(TDbObj& o) {
    for (std::size_t i = 0; i < o.UsedBy.size(); ++i) {
        TDependObj& d = *o.UsedBy[i];
        if (!d.Active || !d.Obj)
            continue;
        TDbObj& user = *d.Obj;
        if (o.ObjType == ot::Field && static_cast<TFldData&>(o).Owner == &user) {
            d.Active = false;
        } else if (user.Dropped) {
            d.Active = false;
        } else if (user.ObjType == ot::Procedure) {
            AssignEmptyBody(*this, static_cast<TPrcData&>(user), true);
            d.Active = false;
        } else if (o.ObjType == ot::View && user.ObjType == ot::Field &&
                   static_cast<TFldData&>(user).Owner &&
                   static_cast<TFldData&>(user).Owner->ObjType == ot::View &&
                   IsComputed(static_cast<TFldData&>(user))) {
            EmitDrop(user);
            d.Active = false;
        } else if (user.ObjType == ot::View) {
            EmitDrop(user);
            user.SetDropped(true);
            d.Active = false;
        } else if (o.ObjType == ot::Procedure && user.ObjType == ot::Field && d.ParamObj) {
            EmitDrop(*d.ParamObj);
            d.Active = false;
        } else if (user.ObjType == ot::Trigger) {
            auto& trigger = static_cast<TTrgData&>(user);
            if (trigger.Source != kTriggerEmptyBody) {
                trigger.Source = kTriggerEmptyBody;
                Exec.AddStatement(TriggerAlterSQL(Render, trigger), TStatementType::Trigger, {},
                                  sop::EmptyBody, sot::Trigger, trigger.Name);
            }
            d.Active = false;
        } else if (user.ObjType == ot::Grant) {
            user.SetDropped(true);
            d.Active = false;
        }
    }
}

} // namespace velk::kit
