#include "dbcCmpProcedures.h"

#include "dbcCmpTables.h"
#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"

namespace velk::kit {

const char* const kProcedureEmptyBody = " BEGIN EXIT; END";
const char* const kTriggerEmptyBody = " AS Declare variable I integer;\r\nBEGIN I = 0; END";

namespace {
std::string parameters(const TRenderContext& rc, const TFieldList& list) {
    std::string text;
    for (std::size_t i = 0; i < list.Count(); ++i)
        text += (i ? ",\r\n" : "") + FieldCreateSQL(rc, *list[i]);
    return text;
}
} // namespace

std::string ProcedureParameterList(const TRenderContext& rc, const TPrcData& p) {
    std::string text;
    if (p.InParams.Count() > 0)
        text += "(" + parameters(rc, p.InParams) + ")\r\n";
    if (p.OutParams.Count() > 0)
        text += " RETURNS(" + parameters(rc, p.OutParams) + ")\r\n";
    return text;
}

std::string ProcedureAlterSQL(const TRenderContext& rc, const TPrcData& p) {
    return "ALTER PROCEDURE " + rc.QuoteName(p.Name) + ProcedureParameterList(rc, p) + " AS\r\n" +
           p.Source;
}

std::string TriggerAlterSQL(const TRenderContext& rc, const TTrgData& t) {
    return "ALTER TRIGGER " + rc.QuoteName(t.Name) + "\r\n" + t.Source;
}

void AssignEmptyBody(TComparison& c, TPrcData& p, bool emit) {
    if (p.Dropped || p.Source == kProcedureEmptyBody)
        return;
    p.Source = kProcedureEmptyBody;
    for (auto& d : p.DependsOn)
        d->Active = false;
    if (TPrcData* master = c.Master.FindProcedure(p.Name)) {
        master->BodyPending = true;
        if (master->LinkedObj)
            static_cast<TPrcData*>(master->LinkedObj)->BodyPending = true;
    }
    if (emit) {
        c.Comment("AssignEmptyBody proc");
        c.Exec.AddStatement(ProcedureAlterSQL(c.Render, p), TStatementType::Procedure, {},
                            sop::EmptyBody, sot::Procedure, p.Name);
    }
}

// The procedure and trigger steps come with their own texts and bodies;
// until then these steps find nothing to do.
void EmptyTriggersBeforeDrop(TComparison&) {}
void DropProcedures(TComparison&) {}
void DropTriggers(TComparison&) {}
void CreateProcedures(TComparison&) {}
void AlterProcedures(TComparison&) {}
void CreateTriggers(TComparison&) {}
void AlterTriggers(TComparison&) {}

} // namespace velk::kit
