#include "dbcCmpViews.h"
#include "dbcCmpKinds.h"
#include "dbcCmpProcedures.h"
#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"
#include "dbcText.h"

namespace velk::kit {

using K = TCmpObjType;

// Views are dropped and created again from the master when they or what they
// read changed; on Firebird 3 a view the server can keep is altered in place,
// so its triggers, grants and the code that reads it stay.

namespace {

// "CREATE VIEW V(\r\nA,\r\nB)\r\n AS \r\nselect ...": the source as stored,
// closed when it ends in a line comment so the terminator stays outside it.
std::string viewText(const TRenderContext& rc, const TViwData& v, const char* verb) {
    std::string columns;
    for (const auto& f : v.Fields)
        columns += (columns.empty() ? "(" : ",") + std::string("\r\n") + rc.QuoteName(f->Name);
    if (!columns.empty())
        columns += ")";
    return std::string(verb) + " VIEW " + rc.QuoteName(v.Name) + columns + "\r\n AS \r\n" +
           CloseLineComment(v.Source);
}

std::string viewCreateSQL(const TRenderContext& rc, const TViwData& v) {
    return viewText(rc, v, "CREATE");
}

// Line breaks of either kind are the same view.
std::string viewCompareSQL(const TRenderContext& rc, const TViwData& v) {
    return CrLfText(viewCreateSQL(rc, v));
}

std::string viewDropSQL(const TRenderContext& rc, const TViwData& v) {
    return "DROP VIEW " + rc.QuoteName(v.Name);
}

bool isViewTrigger(const TTrgData& t, const TViwData& view) {
    return t.Relation == &view || (!t.Relation && t.RelationName() == view.Name);
}

// The master's triggers on a view that is created (again) exist at once with
// empty bodies; the trigger step gives them their bodies.
void createViewTriggers(TComparison& c, TViwData& view, bool onlyMissing) {
    for (const auto& e : c.Master.Triggers) {
        TTrgData& t = *e.Obj;
        if (!isViewTrigger(t, view))
            continue;
        const bool present = t.GetEqual() && !t.Dropped;
        if (onlyMissing ? (present || c.Target.FindTrigger(t.Name)) : present)
            continue;
        CreateTriggerWithEmptyBody(c, t);
    }
}

// Descriptions of the view and its columns that differ from the target's
// (all that are not empty when there is none).
void viewDescriptions(TComparison& c, const TViwData& view, const TViwData* target) {
    if (!c.WritesDescriptions(view))
        return;
    auto differs = [](const TDbObj& m, const TDbObj* t) {
        return t ? m.Description != t->Description : !m.Description.empty();
    };
    if (differs(view, target))
        c.AddDescription(view);
    for (const auto& f : view.Fields)
        if (differs(*f, target ? target->Fields.Find(f->Name) : nullptr))
            c.AddDescription(*f);
}

void viewEmitCreate(TComparison& c, TViwData& view) {
    if (view.Dropped)
        view.Equal = false;
    if (view.GetEqual())
        createViewTriggers(c, view, true);
    if (TViwData* target = c.Target.FindView(view.Name); target && !target->Dropped)
        view.Equal = true;
    if (view.GetEqual())
        return;
    c.CreatePrerequisites(view);
    if (!view.GetEqual()) {
        c.Comment("Create view: " + view.Name + " (ViwData.CreateDependDef)");
        c.Exec.AddStatement(c.GetCreateSQL(view), TStatementType::Statement, {}, sop::Create,
                            sot::View, view.Name);
        view.SetEqual(true);
        view.Dropped = false;
        // A view made now has no description, whichever step or user made
        // it: the master's go with it at once.
        viewDescriptions(c, view, nullptr);
    }
    createViewTriggers(c, view, false);
    view.CreatePending = false;
    c.AfterCreate(view);
}

// Views and domains it is linked with are walked again by later drops.
void viewAfterCreate(TComparison&, TViwData& view) {
    auto reactivate = [](TDependList& list) {
        for (auto& d : list)
            if (d->Obj && (d->Obj->ObjType == ot::View || d->Obj->ObjType == ot::Domain))
                d->Active = true;
    };
    reactivate(view.DependsOn);
    reactivate(view.UsedBy);
}

// A view the master still needs is created again; it first needs what it
// reads: other views (created, or re-created when changed) and the columns
// dropped in this run.
void viewCreatePrerequisites(TComparison& c, TViwData& view) {
    c.BaseCreatePrerequisites(view);
    for (const auto& d : view.DependsOn) {
        if (!d->Obj)
            continue;
        // A procedure the view reads gets its body first: once views read
        // views over it, Firebird 3 refuses to alter it.
        if (d->Obj->ObjType == ot::Procedure)
            RestoreProcedureBody(c, static_cast<TPrcData&>(*d->Obj));
        if (d->Obj->ObjType == ot::View && d->Obj != &view) {
            auto& used = static_cast<TViwData&>(*d->Obj);
            if (!used.GetEqual() || used.Dropped) {
                c.Comment("Create view: " + used.Name + " for view: " + view.Name);
                c.EmitCreate(used);
            }
            RecreateChangedView(c, used, "view", view.Name);
        } else if (d->Obj->ObjType == ot::Field) {
            auto& column = static_cast<TFldData&>(*d->Obj);
            if (!column.Owner || column.Owner->ObjType != ot::Table)
                continue;
            TFldData* target = c.Target.FindTableField(column.OwnerName, column.Name);
            if (target && !target->GetEqual() && column.DependsOn.empty()) {
                c.EmitCreate(column);
                column.SetEqual(true);
            }
        }
    }
}

void viewDropDependents(TComparison& c, TViwData& view) {
    for (auto& d : view.UsedBy) {
        if (!d->Active || !d->Obj)
            continue;
        if (d->Obj == &view) {
            d->Active = false;
        } else if (d->Obj->ObjType == ot::Trigger) {
            EmptyTriggerBody(c, static_cast<TTrgData&>(*d->Obj), sop::EmptyBody);
            d->Active = false;
        } else if (d->Obj->ObjType == ot::Procedure) {
            AssignEmptyBody(c, static_cast<TPrcData&>(*d->Obj), true);
            d->Active = false;
        }
    }
    for (const auto& e : c.Target.Triggers) {
        TTrgData& t = *e.Obj;
        if (!isViewTrigger(t, view) || t.Dropped)
            continue;
        c.EmitDrop(t);
        t.SetEqual(false);
    }
    c.BaseDropDependents(view);
}

void viewBeforeDropStatement(TComparison&, TViwData& view) {
    for (const auto& f : view.Fields)
        f->Dropped = true;
}

// A view dropped on the way is created again later; its grants go with it.
void viewAfterDrop(TComparison& c, TViwData& view) {
    if (TViwData* master = c.Master.FindView(view.Name))
        master->Dropped = true;
    for (const auto& e : c.Master.Grants)
        if (e.Obj->ObjectName == view.Name && e.Obj->ObjectType == 1)
            e.Obj->Dropped = true;
    if (!view.DropPending) {
        view.CreatePending = true;
        view.SetEqual(false);
        if (view.LinkedObj)
            view.LinkedObj->CreatePending = true;
    }
}

// A view that reads an object being dropped or changed goes first.
bool viewReleaseUse(TComparison& c, TDbObj& user, TDbObj&) {
    c.EmitDrop(user);
    user.SetDropped(true);
    return true;
}

const TKindRegistration kViewKind{{ot::View}, [] {
                                      TKindHooks h;
                                      h.CreateSQL = TextHook<TViwData, viewCreateSQL>;
                                      h.CompareSQL = TextHook<TViwData, viewCompareSQL>;
                                      h.DropSQL = TextHook<TViwData, viewDropSQL>;
                                      h.EmitCreate = Hook<TViwData, viewEmitCreate>;
                                      h.CreatePrerequisites =
                                          Hook<TViwData, viewCreatePrerequisites>;
                                      h.AfterCreate = Hook<TViwData, viewAfterCreate>;
                                      h.DropDependents = Hook<TViwData, viewDropDependents>;
                                      h.BeforeDropStatement =
                                          Hook<TViwData, viewBeforeDropStatement>;
                                      h.AfterDrop = Hook<TViwData, viewAfterDrop>;
                                      h.ReleaseUse = viewReleaseUse;
                                      return h;
                                  }()};

// Firebird 3 alters a view in place when every column the target view has
// stays, so whatever reads those columns is still valid.
bool canAlterInPlace(const TComparison& c, const TViwData& master, const TViwData& target) {
    if (!c.DdlOnly() || target.Dropped || !target.GetEqual())
        return false;
    for (const auto& f : target.Fields)
        if (!master.Fields.Find(f->Name))
            return false;
    return true;
}

} // namespace

void RecreateChangedView(TComparison& c, TViwData& master, const std::string& userKind,
                         const std::string& userName) {
    TViwData* target = c.Target.FindView(master.Name);
    if (!target || target->CompareText == master.CompareText)
        return;
    const std::string suffix = master.Name + " for " + userKind + ": " + userName;
    if (canAlterInPlace(c, master, *target)) {
        c.Comment("Alter view: " + suffix);
        c.Exec.AddStatement(viewText(c.Render, master, "ALTER"), TStatementType::Statement, {},
                            sop::Alter, sot::View, master.Name);
    } else {
        c.Comment("Alter view (drop/create): " + suffix);
        c.Comment("Alter view (drop): " + suffix);
        c.EmitDrop(*target);
        c.Comment("Alter view (create): " + suffix);
        c.EmitCreate(master);
    }
    target->CompareText = master.CompareText;
}

void PrepareViews(TComparison& c) {
    for (const auto& e : c.Master.Views) {
        TViwData& v = *e.Obj;
        if (v.LinkedObj) {
            v.Equal = true;
        } else {
            v.CreatePending = true;
            v.Equal = false;
        }
    }
    for (const auto& e : c.Target.Views)
        if (!e.Obj->LinkedObj) {
            e.Obj->DropPending = true;
            e.Obj->Dropped = false;
        }
}

void DropViews(TComparison& c) {
    bool first = true;
    for (const auto& e : c.Target.Views) {
        TViwData& v = *e.Obj;
        if (v.LinkedObj || v.Dropped)
            continue;
        if (first)
            c.Comment("Drop View...");
        first = false;
        c.EmitDrop(v);
        v.CompareText.clear();
    }
    if (!first)
        c.BlankLine();
}

void CreateViews(TComparison& c) {
    bool first = true;
    for (const auto& e : c.Master.Views) {
        TViwData& v = *e.Obj;
        // Present: made by the first run or as another object's prerequisite.
        if (v.GetEqual() && !v.Dropped) {
            v.SetEqual(true);
            continue;
        }
        if (first)
            c.Comment("Create Views...");
        first = false;
        c.EmitCreate(v);
        v.NeedsRecreate = false;
        auto* target = static_cast<TViwData*>(v.LinkedObj);
        if (target) {
            target->NeedsRecreate = false;
            target->CompareText = v.CompareText;
        }
    }
    if (!first)
        c.BlankLine();
}

void AlterViews(TComparison& c) {
    bool first = true;
    for (const auto& e : c.Master.Views) {
        TViwData& m = *e.Obj;
        auto* t = static_cast<TViwData*>(m.LinkedObj);
        if (!t)
            continue;
        if (m.CompareText != t->CompareText || m.NeedsRecreate || t->NeedsRecreate) {
            if (first)
                c.Comment("Alter View (Drop, Create)...");
            first = false;
            const std::string suffix = m.NeedsRecreate || t->NeedsRecreate ? " (recreate)" : "";
            const bool inPlace = canAlterInPlace(c, m, *t);
            if (inPlace) {
                c.Comment("Alter view: " + m.Name + suffix);
                c.CreatePrerequisites(m);
                c.Exec.AddStatement(viewText(c.Render, m, "ALTER"), TStatementType::Statement, {},
                                    sop::Alter, sot::View, m.Name);
                // Triggers of the view that the master has and the target lacks.
                createViewTriggers(c, m, true);
            } else {
                c.Comment("Drop altered view: " + m.Name + suffix);
                c.EmitDrop(*t);
                t->CompareText.clear();
                m.SetDropped(true);
                m.SetEqual(false);
                c.Comment("Create altered view: " + m.Name + suffix);
                c.EmitCreate(m);
            }
            t->CompareText = m.CompareText;
            m.NeedsRecreate = t->NeedsRecreate = false;
            // A view made again got its descriptions with it.
            if (inPlace)
                viewDescriptions(c, m, t);
        } else if (c.WritesDescriptions(m)) {
            const std::size_t before = c.Exec.Count();
            viewDescriptions(c, m, t);
            if (c.Exec.Count() != before)
                c.BlankLine();
        }
    }
    if (!first)
        c.BlankLine();
}

} // namespace velk::kit
