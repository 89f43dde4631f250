/*
 * Tests for TDBComparer. Each test builds a master and a target schema through the fixture,
 * sometimes adding constraints by hand. The comparer matches the two sides, and Compare fills the
 * fixture's executor. The script the executor writes is then checked line by line. Some tests also
 * check the order of the error messages reported when a structure or an extract is missing, and
 * how the comparer creates, reuses or replaces its executor.
 */
#include "SchemaBuilder.h"

#include "dbcIBDatabaseExtract.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velk::kit;
using namespace velk::kit::testing;
using Texts = std::vector<std::string>;

namespace {

// Builds a constraint bound to the given object list. Table and column are single names. A
// reference table is set only for foreign keys, and its column is always ID, which matches the key
// column of P in these tests.
std::unique_ptr<TCtrData> constraint(TObjs& o, const std::string& name, std::uint8_t type,
                                     const std::string& table, const std::string& column,
                                     const std::string& refTable = {}) {
    auto k = std::make_unique<TCtrData>();
    k->Objs = &o;
    // A rfind at position 0 is a starts-with test: "INTEG_7" goes to SystemName, while "PK_P" or
    // an empty name goes to Name.
    if (name.rfind("INTEG_", 0) == 0)
        k->SystemName = name;
    else
        k->Name = name;
    k->SetConstraintType(type);
    k->RelationName = table;
    k->Columns = {column};
    if (!refTable.empty()) {
        k->RefRelationName = refTable;
        k->RefColumns = {"ID"};
    }
    return k;
}

} // namespace

// Only the character sets differ here, so the script holds just the header, the character-set
// update, SET NAMES and a reconnect.
TEST(Comparer, HeaderAndDatabaseCharacterSetOnly) {
    ComparerFixture f;
    TObjs& t = f.target.objs();
    t.ServerOptions.SetDBCharSet("NONE");
    t.ServerOptions.DatabaseOptions.Version = "LI-V3.0.11";
    t.ConnectionOptions.DatabaseName = "/db/store.fdb";
    // With an empty password the CONNECT line carries a USER clause but no PASSWORD clause.
    t.ConnectionOptions.Password = "";
    f.master.objs().ServerOptions.SetDBCharSet("WIN1251");
    f.master.table("T", {{"ID", dt::Integer}});
    // With a default-constructed TCmpObjTypes, the master-only table T yields no statement, as the
    // expected script shows.
    f.comparer.CompareObjects = TCmpObjTypes();
    f.comparer.Compare();
    Texts lines;
    f.exec.WriteScript(lines);
    EXPECT_EQ(lines, (Texts{"/* Server version: LI-V3.0.11 ", "*/", "SET SQL DIALECT 3;", "",
                            "CONNECT '/db/store.fdb' USER 'SYSDBA';", "", "SET AUTODDL ON;", "",
                            "UPDATE RDB$DATABASE SET RDB$CHARACTER_SET_NAME = 'WIN1251';", "",
                            "SET NAMES WIN1251;", "", "RECONNECT;", ""}));
    // The executor took the target's connection options for its reconnects.
    EXPECT_EQ(f.exec.ConnectionOptions.DatabaseName, "/db/store.fdb");

    // With commit lines the header leaves out SET AUTODDL ON.
    f.comparer.IBServerOptions.IBCompareOptions.GenerateCOMMIT = true;
    // The second Compare runs on the same comparer. Exactly one COMMIT line and no SET AUTODDL
    // line show that the script was rebuilt, not appended to.
    f.comparer.Compare();
    lines.clear();
    f.exec.WriteScript(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "SET AUTODDL ON;"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "COMMIT WORK;"), 1);
}

// Equal is set on both sides: a matched master object is Equal and linked to its target twin. A
// master-only object or a new field is not Equal. A target-only object is Equal with no link.
TEST(Comparer, MatchingMarksMissingMasterObjects) {
    ComparerFixture f;
    f.master.table("BOTH", {{"A", dt::Integer}, {"NEWCOL", dt::Integer}});
    f.master.table("ONLYMASTER", {{"A", dt::Integer}});
    f.target.table("BOTH", {{"A", dt::Integer}});
    f.target.table("ONLYTARGET", {{"A", dt::Integer}});
    f.comparer.MatchObjects();
    TObjs& m = f.master.objs();
    TObjs& t = f.target.objs();
    EXPECT_TRUE(m.FindTable("BOTH")->Equal);
    EXPECT_EQ(m.FindTable("BOTH")->LinkedObj, t.FindTable("BOTH"));
    EXPECT_FALSE(m.FindTableField("BOTH", "NEWCOL")->Equal);
    EXPECT_FALSE(m.FindTable("ONLYMASTER")->Equal);
    EXPECT_TRUE(t.FindTable("ONLYTARGET")->Equal);
    EXPECT_EQ(t.FindTable("ONLYTARGET")->LinkedObj, nullptr);
}

// A second call to statements must give the same script, so nothing left over from the first run
// may change the output.
TEST(Comparer, RunsAgainWithTheSameResult) {
    ComparerFixture f;
    f.master.table("T", {{"A", dt::Integer}, {"B", dt::Integer}});
    f.target.table("T", {{"A", dt::Integer}, {"X", dt::Integer}});
    const Texts first = f.statements();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(f.statements(), first);
}

// The comparer is built without the fixture. Each Compare reports the first missing structure,
// checking target before master, and creates no executor.
TEST(Comparer, PrivateExecutorAndMissingStructures) {
    TDBComparer comparer;
    comparer.Name = "Cmp";
    Texts errors;
    comparer.OnErrorMessage = [&](TKitComponent*, const std::string& t) { errors.push_back(t); };
    comparer.Compare();
    TDBStructure target;
    comparer.SetDBStructureTarget(&target);
    comparer.Compare();
    EXPECT_EQ(errors, (Texts{"TDBComparer(Cmp): property DBStructureTarget not assigned.",
                             "TDBComparer(Cmp): property DBStructureMaster not assigned."}));
    EXPECT_EQ(comparer.Executor(), nullptr);

    TDBStructure master;
    comparer.SetDBStructureMaster(&master);
    // Assigning both structures links the master's objects to the target's as Counterpart and
    // marks the target's objects as side 2.
    EXPECT_EQ(master.Objs()->Counterpart, target.Objs());
    EXPECT_EQ(target.Objs()->Side, 2);
    comparer.Compare();
    // The executor is created by the first Compare that has both structures, kept by later runs,
    // and replaced by SetSQLExec.
    TCustomSQLExec* exec = comparer.Executor();
    ASSERT_NE(exec, nullptr);
    comparer.Compare();
    EXPECT_EQ(comparer.Executor(), exec);
    TIBSQLExec assigned;
    comparer.SetSQLExec(&assigned);
    EXPECT_EQ(comparer.Executor(), &assigned);
}

// Neither extractor has a connection, yet only one message arrives, so extraction stops at the
// first failure.
TEST(Comparer, ExtractWithErrorsBlocksCompare) {
    ComparerFixture f;
    TIBDBExtract masterExtract, targetExtract; // no connections: both fail
    Texts errors;
    for (TIBDBExtract* e : {&masterExtract, &targetExtract})
        e->OnErrorMessage = [&](TKitComponent*, const std::string& t) { errors.push_back(t); };
    f.comparer.ExtractorMaster = &masterExtract;
    f.comparer.ExtractorTarget = &targetExtract;
    f.master.table("T", {{"A", dt::Integer}});
    EXPECT_FALSE(f.comparer.Extract());
    EXPECT_FALSE(f.comparer.CanCompare);
    EXPECT_EQ(errors, Texts{"TIBDBExtract.ExtractDatabase(): Connection property not assigned."});
    f.comparer.Compare();
    // After a failed extract CanCompare stays false, and Compare adds no statements.
    EXPECT_EQ(f.exec.Count(), 0u);
}

// Type codes as the expected script shows them: 0 primary key, 1 unique, 2 foreign key, 3 check.
// The target's primary key has no known name. The script drops it by deleting its row from
// Rdb$Relation_Constraints between two RECONNECTs, after the foreign key that references it is
// dropped. That foreign key is the same on both sides, but it is still created again after the new
// key.
TEST(Comparer, ConstraintsDroppedAndCreated) {
    ComparerFixture f;
    TObjs& m = f.master.objs();
    TObjs& t = f.target.objs();
    for (Schema* s : {&f.master, &f.target}) {
        s->table("P", {{"ID", dt::Integer, 0, "", false}});
        s->table("C", {{"ID", dt::Integer, 0, "", false}, {"PID", dt::Integer}});
    }
    // Target: a system-named primary key on P whose name is unknown, a foreign
    // key to it, a named unique that the master lacks.
    t.Add(constraint(t, "", 0, "P", "ID"));
    t.Add(constraint(t, "FK_C_P", 2, "C", "PID", "P"));
    t.Add(constraint(t, "UQ_C", 1, "C", "PID"));
    // Master: a named primary key, the same foreign key, a check.
    m.Add(constraint(m, "PK_P", 0, "P", "ID"));
    m.Add(constraint(m, "FK_C_P", 2, "C", "PID", "P"));
    auto check = constraint(m, "CK_C", 3, "C", "PID");
    check->Source = "(PID > 0)";
    m.Add(std::move(check));

    EXPECT_EQ(
        f.statements(),
        (Texts{"/* Drop Constraints... */", "ALTER TABLE C DROP CONSTRAINT UQ_C", "",
               "/* Drop: ALTER TABLE P ADD PRIMARY KEY (ID)*/",
               "/* Drop: ALTER TABLE C ADD CONSTRAINT FK_C_P FOREIGN KEY (PID) REFERENCES "
               "P(ID)*/",
               "ALTER TABLE C DROP CONSTRAINT FK_C_P", "RECONNECT",
               "Delete from Rdb$Relation_Constraints\r\nwhere Rdb$Relation_Name='P'\r\nand "
               "Rdb$Constraint_Type='PRIMARY KEY'",
               "RECONNECT", "", "", "/* Create Primary Key... */",
               "ALTER TABLE P ADD CONSTRAINT PK_P PRIMARY KEY (ID)", "/* Create Foreign Key... */",
               "RECONNECT",
               "ALTER TABLE C ADD CONSTRAINT FK_C_P FOREIGN KEY (PID) REFERENCES P(ID)",
               "/* Create Check... */", "ALTER TABLE C ADD CONSTRAINT CK_C CHECK(PID > 0)", ""}));
}

// A named primary key that changes while the foreign key to it stays: the
// foreign key is dropped first (the server refuses the other order) and is
// created again after the new key.
TEST(Comparer, ForeignKeyGoesBeforeTheKeyItReferences) {
    // Both values of ODSMajorVersion must give the same script. Streaming ods labels any failure
    // with the version that failed.
    for (const int ods : {11, 12}) {
        ComparerFixture f;
        f.target.objs().ServerOptions.DatabaseOptions.ODSMajorVersion = ods;
        TObjs& m = f.master.objs();
        TObjs& t = f.target.objs();
        for (Schema* s : {&f.master, &f.target}) {
            s->table("P", {{"ID", dt::Integer, 0, "", false}, {"K", dt::Integer, 0, "", false}});
            s->table("C", {{"PID", dt::Integer}});
        }
        t.Add(constraint(t, "PK_P", 0, "P", "ID"));
        t.Add(constraint(t, "FK_C_P", 2, "C", "PID", "P"));
        m.Add(constraint(m, "PK_P2", 0, "P", "ID"));
        m.Add(constraint(m, "FK_C_P", 2, "C", "PID", "P"));
        EXPECT_EQ(
            f.statements(),
            (Texts{"/* Drop Constraints... */", "RECONNECT", "ALTER TABLE C DROP CONSTRAINT FK_C_P",
                   "ALTER TABLE P DROP CONSTRAINT PK_P", "", "", "/* Create Primary Key... */",
                   "ALTER TABLE P ADD CONSTRAINT PK_P2 PRIMARY KEY (ID)",
                   "/* Create Foreign Key... */", "RECONNECT",
                   "ALTER TABLE C ADD CONSTRAINT FK_C_P FOREIGN KEY (PID) REFERENCES P(ID)"}))
            << ods;
    }
}
