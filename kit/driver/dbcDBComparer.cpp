/*
 * Extracts a master and a target schema, links their same-named objects and runs an ordered table
 * of comparison steps that fill an SQL executor with the statements that bring the target to the
 * master's structure. SetDBStructureMaster and SetDBStructureTarget give the two object sets sides
 * 1 and 2 and point each at the other through Counterpart. Extract reads the target first and then
 * the master, the master on a background thread when no event handler needs the strict order; it
 * takes options from the side that was read and then calls MatchObjects. Compare applies stated
 * renames, matches again, prepares the executor and one TComparison, and walks kCompareSteps in
 * order. RenderContext decides how SQL is written for the present target.
 */
#include "dbcDBComparer.h"

#include "dbcBackgroundExtract.h"
#include "dbcCmpTables.h"
#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"
#include "dbcIBDatabaseExtract.h"
#include "dbcParser.h"

namespace velk::kit {

using K = TCmpObjType;

TCustomDBComparer::TCustomDBComparer() = default;
TCustomDBComparer::~TCustomDBComparer() = default;

// The old structure's objects lose their Counterpart link before the slot is replaced; the new one
// takes the side number, the full-log switch and its extractor's database type. Reassigning the
// same structure keeps its link.
void TCustomDBComparer::setStructure(TCustomDBStructure*& slot, TCustomDBStructure* structure,
                                     int side) {
    if (slot && slot != structure && slot->Objs())
        slot->Objs()->Counterpart = nullptr;
    slot = structure;
    if (structure) {
        if (auto* extractor = dynamic_cast<TIBDBExtract*>(structure->Extractor))
            extractor->ShowFullLog = showFullLog_;
        if (structure->Extractor)
            DatabaseType = structure->Extractor->DatabaseType;
        structure->Objs()->Side = side;
    }
    // Relinking whenever either slot changes keeps the pair symmetric, and the sides are forced
    // back to 1 and 2 whatever was passed.
    if (master_ && target_) {
        master_->Objs()->Side = 1;
        target_->Objs()->Side = 2;
        master_->Objs()->Counterpart = target_->Objs();
        target_->Objs()->Counterpart = master_->Objs();
    }
}

void TCustomDBComparer::SetDBStructureMaster(TCustomDBStructure* structure) {
    setStructure(master_, structure, 1);
}

void TCustomDBComparer::SetDBStructureTarget(TCustomDBStructure* structure) {
    setStructure(target_, structure, 2);
}

// An assigned executor destroys the private one; assigning null keeps whatever private executor
// exists, and Compare creates one if there is none.
void TCustomDBComparer::SetSQLExec(TCustomSQLExec* exec) {
    sqlExec_ = exec;
    if (exec)
        privateExec_.reset();
}

TCustomSQLExec* TCustomDBComparer::Executor() const {
    return sqlExec_ ? sqlExec_ : privateExec_.get();
}

// The value also reaches structures assigned later, through setStructure and prepareSide.
void TCustomDBComparer::SetShowFullLog(bool value) {
    showFullLog_ = value;
    for (TCustomDBStructure* s : {master_, target_})
        if (s)
            if (auto* extractor = dynamic_cast<TIBDBExtract*>(s->Extractor))
                extractor->ShowFullLog = value;
}

void TCustomDBComparer::SetIBServerOptions(const TIBServerOptions& options) {
    IBServerOptions = options;
}

// Quoting depends on the present render context, so on DatabaseType, the options and the target's
// ODS version.
std::string TCustomDBComparer::QuoteName(const std::string& name) const {
    return RenderContext().QuoteName(name);
}

void TCustomDBComparer::LogLine(const std::string& text) {
    if (OnLogNextLine)
        OnLogNextLine(this, text);
}

// With no handler set, errors go to ShowKitError instead of being dropped.
void TCustomDBComparer::ReportError(const std::string& text) {
    if (OnErrorMessage)
        OnErrorMessage(this, text);
    else
        ShowKitError(text);
}

// ---------------------------------------------------------------------------
// Object matching

namespace {

// Marks of a comparison run; a new run starts from the extracted state.
void resetRunState(TDbObj& o) {
    o.LinkedObj = nullptr;
    o.Equal = true;
    o.Dropped = false;
    o.CreatePending = false;
    o.DropPending = false;
    // Dependency links switched off by an earlier run take part again.
    for (auto& d : o.UsedBy)
        d->Active = true;
    for (auto& d : o.DependsOn)
        d->Active = true;
    switch (o.ObjType) {
    case ot::Table: {
        auto& t = static_cast<TTblData&>(o);
        t.SkipComputed = false;
        t.PositionsChanged = false;
        // Table fields are not in an object list of their own, so they are reset with their table.
        for (const auto& f : t.Fields)
            resetRunState(*f);
        break;
    }
    case ot::Field:
        static_cast<TFldData&>(o).MovedToEnd = false;
        static_cast<TFldData&>(o).AddRefused = false;
        break;
    case ot::View:
        static_cast<TViwData&>(o).NeedsRecreate = false;
        break;
    case ot::Procedure: {
        // Bodies emptied by the last run come back as extracted.
        auto& p = static_cast<TPrcData&>(o);
        p.BodyPending = false;
        // An empty extracted source leaves the current source in place; stored functions (127) and
        // packages (134) copy theirs back unconditionally.
        if (!p.ExtractedSource.empty())
            p.Source = p.ExtractedSource;
        break;
    }
    case ot::StoredFunction: {
        auto& f = static_cast<TFncData&>(o);
        f.BodyPending = false;
        f.Source = f.ExtractedSource;
        break;
    }
    case ot::Package: {
        auto& p = static_cast<TPkgData&>(o);
        p.BodyPending = false;
        p.MemberDescriptionsDone = false;
        p.Body = p.ExtractedBody;
        break;
    }
    case ot::Trigger: {
        auto& t = static_cast<TTrgData&>(o);
        t.BodyPending = false;
        t.CreatedSource.clear();
        if (!t.ExtractedSource.empty())
            t.Source = t.ExtractedSource;
        break;
    }
    default:
        break;
    }
}

// Null entries in the list are skipped.
template <class T> void resetList(TObjList<T>& list) {
    for (const auto& e : list)
        if (e.Obj)
            resetRunState(*e.Obj);
}

// Links each object of from to the object of to with the same key, in both directions; unmatched
// objects keep the null link the reset gave them. With scan set, keys are compared one by one and
// the first equal key wins; otherwise the list's Find is used. Within matched tables, fields pair
// by exact name, first match.
template <class T> void matchList(TObjList<T>& from, TObjList<T>& to, bool scan) {
    for (std::size_t i = 0; i < from.Count(); ++i) {
        T* o = from.Object(i);
        if (!o)
            continue;
        T* other = nullptr;
        if (scan) {
            for (std::size_t j = 0; j < to.Count() && !other; ++j)
                if (to.Key(j) == from.Key(i))
                    other = to.Object(j);
        } else {
            other = to.Find(from.Key(i));
        }
        if (!other)
            continue;
        o->LinkedObj = other;
        other->LinkedObj = o;
        if constexpr (std::is_same_v<T, TTblData>)
            for (const auto& f : o->Fields)
                for (const auto& g : other->Fields)
                    if (g->Name == f->Name) {
                        f->LinkedObj = g.get();
                        g->LinkedObj = f.get();
                        break;
                    }
    }
}

// Applies f to the 17 pairs of object lists in a fixed order; the third argument is true only for
// constraints, which are matched by a linear key scan.
template <class F> void forEachList(TCustomObjs& a, TCustomObjs& b, F f) {
    f(a.Domains, b.Domains, false);
    f(a.Tables, b.Tables, false);
    f(a.Procedures, b.Procedures, false);
    f(a.Triggers, b.Triggers, false);
    f(a.Generators, b.Generators, false);
    f(a.Exceptions, b.Exceptions, false);
    f(a.Functions, b.Functions, false);
    f(a.Views, b.Views, false);
    f(a.Indices, b.Indices, false);
    f(a.Roles, b.Roles, false);
    f(a.Grants, b.Grants, false);
    f(a.Constraints, b.Constraints, true);
    f(a.Packages, b.Packages, false);
    f(a.StoredFunctions, b.StoredFunctions, false);
    f(a.Collations, b.Collations, false);
    f(a.Defaults, b.Defaults, false);
    f(a.Rules, b.Rules, false);
}

// Master objects are equal only when linked, so a master table missing on the target gets
// SetEqual(false) together with all its fields; every target-side object gets SetEqual(true).
template <class T> void markList(TObjList<T>& list, bool master) {
    for (const auto& e : list) {
        if (!e.Obj)
            continue;
        e.Obj->SetEqual(master ? e.Obj->LinkedObj != nullptr : true);
        if constexpr (std::is_same_v<T, TTblData>)
            for (const auto& f : e.Obj->Fields)
                f->SetEqual(master ? f->LinkedObj != nullptr : true);
    }
}

} // namespace

// Both structures must be assigned, since their objects are dereferenced. Resetting first drops
// links and marks left by an earlier run; matching runs master to target and then back; compare
// texts are prepared with one render context after linking and before the marks are set.
void TDBComparer::MatchObjects() {
    TCustomObjs& m = *master_->Objs();
    TCustomObjs& t = *target_->Objs();
    forEachList(m, t, [](auto& a, auto& b, bool) {
        resetList(a);
        resetList(b);
    });
    forEachList(m, t, [](auto& a, auto& b, bool scan) { matchList(a, b, scan); });
    forEachList(t, m, [](auto& a, auto& b, bool scan) { matchList(a, b, scan); });
    const TRenderContext render = RenderContext();
    PrepareCompareTexts(m, render);
    PrepareCompareTexts(t, render);
    forEachList(m, t, [](auto& a, auto&, bool) { markList(a, true); });
    forEachList(t, m, [](auto& a, auto&, bool) { markList(a, false); });
}

// ---------------------------------------------------------------------------
// Extract

bool TDBComparer::prepareSide(TCustomExtract* extractor, TCustomDBStructure* structure,
                              const char* extractorName, const char* structureName) {
    // Prefix for the error text of a missing property.
    const std::string prefix = std::string(ClassName()) + "(" + Name + "): property ";
    bool ok = true;
    if (!extractor) {
        ReportError(prefix + extractorName + " not assigned.");
        ok = false;
    }
    if (!structure) {
        ReportError(prefix + structureName + " not assigned.");
        ok = false;
    }
    // Both missing properties are reported before giving up.
    if (!ok)
        return false;
    extractor->SetDBStructure(structure);
    if (auto* ib = dynamic_cast<TIBDBExtract*>(extractor)) {
        ib->ShowFullLog = showFullLog_;
        // Dependencies come from the body parser unless the caller has its own.
        if (!ib->ParseBodies && !ib->LinkObjects)
            UseBodyParser(*ib);
    }
    TObjs& objs = *structure->Objs();
    // The structure's objects get the server version and compare options before extraction reads
    // the database.
    objs.ServerOptions.SQLServerVersion = IBServerOptions.SQLServerVersion;
    objs.ServerOptions.IBCompareOptions = IBServerOptions.IBCompareOptions;
    DatabaseType = extractor->DatabaseType;
    // With ExtractOnlyComparedObjects set, only the compared kinds are read; otherwise all kinds
    // are.
    extractor->ObjectSet = IBServerOptions.IBCompareOptions.ExtractOnlyComparedObjects
                               ? CompareObjects
                               : TCmpObjTypes::All();
    return true;
}

// Messages of both sides accumulate in messages_; connectionOptions_ takes the options of
// whichever side was read last.
void TDBComparer::sideExtracted(TCustomExtract* extractor, TCustomDBStructure* structure) {
    connectionOptions_ = structure->Objs()->ConnectionOptions;
    messages_.Append(extractor->GetMessages());
}

bool TDBComparer::extractSide(TCustomExtract* extractor, TCustomDBStructure* structure,
                              const char* extractorName, const char* structureName) {
    if (!prepareSide(extractor, structure, extractorName, structureName))
        return false;
    extractor->ExtractDatabase();
    sideExtracted(extractor, structure);
    return true;
}

// prepareSide for the master runs on this thread before the background extraction starts. After
// this returns non-null, relinkSides must follow Discard or Finish, because both Counterpart links
// are cleared here.
std::unique_ptr<TBackgroundExtract> TDBComparer::startMasterApart() {
    // Only when nobody looks at the target before the master is read.
    if (!TargetWanted || !MasterWanted || OnAfterExtractTarget || OnBeforeExtractMaster ||
        !target_ || !master_)
        return nullptr;
    auto* master = dynamic_cast<TIBDBExtract*>(ExtractorMaster);
    auto* target = dynamic_cast<TIBDBExtract*>(ExtractorTarget);
    if (!master || !target || !TBackgroundExtract::CanRunApart(*master, *target) ||
        !prepareSide(master, master_, "ExtractorMaster", "DBStructureMaster"))
        return nullptr;
    // Each side reads only its own schema meanwhile; the link lets one side
    // look at the other's options, which the other thread is writing.
    master_->Objs()->Counterpart = nullptr;
    target_->Objs()->Counterpart = nullptr;
    return std::make_unique<TBackgroundExtract>(*master);
}

void TDBComparer::relinkSides() {
    if (!master_ || !target_)
        return;
    master_->Objs()->Counterpart = target_->Objs();
    target_->Objs()->Counterpart = master_->Objs();
}

// The switches are reset before the events run, so OnBeforeExtract or OnBeforeExtractTarget can
// turn off reading a side for this run only. The target is always read first; a target whose
// extractor or structure is missing ends the run with false and without OnAfterExtract.
bool TDBComparer::Extract() {
    messages_.Clear();
    TargetWanted = MasterWanted = CanCompare = true;
    if (OnBeforeExtract)
        OnBeforeExtract(this);
    if (TargetWanted && OnBeforeExtractTarget)
        OnBeforeExtractTarget(this);
    // Both databases are read at the same time when they can be; the master's
    // events reach their handlers after the target's, as when read in turn.
    std::unique_ptr<TBackgroundExtract> masterApart = startMasterApart();
    if (TargetWanted) {
        if (!extractSide(ExtractorTarget, target_, "ExtractorTarget", "DBStructureTarget")) {
            if (masterApart) {
                masterApart->Discard();
                relinkSides();
            }
            return false;
        }
        if (OnAfterExtractTarget)
            OnAfterExtractTarget(this);
    }
    // Finish is given the target extractor's message pump, or an empty one for other extractor
    // types.
    TMessagePump pump;
    if (auto* target = dynamic_cast<TIBDBExtract*>(ExtractorTarget))
        pump = target->ProcessMessages;
    // Errors from the target skip the master entirely and clear CanCompare.
    if (messages_.HasErrors()) {
        // A master read for nothing says nothing either.
        if (masterApart) {
            masterApart->Discard();
            relinkSides();
        }
        CanCompare = false;
    } else if (masterApart) {
        masterApart->Finish(pump);
        relinkSides();
        sideExtracted(ExtractorMaster, master_);
        if (OnAfterExtractMaster)
            OnAfterExtractMaster(this);
    } else if (MasterWanted) {
        if (OnBeforeExtractMaster)
            OnBeforeExtractMaster(this);
        if (extractSide(ExtractorMaster, master_, "ExtractorMaster", "DBStructureMaster")) {
            if (OnAfterExtractMaster)
                OnAfterExtractMaster(this);
        } else {
            CanCompare = false;
        }
    }
    if (messages_.HasErrors())
        CanCompare = false;

    // Options come from the target when it was wanted, else from the master; for example, with
    // TargetWanted off, the master's database type, connection options and dialect are taken.
    TCustomExtract* source = TargetWanted ? ExtractorTarget : ExtractorMaster;
    TCustomDBStructure* structure = TargetWanted ? target_ : master_;
    if (source)
        DatabaseType = source->DatabaseType;
    if (structure) {
        const TObjs& objs = *structure->Objs();
        connectionOptions_ = objs.ConnectionOptions;
        // Only InterBase-type databases copy dialect, character set and database options back into
        // the comparer's options.
        if (DatabaseType == TDatabaseType::dbInterBase) {
            IBServerOptions.DatabaseOptions = objs.ServerOptions.DatabaseOptions;
            IBServerOptions.SQLDialect = objs.ServerOptions.SQLDialect;
            IBServerOptions.SetDBCharSet(objs.ServerOptions.DBCharSet());
        }
    }
    // Objects are matched only when both structures are assigned.
    if (master_ && target_)
        MatchObjects();
    if (OnAfterExtract)
        OnAfterExtract(this);
    // False when either side reported an error or a handler cleared CanCompare.
    return !messages_.HasErrors() && CanCompare;
}

// ---------------------------------------------------------------------------
// Compare

namespace {

// One step of a comparison: what the log calls it, when it runs and what it
// does. Steps whose kind is not compared yet are listed with built = false.
struct CompareStep {
    // Shown in the log line listing steps that are not built.
    const char* name;
    // When set, the step runs only if the predicate returns true for this comparison.
    bool (*when)(const TComparison& c); // nullptr: always
    void (*run)(TDBComparer& comparer, TComparison& c);
    // A step with built false still runs; its name is only added to the log line about what is not
    // compared yet. Every entry in the table has true.
    bool built;
};

template <K kind> bool has(const TComparison& c) {
    return c.Has(kind);
}
bool anyConstraint(const TComparison& c) {
    return c.Has(K::coPrimaryKey) || c.Has(K::coForeignKey) || c.Has(K::coUnique) ||
           c.Has(K::coCheck);
}
bool anyGrant(const TComparison& c) {
    return c.Has(K::coGrant) || c.Has(K::coRoleGrant) || c.Has(K::coUserGrant);
}
// Stored functions share the kind of external functions.
bool routines(const TComparison& c) {
    return c.Has(K::coFunction) || c.Has(K::coPackage);
}
// Domains are altered only on InterBase-type databases; other steps on domains follow the kind
// alone.
bool domainsOnInterBase(const TComparison& c) {
    return c.Has(K::coDomain) && c.InterBase();
}
// Column positions are rewritten only when the option asks for it.
bool columnPositions(const TComparison& c) {
    return c.Has(K::coTable) && c.CompareOptions().UpdateFieldPosition;
}

// The order holds because each step needs what the earlier ones left:
// marks first; then everything that blocks a change is dropped (constraints,
// procedure bodies, triggers, indices, views) before domains and tables
// change; what others build on (domains, tables, columns, procedures as
// empty shells) is created before its users (views, indices, constraints,
// bodies, triggers); grants and roles come last, on the final objects.
// Some operations run twice (views, procedures): the second run only acts on
// what the first left pending. A new kind edits this table and its own file.
#define VELK_STEP(function) [](TDBComparer&, TComparison& c) { function(c); }
const CompareStep kCompareSteps[] = {
    {"mark external functions", nullptr, VELK_STEP(PrepareFunctions), true},
    {"mark domains", nullptr, VELK_STEP(PrepareDomains), true},
    {"mark tables", nullptr, VELK_STEP(PrepareTables), true},
    {"mark views", nullptr, VELK_STEP(PrepareViews), true},
    {"mark stored functions and packages", nullptr, VELK_STEP(PrepareRoutines), true},
    {"script header", nullptr,
     [](TDBComparer& comparer, TComparison&) { comparer.AddScriptHeader(); }, true},
    {"database character set", nullptr, VELK_STEP(DatabaseCharSet), true},
    {"drop constraints", anyConstraint, VELK_STEP(DropConstraints), true},
    {"create collations", has<K::coCollation>, VELK_STEP(CreateCollations), true},
    {"create domains", has<K::coDomain>, VELK_STEP(CreateDomains), true},
    {"declare external functions", has<K::coFunction>, VELK_STEP(DeclareNewFunctions), true},
    {"empty triggers before drop", has<K::coTrigger>, VELK_STEP(EmptyTriggersBeforeDrop), true},
    {"drop procedures", has<K::coProcedure>, VELK_STEP(DropProcedures), true},
    {"drop triggers", has<K::coTrigger>, VELK_STEP(DropTriggers), true},
    {"drop indices", has<K::coIndex>, VELK_STEP(DropIndices), true},
    {"drop views", has<K::coView>, VELK_STEP(DropViews), true},
    {"release and drop stored functions and packages", routines, VELK_STEP(ReleaseChangedRoutines),
     true},
    {"alter external functions", has<K::coFunction>, VELK_STEP(AlterFunctions), true},
    {"drop exceptions", has<K::coException>, VELK_STEP(DropExceptions), true},
    {"drop external functions", has<K::coFunction>, VELK_STEP(DropFunctions), true},
    {"alter domains", domainsOnInterBase, VELK_STEP(AlterDomains), true},
    {"rename columns", has<K::coTable>, VELK_STEP(RenameColumns), true},
    {"create tables", has<K::coTable>, VELK_STEP(CreateTables), true},
    {"add columns", has<K::coTable>, VELK_STEP(AddColumns), true},
    {"alter tables", has<K::coTable>, VELK_STEP(AlterTables), true},
    {"drop columns and tables", has<K::coTable>, VELK_STEP(DropColumnsAndTables), true},
    {"create procedures", has<K::coProcedure>, VELK_STEP(CreateProcedures), true},
    {"create stored functions and packages", routines, VELK_STEP(CreateRoutines), true},
    {"drop domains", has<K::coDomain>, VELK_STEP(DropDomains), true},
    // A failure while creating views is reported and the comparison goes on.
    {"create views", has<K::coView>,
     [](TDBComparer& comparer, TComparison& c) {
         // Only the first view creation is guarded; an exception in "create pending views" leaves
         // Compare.
         try {
             CreateViews(c);
         } catch (const std::exception& e) {
             comparer.ReportError(e.what());
         }
     },
     true},
    {"alter views", has<K::coView>, VELK_STEP(AlterViews), true},
    {"create indices", has<K::coIndex>, VELK_STEP(CreateIndices), true},
    {"alter indices", has<K::coIndex>, VELK_STEP(AlterIndices), true},
    {"create generators", has<K::coGenerator>, VELK_STEP(CreateGenerators), true},
    {"create exceptions", has<K::coException>, VELK_STEP(CreateExceptions), true},
    {"alter exceptions", has<K::coException>, VELK_STEP(AlterExceptions), true},
    {"create constraints", anyConstraint, VELK_STEP(CreateConstraints), true},
    {"alter stored functions and packages", routines, VELK_STEP(AlterRoutines), true},
    {"alter procedures", has<K::coProcedure>, VELK_STEP(AlterProcedures), true},
    {"create triggers", has<K::coTrigger>, VELK_STEP(CreateTriggers), true},
    {"create pending views", has<K::coView>, VELK_STEP(CreateViews), true},
    {"alter triggers", has<K::coTrigger>, VELK_STEP(AlterTriggers), true},
    {"drop generators", has<K::coGenerator>, VELK_STEP(DropGenerators), true},
    {"alter pending procedures", has<K::coProcedure>, VELK_STEP(AlterProcedures), true},
    {"alter pending stored functions and packages", routines, VELK_STEP(AlterRoutines), true},
    // Last of the schema changes: every domain, column and routine that
    // named an extra collation has let go of it by now.
    {"drop collations", has<K::coCollation>, VELK_STEP(DropCollations), true},
    {"column positions", columnPositions, VELK_STEP(UpdateColumnPositions), true},
    {"create roles", has<K::coRole>, VELK_STEP(CreateRoles), true},
    {"drop and create grants", anyGrant, VELK_STEP(DropAndCreateGrants), true},
    {"drop roles", has<K::coRole>, VELK_STEP(DropRoles), true},
};
#undef VELK_STEP

} // namespace

TRenderContext TCustomDBComparer::RenderContext() const {
    // The target's ODS major version, or 0 with no target; it decides both the context and whether
    // system-table updates are refused.
    const int targetOds =
        target_ ? target_->Objs()->ServerOptions.DatabaseOptions.ODSMajorVersion : 0;
    TRenderContext rc = MakeRenderContext(DatabaseType, IBServerOptions, targetOds);
    // A target that refuses system-table updates gets DDL only; it is
    // Firebird 3 or later, whose reserved words decide quoting, and its
    // descriptions become COMMENT ON statements.
    rc.DdlOnly = DatabaseType == TDatabaseType::dbInterBase && RefusesSystemTableUpdates(targetOds);
    if (rc.DdlOnly) {
        // Only Firebird 2.x is raised to 3.x; any other version stays as chosen.
        if (rc.Version == TIBSQLServerVersionType::st_FireBird_2x)
            rc.Version = TIBSQLServerVersionType::st_FireBird_3x;
        rc.DescriptionMode = TUpdateDescriptionType::udComment;
    }
    return rc;
}

// Does nothing after an extraction that cleared CanCompare. Each run clears the counted data
// losses, applies the stated renames to the target, matches objects again, empties the executor
// and runs every step whose predicate holds, in table order.
void TDBComparer::Compare() {
    if (!CanCompare)
        return;
    const std::string prefix = std::string(ClassName()) + "(" + Name + "): property ";
    if (!target_) {
        ReportError(prefix + "DBStructureTarget not assigned.");
        return;
    }
    if (!master_) {
        ReportError(prefix + "DBStructureMaster not assigned.");
        return;
    }
    DataLosses.clear();
    // Renamed columns pair with their master columns by their new names.
    if (std::string error; !ApplyRenames(*target_->Objs(), StatedChanges, error)) {
        ReportError(error);
        return;
    }
    MatchObjects();
    if (OnBeforeCompare)
        OnBeforeCompare(this);
    // The private executor copies the handlers once, at creation; later changes to them do not
    // reach it.
    if (!sqlExec_ && !privateExec_) {
        privateExec_ = std::make_unique<TSQLExec>();
        privateExec_->OnErrorMessage = OnErrorMessage;
        privateExec_->OnLogNextLine = OnLogNextLine;
        privateExec_->OnProgressUpdate = OnProgressUpdate;
    }
    TCustomSQLExec& exec = *Executor();
    // Clearing drops the script of any earlier run.
    exec.Clear();

    TObjs& m = *master_->Objs();
    TObjs& t = *target_->Objs();
    const TRenderContext render = RenderContext();
    // The executor connects to the target and writes the script with the
    // comparer's switches.
    if (auto* sql = dynamic_cast<TSQLExec*>(&exec)) {
        sql->IBServerOptions = t.ServerOptions;
        sql->IBServerOptions.SQLServerVersion = render.Version;
        sql->IBServerOptions.IBCompareOptions = IBServerOptions.IBCompareOptions;
        sql->IBServerOptions.IBCompareOptions.UpdateDescriptionMode = render.DescriptionMode;
        sql->ConnectionOptions = t.ConnectionOptions;
        sql->NoSystemTableUpdates = render.DdlOnly;
    }
    // Both object sets write into the same executor.
    m.Executor = &exec;
    t.Executor = &exec;
    connectionOptions_ = t.ConnectionOptions;
    LogLine("Comparing databases...");

    TComparison c(exec, m, t, render, IBServerOptions.IBCompareOptions, CompareObjects);
    c.ShowError = [this](const std::string& text) { ReportError(text); };
    c.CountOnTarget = [this](const std::string& sql) { return countOnTarget(sql); };
    c.Stated = &StatedChanges;
    c.Losses = &DataLosses;
    std::string notBuilt;
    // Steps run strictly in table order, as the comment above the table requires.
    for (const CompareStep& step : kCompareSteps) {
        if (step.when && !step.when(c))
            continue;
        if (!step.built)
            notBuilt += std::string(notBuilt.empty() ? "" : ", ") + step.name;
        step.run(*this, c);
    }
    if (!notBuilt.empty())
        LogLine("Not compared yet: " + notBuilt + ".");

    if (OnAfterCompare)
        OnAfterCompare(this);
}

// Opens the connection if it is closed and starts a transaction if none is running. It commits
// only a transaction it started itself, and closes only a connection it opened. An empty result
// leaves -1.
std::int64_t TDBComparer::countOnTarget(const std::string& sql) {
    auto* extractor = target_ ? dynamic_cast<TIBDBExtract*>(target_->Extractor) : nullptr;
    TDBCCustomConnection* connection = extractor ? extractor->DBCConnection : nullptr;
    if (!connection)
        return -1;
    const bool wasOpen = connection->GetConnected();
    // True when the connection was open with no transaction, so this call starts and commits one.
    const bool ownTransaction = wasOpen && !connection->InTransaction();
    std::int64_t count = -1;
    try {
        if (!wasOpen)
            connection->SetConnected(true);
        if (!connection->InTransaction())
            connection->StartTransaction();
        std::unique_ptr<TDBCQuery> query = connection->CreateQuery();
        if (query) {
            query->SetSQL({sql});
            query->Open();
            if (!query->GetEof())
                count = query->Fields(0).AsInteger();
            query->Close();
        }
        if (!wasOpen || ownTransaction)
            connection->Commit();
        if (!wasOpen)
            connection->SetConnected(false);
    } catch (const std::exception& e) {
        // Unknown counts leave the statements as they were; say why.
        LogLine("Cannot count rows of the target (" + sql + "): " + e.what());
        count = kCountFailed;
    }
    return count;
}

// Writes nothing unless the database type is InterBase and a target is assigned. Order:
// description comment, SET NAMES, dialect, connect, then SET AUTODDL ON.
void TDBComparer::AddScriptHeader() {
    if (DatabaseType != TDatabaseType::dbInterBase || !target_)
        return;
    TCustomSQLExec& exec = *Executor();
    const TObjs& t = *target_->Objs();
    const TIBServerOptions& server = t.ServerOptions;
    const std::string description = DatabaseDescription(server.DatabaseOptions);
    if (!description.empty())
        exec.AddComment(description + "\r\n");
    const std::string charSet = server.DBCharSet();
    // A target character set of NONE or empty emits no SET NAMES.
    if (!charSet.empty() && charSet != "NONE")
        exec.AddStatement("SET NAMES " + charSet, TStatementType::SetNames, {}, sop::None,
                          sot::Other, charSet);
    // Dialect 2 adds a SqlDialect statement with empty text but keeps "2" as its argument; dialect
    // 3 writes SET SQL DIALECT 3; other dialects add nothing.
    if (server.SQLDialect == 2 || server.SQLDialect == 3)
        exec.AddStatement(server.SQLDialect == 3 ? "SET SQL DIALECT 3" : "",
                          TStatementType::SqlDialect, {}, sop::None, sot::Other,
                          std::to_string(server.SQLDialect));
    const std::string connect = ConnectStatement(t.ConnectionOptions);
    if (!connect.empty())
        exec.AddStatement(connect, TStatementType::Connect);
    // Without generated COMMITs, DDL is committed automatically through AUTODDL.
    if (!IBServerOptions.IBCompareOptions.GenerateCOMMIT)
        exec.AddStatement("SET AUTODDL ON", TStatementType::Set);
}

// Writes a change only for InterBase-type databases with DbCharsetCompare set and differing
// character sets. For example, master UTF8 against target NONE gives an update setting
// RDB$CHARACTER_SET_NAME to the quoted UTF8, then SET NAMES UTF8 and a reconnect, so later
// statements run under the new set.
void DatabaseCharSet(TComparison& c) {
    if (!c.InterBase() || !c.CompareOptions().DbCharsetCompare)
        return;
    const std::string master = c.Master.ServerOptions.DBCharSet();
    if (master == c.Target.ServerOptions.DBCharSet())
        return;
    // An empty master set becomes NONE in DDL and SET NAMES, and Null in the system-table update.
    const std::string name = master.empty() ? std::string("NONE") : master;
    // Targets that refuse system-table updates get ALTER DATABASE instead.
    if (c.DdlOnly())
        c.Exec.AddStatement("ALTER DATABASE SET DEFAULT CHARACTER SET " + name,
                            TStatementType::Statement, {}, sop::Alter, sot::Database, "DATABASE");
    else
        c.Exec.AddStatement(
            master.empty()
                ? std::string("UPDATE RDB$DATABASE SET RDB$CHARACTER_SET_NAME = Null")
                : "UPDATE RDB$DATABASE SET RDB$CHARACTER_SET_NAME = " + QuoteLiteral(master),
            TStatementType::Statement, {}, sop::Alter, sot::Database, "DATABASE");
    c.Exec.AddStatement("SET NAMES " + name, TStatementType::CharSet);
    c.Exec.AddReconnect();
}

void ApplyUpdateSettings(TDBComparer& comparer) {
    comparer.DatabaseType = TDatabaseType::dbInterBase;
    comparer.IBServerOptions.SQLServerVersion = TIBSQLServerVersionType::st_FireBird_2x;
    // Packages take part: they exist only on Firebird 3 and later, and the
    // package steps act only on such targets.
    TCmpObjTypes kinds = TCmpObjTypes::All();
    // These three kinds stay out of the comparison.
    for (K k : {K::coRule, K::coDefault, K::coCtrDefault})
        kinds.Exclude(k);
    comparer.CompareObjects = kinds;
    TIBCompareOptions& o = comparer.IBServerOptions.IBCompareOptions;
    o.DbCharsetCompare = true;
    o.FldCharsetCompare = true;
    o.UpdateDescriptionMode = TUpdateDescriptionType::udSysTables;
    o.ModifySystemTables = true;
    // With GenerateCOMMIT off, AddScriptHeader emits SET AUTODDL ON.
    o.GenerateCOMMIT = false;
    o.UseRECONNECT = true;
    o.AllowDataTypeConversion = false;
    o.UpdateFieldPosition = true;
    o.ExtractOnlyComparedObjects = false;
    o.IgnoreIBEObjects = true;
}

} // namespace velk::kit
