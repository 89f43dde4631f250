#include "dbcCmpKinds.h"
#include "dbcCmpProcedures.h"
#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"
#include "dbcText.h"

namespace velk::kit {

// Stored functions and packages of Firebird 3. They live like procedures:
// a missing function is first created as a shell with its real signature and
// an empty body, a package with its header; bodies come after everything they
// read exists, so routines may call each other in any order and in cycles.
// Whatever uses a function or package that is dropped or whose signature or
// header changes lets go of it first (bodies emptied, package bodies dropped,
// views and computed columns dropped) and is brought back by its own steps.

const char* const kFunctionEmptyBody = "BEGIN RETURN NULL; END";

namespace {

// ---------------------------------------------------------------------------
// Texts

bool isExternal(const TFncData& f) {
    return !f.EngineName.empty();
}

// FUNCTION name (arguments) RETURNS type [DETERMINISTIC]: what callers see.
std::string signatureWith(const TRenderContext& rc, const TFncData& f, const std::string& arguments,
                          const std::string& returns) {
    std::string text = "FUNCTION " + rc.QuoteName(f.Name);
    if (f.Arguments.Count() > 0)
        text += " (" + arguments + ")";
    text += "\r\nRETURNS " + returns;
    if (f.Deterministic)
        text += " DETERMINISTIC";
    return text;
}

std::string signatureText(const TRenderContext& rc, const TFncData& f) {
    return signatureWith(rc, f, ParameterListSQL(rc, f.Arguments),
                         ParameterTypeSQL(rc, *f.ReturnField));
}

std::string functionText(const TRenderContext& rc, const TFncData& f, const char* verb,
                         const std::string& body) {
    std::string text = std::string(verb) + " " + signatureText(rc, f);
    if (isExternal(f)) {
        text += "\r\nEXTERNAL NAME " + QuoteLiteral(f.EntryPoint) + " ENGINE " + f.EngineName;
        if (!body.empty())
            text += " AS\r\n" + CloseLineComment(body);
        return text;
    }
    return text + "\r\nAS\r\n" + CloseLineComment(body);
}

std::string functionCreateSQL(const TRenderContext& rc, const TFncData& f) {
    return functionText(rc, f, "CREATE OR ALTER", f.Source);
}

std::string functionCompareSQL(const TRenderContext& rc, const TFncData& f) {
    return CrLfText(functionCreateSQL(rc, f));
}

std::string functionDropSQL(const TRenderContext& rc, const TFncData& f) {
    return "DROP FUNCTION " + rc.QuoteName(f.Name);
}

std::string packageHeaderSQL(const TRenderContext& rc, const TPkgData& p, const char* verb) {
    return std::string(verb) + " PACKAGE " + rc.QuoteName(p.Name) + " AS\r\n" +
           CloseLineComment(p.Header);
}

std::string packageCreateSQL(const TRenderContext& rc, const TPkgData& p) {
    return packageHeaderSQL(rc, p, "CREATE");
}

std::string packageBodySQL(const TRenderContext& rc, const TPkgData& p, const char* verb) {
    return std::string(verb) + " PACKAGE BODY " + rc.QuoteName(p.Name) + " AS\r\n" +
           CloseLineComment(p.Body);
}

std::string packageDropSQL(const TRenderContext& rc, const TPkgData& p) {
    return "DROP PACKAGE " + rc.QuoteName(p.Name);
}

// ---------------------------------------------------------------------------
// Run state: the target copy follows what the script made of it. Its
// CreateText is the signature (header) it has now, its Source (Body) the
// body it has now.

std::string signatureNow(const TComparison& c, const TFncData& f) {
    return CrLfText(signatureText(c.Render, f));
}

bool signatureDiffers(const TComparison& c, const TFncData& master, const TFncData& target) {
    return target.CreateText != signatureNow(c, master);
}

bool headerDiffers(const TPkgData& master, const TPkgData& target) {
    return target.CreateText != CrLfText(master.Header);
}

// The target copy unless the script dropped it (what it had went with it).
template <class T> T* live(T* target) {
    return target && !target->Dropped ? target : nullptr;
}

TFncData* targetOf(TFncData& f) {
    return static_cast<TFncData*>(f.LinkedObj);
}
TPkgData* targetOf(TPkgData& p) {
    return static_cast<TPkgData*>(p.LinkedObj);
}

void addRoutineStatement(TComparison& c, const std::string& text, std::uint8_t operation,
                         std::uint8_t objectType, const std::string& name) {
    c.Exec.AddStatement(text, TStatementType::Procedure, {}, operation, objectType, name);
}

// Descriptions of the function and its arguments that differ from the
// target's (all that are not empty when there is none); the target copy takes
// them, so a later step does not write them again.
void functionDescriptions(TComparison& c, const TFncData& f, TFncData* target) {
    if (!c.WritesDescriptions(f))
        return;
    UpdateDescription(c, f, target);
    for (const auto& a : f.Arguments)
        UpdateDescription(c, *a, target ? target->Arguments.Find(a->Name) : nullptr);
}

std::string memberCommentSQL(const TRenderContext& rc, const TPkgData& p, const TPkgMember& m,
                             bool clear) {
    std::string text =
        "COMMENT ON " + m.Kind + " " + rc.QuoteName(p.Name) + "." + rc.QuoteName(m.Routine);
    if (!m.Parameter.empty())
        text += "." + rc.QuoteName(m.Parameter);
    return text + " IS\r\n" + (clear ? std::string("NULL") : QuoteLiteral(m.Description));
}

const TPkgMember* findMember(const std::vector<TPkgMember>& members, const TPkgMember& m) {
    for (const auto& other : members)
        if (other.SameMember(m))
            return &other;
    return nullptr;
}

void addMemberComment(TComparison& c, const TPkgData& p, const TPkgMember& m, bool clear) {
    if (TStatement* st = c.Exec.AddStatement(memberCommentSQL(c.Render, p, m, clear),
                                             TStatementType::Description, {}, sop::Description,
                                             sot::Package, p.Name))
        st->Description = clear ? std::string() : m.Description;
}

// The package's description and those of its routines and their parameters
// that differ from the target's; a member the master keeps without one loses
// the target's (members the master lacks went with the header and body).
void packageDescriptions(TComparison& c, TPkgData& p, TPkgData* target) {
    if (!c.WritesDescriptions(p))
        return;
    if (target ? p.Description != target->Description : !p.Description.empty()) {
        c.AddDescription(p);
        if (target)
            target->Description = p.Description;
    }
    if (p.MemberDescriptionsDone)
        return;
    p.MemberDescriptionsDone = true;
    for (const auto& m : p.Members) {
        const TPkgMember* t = target ? findMember(target->Members, m) : nullptr;
        if (t ? m.Description != t->Description : !m.Description.empty())
            addMemberComment(c, p, m, m.Description.empty());
    }
}

void markFunctionBodyPending(TComparison& c, const std::string& name) {
    if (TFncData* master = c.Master.FindStoredFunction(name))
        master->BodyPending = !isExternal(*master);
}

void markPackageBodyPending(TComparison& c, const std::string& name) {
    if (TPkgData* master = c.Master.FindPackage(name))
        master->BodyPending = true;
}

// ---------------------------------------------------------------------------
// Letting go

// A function whose body reads something dropped or changed gets the empty
// body with the signature it has; the master copy waits for its body.
void emptyFunctionBody(TComparison& c, TFncData& f) {
    if (f.Dropped || isExternal(f) || f.Source == kFunctionEmptyBody)
        return;
    c.Comment("Empty function body: " + f.Name);
    addRoutineStatement(c, functionText(c.Render, f, "CREATE OR ALTER", kFunctionEmptyBody),
                        sop::EmptyBody, sot::Function, f.Name);
    f.Source = kFunctionEmptyBody;
    f.CompareText = functionCompareSQL(c.Render, f);
    for (auto& d : f.DependsOn)
        d->Active = false;
    markFunctionBodyPending(c, f.Name);
}

// A package body that reads something dropped or changed goes; its header
// stays, so callers of the package keep compiling.
void dropPackageBody(TComparison& c, TPkgData& p) {
    if (p.Dropped || p.Body.empty())
        return;
    c.Comment("Drop package body: " + p.Name);
    addRoutineStatement(c, "DROP PACKAGE BODY " + c.QuoteName(p.Name), sop::EmptyBody, sot::Package,
                        p.Name);
    p.Body.clear();
    for (auto& d : p.DependsOn)
        d->Active = false;
    markPackageBodyPending(c, p.Name);
}

// A function or package the master keeps is never dropped for what it
// reads: its body goes instead and comes back with the body step.
void functionEmitDrop(TComparison& c, TFncData& f) {
    if (!f.Dropped && f.LinkedObj && &c.Target == f.Objs) {
        emptyFunctionBody(c, f);
        return;
    }
    c.BaseEmitDrop(f);
}

void packageEmitDrop(TComparison& c, TPkgData& p) {
    if (!p.Dropped && p.LinkedObj && &c.Target == p.Objs) {
        dropPackageBody(c, p);
        return;
    }
    c.BaseEmitDrop(p);
}

bool functionReleaseUse(TComparison& c, TDbObj& user, TDbObj&) {
    emptyFunctionBody(c, static_cast<TFncData&>(user));
    return true;
}

bool packageReleaseUse(TComparison& c, TDbObj& user, TDbObj&) {
    dropPackageBody(c, static_cast<TPkgData&>(user));
    return true;
}

// The users of a routine whose signature or header changes let go of it;
// grants stay (the server keeps them with the routine).
void releaseUsers(TComparison& c, TDbObj& used) {
    for (std::size_t i = 0; i < used.UsedBy.size(); ++i) {
        TDependObj& d = *used.UsedBy[i];
        if (!d.Active || !d.Obj || d.Obj == &used || d.Obj->Dropped || d.Obj->ObjType == ot::Grant)
            continue;
        if (const auto release = KindHooks(d.Obj->ObjType).ReleaseUse)
            if (release(c, *d.Obj, used))
                d.Active = false;
    }
}

// ---------------------------------------------------------------------------
// Creation: the shell of a function, the header of a package

// The target gets the master's signature: a new function as a shell, a
// changed one with its new signature and an empty body. The body follows
// in the body step.
void functionEmitCreate(TComparison& c, TFncData& f) {
    if (!c.DdlOnly()) {
        f.SetEqual(true);
        return;
    }
    TFncData* t = targetOf(f);
    const bool missing = (!t || t->Dropped) && !f.GetEqual();
    if (missing || (t && signatureDiffers(c, f, *t))) {
        const std::string body = isExternal(f) ? f.Source : std::string(kFunctionEmptyBody);
        addRoutineStatement(c, functionText(c.Render, f, "CREATE OR ALTER", body),
                            missing ? sop::CreateEmpty : sop::EmptyBody, sot::Function, f.Name);
        f.BodyPending = !isExternal(f);
        if (t) {
            t->CreateText = signatureNow(c, f);
            t->Source = body;
            t->CompareText.clear();
            t->BodyPending = f.BodyPending;
        }
        functionDescriptions(c, f, live(t));
    }
    f.SetEqual(true);
    f.CreatePending = false;
}

void packageEmitCreate(TComparison& c, TPkgData& p) {
    if (!c.DdlOnly()) {
        p.SetEqual(true);
        return;
    }
    TPkgData* t = targetOf(p);
    if ((!t || t->Dropped) && !p.GetEqual()) {
        addRoutineStatement(c, packageHeaderSQL(c.Render, p, "CREATE"), sop::Create, sot::Package,
                            p.Name);
        p.BodyPending = !p.Body.empty();
        if (t) {
            t->CreateText = CrLfText(p.Header);
            t->Body.clear();
        }
    } else if (t && headerDiffers(p, *t)) {
        // A new header leaves the old body invalid: it is written again
        // (or dropped when the master has none).
        addRoutineStatement(c, packageHeaderSQL(c.Render, p, "ALTER"), sop::Alter, sot::Package,
                            p.Name);
        t->CreateText = CrLfText(p.Header);
        p.BodyPending = !p.Body.empty() || !t->Body.empty();
    }
    p.SetEqual(true);
    p.CreatePending = false;
}

// ---------------------------------------------------------------------------
// Bodies

void writeFunctionBody(TComparison& c, TFncData& f) {
    TFncData* t = targetOf(f);
    const std::string text = functionCompareSQL(c.Render, f);
    if (t && !f.BodyPending && t->CompareText == text) {
        functionDescriptions(c, f, live(t));
        return;
    }
    if (!t && !f.BodyPending)
        return;
    if (!f.GetEqual())
        c.EmitCreate(f);
    // Cleared first: what the body reads may read the function in turn.
    f.BodyPending = false;
    c.CreatePrerequisites(f);
    c.Comment("Function body: " + f.Name);
    addRoutineStatement(c, functionCreateSQL(c.Render, f), t ? sop::Alter : sop::RestoreBody,
                        sot::Function, f.Name);
    if (t) {
        t->CreateText = signatureNow(c, f);
        t->Source = f.Source;
        t->CompareText = text;
        t->BodyPending = false;
    }
    functionDescriptions(c, f, live(t));
}

void writePackageBody(TComparison& c, TPkgData& p) {
    TPkgData* t = targetOf(p);
    const bool bodyDiffers = t && CrLfText(t->Body) != CrLfText(p.Body);
    if (!p.BodyPending && !bodyDiffers) {
        packageDescriptions(c, p, live(t));
        return;
    }
    if (!p.GetEqual())
        c.EmitCreate(p);
    p.BodyPending = false;
    if (p.Body.empty()) {
        if (t && !t->Body.empty()) {
            c.Comment("Drop package body: " + p.Name);
            addRoutineStatement(c, "DROP PACKAGE BODY " + c.QuoteName(p.Name), sop::Drop,
                                sot::Package, p.Name);
        }
    } else {
        c.CreatePrerequisites(p);
        c.Comment("Package body: " + p.Name);
        addRoutineStatement(c, packageBodySQL(c.Render, p, "RECREATE"), sop::RestoreBody,
                            sot::Package, p.Name);
    }
    if (t) {
        t->Body = p.Body;
        t->BodyPending = false;
    }
    packageDescriptions(c, p, live(t));
}

// A domain check that calls the function is taken off first (the server
// refuses the drop); the domain step gives the master's check back.
void functionBeforeDrop(TComparison& c, TFncData& f) {
    for (const auto& e : c.Target.Domains) {
        TFldData& field = *e.Obj->DomainField;
        if (e.Obj->Dropped || field.CheckSource.empty() || !TextNames(field.CheckSource, f.Name))
            continue;
        c.Comment("Check of " + e.Obj->Name + " lets go of function " + f.Name);
        c.Exec.AddStatement("ALTER DOMAIN " + c.QuoteName(e.Obj->Name) + " DROP CONSTRAINT",
                            TStatementType::Statement, {}, sop::Alter, sot::Domain, e.Obj->Name);
        field.CheckSource.clear();
    }
}

const TKindRegistration kStoredFunctionKind{{ot::StoredFunction}, [] {
                                                TKindHooks h;
                                                h.CreateSQL = TextHook<TFncData, functionCreateSQL>;
                                                h.CompareSQL =
                                                    TextHook<TFncData, functionCompareSQL>;
                                                h.DropSQL = TextHook<TFncData, functionDropSQL>;
                                                h.EmitCreate = Hook<TFncData, functionEmitCreate>;
                                                h.EmitDrop = Hook<TFncData, functionEmitDrop>;
                                                h.BeforeDropStatement =
                                                    Hook<TFncData, functionBeforeDrop>;
                                                h.ReleaseUse = functionReleaseUse;
                                                return h;
                                            }()};

const TKindRegistration kPackageKind{{ot::Package}, [] {
                                         TKindHooks h;
                                         h.CreateSQL = TextHook<TPkgData, packageCreateSQL>;
                                         h.DropSQL = TextHook<TPkgData, packageDropSQL>;
                                         h.EmitCreate = Hook<TPkgData, packageEmitCreate>;
                                         h.EmitDrop = Hook<TPkgData, packageEmitDrop>;
                                         h.ReleaseUse = packageReleaseUse;
                                         return h;
                                     }()};

} // namespace

void ReleaseTypedFunctionsAndPackages(TComparison& c, const TTypeSource& source) {
    if (!c.DdlOnly())
        return;
    for (const auto& e : c.Target.StoredFunctions) {
        TFncData& f = *e.Obj;
        bool names = source.Names(*f.ReturnField);
        for (const auto& a : f.Arguments)
            names = names || source.Names(*a);
        if (f.Dropped || isExternal(f) || !names)
            continue;
        const std::string signature =
            signatureWith(c.Render, f, PlainParameterListSQL(c, f.Arguments),
                          PlainParameterTypeSQL(c, *f.ReturnField));
        if (f.CreateText == CrLfText(signature))
            continue;
        c.Comment("Parameters of function " + f.Name + " let go of " + source.Text());
        addRoutineStatement(c, "CREATE OR ALTER " + signature + "\r\nAS\r\n" + kFunctionEmptyBody,
                            sop::EmptyBody, sot::Function, f.Name);
        f.CreateText = CrLfText(signature);
        f.Source = kFunctionEmptyBody;
        f.CompareText.clear();
        for (auto& d : f.DependsOn)
            d->Active = false;
        markFunctionBodyPending(c, f.Name);
    }
    for (const auto& e : c.Target.Packages) {
        TPkgData& t = *e.Obj;
        if (t.Dropped || !source.NamedIn(t.CreateText))
            continue;
        // The master's header, when it no longer names it, comes now; else
        // the package goes and the body step makes it again.
        TPkgData* m = static_cast<TPkgData*>(t.LinkedObj);
        if (m && !source.NamedIn(m->Header)) {
            c.Comment("Package header of " + t.Name + " lets go of " + source.Text());
            c.EmitCreate(*m);
            continue;
        }
        c.Comment("Package " + t.Name + " goes while " + source.Text() + " changes");
        c.BaseEmitDrop(t);
        if (m) {
            m->SetEqual(false);
            m->BodyPending = true;
        }
    }
}

// ---------------------------------------------------------------------------
// Steps

void PrepareRoutines(TComparison& c) {
    for (const auto& e : c.Master.StoredFunctions) {
        e.Obj->CreatePending = !e.Obj->LinkedObj;
        e.Obj->CreateText = signatureNow(c, *e.Obj);
        e.Obj->CompareText = functionCompareSQL(c.Render, *e.Obj);
    }
    for (const auto& e : c.Target.StoredFunctions) {
        e.Obj->DropPending = !e.Obj->LinkedObj;
        e.Obj->CreateText = signatureNow(c, *e.Obj);
        e.Obj->CompareText = functionCompareSQL(c.Render, *e.Obj);
    }
    for (const auto& e : c.Master.Packages)
        e.Obj->CreatePending = !e.Obj->LinkedObj;
    for (const auto& e : c.Target.Packages) {
        e.Obj->DropPending = !e.Obj->LinkedObj;
        e.Obj->CreateText = CrLfText(e.Obj->Header);
    }
}

void ReleaseChangedRoutines(TComparison& c) {
    if (!c.DdlOnly()) {
        if (c.Master.StoredFunctions.Count() > 0 || c.Master.Packages.Count() > 0)
            c.Refuse("Stored functions and packages need a Firebird 3 target: not compared");
        return;
    }
    // Users of a changed signature or header let go; the master copy is
    // made again (a prerequisite may do that before the create step).
    const bool functions = c.Has(TCmpObjType::coFunction);
    const bool packages = c.Has(TCmpObjType::coPackage);
    for (const auto& e : c.Master.StoredFunctions) {
        TFncData* t = targetOf(*e.Obj);
        if (functions && t && signatureDiffers(c, *e.Obj, *t)) {
            c.Comment("Signature changed: " + e.Obj->Name);
            releaseUsers(c, *t);
            e.Obj->SetEqual(false);
        }
    }
    for (const auto& e : c.Master.Packages) {
        TPkgData* t = targetOf(*e.Obj);
        if (packages && t && headerDiffers(*e.Obj, *t)) {
            c.Comment("Package header changed: " + e.Obj->Name);
            releaseUsers(c, *t);
            e.Obj->SetEqual(false);
        }
    }
    // Extra ones: their own code goes first, so none holds another; then
    // their users let go and they are dropped.
    bool first = true;
    auto header = [&c, &first] {
        if (first)
            c.Comment("Drop stored functions and packages...");
        first = false;
    };
    for (const auto& e : c.Target.StoredFunctions)
        if (functions && !e.Obj->LinkedObj && !e.Obj->Dropped) {
            header();
            emptyFunctionBody(c, *e.Obj);
        }
    for (const auto& e : c.Target.Packages)
        if (packages && !e.Obj->LinkedObj && !e.Obj->Dropped) {
            header();
            dropPackageBody(c, *e.Obj);
        }
    for (const auto& e : c.Target.StoredFunctions)
        if (functions && !e.Obj->LinkedObj)
            c.EmitDrop(*e.Obj);
    for (const auto& e : c.Target.Packages)
        if (packages && !e.Obj->LinkedObj)
            c.EmitDrop(*e.Obj);
    if (!first)
        c.BlankLine();
}

void CreateRoutines(TComparison& c) {
    if (!c.DdlOnly())
        return;
    bool first = true;
    auto header = [&c, &first] {
        if (first)
            c.Comment("Create stored functions and packages...");
        first = false;
    };
    for (const auto& e : c.Master.StoredFunctions)
        if (c.Has(TCmpObjType::coFunction) && !e.Obj->GetEqual()) {
            header();
            c.EmitCreate(*e.Obj);
        }
    for (const auto& e : c.Master.Packages)
        if (c.Has(TCmpObjType::coPackage) && !e.Obj->GetEqual()) {
            header();
            c.EmitCreate(*e.Obj);
        }
    if (!first)
        c.BlankLine();
}

void AlterRoutines(TComparison& c) {
    if (!c.DdlOnly())
        return;
    if (c.Has(TCmpObjType::coFunction))
        for (const auto& e : c.Master.StoredFunctions)
            writeFunctionBody(c, *e.Obj);
    if (c.Has(TCmpObjType::coPackage))
        for (const auto& e : c.Master.Packages)
            writePackageBody(c, *e.Obj);
}

} // namespace velk::kit
