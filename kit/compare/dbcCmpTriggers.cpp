/*
 * Works out the DDL that brings the target database's triggers in line with the master's: it
 * renders trigger headers and decodes trigger types, registers the trigger kind's emit hooks, and
 * provides the drop, create and alter steps. A trigger's body can be swapped for the placeholder
 * kTriggerEmptyBody so that it no longer holds on to the objects it reads. When that happens,
 * BodyPending is set on the master twin and its LinkedObj. AlterTriggers later writes the real
 * body and clears the flag. CreatedSource records the body last written, so later passes can tell
 * whether a trigger created in this run still needs its real body.
 */
#include "dbcCmpKinds.h"
#include "dbcCmpProcedures.h"
#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"
#include "dbcText.h"

namespace velk::kit {

// Placeholder body that reads no object; isEmpty recognises it after trimming, so a trigger
// already emptied or created with it is not emptied again.
const char* const kTriggerEmptyBody = " AS Declare variable I integer;\r\nBEGIN I = 0; END";

// ---------------------------------------------------------------------------
// Texts

namespace {

// RDB$TRIGGER_TYPE: bits 13 and 14 tell table, database and DDL triggers apart.
constexpr std::int64_t kTypeMask = std::int64_t(3) << 13;
constexpr std::int64_t kDatabaseTrigger = std::int64_t(1) << 13;
constexpr std::int64_t kDdlTrigger = std::int64_t(2) << 13;
// Every bit from 1 to 62 except the two kind bits; bit 0 is left out because it selects BEFORE or
// AFTER. A DDL trigger whose type has all of these bits set renders as ANY DDL STATEMENT instead
// of a list of events.
constexpr std::int64_t kAnyDdlStatement =
    std::int64_t(0x7FFFFFFFFFFFFFFF) & ~kTypeMask & ~std::int64_t(1);

// Indexed by a database trigger's type with the kind bits removed, 0 to 4; any larger value
// renders as ON CONNECT.
const char* const kDatabaseEvents[] = {"CONNECT", "DISCONNECT", "TRANSACTION START",
                                       "TRANSACTION COMMIT", "TRANSACTION ROLLBACK"};

// The DDL event of each bit of a DDL trigger's type (empty: no event).
const char* const kDdlEvents[] = {
    "",
    "CREATE TABLE",
    "ALTER TABLE",
    "DROP TABLE",
    "CREATE PROCEDURE",
    "ALTER PROCEDURE",
    "DROP PROCEDURE",
    "CREATE FUNCTION",
    "ALTER FUNCTION",
    "DROP FUNCTION",
    "CREATE TRIGGER",
    "ALTER TRIGGER",
    "DROP TRIGGER",
    "",
    "",
    "",
    "CREATE EXCEPTION",
    "ALTER EXCEPTION",
    "DROP EXCEPTION",
    "CREATE VIEW",
    "ALTER VIEW",
    "DROP VIEW",
    "CREATE DOMAIN",
    "ALTER DOMAIN",
    "DROP DOMAIN",
    "CREATE ROLE",
    "ALTER ROLE",
    "DROP ROLE",
    "CREATE INDEX",
    "ALTER INDEX",
    "DROP INDEX",
    "CREATE SEQUENCE",
    "ALTER SEQUENCE",
    "DROP SEQUENCE",
    "CREATE USER",
    "ALTER USER",
    "DROP USER",
    "CREATE COLLATION",
    "DROP COLLATION",
    "ALTER CHARACTER SET",
    "CREATE PACKAGE",
    "ALTER PACKAGE",
    "DROP PACKAGE",
    "CREATE PACKAGE BODY",
    "DROP PACKAGE BODY",
    "CREATE MAPPING",
    "ALTER MAPPING",
    "DROP MAPPING",
};

// The relation clause is left out when RelationName is empty, as for database and DDL triggers;
// each header line ends in CRLF.
std::string header(const TRenderContext& rc, const TTrgData& t) {
    std::string text = "CREATE TRIGGER " + rc.QuoteName(t.Name);
    if (!t.RelationName().empty())
        text += " FOR " + rc.QuoteName(t.RelationName());
    return text + "\r\n" + (t.Active ? "ACTIVE " : "INACTIVE ") + TriggerTypeText(t.TriggerType) +
           " POSITION " + std::to_string(t.Sequence) + " \r\n";
}

// ALTER TRIGGER names the events only when they change (a table trigger's
// only: database and DDL triggers keep theirs).
std::string alterHeader(const TRenderContext& rc, const TTrgData& t, bool withType) {
    return "ALTER TRIGGER " + rc.QuoteName(t.Name) + "\r\n" + (t.Active ? "ACTIVE " : "INACTIVE ") +
           (withType ? TriggerTypeText(t.TriggerType) + " " : std::string()) + "POSITION " +
           std::to_string(t.Sequence) + " \r\n";
}

// The full CREATE text. The kind registry uses it as the trigger's create SQL, and
// triggerCompareSQL uses it to compare the two sides.
std::string triggerCreateSQL(const TRenderContext& rc, const TTrgData& t) {
    return header(rc, t) + CloseLineComment(t.Source);
}

// Line breaks of either kind are the same trigger.
std::string triggerCompareSQL(const TRenderContext& rc, const TTrgData& t) {
    return CrLfText(triggerCreateSQL(rc, t));
}

// Name, relation, activity, type and position: what the body does not say.
std::string emptyBodyCreateSQL(const TRenderContext& rc, const TTrgData& t) {
    return header(rc, t) + kTriggerEmptyBody;
}

std::string triggerDropSQL(const TRenderContext& rc, const TTrgData& t) {
    return "DROP TRIGGER " + rc.QuoteName(t.Name);
}

// Trimmed on both sides, so whitespace around the body does not stop a placeholder from being
// recognised.
bool isEmpty(const TTrgData& t) {
    return TrimText(t.Source) == TrimText(kTriggerEmptyBody);
}

// A trigger with no Relation, such as a database or DDL trigger, never counts as being on a view.
bool onView(const TTrgData& t) {
    return t.Relation && t.Relation->ObjType == ot::View;
}

} // namespace

// Reads the kind from bits 13 and 14, then decodes the rest of the type the way that kind needs.
std::string TriggerTypeText(std::int64_t type) {
    std::string text;
    const auto kind = type & kTypeMask;
    if (kind == kDatabaseTrigger) {
        // The kind bits are removed to get the event index; for example (1<<13)+2 gives 2, which
        // renders as ON TRANSACTION START.
        const auto event = static_cast<std::size_t>(type & ~kTypeMask);
        return event < std::size(kDatabaseEvents) ? std::string("ON ") + kDatabaseEvents[event]
                                                  : "ON CONNECT";
    }
    if (kind == kDdlTrigger) {
        // For DDL triggers bit 0 set means AFTER, while for table triggers an odd type means
        // BEFORE.
        text = (type & 1) ? "AFTER " : "BEFORE ";
        if ((type & kAnyDdlStatement) == kAnyDdlStatement)
            return text + "ANY DDL STATEMENT";
        bool first = true;
        // Bits whose entry is empty, including the kind bits 13 and 14, are never printed.
        for (std::size_t bit = 1; bit < std::size(kDdlEvents); ++bit)
            if (*kDdlEvents[bit] && (type & (std::int64_t(1) << bit))) {
                text += (first ? "" : " OR ") + std::string(kDdlEvents[bit]);
                first = false;
            }
        return text;
    }
    // Table triggers: odd types fire before; up to three events in two bits each.
    static const char* const events[] = {"", "INSERT", "UPDATE", "DELETE"};
    text = (type % 2 != 0) ? "BEFORE " : "AFTER ";
    bool first = true;
    for (int shift : {1, 3, 5}) {
        // Example with type 17: it is odd, so BEFORE. 18 shifted right by 1 and masked with 3
        // gives 1 (INSERT), shifted by 3 gives 2 (UPDATE), shifted by 5 gives 0, so the result is
        // "BEFORE INSERT OR UPDATE".
        const auto event = ((type + 1) >> shift) & 3;
        if (event == 0)
            continue;
        text += (first ? "" : " OR ") + std::string(events[event]);
        first = false;
    }
    return text;
}

// Keeps the header and replaces only the body; Source holds the text that follows the header, in
// the same form as kTriggerEmptyBody.
std::string TriggerAlterSQL(const TRenderContext& rc, const TTrgData& t) {
    return "ALTER TRIGGER " + rc.QuoteName(t.Name) + "\r\n" + CloseLineComment(t.Source);
}

// Does nothing for a trigger that is dropped or already empty, so repeated calls emit one ALTER.
// The emptied trigger's DependsOn entries are switched off, and the master twin is flagged so
// AlterTriggers restores the real body later.
void EmptyTriggerBody(TComparison& c, TTrgData& t, std::uint8_t operation) {
    if (t.Dropped || isEmpty(t))
        return;
    t.Source = kTriggerEmptyBody;
    for (auto& d : t.DependsOn)
        d->Active = false;
    if (TTrgData* master = c.Master.FindTrigger(t.Name)) {
        master->BodyPending = true;
        if (master->LinkedObj)
            static_cast<TTrgData*>(master->LinkedObj)->BodyPending = true;
    }
    c.Exec.AddStatement(TriggerAlterSQL(c.Render, t), TStatementType::Trigger, {}, operation,
                        sot::Trigger, t.Name);
}

// Marks the trigger equal with CreatedSource set to the placeholder. BodyPending and that
// difference make AlterTriggers write the real body, while CreateTriggers skips the trigger
// because it is already equal.
void CreateTriggerWithEmptyBody(TComparison& c, TTrgData& t) {
    c.Exec.AddStatement(emptyBodyCreateSQL(c.Render, t), TStatementType::Trigger, {},
                        sop::CreateEmpty, sot::Trigger, t.Name);
    t.BodyPending = true;
    if (t.LinkedObj)
        static_cast<TTrgData*>(t.LinkedObj)->BodyPending = true;
    t.CreatedSource = kTriggerEmptyBody;
    t.SetEqual(true);
    t.Dropped = false;
    t.CreatePending = false;
}

// ---------------------------------------------------------------------------
// Emit hooks

namespace {

// CreatedSource records the body just written; this trigger's UsedBy entries are switched off.
void triggerWriteCreate(TComparison& c, TTrgData& t) {
    c.Exec.AddStatement(c.GetAddSQL(t), TStatementType::Trigger, {}, sop::Create, sot::Trigger,
                        t.Name);
    t.CreatedSource = t.Source;
    for (auto& d : t.UsedBy)
        d->Active = false;
}

// The trigger's view (or table) exists before the trigger.
void triggerCreatePrerequisites(TComparison& c, TTrgData& t) {
    // The relation is created only when it is not already equal, so an unchanged table or view is
    // not emitted again.
    c.BaseCreatePrerequisites(t);
    if (t.Relation && !t.Relation->GetEqual())
        c.EmitCreate(*t.Relation);
}

// Other triggers that read the view this trigger belongs to let go of it.
void triggerDropDependents(TComparison& c, TTrgData& t) {
    // Before a trigger on a view is dropped, every other active trigger that is recorded as using
    // that view, is equal and is not yet empty gets emptied. The trigger itself and non-trigger
    // users are skipped.
    if (onView(t))
        for (auto& d : t.Relation->UsedBy) {
            if (!d->Active || !d->Obj || d->Obj == &t || d->Obj->ObjType != ot::Trigger)
                continue;
            auto& other = static_cast<TTrgData&>(*d->Obj);
            if (other.GetEqual() && !isEmpty(other))
                EmptyTriggerBody(c, other, sop::EmptyBody);
        }
    c.BaseDropDependents(t);
}

// A trigger gives up its use of an object by emptying its own body; the result is always true.
bool triggerReleaseUse(TComparison& c, TDbObj& user, TDbObj&) {
    EmptyTriggerBody(c, static_cast<TTrgData&>(user), sop::EmptyBody);
    return true;
}

// Only the hooks set here are bound for the trigger kind; the other hooks keep TKindHooks'
// defaults.
const TKindRegistration kTriggerKind{{ot::Trigger}, [] {
                                         TKindHooks h;
                                         h.CreateSQL = TextHook<TTrgData, triggerCreateSQL>;
                                         h.CompareSQL = TextHook<TTrgData, triggerCompareSQL>;
                                         h.DropSQL = TextHook<TTrgData, triggerDropSQL>;
                                         h.WriteCreate = Hook<TTrgData, triggerWriteCreate>;
                                         h.CreatePrerequisites =
                                             Hook<TTrgData, triggerCreatePrerequisites>;
                                         h.DropDependents = Hook<TTrgData, triggerDropDependents>;
                                         h.ReleaseUse = triggerReleaseUse;
                                         return h;
                                     }()};

// With no target, a description is written only when the master's is non-empty. It is copied onto
// the target, so a second call for the same pair writes nothing.
void description(TComparison& c, const TTrgData& p, TTrgData* t) {
    if (!c.WritesDescriptions(p))
        return;
    if (t ? p.Description == t->Description : p.Description.empty())
        return;
    c.AddDescription(p);
    if (t)
        t->Description = p.Description;
}

// Firebird 3 changes a trigger's activity, events and position in place, so
// privileges granted to it stay; the relation and the kind of trigger
// (table, database, DDL) it cannot change.
bool canAlterHeader(const TComparison& c, const TTrgData& p, const TTrgData& t) {
    // Outside DdlOnly mode, or when the relation differs, the header is never altered in place.
    // Table triggers (kind 0) may change their events. Database and DDL triggers need an identical
    // type, so only their activity or position can differ.
    if (!c.DdlOnly() || p.RelationName() != t.RelationName())
        return false;
    const auto kind = p.TriggerType & kTypeMask;
    if (kind != (t.TriggerType & kTypeMask))
        return false;
    return kind == 0 || p.TriggerType == t.TriggerType;
}

// target: the trigger as it is, for an ALTER that changes its header too.
void writeAlter(TComparison& c, TTrgData& p, const TTrgData* target) {
    // The event list is repeated only when the type changed. Prerequisites come before the ALTER
    // and AfterCreate after it, the same order a create uses.
    c.CreatePrerequisites(p);
    const std::string text = target
                                 ? alterHeader(c.Render, p, p.TriggerType != target->TriggerType) +
                                       CloseLineComment(p.Source)
                                 : TriggerAlterSQL(c.Render, p);
    c.Exec.AddStatement(text, TStatementType::Trigger, {}, sop::Alter, sot::Trigger, p.Name);
    c.AfterCreate(p);
}

} // namespace

// ---------------------------------------------------------------------------
// Steps

void EmptyTriggersBeforeDrop(TComparison& c) {
    // Empties only target triggers on views that the master lacks and that are not yet empty or
    // dropped. Source is set to the placeholder, so later isEmpty checks skip them.
    for (const auto& e : c.Target.Triggers) {
        TTrgData& t = *e.Obj;
        if (c.Master.FindTrigger(t.Name) || !onView(t) || isEmpty(t) || t.Dropped)
            continue;
        t.Source = kTriggerEmptyBody;
        c.Comment("Empty trigger body before drop...");
        c.Exec.AddStatement(TriggerAlterSQL(c.Render, t), TStatementType::Trigger, {},
                            sop::EmptyBeforeDrop, sot::Trigger, t.Name);
    }
}

// The heading and the closing blank line are written only when at least one trigger is dropped.
void DropTriggers(TComparison& c) {
    bool first = true;
    for (const auto& e : c.Target.Triggers) {
        TTrgData& t = *e.Obj;
        if (c.Master.FindTrigger(t.Name) || t.Dropped)
            continue;
        if (first)
            c.Comment("Drop Trigger...");
        first = false;
        c.EmitDrop(t);
    }
    if (!first)
        c.BlankLine();
}

// Triggers the target lacks but that are already equal, for example created earlier in this run by
// EmitCreate, are skipped.
void CreateTriggers(TComparison& c) {
    bool first = true;
    for (const auto& e : c.Master.Triggers) {
        TTrgData& t = *e.Obj;
        if (c.Target.FindTrigger(t.Name) || t.GetEqual())
            continue;
        if (first)
            c.Comment("Create Trigger...");
        first = false;
        c.EmitCreate(t);
        description(c, t, nullptr);
    }
    if (!first)
        c.BlankLine();
}

void AlterTriggers(TComparison& c) {
    for (const auto& e : c.Master.Triggers) {
        TTrgData& p = *e.Obj;
        TTrgData* t = c.Target.FindTrigger(p.Name);
        // BodyPending forces an ALTER even when the texts match, as after EmptyTriggerBody
        // replaced the target's body.
        bool work = p.BodyPending;
        if (t && !t->Dropped && triggerCompareSQL(c.Render, *t) != triggerCompareSQL(c.Render, p)) {
            c.Comment("Alter exist trigger...");
            work = true;
        } else if ((!t || t->Dropped) && p.GetEqual() && p.CreatedSource != p.Source) {
            c.Comment("Alter created trigger...");
            work = true;
        }
        // Nothing to rewrite, so only the description is synchronised.
        if (!work) {
            if (t)
                description(c, p, t);
            continue;
        }
        // The empty-body texts compare only the header fields, so a difference here means the
        // name, relation, activity, type or position changed, not only the body.
        if (t && !t->Dropped &&
            CrLfText(emptyBodyCreateSQL(c.Render, *t)) !=
                CrLfText(emptyBodyCreateSQL(c.Render, p))) {
            if (canAlterHeader(c, p, *t)) {
                writeAlter(c, p, t);
            } else {
                c.EmitDrop(*t);
                c.EmitCreate(p);
            }
        } else if (!c.OldInterBase()) {
            writeAlter(c, p, nullptr);
        } else {
            // InterBase 4 and 5 replace a trigger's body by creating it anew.
            const bool exists = t && !t->Dropped;
            if (exists)
                c.EmitDrop(*t);
            c.CreatePrerequisites(p);
            c.Exec.AddStatement(exists ? c.GetCreateSQL(p) : TriggerAlterSQL(c.Render, p),
                                TStatementType::Trigger, {}, exists ? sop::Create : sop::Alter,
                                sot::Trigger, p.Name);
            c.AfterCreate(p);
        }
        // The flag is cleared on both twins, and the target's texts are set to the master's so
        // that later comparisons in this run see them as equal.
        p.BodyPending = false;
        if (p.LinkedObj)
            static_cast<TTrgData*>(p.LinkedObj)->BodyPending = false;
        if (t) {
            t->Source = p.Source;
            t->CreatedSource = p.Source;
        }
        p.CreatedSource = p.Source;
        description(c, p, t);
    }
}

} // namespace velk::kit
