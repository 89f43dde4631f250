#include "dbcDBComparer.h"

#include "dbcCompareRules.h"
#include "dbcCompareSteps.h"
#include "dbcIBDatabaseExtract.h"
#include "dbcIdentifier.h"

namespace velk::kit {

using K = TCmpObjType;

TCustomDBComparer::TCustomDBComparer() = default;
TCustomDBComparer::~TCustomDBComparer() = default;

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

void TCustomDBComparer::SetSQLExec(TCustomSQLExec* exec) {
    sqlExec_ = exec;
    if (exec)
        privateExec_.reset();
}

TCustomSQLExec* TCustomDBComparer::Executor() const {
    return sqlExec_ ? sqlExec_ : privateExec_.get();
}

void TCustomDBComparer::SetShowFullLog(bool value) {
    showFullLog_ = value;
    for (TCustomDBStructure* s : {master_, target_})
        if (s)
            if (auto* extractor = dynamic_cast<TIBDBExtract*>(s->Extractor))
                extractor->ShowFullLog = value;
}

void TCustomDBComparer::SetIBServerOptions(const TIBServerOptions& options) {
    static_cast<TIBServerOptions&>(IBServerOptions) = options;
}

std::string TCustomDBComparer::QuoteName(const std::string& name) const {
    if (DatabaseType == TDatabaseType::dbInterBase)
        return TIdentifierRule(IBServerOptions.SQLServerVersion, IBServerOptions.SQLDialect)
            .Quote(name);
    if (DatabaseType == TDatabaseType::dbMSSQL)
        return "[" + name + "]";
    return name;
}

void TCustomDBComparer::LogLine(const std::string& text) {
    if (OnLogNextLine)
        OnLogNextLine(this, text);
}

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
    for (auto& d : o.UsedBy)
        d->Active = true;
    for (auto& d : o.DependsOn)
        d->Active = true;
    switch (o.ObjType) {
    case ot::Table: {
        auto& t = static_cast<TTblData&>(o);
        t.SkipComputed = false;
        t.PositionsChanged = false;
        for (const auto& f : t.Fields)
            resetRunState(*f);
        break;
    }
    case ot::View:
        static_cast<TViwData&>(o).NeedsRecreate = false;
        break;
    case ot::Procedure:
        static_cast<TPrcData&>(o).BodyPending = false;
        break;
    case ot::Trigger:
        static_cast<TTrgData&>(o).BodyPending = false;
        break;
    default:
        break;
    }
}

template <class T> void resetList(TObjList<T>& list) {
    for (const auto& e : list)
        if (e.Obj)
            resetRunState(*e.Obj);
}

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
    f(a.Defaults, b.Defaults, false);
    f(a.Rules, b.Rules, false);
}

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

void TDBComparer::MatchObjects() {
    TCustomObjs& m = *master_->Objs();
    TCustomObjs& t = *target_->Objs();
    forEachList(m, t, [](auto& a, auto& b, bool) {
        resetList(a);
        resetList(b);
    });
    forEachList(m, t, [](auto& a, auto& b, bool scan) { matchList(a, b, scan); });
    forEachList(t, m, [](auto& a, auto& b, bool scan) { matchList(a, b, scan); });
    m.PrepareTexts();
    t.PrepareTexts();
    forEachList(m, t, [](auto& a, auto&, bool) { markList(a, true); });
    forEachList(t, m, [](auto& a, auto&, bool) { markList(a, false); });
}

// ---------------------------------------------------------------------------
// Extract

bool TDBComparer::extractSide(TCustomExtract* extractor, TCustomDBStructure* structure,
                              const char* extractorName, const char* structureName) {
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
    if (!ok)
        return false;
    extractor->SetDBStructure(structure);
    if (auto* ib = dynamic_cast<TIBDBExtract*>(extractor))
        ib->ShowFullLog = showFullLog_;
    TObjs& objs = *structure->Objs();
    objs.ServerOptions.SQLServerVersion = IBServerOptions.SQLServerVersion;
    objs.ServerOptions.IBCompareOptions = IBServerOptions.IBCompareOptions;
    DatabaseType = extractor->DatabaseType;
    extractor->ObjectSet = IBServerOptions.IBCompareOptions.ExtractOnlyComparedObjects
                               ? CompareObjects
                               : TCmpObjTypes::All();
    extractor->ExtractDatabase();
    connectionOptions_ = objs.ConnectionOptions;
    messages_.Append(extractor->GetMessages());
    return true;
}

bool TDBComparer::Extract() {
    messages_.Clear();
    TargetWanted = MasterWanted = CanCompare = true;
    if (OnBeforeExtract)
        OnBeforeExtract(this);
    if (TargetWanted) {
        if (OnBeforeExtractTarget)
            OnBeforeExtractTarget(this);
        if (TargetWanted) {
            if (!extractSide(ExtractorTarget, target_, "ExtractorTarget", "DBStructureTarget"))
                return false;
            if (OnAfterExtractTarget)
                OnAfterExtractTarget(this);
        }
    }
    if (messages_.HasErrors()) {
        CanCompare = false;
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

    TCustomExtract* source = TargetWanted ? ExtractorTarget : ExtractorMaster;
    TCustomDBStructure* structure = TargetWanted ? target_ : master_;
    if (source)
        DatabaseType = source->DatabaseType;
    if (structure) {
        const TObjs& objs = *structure->Objs();
        connectionOptions_ = objs.ConnectionOptions;
        if (DatabaseType == TDatabaseType::dbInterBase) {
            IBServerOptions.DatabaseOptions = objs.ServerOptions.DatabaseOptions;
            IBServerOptions.SQLDialect = objs.ServerOptions.SQLDialect;
            IBServerOptions.SetDBCharSet(objs.ServerOptions.DBCharSet());
        }
    }
    if (master_ && target_)
        MatchObjects();
    if (OnAfterExtract)
        OnAfterExtract(this);
    return !messages_.HasErrors() && CanCompare;
}

// ---------------------------------------------------------------------------
// Compare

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
    MatchObjects();
    if (OnBeforeCompare)
        OnBeforeCompare(this);
    if (!sqlExec_ && !privateExec_) {
        privateExec_ = std::make_unique<TSQLExec>();
        privateExec_->OnErrorMessage = OnErrorMessage;
        privateExec_->OnLogNextLine = OnLogNextLine;
        privateExec_->OnProgressUpdate = OnProgressUpdate;
    }
    TCustomSQLExec& exec = *Executor();
    exec.Clear();

    TObjs& m = *master_->Objs();
    TObjs& t = *target_->Objs();
    // Both schemas render with the comparer's switches; the executor gets
    // them too, so its script and reconnects follow the same settings.
    m.ServerOptions.IBCompareOptions = IBServerOptions.IBCompareOptions;
    t.ServerOptions.IBCompareOptions = IBServerOptions.IBCompareOptions;
    // A target that refuses system-table updates gets DDL only; its
    // descriptions become COMMENT ON statements.
    const bool ddlOnly = DatabaseType == TDatabaseType::dbInterBase &&
                         RefusesSystemTableUpdates(t.ServerOptions.DatabaseOptions.ODSMajorVersion);
    // Such a target is Firebird 3 or later: its reserved words decide quoting.
    TIBSQLServerVersionType version = IBServerOptions.SQLServerVersion;
    if (ddlOnly && version == TIBSQLServerVersionType::st_FireBird_2x)
        version = TIBSQLServerVersionType::st_FireBird_3x;
    if (ddlOnly)
        for (TObjs* objs : {&m, &t}) {
            objs->ServerOptions.IBCompareOptions.UpdateDescriptionMode =
                TUpdateDescriptionType::udComment;
            objs->ServerOptions.SQLServerVersion = version;
        }
    if (auto* sql = dynamic_cast<TSQLExec*>(&exec)) {
        static_cast<TIBServerOptions&>(sql->IBServerOptions) = t.ServerOptions;
        sql->ConnectionOptions = t.ConnectionOptions;
        sql->NoSystemTableUpdates = ddlOnly;
    }
    m.Executor = &exec;
    t.Executor = &exec;
    connectionOptions_ = t.ConnectionOptions;
    LogLine("Comparing databases...");

    TComparison c(exec, m, t);
    static_cast<TIBServerOptions&>(c.Options) = IBServerOptions;
    c.Options.SQLServerVersion = version;
    c.CompareObjects = CompareObjects;
    c.DatabaseType = DatabaseType;
    c.ShowError = [this](const std::string& text) { ReportError(text); };
    c.NoSystemTableUpdates = ddlOnly;
    auto has = [this](K kind) { return CompareObjects.Has(kind); };
    const bool anyConstraint =
        has(K::coPrimaryKey) || has(K::coForeignKey) || has(K::coUnique) || has(K::coCheck);

    PrepareFunctions(c); // 1
    PrepareDomains(c);   // 2
    PrepareTables(c);    // 3
    PrepareViews(c);     // 4
    AddScriptHeader();   // 5
    databaseCharSet(c);  // 6
    if (anyConstraint)   // 8
        dropConstraints(c);
    if (has(K::coDomain)) // 9
        CreateDomains(c);
    if (has(K::coFunction)) // 10
        DeclareNewFunctions(c);
    if (has(K::coTrigger)) // 11
        EmptyTriggersBeforeDrop(c);
    if (has(K::coProcedure)) // 12
        DropProcedures(c);
    if (has(K::coTrigger)) // 13
        DropTriggers(c);
    if (has(K::coIndex)) // 14
        DropIndices(c);
    if (has(K::coView)) // 15
        DropViews(c);
    if (has(K::coFunction)) // 16
        AlterFunctions(c);
    if (has(K::coException)) // 17
        DropExceptions(c);
    if (has(K::coFunction)) // 18
        DropFunctions(c);
    if (has(K::coDomain) && DatabaseType == TDatabaseType::dbInterBase) // 19
        AlterDomains(c);
    if (has(K::coTable)) { // 20, 21, 22
        CreateTables(c);
        AddColumns(c);
        AlterTables(c);
        DropColumnsAndTables(c);
    }
    if (has(K::coProcedure)) // 23
        CreateProcedures(c);
    if (has(K::coDomain)) // 24
        DropDomains(c);
    if (has(K::coView)) { // 25
        try {
            CreateViews(c);
        } catch (const std::exception& e) {
            ReportError(e.what());
        }
        AlterViews(c); // 26
    }
    if (has(K::coIndex)) { // 27, 28
        CreateIndices(c);
        AlterIndices(c);
    }
    if (has(K::coGenerator)) // 29
        CreateGenerators(c);
    if (has(K::coException)) { // 30, 31
        CreateExceptions(c);
        AlterExceptions(c);
    }
    if (anyConstraint) // 32
        createConstraints(c);
    if (has(K::coProcedure)) // 33
        AlterProcedures(c);
    if (has(K::coTrigger)) // 34
        CreateTriggers(c);
    if (has(K::coView)) // 35
        CreateViews(c);
    if (has(K::coTrigger)) // 36
        AlterTriggers(c);
    if (has(K::coGenerator)) // 37
        DropGenerators(c);
    if (has(K::coProcedure)) // 38
        AlterProcedures(c);
    if (has(K::coTable) && IBServerOptions.IBCompareOptions.UpdateFieldPosition) // 40
        UpdateColumnPositions(c);
    if (has(K::coRole)) // 41
        CreateRoles(c);
    if (has(K::coGrant) || has(K::coRoleGrant) || has(K::coUserGrant)) // 42
        DropAndCreateGrants(c);
    if (has(K::coRole)) // 43
        DropRoles(c);

    if (OnAfterCompare)
        OnAfterCompare(this);
}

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
    if (!charSet.empty() && charSet != "NONE")
        exec.AddStatement("SET NAMES " + charSet, TStatementType::SetNames, {}, sop::None,
                          sot::Other, charSet);
    if (server.SQLDialect == 2 || server.SQLDialect == 3)
        exec.AddStatement(server.SQLDialect == 3 ? "SET SQL DIALECT 3" : "",
                          TStatementType::SqlDialect, {}, sop::None, sot::Other,
                          std::to_string(server.SQLDialect));
    const std::string connect = ConnectStatement(t.ConnectionOptions);
    if (!connect.empty())
        exec.AddStatement(connect, TStatementType::Connect);
    if (!IBServerOptions.IBCompareOptions.GenerateCOMMIT)
        exec.AddStatement("SET AUTODDL ON", TStatementType::Set);
}

void TDBComparer::databaseCharSet(TComparison& c) {
    if (DatabaseType != TDatabaseType::dbInterBase ||
        !IBServerOptions.IBCompareOptions.DbCharsetCompare)
        return;
    const std::string master = c.Master.ServerOptions.DBCharSet();
    if (master == c.Target.ServerOptions.DBCharSet())
        return;
    const std::string name = master.empty() ? std::string("NONE") : master;
    if (c.NoSystemTableUpdates)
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

namespace {

bool typeSelected(const TComparison& c, const TCtrData& k) {
    switch (k.ConstraintType()) {
    case 0:
        return c.Has(K::coPrimaryKey);
    case 1:
        return c.Has(K::coUnique);
    case 2:
        return c.Has(K::coForeignKey);
    case 3:
        return c.Has(K::coCheck);
    default:
        return false;
    }
}

} // namespace

void TDBComparer::dropConstraints(TComparison& c) {
    TCustomSQLExec& exec = c.Exec;
    bool anything = false;
    auto dropStatement = [&](TCtrData& k) {
        exec.AddStatement(k.GetDropSQL(), TStatementType::Statement, {}, sop::Drop,
                          TComparison::StatementObjectType(k),
                          k.Name.empty() ? k.SystemName : k.Name);
    };
    if (c.Has(K::coForeignKey)) {
        for (std::size_t i = c.Target.Constraints.Count(); i-- > 0;) {
            TCtrData& k = *c.Target.Constraints.Object(i);
            if (k.ConstraintType() != 2 || k.LinkedObj || k.Dropped)
                continue;
            dropStatement(k);
            k.SetDropped(true);
            exec.AddReconnect();
            anything = true;
        }
    }
    bool first = true;
    for (std::size_t i = 0; i < c.Target.Constraints.Count(); ++i) {
        TCtrData& k = *c.Target.Constraints.Object(i);
        if (k.ConstraintType() == 2 || !typeSelected(c, k) || k.LinkedObj || k.Dropped)
            continue;
        if (first)
            exec.AddComment("/* Drop Constraints... */");
        first = false;
        anything = true;
        const std::string table = c.QuoteName(k.RelationName);
        if (!k.Name.empty()) {
            if (k.ConstraintType() == 0) {
                c.EmitDrop(k);
            } else {
                exec.AddStatement("ALTER TABLE " + table + " DROP CONSTRAINT " +
                                      c.QuoteName(k.Name),
                                  TStatementType::Statement, {}, sop::Drop,
                                  TComparison::StatementObjectType(k), k.Name);
                k.SetDropped(true);
            }
        } else {
            exec.AddComment("/* Drop: " + k.GetCreateSQL() + "*/");
            auto dropBySystemName = [&] {
                exec.AddStatement("ALTER TABLE " + table + " DROP CONSTRAINT " +
                                      c.QuoteName(k.SystemName),
                                  TStatementType::Statement, {}, sop::Drop,
                                  TComparison::StatementObjectType(k), k.SystemName);
                k.SetDropped(true);
            };
            if (k.ConstraintType() == 0) {
                for (std::size_t j = c.Target.Constraints.Count(); j-- > 0;) {
                    TCtrData& fk = *c.Target.Constraints.Object(j);
                    if (fk.ConstraintType() != 2 || fk.Dropped ||
                        fk.RefRelationName != k.RelationName)
                        continue;
                    exec.AddComment("/* Drop: " + fk.GetCreateSQL() + "*/");
                    dropStatement(fk);
                    fk.SetDropped(true);
                    exec.AddReconnect();
                }
                if (!k.SystemName.empty()) {
                    dropBySystemName();
                } else if (DatabaseType == TDatabaseType::dbInterBase && c.NoSystemTableUpdates) {
                    c.Comment("Primary key drop not supported: " + k.RelationName +
                              " (constraint name unknown)");
                } else if (DatabaseType == TDatabaseType::dbInterBase) {
                    exec.AddStatement("Delete from Rdb$Relation_Constraints\r\nwhere "
                                      "Rdb$Relation_Name=" +
                                          QuoteLiteral(k.RelationName) +
                                          "\r\nand Rdb$Constraint_Type='PRIMARY KEY'",
                                      TStatementType::Statement, {}, sop::Drop, sot::PrimaryKey,
                                      k.RelationName);
                    k.SetDropped(true);
                }
                if (DatabaseType == TDatabaseType::dbInterBase)
                    exec.AddReconnect();
            } else {
                if (!k.SystemName.empty())
                    dropBySystemName();
                exec.AddReconnect();
            }
        }
        c.BlankLine();
    }
    if (anything)
        c.BlankLine();
}

void TDBComparer::createConstraints(TComparison& c) {
    struct Group {
        K kind;
        std::uint8_t type;
        const char* header;
    };
    const Group groups[] = {{K::coPrimaryKey, 0, "/* Create Primary Key... */"},
                            {K::coUnique, 1, "/* Create Unique... */"},
                            {K::coForeignKey, 2, "/* Create Foreign Key... */"},
                            {K::coCheck, 3, "/* Create Check... */"}};
    for (const Group& g : groups) {
        if (!c.Has(g.kind))
            continue;
        bool first = true;
        for (const auto& e : c.Master.Constraints) {
            TCtrData& k = *e.Obj;
            if (k.ConstraintType() != g.type || (k.LinkedObj && !k.Dropped))
                continue;
            if (first) {
                c.Exec.AddComment(g.header);
                if (g.type == 2)
                    c.Exec.AddReconnect();
            }
            first = false;
            c.Exec.AddStatement(k.GetCreateSQL(), TStatementType::Statement, {}, sop::Create,
                                TComparison::StatementObjectType(k), k.Name);
            k.Equal = true;
        }
        if (g.type == 3 && !first)
            c.BlankLine();
    }
}

void ApplyUpdateSettings(TDBComparer& comparer) {
    comparer.DatabaseType = TDatabaseType::dbInterBase;
    comparer.IBServerOptions.SQLServerVersion = TIBSQLServerVersionType::st_FireBird_2x;
    TCmpObjTypes kinds = TCmpObjTypes::All();
    for (K k : {K::coRule, K::coDefault, K::coCtrDefault, K::coPackage})
        kinds.Exclude(k);
    comparer.CompareObjects = kinds;
    TIBCompareOptions& o = comparer.IBServerOptions.IBCompareOptions;
    o.DbCharsetCompare = true;
    o.FldCharsetCompare = true;
    o.UpdateDescriptionMode = TUpdateDescriptionType::udSysTables;
    o.ModifySystemTables = true;
    o.GenerateCOMMIT = false;
    o.UseRECONNECT = true;
    o.AllowDataTypeConversion = false;
    o.UpdateFieldPosition = true;
    o.ExtractOnlyComparedObjects = false;
    o.IgnoreIBEObjects = true;
}

} // namespace velk::kit
