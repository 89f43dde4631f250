/*
 * Builds the procedure DDL for a script that moves a target schema to a master schema, and
 * registers the procedure hooks that the generic comparison calls. An empty body breaks a
 * dependency without dropping the procedure. A procedure that gets one is marked BodyPending, and
 * its real text is written later by an ALTER. The target copy's Source and CompareText are updated
 * with each statement, so later checks see what the script has already done and do not repeat it.
 * The steps run in order: DropProcedures, then CreateProcedures (with empty bodies), then
 * AlterProcedures in four phases. ReleaseTypedRoutines rewrites parameter headers with plain types
 * before a domain or column is dropped.
 */
#include "dbcCmpProcedures.h"

#include "dbcCmpKinds.h"
#include "dbcCmpTables.h"
#include "dbcCmpViews.h"
#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"
#include "dbcText.h"

#include <algorithm>
#include <string>
#include <vector>

namespace velk::kit {

using K = TCmpObjType;

// emptyBody compares Source with this text character for character, so the leading space is part
// of what counts as empty. procedureText puts it straight after the "AS" line.
const char* const kProcedureEmptyBody = " BEGIN EXIT; END";

// A procedure with outputs keeps SUSPEND, so code that selects from it still
// compiles while its body is empty (the server checks that).
const char* ProcedureEmptyBody(const TPrcData& p) {
    // The choice is made on each call from the current OutParams. A Source that was emptied while
    // the procedure had no outputs stops counting as empty once the procedure has outputs.
    return p.OutParams.Count() > 0 ? " BEGIN SUSPEND; END" : kProcedureEmptyBody;
}

// ---------------------------------------------------------------------------
// Texts

std::string ParameterTypeSQL(const TRenderContext& rc, const TFldData& f) {
    std::string type;
    // TYPE OF COLUMN comes before the domain and plain forms. For relation T and column C this
    // gives TYPE OF COLUMN T.C, with both names quoted by rc.
    if (!f.TypeOfRelation.empty()) {
        type =
            "TYPE OF COLUMN " + rc.QuoteName(f.TypeOfRelation) + "." + rc.QuoteName(f.TypeOfColumn);
    } else if (f.DataType == dt::UserDomain) {
        // With TypeOf the text is "TYPE OF" followed by the domain name; otherwise the domain name
        // stands alone.
        type = (f.TypeOf ? "TYPE OF " : "") + rc.QuoteName(f.DomainName);
    } else {
        type = FieldTypeText(rc, f);
        // Without Objs the default character set is empty, so any non-empty CharSet is written.
        const std::string dbCharSet = f.Objs ? f.Objs->ServerOptions.DBCharSet() : std::string();
        // CHARACTER SET is written only when it differs from the database's set or a collation
        // follows. For a UTF8 database, a UTF8 parameter with no collation gets nothing added;
        // with a collation it gets "CHARACTER SET UTF8".
        if (!f.CharSet.empty() && (f.CharSet != dbCharSet || !f.Collation.empty()))
            type += " CHARACTER SET " + f.CharSet;
    }
    // Firebird's order: type, NOT NULL, COLLATE, default.
    if (!f.Nullable)
        type += " NOT NULL";
    // COLLATE follows all three forms, TYPE OF COLUMN and domain types included.
    if (!f.Collation.empty())
        type += " COLLATE " + rc.QuoteName(f.Collation);
    return type;
}

std::string ProcedureParameterSQL(const TRenderContext& rc, const TFldData& f) {
    // The default, if any, comes after "= ". Like the body in procedureText, it goes through
    // CloseLineComment, because more text follows it.
    std::string text = rc.QuoteName(f.Name) + " " + ParameterTypeSQL(rc, f);
    if (!f.DefaultSource.empty())
        text += " = " + CloseLineComment(f.DefaultSource);
    return text;
}

std::string ParameterListSQL(const TRenderContext& rc, const TFieldList& list) {
    std::string text;
    // The separator goes before every item except the first. Two parameters give "A INTEGER,\r\nB
    // INTEGER"; an empty list gives "".
    for (std::size_t i = 0; i < list.Count(); ++i)
        text += (i ? ",\r\n" : "") + ProcedureParameterSQL(rc, *list[i]);
    return text;
}

namespace {

// Serves CREATE, ALTER and the empty-body variants, so every procedure statement has the same
// header layout.
std::string procedureText(const TRenderContext& rc, const TPrcData& p, const char* verb,
                          const std::string& body) {
    return std::string(verb) + " PROCEDURE " + rc.QuoteName(p.Name) +
           ProcedureParameterList(rc, p) + " AS\r\n" + CloseLineComment(body);
}

// The CreateSQL hook: the master's real Source under CREATE.
std::string procedureCreateSQL(const TRenderContext& rc, const TPrcData& p) {
    return procedureText(rc, p, "CREATE", p.Source);
}

// Line breaks of either kind are the same procedure.
std::string procedureCompareSQL(const TRenderContext& rc, const TPrcData& p) {
    // Target copies keep CompareText in this form; alterPhaseChanged and parameterChangePending
    // test equality against it.
    return CrLfText(procedureCreateSQL(rc, p));
}

bool emptyBody(const TPrcData& p) {
    // True only for the exact text ProcedureEmptyBody gives for the procedure's current outputs.
    return p.Source == ProcedureEmptyBody(p);
}

} // namespace

// Each bracket appears only when that list has members. With no parameters the result is "", so
// the header reads "PROCEDURE name AS". One input and no outputs gives "(X INTEGER)\r\n".
std::string ProcedureParameterList(const TRenderContext& rc, const TPrcData& p) {
    std::string text;
    if (p.InParams.Count() > 0)
        text += "(" + ParameterListSQL(rc, p.InParams) + ")\r\n";
    if (p.OutParams.Count() > 0)
        text += " RETURNS(" + ParameterListSQL(rc, p.OutParams) + ")\r\n";
    return text;
}

std::string ProcedureAlterSQL(const TRenderContext& rc, const TPrcData& p) {
    // This uses the procedure's current Source. AssignEmptyBody swaps Source before calling it,
    // and RestoreProcedureBody calls it with the real body.
    return procedureText(rc, p, "ALTER", p.Source);
}

// ---------------------------------------------------------------------------
// Empty bodies

void UpdateDescription(TComparison& c, const TDbObj& master, TDbObj* target) {
    // With a target copy, equal descriptions are skipped. Without one, only an empty description
    // is skipped.
    if (target ? master.Description == target->Description : master.Description.empty())
        return;
    c.AddDescription(master);
    // The copy takes the text, so a second pass finds it equal and writes nothing.
    if (target)
        target->Description = master.Description;
}

namespace {

// Descriptions of the procedure and its parameters that differ from the
// target's (all that are not empty when there is none); the target copy
// takes them, so the second run of the steps does not write them again.
void procedureDescriptions(TComparison& c, const TPrcData& p, TPrcData* target) {
    // Nothing is written or copied unless the comparison writes descriptions for this procedure.
    if (!c.WritesDescriptions(p))
        return;
    UpdateDescription(c, p, target);
    for (const auto& f : p.InParams)
        UpdateDescription(c, *f, target ? target->InParams.Find(f->Name) : nullptr);
    for (const auto& f : p.OutParams)
        UpdateDescription(c, *f, target ? target->OutParams.Find(f->Name) : nullptr);
}

void markBodyPending(TComparison& c, const std::string& name) {
    // The lookup is by name in the master, so a target procedure passed in marks its master. A
    // name that is absent from the master marks nothing.
    if (TPrcData* master = c.Master.FindProcedure(name)) {
        master->BodyPending = true;
        if (master->LinkedObj)
            static_cast<TPrcData*>(master->LinkedObj)->BodyPending = true;
    }
}

} // namespace

void AssignEmptyBody(TComparison& c, TPrcData& p, bool emit) {
    // Dropped or already-empty procedures are left alone, so repeated calls write only one ALTER.
    if (p.Dropped || emptyBody(p))
        return;
    // Source must change before ProcedureAlterSQL renders it, or the ALTER would carry the old
    // body.
    p.Source = ProcedureEmptyBody(p);
    // The empty body reads nothing. Its dependencies go inactive, so releasing those objects later
    // no longer reaches this procedure.
    for (auto& d : p.DependsOn)
        d->Active = false;
    markBodyPending(c, p.Name);
    // With emit false only the model changes; no statement is written.
    if (emit) {
        c.Comment("AssignEmptyBody proc");
        c.Exec.AddStatement(ProcedureAlterSQL(c.Render, p), TStatementType::Procedure, {},
                            sop::EmptyBody, sot::Procedure, p.Name);
    }
}

void CreateEmptyProcedure(TComparison& c, TPrcData& p) {
    // Only the statement has the empty body. p.Source keeps the real text, which
    // RestoreProcedureBody writes later with ALTER.
    c.Exec.AddStatement(procedureText(c.Render, p, "CREATE", ProcedureEmptyBody(p)),
                        TStatementType::Procedure, {}, sop::CreateEmpty, sot::Procedure, p.Name);
    p.BodyPending = true;
    // Marked equal, so CreateProcedures skips it if it runs again.
    p.SetEqual(true);
    p.CreatePending = false;
    procedureDescriptions(c, p, nullptr);
}

// ---------------------------------------------------------------------------
// Emit hooks

namespace {

void procedureWriteCreate(TComparison& c, TPrcData& p) {
    // The full text in one statement, unlike CreateEmptyProcedure; descriptions follow with no
    // target copy to compare against.
    c.Exec.AddStatement(c.GetAddSQL(p), TStatementType::Procedure, {}, sop::Create, sot::Procedure,
                        p.Name);
    procedureDescriptions(c, p, nullptr);
}

// Views the procedure reads come first: created, or made current when they
// changed.
void procedureCreatePrerequisites(TComparison& c, TPrcData& p) {
    c.BaseCreatePrerequisites(p);
    for (const auto& d : p.DependsOn) {
        // Only view dependencies are handled here; other kinds are left to
        // BaseCreatePrerequisites.
        if (!d->Obj || d->Obj->ObjType != ot::View)
            continue;
        auto& view = static_cast<TViwData&>(*d->Obj);
        if (!view.GetEqual() || view.Dropped) {
            c.Comment("Create view: " + view.Name + " for procedure: " + p.Name);
            c.EmitCreate(view);
        }
        // This runs for every view the procedure reads, including views just created above.
        RecreateChangedView(c, view, "procedure", p.Name);
    }
}

// A procedure that goes lets go of what it reads, and its users let go of it.
void procedureDropDependents(TComparison& c, TPrcData& p) {
    c.BaseDropDependents(p);
    // Only the model is emptied; no ALTER is written, because the procedure is being dropped.
    if (!emptyBody(p)) {
        p.Source = ProcedureEmptyBody(p);
        for (auto& d : p.DependsOn)
            d->Active = false;
    }
    for (auto& d : p.UsedBy) {
        if (!d->Active || !d->Obj || d->Obj->Dropped)
            continue;
        // For a Field user that has a ParamObj, the ParamObj is dropped instead of the field.
        c.EmitDrop(d->ParamObj && d->Obj->ObjType == ot::Field ? *d->ParamObj : *d->Obj);
        // Set inactive, so a later pass over UsedBy does not drop it again.
        d->Active = false;
    }
}

// A procedure that reads an object being dropped or changed gets the empty body.
bool procedureReleaseUse(TComparison& c, TDbObj& user, TDbObj&) {
    // The used object is ignored; the user is emptied with its ALTER written, and the result is
    // always true.
    AssignEmptyBody(c, static_cast<TPrcData&>(user), true);
    return true;
}

// The lambda runs once at static initialisation and fills the hook table for ot::Procedure.
const TKindRegistration kProcedureKind{{ot::Procedure}, [] {
                                           TKindHooks h;
                                           h.CreateSQL = TextHook<TPrcData, procedureCreateSQL>;
                                           h.CompareSQL = TextHook<TPrcData, procedureCompareSQL>;
                                           h.WriteCreate = Hook<TPrcData, procedureWriteCreate>;
                                           h.CreatePrerequisites =
                                               Hook<TPrcData, procedureCreatePrerequisites>;
                                           h.DropDependents =
                                               Hook<TPrcData, procedureDropDependents>;
                                           h.ReleaseUse = procedureReleaseUse;
                                           return h;
                                       }()};

bool parametersDiffer(const TComparison& c, const TPrcData& a, const TPrcData& b) {
    // The rendered headers are compared, so a change of type, default, collation or order counts
    // as a parameter change.
    return ProcedureParameterList(c.Render, a) != ProcedureParameterList(c.Render, b);
}

// The master's parameters differ from the target's and the script has not
// given the target the master's text yet (the target model keeps its old
// parameters; its CompareText follows the script).
bool parameterChangePending(const TComparison& c, const TPrcData& master, const TPrcData& target) {
    // This turns false once CompareText holds the master's text, so each header change is acted on
    // until the master's full text is written.
    return parametersDiffer(c, master, target) &&
           target.CompareText != procedureCompareSQL(c.Render, master);
}

bool usedByProcedure(const TPrcData& p) {
    for (const auto& d : p.UsedBy)
        if (d->Obj && d->Obj != &p && d->Obj->ObjType == ot::Procedure)
            return true;
    return false;
}

} // namespace

void DropViewChainsOver(TComparison& c, TPrcData& procedure) {
    // Outside DdlOnly mode nothing is dropped.
    if (!c.DdlOnly())
        return;
    // Both sides are checked. A master procedure with no target copy yields a null second entry,
    // which is skipped.
    for (TPrcData* p : {&procedure, static_cast<TPrcData*>(procedure.LinkedObj)}) {
        if (!p)
            continue;
        for (const auto& d : p->UsedBy) {
            TDbObj* view = d->Obj;
            // Only live views that are marked equal are considered.
            if (!view || view->ObjType != ot::View || view->Dropped || !view->GetEqual())
                continue;
            bool readByView = false;
            for (const auto& u : view->UsedBy)
                readByView = readByView || (u->Obj && u->Obj != view &&
                                            u->Obj->ObjType == ot::View && !u->Obj->Dropped);
            if (!readByView)
                continue;
            c.Comment("Drop view " + view->Name + " while " + procedure.Name + " changes");
            c.EmitDrop(*view);
        }
    }
}

void RestoreProcedureBody(TComparison& c, TPrcData& p) {
    if (!p.BodyPending)
        return;
    // Cleared first: what the body reads may read the procedure in turn.
    p.BodyPending = false;
    // Whatever the body reads is created before the ALTER, and view chains over the procedure go
    // before it changes.
    c.CreatePrerequisites(p);
    DropViewChainsOver(c, p);
    c.Comment("Restore procedure body: " + p.Name);
    c.Exec.AddStatement(ProcedureAlterSQL(c.Render, p), TStatementType::Procedure, {},
                        sop::RestoreBody, sot::Procedure, p.Name);
    // The copy takes the master's Source and compare text, so alterPhaseChanged finds them equal
    // and does not write the procedure again.
    if (auto* t = static_cast<TPrcData*>(p.LinkedObj)) {
        t->BodyPending = false;
        t->Source = p.Source;
        t->CompareText = procedureCompareSQL(c.Render, p);
    }
}

// ---------------------------------------------------------------------------
// Headers that let go of a domain or column

namespace {

bool identifierChar(char ch) {
    // Any other character, including non-ASCII letters, ends an unquoted word.
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
           ch == '_' || ch == '$';
}

// The end of a string literal, comment or quoted name starting at i (the
// text's end when it is not closed).
std::size_t skipTo(const std::string& text, std::size_t from, const char* close) {
    const std::size_t end = text.find(close, from);
    // For "'ab' x" with from 1 and close "'", the quote is found at 3 and 4 is returned.
    return end == std::string::npos ? text.size() : end + std::char_traits<char>::length(close);
}

// The names and dots of a header: names in capitals unless quoted; string
// literals and comments passed over.
std::vector<std::string> headerWords(const std::string& text) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < text.size();) {
        const char ch = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // Whole literals are skipped, so a name inside quotes is never a word.
        if (ch == '\'') {
            i = skipTo(text, i + 1, "'");
        } else if (ch == '/' && next == '*') {
            i = skipTo(text, i + 2, "*/");
        } else if (ch == '-' && next == '-') {
            i = skipTo(text, i + 2, "\n");
        } else if (ch == '"') {
            const std::size_t end = skipTo(text, i + 1, "\"");
            // The quotes are removed and case is kept. For "my col" from 0, end is 8 and substr(1,
            // 6) gives my col.
            words.push_back(text.substr(i + 1, end - i - 2));
            i = end;
        } else if (ch == '.') {
            // Dots are kept as words of their own, so NamedIn can match Table "." Column.
            words.emplace_back(".");
            ++i;
        } else if (identifierChar(ch)) {
            std::size_t end = i;
            while (end < text.size() && identifierChar(text[end]))
                ++end;
            // Unquoted words are upper-cased, so dom1 matches DOM1.
            words.push_back(UpperText(text.substr(i, end - i)));
            i = end;
        } else {
            // Spaces, brackets, commas and other characters only separate words.
            ++i;
        }
    }
    return words;
}

} // namespace

bool TextNames(const std::string& text, const std::string& name) {
    const std::vector<std::string> words = headerWords(text);
    // Whole words only: the name "D" does not match a word "DD". The caller passes the name in its
    // stored form.
    return std::find(words.begin(), words.end(), name) != words.end();
}

bool TTypeSource::Names(const TFldData& f) const {
    if (!Domain.empty())
        return f.DataType == dt::UserDomain && f.TypeOfRelation.empty() && f.DomainName == Domain;
    // With Domain and Table both empty, nothing matches.
    return !Table.empty() && f.TypeOfRelation == Table &&
           (Column.empty() || f.TypeOfColumn == Column);
}

bool TTypeSource::NamedIn(const std::string& header) const {
    if (!Domain.empty())
        return TextNames(header, Domain);
    const std::vector<std::string> w = headerWords(header);
    // The bound keeps w[i + 1] in range. For the words [X, TYPE, OF, COLUMN, T, ., C], a match is
    // found at i = 4.
    for (std::size_t i = 0; i + 1 < w.size(); ++i)
        if (w[i] == Table && w[i + 1] == "." &&
            (Column.empty() || (i + 2 < w.size() && w[i + 2] == Column)))
            return true;
    return false;
}

std::string TTypeSource::Text() const {
    if (!Domain.empty())
        return "domain " + Domain;
    // Used in script comments, for example "column T.C".
    return Column.empty() ? "table " + Table : "column " + Table + "." + Column;
}

std::string PlainParameterTypeSQL(const TComparison& c, const TFldData& f) {
    // The domain is looked up in the target, the schema whose domain is about to go.
    const TDmnData* domain = f.TypeOfRelation.empty() && f.DataType == dt::UserDomain
                                 ? c.Target.FindDomain(f.DomainName)
                                 : nullptr;
    // If the domain is not in the target, and the parameter is not TYPE OF COLUMN, the usual text
    // is kept.
    if (f.TypeOfRelation.empty() && !domain)
        return ParameterTypeSQL(c.Render, f);
    // TYPE OF COLUMN parameters use their own field data; domain-typed parameters use the domain's
    // field.
    const TFldData& type = domain ? *domain->DomainField : f;
    std::string text = FieldTypeText(c.Render, type);
    // Only character and blob types get CHARACTER SET. No COLLATE or TYPE OF is written, so the
    // header names neither the domain nor the column.
    if ((IsCharType(type.DataType) || type.DataType == dt::Blob) && !type.CharSet.empty())
        text += " CHARACTER SET " + type.CharSet;
    // NOT NULL comes from the parameter, not from the domain.
    if (!f.Nullable)
        text += " NOT NULL";
    return text;
}

std::string PlainParameterListSQL(const TComparison& c, const TFieldList& list) {
    std::string text;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const TFldData& f = *list[i];
        // The layout matches ParameterListSQL, so only the types differ from the normal header.
        text += (i ? ",\r\n" : "") + c.QuoteName(f.Name) + " " + PlainParameterTypeSQL(c, f);
        if (!f.DefaultSource.empty())
            text += " = " + CloseLineComment(f.DefaultSource);
    }
    return text;
}

void ReleaseTypedRoutines(TComparison& c, const TTypeSource& source) {
    for (const auto& e : c.Target.Procedures) {
        TPrcData& t = *e.Obj;
        bool names = false;
        // A procedure is released if any input or output names the source.
        for (const TFieldList* list : {&t.InParams, &t.OutParams})
            for (const auto& f : *list)
                names = names || source.Names(*f);
        if (t.Dropped || !names)
            continue;
        std::string text = "ALTER PROCEDURE " + c.QuoteName(t.Name);
        if (t.InParams.Count() > 0)
            text += "(" + PlainParameterListSQL(c, t.InParams) + ")\r\n";
        if (t.OutParams.Count() > 0)
            text += " RETURNS(" + PlainParameterListSQL(c, t.OutParams) + ")\r\n";
        // Because this text starts with ALTER, it never equals a master's CREATE-based compare
        // text, so alterPhaseChanged writes the procedure again later.
        text += std::string(" AS\r\n") + ProcedureEmptyBody(t);
        // Every typed parameter went plain at the first release.
        if (t.CompareText == CrLfText(text))
            continue;
        c.Comment("Parameters of " + t.Name + " let go of " + source.Text());
        c.Exec.AddStatement(text, TStatementType::Procedure, {}, sop::EmptyBody, sot::Procedure,
                            t.Name);
        // The model follows the statement: empty source, dependencies inactive, and the master
        // marked BodyPending.
        t.Source = ProcedureEmptyBody(t);
        t.CompareText = CrLfText(text);
        for (auto& d : t.DependsOn)
            d->Active = false;
        markBodyPending(c, t.Name);
    }
    ReleaseTypedFunctionsAndPackages(c, source);
}

// ---------------------------------------------------------------------------
// Steps

void DropProcedures(TComparison& c) {
    bool first = true;
    for (const auto& e : c.Target.Procedures) {
        TPrcData& p = *e.Obj;
        // Only target procedures with no master copy are dropped.
        if (p.LinkedObj || p.Dropped)
            continue;
        bool uses = false;
        // Procedures that read nothing active need no empty body before their drop.
        for (const auto& d : p.DependsOn)
            uses = uses || d->Active;
        if (!uses)
            continue;
        const std::string emptyText = procedureText(c.Render, p, "CREATE", ProcedureEmptyBody(p));
        // Whitespace at either end is ignored. A copy that already has the empty text gets no
        // second ALTER.
        if (TrimText(p.CompareText) != TrimText(CrLfText(emptyText))) {
            if (first)
                c.Comment("Alter Procedure (Before Drop)...");
            first = false;
            // All of these are emptied before any drop, so no procedure being dropped still reads
            // another one when that one's DROP runs.
            AssignEmptyBody(c, p, true);
        }
        for (auto& d : p.DependsOn)
            d->Active = false;
    }
    if (!first)
        c.BlankLine();
    first = true;
    for (const auto& e : c.Target.Procedures) {
        TPrcData& p = *e.Obj;
        if (p.LinkedObj || p.Dropped)
            continue;
        if (first)
            c.Comment("Drop Procedure...");
        first = false;
        c.EmitDrop(p);
    }
    if (!first)
        c.BlankLine();
}

void CreateProcedures(TComparison& c) {
    bool first = true;
    for (const auto& e : c.Master.Procedures) {
        TPrcData& p = *e.Obj;
        // New master procedures only. CreateEmptyProcedure marks them equal, so a repeat pass adds
        // nothing.
        if (p.LinkedObj || p.GetEqual())
            continue;
        if (first)
            c.Comment("Create Procedure...");
        first = false;
        CreateEmptyProcedure(c, p);
    }
    if (!first)
        c.BlankLine();
}

namespace {

// Code that calls a procedure whose parameters change lets go of it first;
// views that read it are created again from the master later.
void releaseUsersOfChangedParameters(TComparison& c, TPrcData& target) {
    for (auto& d : target.UsedBy) {
        // Inactive links and self-references are skipped.
        if (!d->Active || !d->Obj || d->Obj == &target)
            continue;
        TDbObj& user = *d->Obj;
        if (user.ObjType == ot::Procedure) {
            auto& u = static_cast<TPrcData&>(user);
            if (!emptyBody(u) && !u.Dropped) {
                c.Comment(" Empty " + u.Name + " for " + target.Name + "(param list change) ");
                AssignEmptyBody(c, u, true);
            }
        } else if (user.ObjType == ot::Trigger) {
            EmptyTriggerBody(c, static_cast<TTrgData&>(user), sop::EmptyBody);
        } else if (user.ObjType == ot::View && !user.Dropped) {
            c.EmitDrop(user);
        } else if (user.ObjType == ot::StoredFunction || user.ObjType == ot::Package) {
            KindHooks(user.ObjType).ReleaseUse(c, user, target);
        } else {
            // Other kinds of user stay active and untouched.
            continue;
        }
        d->Active = false;
    }
}

void alterPhaseNewParameters(TComparison& c) {
    for (const auto& e : c.Target.Procedures) {
        TPrcData& t = *e.Obj;
        auto* p = static_cast<TPrcData*>(t.LinkedObj);
        // Only a procedure whose header change is pending and that another master procedure calls
        // gets its new header early, so the caller's body can be written against it.
        if (!p || !parameterChangePending(c, *p, t) || !usedByProcedure(*p))
            continue;
        DropViewChainsOver(c, *p);
        c.Comment("Alter empty procedure " + p->Name + " with new param-list");
        c.Exec.AddStatement(procedureText(c.Render, *p, "ALTER", ProcedureEmptyBody(*p)),
                            TStatementType::Procedure, {}, sop::EmptyBody, sot::Procedure, p->Name);
        // The copy is rendered with its own old parameters and the empty body.
        t.Source = ProcedureEmptyBody(t);
        t.CompareText = procedureCompareSQL(c.Render, t);
        // The master waits for its real body, which alterPhaseChanged or alterPhaseRestore writes.
        p->BodyPending = true;
        procedureDescriptions(c, *p, nullptr);
    }
}

void emptyForChange(TComparison& c, TPrcData& t, const std::string& comment1,
                    const std::string& comment2) {
    // Dropped or already-empty procedures are skipped, so repeated calls from the loops below
    // write one ALTER.
    if (emptyBody(t) || t.Dropped)
        return;
    c.Comment(comment1);
    c.Comment(comment2);
    AssignEmptyBody(c, t, true);
    // The refreshed text no longer equals the master's, so the body is written again later in this
    // phase or at restore.
    t.CompareText = procedureCompareSQL(c.Render, t);
}

void alterPhaseChanged(TComparison& c) {
    bool first = true;
    for (const auto& e : c.Master.Procedures) {
        TPrcData& p = *e.Obj;
        auto* t = static_cast<TPrcData*>(p.LinkedObj);
        const std::string text = procedureCompareSQL(c.Render, p);
        // An unchanged procedure only gets its descriptions brought over.
        if (t && text == t->CompareText) {
            procedureDescriptions(c, p, t);
            continue;
        }
        // A new procedure needs this phase until its body is written.
        if (!t && !p.BodyPending)
            continue;
        if (first)
            c.Comment("Alter Procedure...");
        first = false;
        if (t) {
            // If a procedure that t calls still has a header change pending, t is emptied before
            // that header changes.
            for (const auto& d : t->DependsOn) {
                if (!d->Obj || d->Obj->ObjType != ot::Procedure || d->Obj == t)
                    continue;
                auto* used = static_cast<TPrcData*>(d->Obj->LinkedObj);
                if (used && parameterChangePending(c, *used, static_cast<TPrcData&>(*d->Obj)))
                    emptyForChange(c, *t,
                                   "Params list changed into " + c.QuoteName(used->Name) + "... ",
                                   "Empty: " + t->Name);
            }
            // Firebird 3 keeps the callers of a procedure whose parameters
            // stay; older servers get them emptied and restored.
            if (!c.DdlOnly() || parameterChangePending(c, p, *t))
                for (const auto& d : t->UsedBy) {
                    // Only callers that exist in both schemas are emptied. Target-only callers are
                    // left to DropProcedures.
                    if (!d->Obj || d->Obj->ObjType != ot::Procedure || d->Obj == t ||
                        !d->Obj->LinkedObj)
                        continue;
                    emptyForChange(c, static_cast<TPrcData&>(*d->Obj),
                                   "empty dependent procedure body",
                                   "Clear: " + d->Obj->Name + " for: " + p.Name);
                }
        }
        for (auto& d : p.DependsOn) {
            if (!d->Active || !d->Obj)
                continue;
            TDbObj& used = *d->Obj;
            // Views and tables the body reads are created first when they are missing or changed.
            if (used.ObjType == ot::View && (!used.GetEqual() || used.Dropped)) {
                c.EmitCreate(used);
            } else if (used.ObjType == ot::Table && !used.GetEqual()) {
                c.EmitCreate(used);
            } else if (used.ObjType == ot::Procedure && &used != &p && used.LinkedObj) {
                auto& usedTarget = static_cast<TPrcData&>(*used.LinkedObj);
                const std::string usedText =
                    procedureCompareSQL(c.Render, static_cast<TPrcData&>(used));
                // A called procedure whose header change is still pending gets its full master
                // ALTER now. Its CompareText is updated, so the change is not pending any more.
                if (parameterChangePending(c, static_cast<TPrcData&>(used), usedTarget)) {
                    c.Exec.AddStatement(ProcedureAlterSQL(c.Render, static_cast<TPrcData&>(used)),
                                        TStatementType::Procedure, {}, sop::Alter, sot::Procedure,
                                        used.Name);
                    usedTarget.CompareText = usedText;
                }
            }
        }
        // This also covers the case where an earlier emptying changed CompareText. In the model,
        // the copy takes the master's text and both sides stop waiting for a body.
        if (t && t->CompareText != text) {
            c.CreatePrerequisites(p);
            DropViewChainsOver(c, p);
            c.Comment("Alter (" + p.Name + ")");
            c.Exec.AddStatement(ProcedureAlterSQL(c.Render, p), TStatementType::Procedure, {},
                                sop::Alter, sot::Procedure, p.Name);
            t->CompareText = text;
            t->Source = p.Source;
            p.BodyPending = t->BodyPending = false;
            p.SetEqual(true);
        }
        if (t)
            procedureDescriptions(c, p, t);
    }
}

void alterPhaseRestore(TComparison& c) {
    // Master procedures still waiting for a body are written in master order; RestoreProcedureBody
    // skips the rest.
    for (const auto& e : c.Master.Procedures)
        RestoreProcedureBody(c, *e.Obj);
}

} // namespace

void AlterProcedures(TComparison& c) {
    // Users of every changed header are released before any ALTER runs, because the server checks
    // their calls against the new parameters.
    for (const auto& e : c.Master.Procedures) {
        TPrcData& p = *e.Obj;
        auto* t = static_cast<TPrcData*>(p.LinkedObj);
        if (t && parameterChangePending(c, p, *t))
            releaseUsersOfChangedParameters(c, *t);
    }
    // The order matters: early headers for called procedures first, then changed procedures, then
    // any body still pending.
    alterPhaseNewParameters(c);
    alterPhaseChanged(c);
    alterPhaseRestore(c);
}

} // namespace velk::kit
