#include "dbcConnection_IBX.h"
#include "dbcDBComparer.h"
#include "dbcIBDatabaseExtract.h"
#include "dbcIBSQLExec.h"
#include "dbcText.h"

#include "KitTestSupport.h"

#include "QueryScalar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using namespace velk::kit;

namespace {

using Texts = std::vector<std::string>;

// One database side: its attachment, connection, extractor and structure.
struct Side {
    velk::fb::Database database;
    TDBCConnectionIBX connection;
    TIBDBExtract extract;
    TDBStructure structure;

    void open(const std::string& path) {
        database.databaseName = path;
        database.params.userName = "SYSDBA";
        connection.SetDatabase(&database);
        extract.DBCConnection = &connection;
        extract.SetDBStructure(&structure);
    }
};

const char* const kTarget = R"(
create table KEEP (
  ID integer not null,
  NAME varchar(10),
  PRICE integer default 0,
  OLDCOL integer,
  TOTAL computed by (ID * 2),
  NARROW varchar(30),
  constraint PK_KEEP primary key (ID));
create table DROPME (X integer);
insert into KEEP (ID, NAME, PRICE, OLDCOL, NARROW) values (1, 'one', 7, 3, 'narrow');
commit;
)";

const char* const kMaster = R"(
create table KEEP (
  ID integer not null,
  NAME varchar(40),
  MIDDLE integer,
  PRICE integer default 5,
  TOTAL computed by (ID * 3),
  NARROW varchar(10),
  constraint PK_KEEP primary key (ID));
create table NEWTAB (A integer, B computed by (A + 1), C varchar(5) default 'x');
)";

class CompareEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string masterPath = dir.file("master.fdb");
        const std::string targetPath = dir.file("target.fdb");
        CreateDatabaseFile(masterPath, "WIN1251", dir);
        CreateDatabaseFile(targetPath, "WIN1251", dir);
        RunIsql(masterPath, kMaster, dir.path());
        RunIsql(targetPath, kTarget, dir.path());
        master.open(masterPath);
        target.open(targetPath);

        ApplyUpdateSettings(comparer);
        comparer.ExtractorMaster = &master.extract;
        comparer.ExtractorTarget = &target.extract;
        comparer.SetDBStructureMaster(&master.structure);
        comparer.SetDBStructureTarget(&target.structure);
        comparer.SetSQLExec(&exec);
        exec.DBCConnection = &target.connection;
        auto error = [this](TKitComponent*, const std::string& t) { errors.push_back(t); };
        comparer.OnErrorMessage = error;
        exec.OnErrorMessage = error;
        for (Side* s : {&master, &target}) {
            s->extract.OnErrorMessage = error;
            s->connection.OnErrorMessage = error;
        }
        exec.OnLogNextLine = [this](TKitComponent*, const std::string& t) { log.push_back(t); };
    }

    // Extracts both databases and compares them; the script as written.
    Texts compare() {
        errors.clear();
        EXPECT_TRUE(comparer.Extract());
        comparer.Compare();
        Texts lines;
        exec.WriteScript(lines, true);
        return lines;
    }

    // What the script does besides its header.
    Texts changes() const {
        Texts out;
        for (std::size_t i = 0; i < exec.Count(); ++i) {
            const TStatement& st = *exec.Statement(i);
            switch (st.StatementType) {
            case TStatementType::Statement:
            case TStatementType::Procedure:
            case TStatementType::Trigger:
            case TStatementType::Description:
            case TStatementType::ReConnect:
                out.push_back(st.Text());
                break;
            case TStatementType::Comment:
                if (i > 0 && st.Text() != "")
                    out.push_back(st.Text());
                break;
            default:
                break;
            }
        }
        return out;
    }

    std::string scalar(const std::string& sql) {
        return QueryScalar(target.database.databaseName, sql);
    }

    // A master/target pair built in databases of the character set (the
    // master's script sent by a client of its own set when given): compared,
    // the script runs without a failure, the check holds, and the second
    // comparison writes only what the case says.
    void convergesInOnePass(const std::string& tag, const char* charSet, const char* masterClient,
                            const struct FaultCase& fc, bool sameSchema);

    // Runs the script without a failure, checks the target with the query and compares
    // again: what is still written.
    void runAndCompareAgain(const char* check, const char* value, const Texts& second) {
        EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
        EXPECT_EQ(exec.ErrorCount, 0);
        EXPECT_EQ(scalar(check), value);
        compare();
        EXPECT_EQ(errors, Texts{});
        EXPECT_EQ(changes(), second);
        EXPECT_FALSE(exec.HasExecutable());
    }

    // A fresh pair of databases made by the two scripts, named after the prefix and the number,
    // becomes master and target.
    void usePair(const std::string& prefix, int n, const std::string& masterDdl,
                 const std::string& targetDdl) {
        const std::string m = dir.file(prefix + "m" + std::to_string(n) + ".fdb");
        const std::string t = dir.file(prefix + "t" + std::to_string(n) + ".fdb");
        CreateDatabaseFile(m, "WIN1251", dir);
        CreateDatabaseFile(t, "WIN1251", dir);
        RunIsql(m, masterDdl, dir.path());
        RunIsql(t, targetDdl, dir.path());
        master.database.databaseName = m;
        target.database.databaseName = t;
    }

    TempDir dir;
    Side master, target;
    TDBComparer comparer;
    TIBSQLExec exec;
    Texts errors, log;
};

bool contains(const Texts& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace

TEST_F(CompareEndToEnd, ScriptBringsTheTargetToTheMaster) {
    // OLDCOL holds a value: its drop is meant.
    comparer.StatedChanges.Drops.push_back({"KEEP", "OLDCOL"});
    const Texts script = compare();
    ASSERT_EQ(errors, Texts{});
    const Texts first = changes();
    for (const char* expected : {
             "ALTER TABLE KEEP ALTER COLUMN NAME TYPE VARCHAR(40)",
             "ALTER TABLE KEEP ADD MIDDLE INTEGER",
             "ALTER TABLE KEEP ALTER COLUMN PRICE SET DEFAULT 5",
             "/* Alter Field (Computed)... */",
             "ALTER TABLE KEEP DROP TOTAL",
             "ALTER TABLE KEEP ADD TOTAL COMPUTED BY (ID * 3)",
             "ALTER TABLE KEEP DROP OLDCOL",
             "DROP TABLE DROPME",
             "CREATE TABLE NEWTAB(A INTEGER,\r\nC VARCHAR(5) DEFAULT 'x')",
             "ALTER TABLE NEWTAB ADD B COMPUTED BY (A + 1)",
             "ALTER TABLE KEEP ALTER COLUMN MIDDLE POSITION 3",
         })
        EXPECT_TRUE(contains(first, expected)) << expected;
    // The narrowing change is refused with a comment, not a statement.
    const std::string refusal = "/* String-length truncation not supported:\r\n"
                                "ALTER TABLE KEEP ALTER COLUMN NARROW TYPE VARCHAR(10) */";
    EXPECT_TRUE(contains(first, refusal));
    for (const auto& text : first)
        EXPECT_TRUE(text == refusal || text.find("NARROW TYPE") == std::string::npos) << text;
    // The header connects to the target; everything is CR LF free per line.
    EXPECT_TRUE(std::any_of(script.begin(), script.end(), [&](const std::string& l) {
        return l == "CONNECT '" + target.database.databaseName + "' USER 'SYSDBA';";
    }));

    EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
    EXPECT_EQ(exec.ErrorCount, 0);
    EXPECT_EQ(log.back(), "< Script executed succesfully! >");
    // The existing row kept its data through the changes.
    EXPECT_EQ(scalar("select NAME || '/' || PRICE || '/' || TOTAL from KEEP where ID = 1"),
              "one/7/3");

    // A second comparison of the same pair finds nothing left to do but
    // still shows the difference it refuses to make.
    compare();
    EXPECT_EQ(errors, Texts{});
    EXPECT_EQ(changes(), Texts{refusal});
    EXPECT_FALSE(exec.HasExecutable());
}

TEST_F(CompareEndToEnd, BothDatabasesAreReadAtOnceWithEventsOnTheCallingThread) {
    // The master is read on a thread of its own; whatever it reports reaches
    // its handlers here, after the target's, as when the two are read in turn.
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    Texts lines;
    int progress = 0;
    for (Side* s : {&target, &master}) {
        const std::string side = s == &master ? "master: " : "target: ";
        s->extract.OnLogNextLine = [&, side](TKitComponent*, const std::string& t) {
            elsewhere |= std::this_thread::get_id() != caller;
            lines.push_back(side + t);
        };
        s->extract.OnProgressUpdate = [&](TKitComponent*, int, int) {
            elsewhere |= std::this_thread::get_id() != caller;
            ++progress;
        };
        s->extract.ProcessMessages = [&] { elsewhere |= std::this_thread::get_id() != caller; };
    }
    ASSERT_TRUE(comparer.Extract()) << ::testing::PrintToString(errors);
    EXPECT_FALSE(elsewhere);
    EXPECT_GT(progress, 0);
    ASSERT_FALSE(lines.empty());
    const auto firstMaster = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("master: ", 0) == 0;
    });
    ASSERT_NE(firstMaster, lines.end());
    EXPECT_TRUE(std::none_of(firstMaster, lines.end(),
                             [](const std::string& l) { return l.rfind("target: ", 0) == 0; }));
    EXPECT_NE(master.structure.Objs()->FindTable("NEWTAB"), nullptr);
    EXPECT_NE(target.structure.Objs()->FindTable("DROPME"), nullptr);
    // The handlers are the caller's again.
    EXPECT_TRUE(master.extract.ProcessMessages);
    EXPECT_TRUE(master.connection.OnErrorMessage);

    // A target that cannot be read ends the run and the master's failures
    // are not reported; a master that cannot be read is reported as such.
    const std::string masterPath = master.database.databaseName;
    const std::string targetPath = target.database.databaseName;
    master.database.databaseName = dir.file("missing-master.fdb");
    for (const bool targetMissing : {true, false}) {
        target.database.databaseName = targetMissing ? dir.file("missing-target.fdb") : targetPath;
        errors.clear();
        EXPECT_FALSE(comparer.Extract());
        EXPECT_FALSE(comparer.CanCompare);
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors[0].find(targetMissing ? "missing-target" : "missing-master"),
                  std::string::npos)
            << errors[0];
        for (const std::string& e : errors)
            EXPECT_EQ(e.find(targetMissing ? "missing-master" : "missing-target"),
                      std::string::npos)
                << e;
        EXPECT_FALSE(elsewhere);
    }
    master.database.databaseName = masterPath;
}

TEST_F(CompareEndToEnd, EmptyTargetGetsTheWholeTableScript) {
    const std::string empty = dir.file("empty.fdb");
    CreateDatabaseFile(empty, "WIN1251", dir);
    target.database.databaseName = empty;
    compare();
    ASSERT_EQ(errors, Texts{});
    EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
    compare();
    EXPECT_EQ(changes(), Texts{});
    EXPECT_EQ(IsqlExtractText(empty).find("NARROW VARCHAR(10)") != std::string::npos, true);
}

namespace {

// Domains are compared by steps of their own; both sides have the same ones.
const char* const kTargetEveryWay = R"(
create domain DINT as integer;
create domain DBIG as bigint;
create table ITEMS (
  ID integer,
  CODE DINT,
  NOTE varchar(10),
  QTY integer,
  OPT integer not null,
  PRICE integer default 0,
  LABEL varchar(10),
  SORTED varchar(10),
  TOTAL computed by (ID * 2));
comment on table ITEMS is 'old';
comment on column ITEMS.QTY is 'qty';
comment on column ITEMS.OPT is 'a';
insert into ITEMS (ID, CODE, NOTE, QTY, OPT, LABEL, SORTED) values (1, 2, 'n', 3, 4, 'l', 's');
commit;
)";

const char* const kMasterEveryWay = R"(
create domain DINT as integer;
create domain DBIG as bigint;
create table ITEMS (
  ID integer not null,
  MIDDLE integer,
  CODE DBIG,
  NOTE varchar(20),
  QTY bigint,
  OPT integer,
  PRICE integer default 5,
  LABEL varchar(10) character set UTF8,
  SORTED varchar(10) collate PXW_CYRL,
  TOTAL computed by (ID * 3));
comment on table ITEMS is 'items';
comment on column ITEMS.NOTE is 'note';
comment on column ITEMS.OPT is 'b';
)";

} // namespace

// Firebird 3 refuses system-table updates: every change must go through DDL.
TEST_F(CompareEndToEnd, Firebird3TargetGetsDdlOnly) {
    for (const char* name : {"m3.fdb", "t3.fdb"})
        CreateDatabaseFile(dir.file(name), "WIN1251", dir);
    RunIsql(dir.file("m3.fdb"), kMasterEveryWay, dir.path());
    RunIsql(dir.file("t3.fdb"), kTargetEveryWay, dir.path());
    master.database.databaseName = dir.file("m3.fdb");
    target.database.databaseName = dir.file("t3.fdb");

    compare();
    ASSERT_EQ(errors, Texts{});
    ASSERT_GE(target.structure.Objs()->ServerOptions.DatabaseOptions.ODSMajorVersion, 12);
    const Texts first = changes();
    for (const char* expected : {
             "ALTER TABLE ITEMS ALTER COLUMN ID SET NOT NULL",
             "ALTER TABLE ITEMS ALTER COLUMN OPT DROP NOT NULL",
             "ALTER TABLE ITEMS ALTER COLUMN CODE TYPE DBIG",
             "ALTER TABLE ITEMS ALTER COLUMN QTY TYPE BIGINT",
             "ALTER TABLE ITEMS ALTER COLUMN PRICE SET DEFAULT 5",
             "ALTER TABLE ITEMS ADD IBCTEMP VARCHAR(10) CHARACTER SET UTF8",
             "EXECUTE BLOCK AS\r\nBEGIN\r\n  UPDATE ITEMS SET IBCTEMP = LABEL;\r\n"
             "  EXECUTE STATEMENT 'ALTER TABLE ITEMS DROP LABEL';\r\nEND",
             "ALTER TABLE ITEMS ALTER COLUMN IBCTEMP TO LABEL",
             "ALTER TABLE ITEMS ADD IBCTEMP VARCHAR(10) COLLATE PXW_CYRL",
             "COMMENT ON TABLE ITEMS IS\r\n'items'",
             "COMMENT ON COLUMN ITEMS.NOTE IS\r\n'note'",
             "COMMENT ON COLUMN ITEMS.QTY IS\r\n''",
             "COMMENT ON COLUMN ITEMS.OPT IS\r\n'b'",
         })
        EXPECT_TRUE(contains(first, expected)) << expected;
    for (const auto& text : first)
        EXPECT_EQ(text.find("RDB$"), std::string::npos) << text;

    EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
    EXPECT_EQ(exec.ErrorCount, 0);
    EXPECT_EQ(scalar("select ID || '/' || CODE || '/' || NOTE || '/' || QTY || '/' || LABEL || "
                     "'/' || SORTED || '/' || PRICE || '/' || TOTAL from ITEMS"),
              "1/2/n/3/l/s/0/3");

    compare();
    EXPECT_EQ(errors, Texts{});
    EXPECT_EQ(changes(), Texts{});
}

namespace {

struct PairCase {
    const char* name;
    const char* masterCharSet;
    const char* targetCharSet;
    const char* masterDdl;
    const char* targetDdl;
    const char* expectedStatement;
    const char* check; // a query on the target after the run
    const char* checkValue;
};

} // namespace

// More Firebird 3 round trips: each pair is compared, the script run with no
// failure, and the second comparison is empty.
TEST_F(CompareEndToEnd, Firebird3RoundTrips) {
    const PairCase cases[] = {
        {"database character set", "UTF8", "WIN1251", "create table T (A varchar(10));\n",
         "create table T (A varchar(10));\ninsert into T values ('abc');\n",
         "ALTER DATABASE SET DEFAULT CHARACTER SET UTF8",
         "select A || '/' || trim(rdb$character_set_name) from T, rdb$database", "abc/UTF8"},
        {"primary key column widened", "WIN1251", "WIN1251",
         "create table T (ID bigint not null, constraint PK_T primary key (ID));\n",
         "create table T (ID integer not null, constraint PK_T primary key (ID));\n"
         "insert into T values (5);\n",
         "ALTER TABLE T ALTER COLUMN ID TYPE BIGINT",
         "select ID || '/' || count(*) from T group by ID", "5/1"},
        {"default of a referenced key column", "WIN1251", "WIN1251",
         "create table P (ID integer default 1 not null, constraint PK_P primary key (ID));\n"
         "create table C (PID integer, constraint FK_C foreign key (PID) references P (ID));\n",
         "create table P (ID integer default 0 not null, constraint PK_P primary key (ID));\n"
         "create table C (PID integer, constraint FK_C foreign key (PID) references P (ID));\n"
         "insert into P values (7);\ninsert into C values (7);\n",
         "ALTER TABLE P ALTER COLUMN ID SET DEFAULT 1",
         "select count(*) from rdb$relation_constraints where rdb$constraint_name in "
         "('PK_P', 'FK_C')",
         "2"},
        {"word reserved since Firebird 3", "WIN1251", "WIN1251",
         "create table T (A integer, \"OFFSET\" integer);\n", "create table T (A integer);\n",
         "ALTER TABLE T ADD \"OFFSET\" INTEGER",
         "select count(*) from rdb$relation_fields where rdb$field_name = 'OFFSET'", "1"},
    };
    int n = 0;
    for (const PairCase& pc : cases) {
        SCOPED_TRACE(pc.name);
        const std::string m = dir.file("m" + std::to_string(n) + ".fdb");
        const std::string t = dir.file("t" + std::to_string(n) + ".fdb");
        ++n;
        CreateDatabaseFile(m, pc.masterCharSet, dir);
        CreateDatabaseFile(t, pc.targetCharSet, dir);
        RunIsql(m, pc.masterDdl, dir.path());
        RunIsql(t, pc.targetDdl, dir.path());
        master.database.databaseName = m;
        target.database.databaseName = t;
        // Each pair connects with its own database's character set.
        master.database.params.lcCtype.clear();
        target.database.params.lcCtype.clear();

        compare();
        ASSERT_EQ(errors, Texts{});
        EXPECT_TRUE(contains(changes(), pc.expectedStatement))
            << ::testing::PrintToString(changes());
        EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
        EXPECT_EQ(scalar(pc.check), pc.checkValue);
        master.database.params.lcCtype.clear();
        target.database.params.lcCtype.clear();
        compare();
        EXPECT_EQ(changes(), Texts{});
    }
}

// A column re-created for another character set keeps its data when the copy
// cannot carry every value: the old column stays.
TEST_F(CompareEndToEnd, Firebird3ColumnCopyThatFailsKeepsTheData) {
    const std::string m = dir.file("mc.fdb"), t = dir.file("tc.fdb");
    CreateDatabaseFile(m, "WIN1251", dir);
    CreateDatabaseFile(t, "WIN1251", dir);
    RunIsql(m, "create table T (ID integer, A varchar(10) character set ASCII);\n", dir.path());
    // "Жаба" in WIN1251 cannot be written in ASCII.
    RunIsql(t,
            "create table T (ID integer, A varchar(10));\n"
            "insert into T values (1, cast(x'C6E0E1E0' as varchar(10) character set WIN1251));\n"
            "commit;\n",
            dir.path());
    master.database.databaseName = m;
    target.database.databaseName = t;

    compare();
    ASSERT_EQ(errors, Texts{});
    // Counted before anything runs: the copy is refused with the number of values it cannot
    // carry, instead of a statement that would fail.
    EXPECT_EQ(changes(), Texts{"/* Data loss refused: a copy of T.A into VARCHAR(10) CHARACTER "
                               "SET ASCII cannot carry 1 value(s) */"});
    EXPECT_TRUE(exec.ExecuteScript());
    EXPECT_EQ(scalar("select A from T where ID = 1"), "\xC6\xE0\xE1\xE0");
}

// Descriptions with line breaks of either kind arrive byte for byte, so the
// next comparison finds nothing to do.
TEST_F(CompareEndToEnd, Firebird3DescriptionsKeepTheirLineBreaks) {
    const std::string m = dir.file("md.fdb"), t = dir.file("td.fdb");
    CreateDatabaseFile(m, "WIN1251", dir);
    CreateDatabaseFile(t, "WIN1251", dir);
    RunIsql(m, "create table T (A integer);\n", dir.path());
    RunIsql(t, "create table T (A integer);\n", dir.path());
    {
        velk::fb::Database db;
        db.databaseName = m;
        db.params.userName = "SYSDBA";
        db.connect();
        velk::fb::Transaction tr(&db);
        velk::fb::Statement st(db, tr);
        st.prepare("COMMENT ON TABLE T IS 'one\r\ntwo\nthree\r'");
        st.execute();
        tr.commit();
        db.disconnect();
    }
    master.database.databaseName = m;
    target.database.databaseName = t;

    compare();
    ASSERT_EQ(errors, Texts{});
    EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
    EXPECT_EQ(scalar("select rdb$description from rdb$relations where rdb$relation_name = 'T'"),
              "one\r\ntwo\nthree\r");
    compare();
    EXPECT_EQ(changes(), Texts{});
}

namespace {

struct FaultCase {
    const char* name;
    const char* masterDdl;
    const char* targetDdl;
    const char* expected; // a text the first script holds
    const char* check;    // a query on the target after the run
    const char* checkValue;
    Texts second; // what the second comparison still writes
};

} // namespace

// Faults found on schemas written by other people: each pair is compared,
// the script runs without a failure, and the second comparison writes
// nothing, or only the refusal that keeps a difference visible.
TEST_F(CompareEndToEnd, SchemasOfOtherPeopleConverge) {
    const FaultCase cases[] = {
        {"check source starting with a comment",
         "create table T (A integer, /* note */ check (A > 0));\n",
         "create table T (A integer);\ninsert into T values (1);\n",
         "/* note */",
         "select count(*) from rdb$relation_constraints where rdb$relation_name = 'T' and "
         "rdb$constraint_type = 'CHECK'",
         "1",
         {}},
        {"NOT NULL column added to a table with rows",
         "create table T (ID integer not null, C varchar(10) not null);\n",
         "create table T (ID integer not null);\ninsert into T values (1);\n",
         "/* NOT NULL not supported: T.C has 1 row(s) without a value */",
         "select count(*) || '/' || coalesce(max(rdb$null_flag), 0) from rdb$relation_fields "
         "where rdb$relation_name = 'T' and rdb$field_name = 'C'",
         "1/0",
         {"/* NOT NULL not supported: T.C has 1 row(s) without a value */"}},
        {"NOT NULL column added to an empty table",
         "create table T (ID integer not null, C varchar(10) not null);\n",
         "create table T (ID integer not null);\n",
         "ALTER TABLE T ADD C VARCHAR(10) NOT NULL",
         "select rdb$null_flag from rdb$relation_fields where rdb$relation_name = 'T' and "
         "rdb$field_name = 'C'",
         "1",
         {}},
        {"longer target column",
         "create table T (S varchar(10));\n",
         "create table T (S varchar(20));\ninsert into T values ('twelve chars');\n",
         "/* Data loss refused: ALTER TABLE T ALTER COLUMN S TYPE VARCHAR(10) would cut 1 "
         "value(s) */",
         "select S from T",
         "twelve chars",
         {"/* Data loss refused: ALTER TABLE T ALTER COLUMN S TYPE VARCHAR(10) would cut 1 "
          "value(s) */"}},
        {"longer target column, master on a domain",
         "create domain D10 as varchar(10);\ncreate table T (S D10);\n",
         "create domain D10 as varchar(10);\ncreate table T (S varchar(20));\n",
         "/* String-length truncation not supported:\r\nALTER TABLE T ALTER COLUMN S TYPE D10 "
         "*/",
         "select count(*) from T",
         "0",
         {"/* String-length truncation not supported:\r\nALTER TABLE T ALTER COLUMN S TYPE D10 "
          "*/"}},
        {"default ending in a line comment",
         "create table T (ID integer, A integer default 0 -- note\nnot null);\n",
         "create table T (ID integer);\n",
         "ALTER TABLE T ADD A INTEGER DEFAULT 0 -- note",
         "select rdb$null_flag from rdb$relation_fields where rdb$relation_name = 'T' and "
         "rdb$field_name = 'A'",
         "1",
         {}},
        {"domain-based column with its own collation",
         "create domain D as varchar(10) character set WIN1251;\n"
         "create table T (ID integer, A D collate PXW_CYRL);\n",
         "create domain D as varchar(10) character set WIN1251;\ncreate table T (ID integer);\n",
         "ALTER TABLE T ADD A D COLLATE PXW_CYRL",
         "select trim(c.rdb$collation_name) from rdb$relation_fields r join rdb$collations c on "
         "c.rdb$collation_id = r.rdb$collation_id and c.rdb$character_set_id = 52 where "
         "r.rdb$relation_name = 'T' and r.rdb$field_name = 'A'",
         "PXW_CYRL",
         {}},
    };
    int n = 0;
    for (const FaultCase& fc : cases) {
        SCOPED_TRACE(fc.name);
        convergesInOnePass("f" + std::to_string(n++), "WIN1251", "", fc, false);
    }
}

namespace {

// Every attribute of a domain and every kind of key and index differs.
const char* const kTargetKeys = R"(
create domain D_WIDE as varchar(10);
create domain D_DEF as integer default 0;
create domain D_CHK as integer check (value > 0);
create domain D_NN as integer;
create domain D_COLL as varchar(10) character set WIN1251;
create domain D_DESC as integer;
create domain D_GONE as integer;
create domain D_CS as varchar(10);
comment on domain D_DESC is 'old';
create table P (ID integer not null, CODE varchar(10), constraint PK_P primary key (ID));
create table C (ID integer not null, PID integer, W D_WIDE, DF D_DEF, CK D_CHK, NN D_NN,
  CL D_COLL, DS D_DESC, Q integer, G D_GONE, CS D_CS not null,
  constraint PK_C primary key (ID),
  constraint FK_C_P foreign key (PID) references P (ID),
  constraint UQ_OLD unique (Q),
  constraint CHK_Q check (Q >= 0));
create index IX_Q on C (Q);
create index IX_W on C (W);
create index IX_DF on C (DF);
create index IX_CK on C (CK);
create index IX_OLD on C (NN);
create index IX_CS on C (CS);
insert into P values (1, 'a');
insert into P values (2, 'b');
insert into C values (10, 1, 'w', 5, 3, 7, 'c', 1, 2, 4, 'cs');
commit;
)";

const char* const kMasterKeys = R"(
create domain D_WIDE as varchar(20);
create domain D_DEF as integer default 5;
create domain D_CHK as integer check (value > 1);
create domain D_NN as integer not null;
create domain D_COLL as varchar(10) character set WIN1251 collate PXW_CYRL;
create domain D_DESC as integer;
create domain D_NEW as varchar(5) default 'n' not null;
create domain D_CS as varchar(10) character set UTF8;
comment on domain D_DESC is 'new';
create table P (ID bigint not null, CODE varchar(10), constraint PK_P primary key (ID),
  constraint UQ_CODE unique (CODE));
create table C (ID integer not null, PID bigint, W D_WIDE, DF D_DEF, CK D_CHK, NN D_NN,
  CL D_COLL, DS D_DESC, Q integer, G integer, CS D_CS not null,
  constraint PK_C primary key (ID),
  constraint FK_C_P foreign key (PID) references P (ID) on delete cascade,
  constraint CHK_Q check (Q >= 1));
create table N (A D_NEW);
create index IX_Q on C (Q, NN);
create unique index IX_W on C (W);
create descending index IX_DF on C (DF);
create index IX_CK on C (CK);
alter index IX_CK inactive;
create index IX_NEW on C (DS);
create index IX_CS on C (CS);
)";

std::size_t positionOf(const Texts& texts, const std::string& text) {
    return static_cast<std::size_t>(std::find(texts.begin(), texts.end(), text) - texts.begin());
}

} // namespace

// Domains, keys and indices on Firebird 3: every difference is made through
// DDL, the rows survive and the second comparison is empty.
TEST_F(CompareEndToEnd, DomainsKeysAndIndicesConverge) {
    const std::string m = dir.file("mk.fdb"), t = dir.file("tk.fdb");
    CreateDatabaseFile(m, "WIN1251", dir);
    CreateDatabaseFile(t, "WIN1251", dir);
    RunIsql(m, kMasterKeys, dir.path());
    RunIsql(t, kTargetKeys, dir.path());
    master.database.databaseName = m;
    target.database.databaseName = t;

    compare();
    ASSERT_EQ(errors, Texts{});
    const Texts first = changes();
    for (const char* expected : {
             "CREATE DOMAIN D_NEW AS VARCHAR(5) DEFAULT 'n' NOT NULL",
             "ALTER DOMAIN D_WIDE TYPE VARCHAR(20)",
             "ALTER DOMAIN D_DEF SET DEFAULT 5",
             "ALTER DOMAIN D_CHK DROP CONSTRAINT",
             "ALTER DOMAIN D_CHK ADD CHECK (value > 1)",
             "ALTER DOMAIN D_NN SET NOT NULL",
             "ALTER TABLE C ALTER COLUMN CL TYPE IBCTEMPD",
             "ALTER DOMAIN IBCTEMPD TO D_COLL",
             "ALTER TABLE C ADD IBCTEMP IBCTEMPD",
             "ALTER DOMAIN IBCTEMPD TO D_CS",
             "COMMENT ON DOMAIN D_DESC IS\r\n'new'",
             "DROP DOMAIN D_GONE",
             "DROP INDEX IX_OLD",
             "CREATE INDEX IX_NEW ON C(DS)",
             "CREATE UNIQUE INDEX IX_W ON C(W)",
             "CREATE DESC INDEX IX_DF ON C(DF)",
             "CREATE INDEX IX_Q ON C(Q, NN)",
             "ALTER INDEX IX_CK INACTIVE",
             "ALTER TABLE C DROP CONSTRAINT UQ_OLD",
             "ALTER TABLE P ADD CONSTRAINT UQ_CODE UNIQUE (CODE)",
             "ALTER TABLE C ADD CONSTRAINT FK_C_P FOREIGN KEY (PID) REFERENCES P(ID) ON DELETE "
             "CASCADE",
             "ALTER TABLE C ADD CONSTRAINT CHK_Q CHECK (Q >= 1)",
         })
        EXPECT_TRUE(contains(first, expected)) << expected;
    // The key the foreign key references goes after the foreign key.
    const std::size_t foreignKey = positionOf(first, "ALTER TABLE C DROP CONSTRAINT FK_C_P");
    const std::size_t primaryKey = positionOf(first, "ALTER TABLE P DROP CONSTRAINT PK_P");
    EXPECT_LT(foreignKey, primaryKey) << ::testing::PrintToString(first);
    EXPECT_LT(primaryKey, first.size()) << ::testing::PrintToString(first);

    EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
    EXPECT_EQ(exec.ErrorCount, 0);
    EXPECT_EQ(scalar("select count(*) from C"), "1");
    EXPECT_EQ(scalar("select ID || '/' || PID || '/' || W || '/' || DF || '/' || CK || '/' || "
                     "NN || '/' || CL || '/' || DS || '/' || Q || '/' || G || '/' || CS from C"),
              "10/1/w/5/3/7/c/1/2/4/cs");
    EXPECT_EQ(scalar("select count(*) from P"), "2");

    compare();
    EXPECT_EQ(errors, Texts{});
    EXPECT_EQ(changes(), Texts{});
}

// Rows that break a new constraint: a key over duplicates and a domain made
// NOT NULL over nulls are refused with a comment (they would fail on the
// data), a foreign key over a row without its
// parent fails as a reported statement; no row goes.
TEST_F(CompareEndToEnd, RowsBreakingANewConstraintLoseNothing) {
    const std::string m = dir.file("mu.fdb"), t = dir.file("tu.fdb");
    CreateDatabaseFile(m, "WIN1251", dir);
    CreateDatabaseFile(t, "WIN1251", dir);
    RunIsql(m,
            "create domain DN as integer not null;\n"
            "create table P (ID integer not null, constraint PK_P primary key (ID));\n"
            "create table T (A integer, B integer, C DN, constraint UQ_A unique (A),\n"
            "  constraint FK_T_P foreign key (B) references P (ID));\n",
            dir.path());
    RunIsql(t,
            "create domain DN as integer;\n"
            "create table P (ID integer not null, constraint PK_P primary key (ID));\n"
            "create table T (A integer, B integer, C DN);\ninsert into T values (1, 7, 1);\n"
            "insert into T values (1, null, null);\n",
            dir.path());
    master.database.databaseName = m;
    target.database.databaseName = t;

    compare();
    ASSERT_EQ(errors, Texts{});
    const std::string refusal =
        "/* UNIQUE not supported: T(A) has 2 row(s) with a duplicate value */";
    EXPECT_TRUE(contains(changes(), refusal)) << ::testing::PrintToString(changes());
    // A domain made NOT NULL over a column with a null is refused the same way.
    const std::string nullRefusal =
        "/* NOT NULL not supported: T.C has 1 row(s) without a value */";
    EXPECT_TRUE(contains(changes(), nullRefusal)) << ::testing::PrintToString(changes());
    EXPECT_FALSE(exec.ExecuteScript());
    EXPECT_EQ(exec.ErrorCount, 1);
    const TStatement* failed = nullptr;
    for (std::size_t i = 0; i < exec.Count(); ++i)
        if (!exec.Statement(i)->ErrorText.empty())
            failed = exec.Statement(i);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->Text(),
              "ALTER TABLE T ADD CONSTRAINT FK_T_P FOREIGN KEY (B) REFERENCES P(ID)");
    EXPECT_EQ(scalar("select count(*) from T"), "2");
    compare();
    EXPECT_TRUE(contains(changes(), refusal));
    EXPECT_TRUE(contains(changes(), nullRefusal));
}

namespace {

// What isql -x writes for a database, without the line that names the file
// and without empty lines.
std::string SchemaText(const std::string& path) {
    std::istringstream in(IsqlExtractText(path));
    std::string out, line;
    while (std::getline(in, line))
        if (!line.empty() && line.rfind("/* CREATE DATABASE ", 0) != 0)
            out += line + "\n";
    return out;
}

} // namespace

void CompareEndToEnd::convergesInOnePass(const std::string& tag, const char* charSet,
                                         const char* masterClient, const FaultCase& fc,
                                         bool sameSchema) {
    const std::string m = dir.file(tag + "m.fdb"), t = dir.file(tag + "t.fdb");
    CreateDatabaseFile(m, charSet, dir);
    CreateDatabaseFile(t, charSet, dir);
    RunIsql(m, fc.masterDdl, dir.path(), masterClient);
    RunIsql(t, fc.targetDdl, dir.path());
    master.database.databaseName = m;
    target.database.databaseName = t;
    master.database.params.lcCtype.clear();
    target.database.params.lcCtype.clear();

    compare();
    ASSERT_EQ(errors, Texts{});
    const Texts first = changes();
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](const std::string& text) {
        return text.find(fc.expected) != std::string::npos;
    })) << ::testing::PrintToString(first);
    EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
    EXPECT_EQ(exec.ErrorCount, 0);
    EXPECT_EQ(scalar(fc.check), fc.checkValue);
    if (sameSchema) {
        EXPECT_EQ(SchemaText(t), SchemaText(m));
    }
    master.database.params.lcCtype.clear();
    target.database.params.lcCtype.clear();
    compare();
    EXPECT_EQ(errors, Texts{});
    EXPECT_EQ(changes(), fc.second);
    EXPECT_FALSE(exec.HasExecutable());
}

// Firebird's sample schema compared with an empty database: applied, the
// script makes the copy's isql -x the original's, and a second comparison
// finds nothing.
TEST_F(CompareEndToEnd, EmployeeSchemaIntoAnEmptyDatabase) {
    std::string script = ReadTextFile(std::string(VELK_TEST_DATA) + "/kit/employee.sql");
    const std::string create = "create database 'employee.fdb';";
    script.replace(script.find(create), create.size(), "");
    const std::string m = dir.file("me.fdb"), t = dir.file("te.fdb");
    CreateDatabaseFile(m, "", dir);
    CreateDatabaseFile(t, "", dir);
    RunIsql(m, script, dir.path());
    master.database.databaseName = m;
    target.database.databaseName = t;
    master.database.params.lcCtype.clear();
    target.database.params.lcCtype.clear();

    compare();
    ASSERT_EQ(errors, Texts{});
    EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
    EXPECT_EQ(exec.ErrorCount, 0);
    EXPECT_EQ(SchemaText(t), SchemaText(m));

    compare();
    EXPECT_EQ(errors, Texts{});
    EXPECT_EQ(changes(), Texts{});
}

namespace {

// A statement as the script can carry it: kind and text always; what it
// does to which object where the text says so. The script header's settings
// read with the script parser's operation 8 and the database as their name
// (the comparer leaves both empty; they run by kind alone), and the copy of a
// column through a temporary one names the temporary column in its text
// while the comparer files it under the column it changes.
std::string statementKey(const TStatement& st) {
    std::string key =
        std::to_string(static_cast<int>(st.StatementType)) + " " + TrimText(st.Text());
    switch (st.StatementType) {
    case TStatementType::Connect:
    case TStatementType::CreateDb:
    case TStatementType::Set:
    case TStatementType::SetNames:
    case TStatementType::SqlDialect:
        return key;
    default:
        break;
    }
    if (st.Text().find("IBCTEMP") != std::string::npos)
        return key;
    return key + " / " + std::to_string(st.Operation) + " " + std::to_string(st.ObjectType) + " " +
           st.ObjectName + " (" + st.OwnerName + ")";
}

// The statements of the executor's list, comments left out (a script keeps
// them as comments, not as statements).
Texts statementKeys(const TIBSQLExec& exec) {
    Texts keys;
    for (std::size_t i = 0; i < exec.Count(); ++i)
        if (exec.Statement(i)->StatementType != TStatementType::Comment)
            keys.push_back(statementKey(*exec.Statement(i)));
    return keys;
}

} // namespace

// The script written by the comparison loads back into the same statements.
TEST_F(CompareEndToEnd, WrittenScriptsLoadBackIntoTheSameStatements) {
    for (const char* name : {"m3.fdb", "t3.fdb"})
        CreateDatabaseFile(dir.file(name), "WIN1251", dir);
    RunIsql(dir.file("m3.fdb"), kMasterEveryWay, dir.path());
    RunIsql(dir.file("t3.fdb"), kTargetEveryWay, dir.path());
    const std::pair<std::string, std::string> pairs[] = {
        {master.database.databaseName, target.database.databaseName},
        {dir.file("m3.fdb"), dir.file("t3.fdb")},
    };
    for (const auto& [masterPath, targetPath] : pairs) {
        SCOPED_TRACE(masterPath);
        master.database.databaseName = masterPath;
        target.database.databaseName = targetPath;
        const Texts lines = compare();
        ASSERT_EQ(errors, Texts{});
        const std::string file = dir.file("written.sql");
        {
            std::ofstream out(file, std::ios::binary);
            for (const auto& line : lines)
                out << line << "\r\n";
        }
        TIBSQLExec loaded;
        Texts loadErrors;
        loaded.OnErrorMessage = [&](TKitComponent*, const std::string& t) {
            loadErrors.push_back(t);
        };
        loaded.IBServerOptions.SQLServerVersion = exec.IBServerOptions.SQLServerVersion;
        EXPECT_TRUE(loaded.LoadScript(file));
        EXPECT_EQ(loadErrors, Texts{});
        EXPECT_EQ(statementKeys(loaded), statementKeys(exec));
        // What the script's header set reaches the executor.
        EXPECT_EQ(loaded.ConnectionOptions.DatabaseName, targetPath);
        EXPECT_EQ(loaded.IBServerOptions.SQLDialect, 3);
    }
}

namespace {

// Code that refers to itself and to each other: a self-recursive and two
// mutually recursive procedures, a view over a view over a procedure, and a
// trigger that calls a procedure reading the trigger's own table.
const char* const kCodeMaster = R"(
create table T (ID integer not null primary key, N integer);
set term ^;
create procedure FACT (N integer) returns (R bigint) as
begin
  if (N <= 1) then R = 1;
  else begin
    select R from FACT(:N - 1) into :R;
    R = R * N;
  end
  suspend;
end^
create procedure IS_ODD (N integer) returns (R integer) as begin suspend; end^
create procedure IS_EVEN (N integer) returns (R integer) as
begin
  if (N = 0) then R = 1; else select R from IS_ODD(:N - 1) into :R;
  suspend;
end^
alter procedure IS_ODD (N integer) returns (R integer) as
begin
  if (N = 0) then R = 0; else select R from IS_EVEN(:N - 1) into :R;
  suspend;
end^
create procedure COUNT_T returns (C integer) as
begin
  select count(*) from T into :C;
  suspend;
end^
create trigger T_BI for T active before insert position 0 as
declare variable X integer;
begin
  select C from COUNT_T into :X;
  new.N = coalesce(new.N, X);
end^
set term ;^
create view V1 as select C from COUNT_T;
create view V2 as select C from V1;
create view V3 (C2) as select C * 2 from V2 -- doubled
;
comment on view V3 is 'doubled count';
comment on column V3.C2 is 'twice';
comment on procedure FACT is 'n!';
comment on parameter FACT.N is 'the number';
comment on trigger T_BI is 'numbers rows';
)";

} // namespace

// Everything of the master is created in one script against an empty
// database; the code runs, and a second comparison finds nothing.
TEST_F(CompareEndToEnd, RecursiveProceduresAndViewChainsInOneScript) {
    const std::string m = dir.file("mr.fdb"), t = dir.file("tr.fdb");
    CreateDatabaseFile(m, "WIN1251", dir);
    CreateDatabaseFile(t, "WIN1251", dir);
    RunIsql(m, kCodeMaster, dir.path());
    master.database.databaseName = m;
    target.database.databaseName = t;

    compare();
    ASSERT_EQ(errors, Texts{});
    EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
    EXPECT_EQ(exec.ErrorCount, 0);
    EXPECT_EQ(SchemaText(t), SchemaText(m));
    RunIsql(t, "insert into T (ID) values (1);\ninsert into T (ID) values (2);\ncommit;\n",
            dir.path());
    EXPECT_EQ(scalar("select C2 from V3"), "4");
    EXPECT_EQ(scalar("select R from FACT(5)"), "120");
    EXPECT_EQ(scalar("select R from IS_EVEN(4)"), "1");
    EXPECT_EQ(scalar("select max(N) from T"), "1");

    compare();
    EXPECT_EQ(errors, Texts{});
    EXPECT_EQ(changes(), Texts{});
}

namespace {

// A column used by a view (and a view over it), a procedure and a trigger:
// A is widened, B is renamed away (dropped, B2 added), C is re-typed.
const char* const kColumnsTarget = R"(
create table T (ID integer not null primary key, A varchar(10), B integer, C integer);
create view V as select ID, A, B, C from T;
create view VV as select A, C from V;
set term ^;
create procedure P returns (R varchar(10), S integer) as
begin
  for select A, C from T into :R, :S do suspend;
end^
create trigger T_BU for T active before update position 0 as
begin
  new.C = coalesce(new.C, 0) + old.B;
end^
set term ;^
insert into T values (1, 'one', 10, 100);
insert into T values (2, 'two', 20, 200);
commit;
)";

const char* const kColumnsMaster = R"(
create table T (ID integer not null primary key, A varchar(30), C varchar(20), B2 integer);
create view V as select ID, A, B2, C from T;
create view VV as select A, C from V;
set term ^;
create procedure P returns (R varchar(30), S varchar(20)) as
begin
  for select A, C from T into :R, :S do suspend;
end^
create trigger T_BU for T active before update position 0 as
begin
  new.B2 = coalesce(new.B2, 0) + 1;
end^
set term ;^
)";

} // namespace

// The changes go through while the code that uses the columns is out of
// the way, every row keeps its values and the second comparison is empty.
TEST_F(CompareEndToEnd, ColumnChangesUnderViewsProceduresAndTriggersConverge) {
    const std::string m = dir.file("mc2.fdb"), t = dir.file("tc2.fdb");
    CreateDatabaseFile(m, "WIN1251", dir);
    CreateDatabaseFile(t, "WIN1251", dir);
    RunIsql(m, kColumnsMaster, dir.path());
    RunIsql(t, kColumnsTarget, dir.path());
    master.database.databaseName = m;
    target.database.databaseName = t;
    // B's values go on purpose.
    comparer.StatedChanges.Drops.push_back({"T", "B"});

    compare();
    ASSERT_EQ(errors, Texts{});
    EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
    EXPECT_EQ(exec.ErrorCount, 0);
    EXPECT_EQ(scalar("select list(ID || ':' || A || ':' || C, ',') from (select * from T "
                     "order by ID)"),
              "1:one:100,2:two:200");
    EXPECT_EQ(scalar("select list(R || ':' || S, ',') from (select * from P order by 1)"),
              "one:100,two:200");
    RunIsql(t, "update T set A = 'a long value past ten' where ID = 1;\ncommit;\n", dir.path());
    EXPECT_EQ(scalar("select VV.A || '/' || T.B2 from VV join T on T.A = VV.A where T.ID = 1"),
              "a long value past ten/1");
    EXPECT_EQ(SchemaText(t), SchemaText(m));

    compare();
    EXPECT_EQ(errors, Texts{});
    EXPECT_EQ(changes(), Texts{});
}

namespace {

// Firebird 3 forms: database and DDL triggers, a multi-action trigger, a
// view with a trigger of its own, parameters typed by domains and columns.
const char* const kFb3Target = R"(
create domain D_NAME as varchar(20);
create table T (ID integer not null primary key, A varchar(20), N integer);
create table LOG_T (E varchar(40));
create view V as select ID, A from T;
set term ^;
create procedure NAME_OF (ID integer) returns (R D_NAME) as
begin
  select A from T where ID = :ID into :R;
  suspend;
end^
create procedure CALLER (ID integer) returns (R varchar(20)) as
begin
  select R from NAME_OF(:ID) into :R;
  suspend;
end^
create trigger T_MULTI for T active before insert or update position 5 as
begin
  new.N = 1;
end^
create trigger V_BI for V active before insert position 0 as
begin
  insert into T (ID, A) values (new.ID, new.A);
end^
create trigger DB_CONNECT active on connect position 0 as
begin
end^
create trigger DB_GONE active on disconnect position 0 as
begin
end^
set term ;^
grant select on V to user VIEWER;
insert into T (ID, A) values (1, 'one');
commit;
)";

const char* const kFb3Master = R"(
create domain D_NAME as varchar(20);
create table T (ID integer not null primary key, A varchar(20), N integer);
create table LOG_T (E varchar(40));
create view V as select ID, A, N from T;
set term ^;
create procedure NAME_OF (ID type of column T.ID, FALLBACK type of D_NAME = 'none')
returns (R D_NAME not null) as
begin
  R = FALLBACK;
  select A from T where ID = :ID into :R;
  suspend;
end^
create procedure CALLER (ID integer) returns (R varchar(20)) as
begin
  select R from NAME_OF(:ID) into :R;
  suspend;
end^
create trigger T_MULTI for T active before insert or update or delete position 3 as
begin
  if (not deleting) then new.N = 2;
end^
create trigger V_BI for V active before insert position 0 as
begin
  insert into T (ID, A, N) values (new.ID, new.A, new.N);
end^
create trigger DB_CONNECT inactive on connect position 1 as
begin
end^
create trigger DB_COMMIT active on transaction commit position 0 as
begin
end^
create trigger DDL_ANY active before any ddl statement position 0 as
begin
end^
create trigger DDL_SOME active after create table or alter table or drop view position 2 as
begin
  insert into LOG_T values (rdb$get_context('DDL_TRIGGER', 'EVENT_TYPE'));
end^
set term ;^
grant select on V to user VIEWER;
comment on view V is 'rows';
comment on trigger T_MULTI is 'numbers';
comment on parameter NAME_OF.FALLBACK is 'when missing';
)";

} // namespace

// Firebird 3: triggers of every kind round-trip, a view is altered in place
// (its trigger and grant stay), a procedure's new parameters reach its
// caller, and descriptions come as COMMENT ON.
TEST_F(CompareEndToEnd, Firebird3TriggersViewsAndProceduresRoundTrip) {
    const std::string m = dir.file("mf.fdb"), t = dir.file("tf.fdb");
    CreateDatabaseFile(m, "WIN1251", dir);
    CreateDatabaseFile(t, "WIN1251", dir);
    RunIsql(m, kFb3Master, dir.path());
    RunIsql(t, kFb3Target, dir.path());
    master.database.databaseName = m;
    target.database.databaseName = t;

    compare();
    ASSERT_EQ(errors, Texts{});
    const Texts first = changes();
    for (const char* expected : {
             "ALTER VIEW V(\r\nID,\r\nA,\r\nN)\r\n AS \r\nselect ID, A, N from T",
             "ALTER TRIGGER T_MULTI\r\nACTIVE BEFORE INSERT OR UPDATE OR DELETE POSITION 3 \r\n"
             "as\r\nbegin\r\n  if (not deleting) then new.N = 2;\r\nend",
             "ALTER TRIGGER DB_CONNECT\r\nINACTIVE POSITION 1 \r\nas\r\nbegin\r\nend",
             "CREATE TRIGGER DDL_ANY\r\nACTIVE BEFORE ANY DDL STATEMENT POSITION 0 \r\nas\r\n"
             "begin\r\nend",
             "COMMENT ON VIEW V IS\r\n'rows'",
             "COMMENT ON PARAMETER NAME_OF.FALLBACK IS\r\n'when missing'",
         })
        EXPECT_TRUE(contains(first, expected)) << expected << "\n"
                                               << ::testing::PrintToString(first);
    for (const auto& text : first) {
        EXPECT_FALSE(StartsWith(text, "DROP VIEW")) << text;
        EXPECT_FALSE(StartsWith(text, "GRANT ")) << text;
    }

    EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
    EXPECT_EQ(exec.ErrorCount, 0);
    EXPECT_EQ(SchemaText(t), SchemaText(m));
    // The grant on the view altered in place is still there.
    EXPECT_EQ(scalar("select count(*) from rdb$user_privileges where rdb$relation_name = 'V' "
                     "and rdb$user = 'VIEWER'"),
              "1");
    EXPECT_EQ(scalar("select R from CALLER(7)"), "none");

    compare();
    EXPECT_EQ(errors, Texts{});
    EXPECT_EQ(changes(), Texts{});
}

namespace {

// Generators, exceptions, external functions, roles and grants of every
// kind, with a change of each: the master ...
const char* const kGrantsMaster = R"(
create role R_READ;
create role R_NEW;
create generator G_KEEP;
create sequence G_STEP start with 5 increment by 2;
create exception E_MSG 'new message with ''quote''';
create exception E_NEW 'brand new';
declare external function F_ABS double precision returns double precision by value
  entry_point 'IB_UDF_abs' module_name 'ib_udf';
declare external function F_LEN cstring(100) returns integer by value
  entry_point 'IB_UDF_strlen' module_name 'ib_udf';
create table T (ID integer not null primary key, A varchar(20), B integer);
create view V as select ID, A from T;
create view V2 as select ID, A from T;
set term ^;
create procedure P returns (R integer) as begin R = gen_id(G_KEEP, 0); suspend; end^
create procedure P_ABS (X double precision) returns (R double precision) as
begin R = abs(X); if (R > 100) then exception E_MSG; suspend; end^
create trigger T_BI for T active before insert position 0 as
begin if (new.ID is null) then new.ID = gen_id(G_KEEP, 1); end^
set term ;^
grant select on T to R_READ;
grant select, update (A) on T to user ANNA with grant option;
grant select on V to R_NEW;
grant select on V2 to R_READ;
grant execute on procedure P to R_READ;
grant execute on procedure P_ABS to user BOB;
grant insert on T to procedure P;
grant select on T to trigger T_BI;
grant usage on generator G_KEEP to user BOB;
grant usage on exception E_MSG to R_READ;
grant R_READ to ANNA;
grant R_NEW to BOB with admin option;
comment on role R_READ is 'readers';
comment on generator G_KEEP is 'keys';
comment on exception E_MSG is 'message';
)";

// ... and the target, whose generator has a value of its own.
const char* const kGrantsTarget = R"(
create role R_READ;
create role R_OLD;
create generator G_KEEP;
create generator G_OLD;
create sequence G_STEP start with 5 increment by 1;
create exception E_MSG 'old message';
create exception E_OLD 'gone';
declare external function F_ABS integer returns integer by value
  entry_point 'IB_UDF_abs' module_name 'ib_udf';
declare external function F_GONE cstring(10) returns integer by value
  entry_point 'IB_UDF_strlen' module_name 'ib_udf';
create table T (ID integer not null primary key, A varchar(20), B integer);
create view V as select ID, A from T;
create view V2 as select ID, A, B from T;
set term ^;
create procedure P returns (R integer) as begin R = gen_id(G_KEEP, 0); suspend; end^
create procedure P_ABS (X integer) returns (R integer) as
begin R = abs(X); if (R > 100) then exception E_OLD; suspend; end^
create trigger T_BI for T active before insert position 0 as
begin if (new.ID is null) then new.ID = gen_id(G_KEEP, 1); end^
set term ;^
grant select on T to R_READ with grant option;
grant select, update (A, B) on T to user ANNA;
grant delete on T to user OLDUSER;
grant select on V2 to R_READ;
grant execute on procedure P to R_OLD;
grant select on T to trigger T_BI;
grant R_OLD to ANNA;
set generator G_KEEP to 1000;
insert into T (A, B) values ('one', 1);
commit;
)";

} // namespace

// Everything converges in one pass with no failed statement; the generator
// keeps its value, the row stays, grants on a view made again come back.
TEST_F(CompareEndToEnd, GeneratorsExceptionsFunctionsRolesAndGrantsConverge) {
    const std::string m = dir.file("mg.fdb"), t = dir.file("tg.fdb");
    CreateDatabaseFile(m, "WIN1251", dir);
    CreateDatabaseFile(t, "WIN1251", dir);
    RunIsql(m, kGrantsMaster, dir.path());
    RunIsql(t, kGrantsTarget, dir.path());
    master.database.databaseName = m;
    target.database.databaseName = t;

    compare();
    ASSERT_EQ(errors, Texts{});
    const Texts first = changes();
    for (const char* expected : {
             "CREATE OR ALTER EXCEPTION E_MSG 'new message with ''quote'''",
             "ALTER SEQUENCE G_STEP INCREMENT BY 2",
             "DROP GENERATOR G_OLD",
             "DROP EXTERNAL FUNCTION F_ABS",
             "DROP EXTERNAL FUNCTION F_GONE",
             "REVOKE GRANT OPTION FOR SELECT ON T FROM R_READ",
             "REVOKE UPDATE (A, B) ON T FROM ANNA",
             "GRANT R_NEW TO BOB WITH ADMIN OPTION",
             "GRANT USAGE ON GENERATOR G_KEEP TO BOB",
             "GRANT SELECT ON V2 TO R_READ",
             "DROP ROLE R_OLD",
         })
        EXPECT_TRUE(contains(first, expected)) << expected << "\n"
                                               << ::testing::PrintToString(first);
    for (const auto& text : first)
        EXPECT_EQ(text.find("RESTART"), std::string::npos) << text;

    EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
    EXPECT_EQ(exec.ErrorCount, 0);
    EXPECT_EQ(SchemaText(t), SchemaText(m));
    EXPECT_EQ(scalar("select gen_id(G_KEEP, 0) from rdb$database"), "1001");
    EXPECT_EQ(scalar("select A || B from T"), "one1");

    compare();
    EXPECT_EQ(errors, Texts{});
    EXPECT_EQ(changes(), Texts{});
}

namespace {

// A generated schema script (kit/bench/gen_schema.py), as master or as its
// target with every kind changed; the file is built without forced writes,
// which only slow the thousands of DDL commits down.
void BuildGeneratedSchema(const std::string& path, int tables, bool asTarget, const TempDir& dir) {
    const std::string script = dir.file(asTarget ? "gen-target.sql" : "gen-master.sql");
    const std::string command = "python3 " VELK_KIT_BENCH_DIR "/gen_schema.py " +
                                std::to_string(tables) + (asTarget ? " --target" : "") + " > " +
                                script;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    CreateDatabaseFile(path, "UTF8", dir);
    ASSERT_EQ(std::system(("gfix -write async -user SYSDBA " + path).c_str()), 0);
    RunIsql(path, ReadTextFile(script), dir.path());
}

int PairTables() {
    const char* text = std::getenv("VELK_KIT_PAIR_TABLES");
    return text ? std::atoi(text) : 500;
}

} // namespace

// A generated schema against a target changed in every kind (objects
// missing, extra and altered; columns widened, dropped and moved onto
// domains; keys, indices, views, code, generators, exceptions, grants,
// roles, descriptions) converges in one pass: no failed statement, every row
// of the tables both have kept, generators keep their values, and the second
// comparison finds nothing.
TEST_F(CompareEndToEnd, GeneratedSchemaChangedInEveryKindConverges) {
    const int tables = PairTables();
    const std::string m = dir.file("gm.fdb"), t = dir.file("gt.fdb");
    BuildGeneratedSchema(m, tables, false, dir);
    BuildGeneratedSchema(t, tables, true, dir);
    master.database.databaseName = m;
    target.database.databaseName = t;
    // The extra table's row goes on purpose.
    comparer.StatedChanges.AllowDataLoss = true;

    compare();
    ASSERT_EQ(errors, Texts{});
    EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
    EXPECT_EQ(exec.ErrorCount, 0);

    // Two rows in every table the target had (every tenth from the second on
    // is new); a union reads at most 100 of them at once.
    std::vector<int> kept;
    for (int i = 0; i < tables; ++i)
        if (i % 10 != 1)
            kept.push_back(i);
    for (std::size_t from = 0; from < kept.size(); from += 100) {
        std::string sql = "select sum(N) from (";
        const std::size_t to = std::min(kept.size(), from + 100);
        for (std::size_t i = from; i < to; ++i)
            sql += std::string(i > from ? " union all " : "") + "select count(*) N from T_" +
                   std::to_string(kept[i]);
        EXPECT_EQ(scalar(sql + ")"), std::to_string(2 * (to - from))) << sql;
    }
    EXPECT_EQ(scalar("select gen_id(G_2, 0) from rdb$database"), "102");

    compare();
    EXPECT_EQ(errors, Texts{});
    EXPECT_EQ(changes(), Texts{});
}

// On a server whose one metadata cache serves every attachment (embedded Firebird 3) a
// RECONNECT of the script is a commit: the run attaches once for the script's CONNECT, and the
// target ends exactly as a run that attaches again at every RECONNECT (a Classic server's way)
// leaves it. The generated pair drops and recreates indices, keys and descriptions.
TEST_F(CompareEndToEnd, ReconnectIsACommitWhereTheMetadataCacheIsShared) {
    const int tables = 30;
    const std::string m = dir.file("rm.fdb");
    BuildGeneratedSchema(m, tables, false, dir);
    master.database.databaseName = m;
    // The generated target's extra rows go on purpose.
    comparer.StatedChanges.AllowDataLoss = true;
    struct Run {
        std::string path;
        bool attachAgain; // as on a server with a metadata cache per attachment
        bool sawSharedCache = false;
        std::uint64_t attachments = 0; // made by the kit's attachment object
        long serverAttachments = 0;    // numbered by the server, its own ones among them
        long committed = 0;            // RECONNECTs the log names as commits
        Texts statements = {};
        std::string schema = {}; // isql -x without the database's own name
    };
    Run runs[] = {{dir.file("again.fdb"), true}, {dir.file("commit.fdb"), false}};
    // Attachment numbers are handed out in order: the next one tells how many came before.
    auto nextAttachment = [this] {
        return std::stol(scalar("select current_connection from rdb$database"));
    };
    for (Run& run : runs) {
        BuildGeneratedSchema(run.path, tables, true, dir);
        target.database.databaseName = run.path;
        compare();
        ASSERT_EQ(errors, Texts{});
        run.statements = changes();
        exec.OnBeforeStatementExecute = [&](TKitComponent*, int) {
            auto& options = target.connection.EngineOptions.DatabaseOptions;
            run.sawSharedCache = run.sawSharedCache || options.SharedMetadataCache;
            if (run.attachAgain)
                options.SharedMetadataCache = false;
        };
        const long before = nextAttachment();
        const std::uint64_t serial = target.database.attachmentSerial();
        log.clear();
        EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
        run.committed = std::count(log.begin(), log.end(),
                                   "One metadata cache for all attachments: committed, the "
                                   "attachment stays.");
        EXPECT_EQ(exec.ErrorCount, 0);
        run.attachments = target.database.attachmentSerial() - serial;
        run.serverAttachments = nextAttachment() - before - 1;
        exec.OnBeforeStatementExecute = nullptr;
        std::istringstream extract(IsqlExtractText(run.path));
        for (std::string line; std::getline(extract, line);)
            if (line.find(run.path) == std::string::npos)
                run.schema += line + "\n";
    }
    const auto reconnects =
        std::count(runs[0].statements.begin(), runs[0].statements.end(), std::string("RECONNECT"));
    EXPECT_GT(reconnects, 5);
    EXPECT_TRUE(runs[1].sawSharedCache) << "embedded Firebird 3 shares its metadata cache";
    EXPECT_EQ(runs[0].statements, runs[1].statements);
    // The script's CONNECT, then one for each RECONNECT or none.
    EXPECT_EQ(runs[0].attachments, 1u + static_cast<std::uint64_t>(reconnects));
    EXPECT_EQ(runs[1].attachments, 1u);
    EXPECT_EQ(runs[0].serverAttachments - runs[1].serverAttachments, reconnects);
    EXPECT_EQ(runs[0].committed, 0);
    EXPECT_EQ(runs[1].committed, reconnects);
    EXPECT_EQ(runs[0].schema, runs[1].schema);
    for (const char* kind : {"CREATE INDEX", "CREATE DESCENDING INDEX", "COMMENT ON TABLE",
                             "FOREIGN KEY", "PRIMARY KEY"})
        EXPECT_NE(runs[1].schema.find(kind), std::string::npos) << kind;
    compare();
    EXPECT_EQ(errors, Texts{});
    EXPECT_EQ(changes(), Texts{});
}

namespace {

// Stored functions and packages in every role: a function calling another,
// a recursive one and two calling each other; functions used by a computed
// column, a check, a view, a procedure and a trigger; a package with a body
// used by a procedure, one with a header only, a standalone procedure with
// the name of a packaged one; descriptions and grants.
const char* const kRoutinesMaster = R"(
create role R_CALC;
create domain D_AMOUNT numeric(10,2);
create table T (ID integer not null primary key, QTY integer, PRICE D_AMOUNT, NAME varchar(20));
set term ^;
create function F_TOTAL (Q integer, P type of D_AMOUNT = 0) returns numeric(15,2) deterministic as
begin return Q * P; end^
create function F_TAX (X numeric(15,2)) returns numeric(15,2) as
begin return F_TOTAL(1, X) * 0.2; end^
create function F_FACT (N integer) returns bigint as
begin if (N <= 1) then return 1; return N * F_FACT(N - 1); end^
create function F_ODD (N integer) returns boolean as begin return null; end^
create function F_EVEN (N integer) returns boolean as
begin if (N = 0) then return true; return F_ODD(N - 1); end^
alter function F_ODD (N integer) returns boolean as
begin if (N = 0) then return false; return F_EVEN(N - 1); end^
create function F_LABEL (S type of column T.NAME) returns varchar(30) as
begin return 'item ' || S; end^
create function F_POSITIVE (X integer) returns smallint as
begin return iif(X >= 0, 1, 0); end^
set term ;^
alter table T add TOTAL computed by (F_TOTAL(QTY, PRICE));
alter table T add constraint CHK_QTY CHECK (F_POSITIVE(QTY) = 1);
create view V_T (ID, TAX, LABEL) as select ID, F_TAX(PRICE), F_LABEL(NAME) from T;
set term ^;
create package PK_CALC as
begin
  function NET(X numeric(15,2)) returns numeric(15,2);
  procedure SPLIT(X integer) returns (A integer, B integer);
end^
create package body PK_CALC as
begin
  function NET(X numeric(15,2)) returns numeric(15,2) as begin return X - F_TAX(X); end
  procedure SPLIT(X integer) returns (A integer, B integer) as
  begin A = X / 2; B = X - A; suspend; end
end^
create package PK_HDR as
begin
  function ONLY_HDR(X integer) returns integer;
end^
create procedure P_SUM returns (S numeric(15,2)) as
begin
  select sum(F_TOTAL(QTY, PRICE)) from T into :S;
  S = PK_CALC.NET(S);
  suspend;
end^
create trigger T_BI for T active before insert position 0 as
begin new.NAME = coalesce(new.NAME, F_LABEL(F_FACT(3))); end^
create procedure SPLIT (Y varchar(10)) returns (Z integer) as
begin Z = char_length(Y); suspend; end^
set term ;^
comment on function F_TOTAL is 'quantity times price';
comment on function parameter F_TOTAL.Q is 'quantity';
comment on package PK_CALC is 'calculations';
comment on function PK_CALC.NET is 'net amount';
comment on procedure parameter PK_CALC.SPLIT.X is 'to split';
grant execute on function F_TAX to user ANNA;
grant execute on package PK_CALC to R_CALC;
grant execute on function F_TOTAL to procedure P_SUM;
)";

// The target: F_TOTAL with another signature under its users, F_TAX and
// PK_HDR missing, PK_CALC with another header and body, extra functions and
// a package used by extra and kept code, and a row.
const char* const kRoutinesTarget = R"(
create role R_CALC;
create domain D_AMOUNT numeric(10,2);
create table T (ID integer not null primary key, QTY integer, PRICE D_AMOUNT, NAME varchar(20));
set term ^;
create function F_TOTAL (Q integer, P numeric(10,2)) returns numeric(15,2) as
begin return Q * P + 1; end^
create function F_OLD (X integer) returns integer as begin return X; end^
create function F_FACT (N integer) returns bigint as begin return 1; end^
create function F_EVEN (N integer) returns boolean as begin return N = 0; end^
create function F_LABEL (S varchar(20)) returns varchar(30) as begin return S; end^
set term ;^
alter table T add TOTAL computed by (F_TOTAL(QTY, PRICE));
alter table T add OLDCALC computed by (F_OLD(QTY));
create view V_T (ID, TAX) as select ID, F_TOTAL(1, PRICE) from T;
set term ^;
create package PK_CALC as
begin
  function NET(X numeric(15,2), Y integer) returns numeric(15,2);
  procedure SPLIT(X integer) returns (A integer, B integer);
end^
create package body PK_CALC as
begin
  function NET(X numeric(15,2), Y integer) returns numeric(15,2) as begin return X - Y; end
  procedure SPLIT(X integer) returns (A integer, B integer) as begin suspend; end
end^
create package PK_OLD as
begin
  function OLD_ONE(X integer) returns integer;
end^
create package body PK_OLD as
begin
  function OLD_ONE(X integer) returns integer as begin return F_OLD(X); end
end^
create procedure P_SUM returns (S numeric(15,2)) as
begin
  select sum(F_TOTAL(QTY, PRICE)) from T into :S;
  S = PK_CALC.NET(S, 1);
  suspend;
end^
create procedure P_OLD returns (R integer) as begin R = PK_OLD.OLD_ONE(F_OLD(1)); suspend; end^
create trigger T_BI for T active before insert position 0 as
begin new.QTY = F_OLD(new.QTY); end^
set term ;^
create view V_OLD (R) as select PK_OLD.OLD_ONE(ID) from T;
comment on function F_OLD is 'old';
comment on procedure PK_CALC.SPLIT is 'gone';
comment on function PK_OLD.OLD_ONE is 'old one';
grant execute on function F_OLD to user ANNA;
insert into T (ID, QTY, PRICE, NAME) values (1, 2, 3.5, 'one');
commit;
)";

// The master's tables alone: every function and package of a target goes.
const char* const kRoutinesTablesOnly = R"(
create role R_CALC;
create domain D_AMOUNT numeric(10,2);
create table T (ID integer not null primary key, QTY integer, PRICE D_AMOUNT, NAME varchar(20));
)";

} // namespace

// A target with stored functions and packages missing, changed and extra
// converges in one pass: no failed statement, isql -x of both the same, the
// row kept and the code working; the second comparison finds nothing. The
// other way round, every function and package goes without a failure.
TEST_F(CompareEndToEnd, StoredFunctionsAndPackagesConverge) {
    const std::string m = dir.file("mr.fdb"), t = dir.file("tr.fdb"), r = dir.file("rr.fdb");
    for (const std::string& path : {m, t, r})
        CreateDatabaseFile(path, "UTF8", dir);
    RunIsql(m, kRoutinesMaster, dir.path());
    RunIsql(t, kRoutinesTarget, dir.path());
    RunIsql(r, kRoutinesMaster, dir.path());
    master.database.databaseName = m;
    target.database.databaseName = t;

    compare();
    ASSERT_EQ(errors, Texts{});
    EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
    EXPECT_EQ(exec.ErrorCount, 0);
    EXPECT_EQ(SchemaText(t), SchemaText(m));
    EXPECT_EQ(scalar("select NAME || ' ' || TOTAL from T"), "one 7.00");
    EXPECT_EQ(scalar("select S from P_SUM"), "5.60");
    EXPECT_EQ(scalar("select F_LABEL(F_FACT(4)) || iif(F_EVEN(7), 'e', 'o') from rdb$database"),
              "item 24o");

    compare();
    EXPECT_EQ(errors, Texts{});
    EXPECT_EQ(changes(), Texts{});

    // The reverse: a target holding them all, a master without any.
    const std::string plain = dir.file("pr.fdb");
    CreateDatabaseFile(plain, "UTF8", dir);
    RunIsql(plain, kRoutinesTablesOnly, dir.path());
    master.database.databaseName = plain;
    target.database.databaseName = r;
    compare();
    ASSERT_EQ(errors, Texts{});
    EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
    EXPECT_EQ(exec.ErrorCount, 0);
    EXPECT_EQ(SchemaText(r), SchemaText(plain));
    compare();
    EXPECT_EQ(errors, Texts{});
    EXPECT_EQ(changes(), Texts{});
}

namespace {

struct RealSchemaCase {
    FaultCase pair;
    const char* masterClientCharSet; // the character set isql writes the master with
    bool sameSchema;                 // isql -x of both holds the same statements afterwards
};

// "Жаба" and "грешка" as a client on code page 1251 sends them.
#define VELK_ZHABA_1251 "\xC6\xE0\xE1\xE0"
#define VELK_GRESHKA_1251 "\xE3\xF0\xE5\xF8\xEA\xE0"

} // namespace

// Faults of larger schemas written by other people, in UTF8 databases on
// Firebird 3: each pair converges in one pass with no failed statement, and
// the second comparison writes nothing but a refusal that stays visible.
TEST_F(CompareEndToEnd, RealSchemasConverge) {
    const RealSchemaCase cases[] = {
        {{"collations of the user's own, missing, extra and in use",
          "create collation CI_AI for UTF8 from UNICODE case insensitive accent insensitive;\n"
          "create collation W_CI_AI for WIN1251 from PXW_CYRL case insensitive accent "
          "insensitive;\n"
          "create collation \"num_sort\" for UTF8 from UNICODE 'NUMERIC-SORT=1';\n"
          "comment on collation CI_AI is 'no case, no accents';\n"
          "create domain D_NAME as varchar(20) character set UTF8 collate CI_AI;\n"
          "create table T (ID integer, NAME D_NAME, CODE varchar(10) character set WIN1251 "
          "collate W_CI_AI, NUM varchar(10) collate \"num_sort\");\n"
          "set term ^;\n"
          "create procedure P (X varchar(10) character set UTF8 collate CI_AI) returns (R "
          "integer) as begin R = 1; suspend; end^\n"
          "set term ;^\n"
          "create view V_T (NAME) as select NAME from T where CODE = 'abc';\n",
          "create collation OLD_CI for UTF8 from UNICODE case insensitive;\n"
          "create domain OLD_D as varchar(10) character set UTF8 collate OLD_CI;\n"
          "create table T (ID integer, OLDC varchar(10) character set UTF8 collate OLD_CI, "
          "OLDD OLD_D);\n"
          "insert into T (ID) values (1);\n",
          "CREATE COLLATION CI_AI FOR UTF8 FROM EXTERNAL ('UNICODE') PAD SPACE CASE INSENSITIVE "
          "ACCENT INSENSITIVE",
          "select count(*) || '/' || (select count(*) from T where NAME is null) from "
          "rdb$collations where rdb$system_flag = 0",
          "3/1",
          {}},
         "",
         true},
        {{"identity columns",
          "create table T (ID integer generated by default as identity (start with 100) primary "
          "key, A varchar(10));\n"
          "create table U (ID bigint generated by default as identity not null, B integer);\n"
          "create table V (ID integer not null, C integer);\n",
          "create table U (ID bigint not null, B integer);\n"
          "create table V (ID integer generated by default as identity not null, C integer);\n"
          "insert into V (C) values (7);\n",
          "CREATE TABLE T(ID INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 100) NOT "
          "NULL,\r\nA VARCHAR(10))",
          "select count(*) || '/' || (select ID || ':' || C from V) from rdb$generators where "
          "rdb$system_flag = 6",
          "2/1:7",
          {}},
         "",
         true},
        {{"identity given to a column of a table with rows",
          "create table W (ID integer generated by default as identity not null, C integer);\n",
          "create table W (ID integer not null, C integer);\ninsert into W values (5, 6);\n",
          "/* IDENTITY not supported: W.ID cannot be added to 1 row(s) */",
          "select ID || '/' || C from W",
          "5/6",
          {"/* IDENTITY not supported: W.ID cannot be added to 1 row(s) */"}},
         "",
         false},
        {{"database triggers write tables, one of them gone from the master",
          "create domain D_N as integer;\ncreate table LOG_T (N D_N, AT_TIME timestamp);\n"
          "set term ^;\n"
          "create trigger TR_CONN on connect as begin insert into LOG_T values (1, "
          "current_timestamp); end^\n"
          "set term ;^\n",
          "create domain D_N as integer;\ncreate table LOG_T (N D_N, AT_TIME timestamp);\n"
          "create domain D_OLD as integer;\ncreate table OLD_LOG (N D_OLD);\n"
          "set term ^;\n"
          "create trigger TR_CONN on connect as begin insert into LOG_T values (1, "
          "current_timestamp); end^\n"
          "create trigger TR_OLD on transaction start as begin insert into OLD_LOG values "
          "(2); end^\n"
          "set term ;^\n",
          "DROP TABLE OLD_LOG",
          // The query's own attachment writes one row; the comparer's wrote none.
          "select count(*) from LOG_T",
          "1",
          {}},
         "",
         true},
        {{"exception text written by a client on code page 1251",
          "create exception E_MSG '" VELK_ZHABA_1251 " " VELK_GRESHKA_1251 "';\n"
          "comment on exception E_MSG is '" VELK_ZHABA_1251 "';\n"
          "set term ^;\n"
          "create procedure P (X integer) as begin if (X < 0) then exception E_MSG; end^\n"
          "set term ;^\n",
          "",
          // The message keeps its author's bytes, which a UTF8 script
          // cannot carry as text.
          "CREATE EXCEPTION E_MSG x'C6E0E1E020E3F0E5F8EAE0'",
          "select cast(rdb$message as varchar(100) character set octets) from rdb$exceptions",
          VELK_ZHABA_1251 " " VELK_GRESHKA_1251,
          {}},
         "WIN1251",
         true},
        {{"a domain's check calls a stored function",
          "set term ^;\n"
          "create function F_POSITIVE (X integer) returns boolean as begin return X > 0; "
          "end^\n"
          "set term ;^\n"
          "create domain D_POS as integer check (F_POSITIVE(value));\n"
          "create table T (A D_POS);\n",
          "",
          "CREATE DOMAIN D_POS AS INTEGER CHECK (F_POSITIVE(value))",
          "select count(*) from rdb$functions where rdb$function_name = 'F_POSITIVE'",
          "1",
          {}},
         "",
         // The check keyword is written in capitals: isql -x shows the source.
         false},
        {{"procedure parameters typed by system domains",
          "set term ^;\n"
          "create procedure P (X RDB$RELATION_NAME, Y type of RDB$FIELD_NAME) returns (R "
          "RDB$DESCRIPTION) as begin R = trim(X) || trim(Y); suspend; end^\n"
          "set term ;^\n",
          "",
          "X RDB$RELATION_NAME",
          "select R from P('a', 'b')",
          "ab",
          {}},
         "",
         true},
    };
    int n = 0;
    for (const RealSchemaCase& rc : cases) {
        SCOPED_TRACE(rc.pair.name);
        convergesInOnePass("r" + std::to_string(n++), "UTF8", rc.masterClientCharSet, rc.pair,
                           rc.sameSchema);
    }
}

namespace {

// Exception messages as a client on code page 1251 writes them:
// "Отрицателна сума" and "Няма такъв клиент".
const char* const kSalesMessages1251 =
    "create exception E_NEGATIVE '\xCE\xF2\xF0\xE8\xF6\xE0\xF2\xE5\xEB\xED\xE0 "
    "\xF1\xF3\xEC\xE0';\n"
    "create exception E_NO_CUSTOMER '\xCD\xFF\xEC\xE0 \xF2\xE0\xEA\xFA\xE2 "
    "\xEA\xEB\xE8\xE5\xED\xF2';\n";

// Everything else, as a UTF-8 script: collations of the user's own on UTF8
// and WIN1251, identity columns with rows, an ON CONNECT trigger writing a
// table, a stored function and a package used by a procedure and a view.
const char* const kSalesSchema = R"(
create collation CI_AI for UTF8 from UNICODE case insensitive accent insensitive;
create collation W_CI_AI for WIN1251 from PXW_CYRL case insensitive accent insensitive;
create domain D_NAME as varchar(40) character set UTF8 collate CI_AI;
create domain D_CODE as varchar(10) character set WIN1251 collate W_CI_AI;
create table CUSTOMER (ID integer generated by default as identity (start with 1000) primary key,
  NAME D_NAME not null, CODE D_CODE);
create table ORDERS (ID bigint generated by default as identity primary key,
  CUSTOMER_ID integer references CUSTOMER (ID), AMOUNT numeric(12,2),
  NOTE varchar(50) character set UTF8 collate CI_AI);
create table CONNECT_LOG (ID integer generated by default as identity primary key,
  USER_NAME varchar(63), AT_TIME timestamp);
insert into CUSTOMER (NAME, CODE) values ('Иван', 'abc');
insert into CUSTOMER (NAME, CODE) values ('Мария', 'def');
insert into ORDERS (CUSTOMER_ID, AMOUNT, NOTE) values (1001, 10.5, 'първа');
commit;
set term ^;
create trigger TR_CONNECT on connect as
begin insert into CONNECT_LOG (USER_NAME, AT_TIME) values (current_user, current_timestamp); end^
create function F_TOTAL (CID integer) returns numeric(15,2) as
declare S numeric(15,2);
begin
  select sum(AMOUNT) from ORDERS where CUSTOMER_ID = :CID into :S;
  return coalesce(S, 0);
end^
create package PK_SALES as
begin
  function COUNT_FOR(CID integer) returns integer;
  procedure CHECK_AMOUNT(A numeric(12,2));
end^
create package body PK_SALES as
begin
  function COUNT_FOR(CID integer) returns integer as
  begin return (select count(*) from ORDERS where CUSTOMER_ID = :CID); end
  procedure CHECK_AMOUNT(A numeric(12,2)) as
  begin if (A < 0) then exception E_NEGATIVE; end
end^
create procedure P_ADD_ORDER (CID integer, A numeric(12,2)) returns (NEW_ID bigint) as
begin
  execute procedure PK_SALES.CHECK_AMOUNT(:A);
  if (not exists(select * from CUSTOMER where ID = :CID)) then exception E_NO_CUSTOMER;
  insert into ORDERS (CUSTOMER_ID, AMOUNT) values (:CID, :A) returning ID into :NEW_ID;
  suspend;
end^
set term ;^
create view V_CUSTOMER_TOTAL (ID, NAME, TOTAL, ORDERS_COUNT) as
  select ID, NAME, F_TOTAL(ID), PK_SALES.COUNT_FOR(ID) from CUSTOMER;
comment on collation CI_AI is 'без регистър и ударения';
comment on table CUSTOMER is 'клиенти';
)";

void BuildSalesSchema(const std::string& path, const TempDir& dir) {
    CreateDatabaseFile(path, "UTF8", dir);
    RunIsql(path, kSalesMessages1251, dir.path(), "WIN1251");
    RunIsql(path, kSalesSchema, dir.path(), "UTF8");
}

// A pair whose comparison would lose stored values, with what the author states about it.
struct LossCase {
    const char* name;
    const char* masterDdl;
    const char* targetDdl;
    TStatedChanges stated;
    Texts expected;    // texts the first script holds
    Texts losses;      // the data losses the first comparison counts, refused first with "!"
    const char* check; // a query on the target after the run
    const char* checkValue;
    Texts second; // what the second comparison still writes
};

const char* const kEmployee = R"(
create table EMPLOYEE (ID integer not null, SOC_SEC_NO varchar(11),
  constraint PK_EMPLOYEE primary key (ID));
create view V_EMP (ID, SSN) as select ID, SOC_SEC_NO from EMPLOYEE;
grant select on V_EMP to user CLERK;
grant select, update (SOC_SEC_NO) on EMPLOYEE to user HR;
)";

const char* const kEmployeeTarget = R"(
create table EMPLOYEE (ID integer not null, SSN varchar(11),
  constraint PK_EMPLOYEE primary key (ID));
create view V_EMP (ID, SSN) as select ID, SSN from EMPLOYEE;
grant select on V_EMP to user CLERK;
grant select, update (SSN) on EMPLOYEE to user HR;
insert into EMPLOYEE values (1, '111-11-1111');
insert into EMPLOYEE values (2, '222-22-2222');
insert into EMPLOYEE values (3, null);
insert into EMPLOYEE values (4, '444-44-4444');
)";

std::string lossLine(const TDataLoss& loss) {
    return (loss.Allowed ? "" : "!") + loss.Text();
}

} // namespace

// A schema of every kind these databases hold, rebuilt on an empty database
// in one pass: no failed statement, isql -x of both the same, the rebuilt
// code working, nothing left for a second comparison. Dropped again (the
// master empty): no failed statement and no user object left.
TEST_F(CompareEndToEnd, GeneratedRealSchemaRebuiltAndDroppedInOnePass) {
    const std::string m = dir.file("sm.fdb"), t = dir.file("st.fdb"), e = dir.file("se.fdb");
    BuildSalesSchema(m, dir);
    CreateDatabaseFile(t, "UTF8", dir);
    CreateDatabaseFile(e, "UTF8", dir);
    const std::string empty = SchemaText(e);
    master.database.databaseName = m;
    target.database.databaseName = t;
    for (Side* s : {&master, &target})
        s->database.params.lcCtype.clear();

    compare();
    ASSERT_EQ(errors, Texts{});
    EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
    EXPECT_EQ(exec.ErrorCount, 0);
    EXPECT_EQ(SchemaText(t), SchemaText(m));
    RunIsql(t,
            "insert into CUSTOMER (NAME, CODE) values ('Петър', 'x');\n"
            "select NEW_ID from P_ADD_ORDER((select max(ID) from CUSTOMER), 2.5);\ncommit;\n",
            dir.path(), "UTF8");
    EXPECT_EQ(scalar("select count(*) || '/' || min(TOTAL) || '/' || min(ORDERS_COUNT) from "
                     "V_CUSTOMER_TOTAL where NAME = 'петър'"),
              "1/2.50/1");
    for (Side* s : {&master, &target})
        s->database.params.lcCtype.clear();
    compare();
    EXPECT_EQ(errors, Texts{});
    EXPECT_EQ(changes(), Texts{});

    // The other way: a master without any object, a target holding them all
    // with their rows (their loss allowed).
    const std::string full = dir.file("sf.fdb");
    BuildSalesSchema(full, dir);
    master.database.databaseName = e;
    target.database.databaseName = full;
    for (Side* s : {&master, &target})
        s->database.params.lcCtype.clear();
    comparer.StatedChanges.AllowDataLoss = true;
    compare();
    comparer.StatedChanges = {};
    ASSERT_EQ(errors, Texts{});
    EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
    EXPECT_EQ(exec.ErrorCount, 0);
    EXPECT_EQ(SchemaText(full), empty);
    for (Side* s : {&master, &target})
        s->database.params.lcCtype.clear();
    compare();
    EXPECT_EQ(errors, Texts{});
    EXPECT_EQ(changes(), Texts{});
}

// The server refuses to drop a domain or column while a routine header
// takes a type from it, and a function while a domain check calls it: the
// header or check lets go first and the master's comes back after. Each
// pair converges in one pass.
TEST_F(CompareEndToEnd, HeadersAndChecksLetGoOfWhatIsDropped) {
    const RealSchemaCase cases[] = {
        {{"a domain dropped under TYPE OF in a procedure, a function and a package header",
          "set term ^;\n"
          "create procedure P (X varchar(10)) returns (Y varchar(10)) as begin Y = X; suspend; "
          "end^\n"
          "create function F (X varchar(10) not null) returns varchar(10) as begin return X; "
          "end^\n"
          "create package PK as begin procedure Q (X varchar(10)); end^\n"
          "create package body PK as begin procedure Q (X varchar(10)) as begin end end^\n"
          "set term ;^\n",
          "create domain D_CODE as varchar(10);\n"
          "set term ^;\n"
          "create procedure P (X type of D_CODE) returns (Y D_CODE) as begin Y = X; suspend; "
          "end^\n"
          "create function F (X type of D_CODE not null) returns type of D_CODE as begin return "
          "X; end^\n"
          "create package PK as begin procedure Q (X type of D_CODE); end^\n"
          "create package body PK as begin procedure Q (X type of D_CODE) as begin end end^\n"
          "set term ;^\n",
          "DROP DOMAIN D_CODE",
          "select count(*) || '/' || (select Y from P('abc')) || '/' || F('x') from rdb$fields "
          "where rdb$field_name = 'D_CODE'",
          "0/abc/x",
          {}},
         "",
         true},
        {{"a column and a table dropped under TYPE OF COLUMN in procedures and a package header",
          "create table T (ID integer);\n"
          "set term ^;\n"
          "create procedure P (X varchar(20)) as begin end^\n"
          "create procedure P2 returns (Y varchar(5)) as begin Y = 'ok'; suspend; end^\n"
          "create package PK as begin function G (X varchar(20)) returns integer; end^\n"
          "create package body PK as begin function G (X varchar(20)) returns integer as begin "
          "return 1; end end^\n"
          "set term ;^\n",
          "create table T (ID integer, C varchar(20));\n"
          "create table OLD (X varchar(5));\n"
          "set term ^;\n"
          "create procedure P (X type of column T.C) as begin end^\n"
          "create procedure P2 returns (Y type of column OLD.X) as begin Y = 'ok'; suspend; "
          "end^\n"
          "create package PK as begin function G (X type of column T.C) returns integer; end^\n"
          "create package body PK as begin function G (X type of column T.C) returns integer as "
          "begin return 2; end end^\n"
          "set term ;^\n",
          "ALTER TABLE T DROP C",
          "select count(*) || '/' || PK.G('a') || '/' || (select Y from P2) from rdb$relations "
          "where rdb$relation_name = 'OLD'",
          "0/1/ok",
          {}},
         "",
         true},
        {{"a domain and a column made again in another character set under typed headers",
          "create domain D_CODE as varchar(10) character set WIN1251;\n"
          "create table T (C varchar(10) character set WIN1251);\n"
          "set term ^;\n"
          "create procedure P (X type of D_CODE, Z type of column T.C) as begin end^\n"
          "create package PK as begin procedure Q (X type of D_CODE); end^\n"
          "create package body PK as begin procedure Q (X type of D_CODE) as begin end end^\n"
          "set term ;^\n",
          "create domain D_CODE as varchar(10) character set UTF8;\n"
          "create table T (C varchar(10) character set UTF8);\n"
          "set term ^;\n"
          "create procedure P (X type of D_CODE, Z type of column T.C) as begin end^\n"
          "create package PK as begin procedure Q (X type of D_CODE); end^\n"
          "create package body PK as begin procedure Q (X type of D_CODE) as begin end end^\n"
          "set term ;^\n",
          "ALTER DOMAIN IBCTEMPD TO D_CODE",
          "select count(*) from rdb$fields f join rdb$procedure_parameters p on "
          "p.rdb$field_source = f.rdb$field_name where f.rdb$character_set_id = 52",
          "3",
          {}},
         "",
         true},
        {{"a function dropped while a domain check calls it",
          "create domain D_POS as integer check (value > 0);\n"
          "create table T (A D_POS);\n",
          "set term ^;\n"
          "create function F_POS (X integer) returns boolean as begin return X > 0; end^\n"
          "set term ;^\n"
          "create domain D_POS as integer check (F_POS(value));\n"
          "create table T (A D_POS);\n",
          "DROP FUNCTION F_POS",
          "select count(*) || '/' || (select trim(rdb$validation_source) from rdb$fields where "
          "rdb$field_name = 'D_POS') from rdb$functions where rdb$function_name = 'F_POS'",
          "0/CHECK (value > 0)",
          {}},
         "",
         // The check keyword is written in capitals: isql -x shows the source.
         false},
    };
    int n = 0;
    for (const RealSchemaCase& rc : cases) {
        SCOPED_TRACE(rc.pair.name);
        convergesInOnePass("h" + std::to_string(n++), "UTF8", rc.masterClientCharSet, rc.pair,
                           rc.sameSchema);
    }
}

// Objects that need each other both ways: built on an empty database and
// dropped again (the master empty) in one pass each.
TEST_F(CompareEndToEnd, DependencyCyclesBuildAndDropInOnePass) {
    const struct {
        const char* name;
        const char* ddl;
        const char* check; // on the built copy
        const char* value;
    } cases[] = {
        {"two procedures that call each other",
         "set term ^;\n"
         "create procedure A (N integer) returns (R integer) as begin R = N; suspend; end^\n"
         "create procedure B (N integer) returns (R integer) as begin R = N; if (N > 0) then "
         "select R from A(:N - 1) into R; suspend; end^\n"
         "alter procedure A (N integer) returns (R integer) as begin R = N; if (N > 0) then "
         "select R from B(:N - 1) into R; suspend; end^\n"
         "set term ;^\n",
         "select R from A(3)", "0"},
        {"a view over a procedure that reads the view",
         "set term ^;\n"
         "create procedure P (K integer) returns (R integer) as begin R = K; suspend; end^\n"
         "set term ;^\n"
         "create view V (R) as select R from P(0);\n"
         "set term ^;\n"
         "alter procedure P (K integer) returns (R integer) as begin R = K; if (K > 0) then "
         "select count(*) from V into R; suspend; end^\n"
         "set term ;^\n",
         "select R from P(1)", "1"},
        {"a function and a package that call each other",
         "set term ^;\n"
         "create package PK as begin function G (N integer) returns integer; end^\n"
         "create function F (N integer) returns integer as begin return iif(N > 0, PK.G(N - 1), "
         "0); end^\n"
         "create package body PK as begin function G (N integer) returns integer as begin "
         "return F(N) + 1; end end^\n"
         "set term ;^\n",
         "select F(2) from rdb$database", "2"},
        {"a computed column that calls a function reading its table, on a checked domain",
         "create table T (A integer);\n"
         "set term ^;\n"
         "create function F (X integer) returns integer as begin return X + (select count(*) "
         "from T); end^\n"
         "set term ;^\n"
         "alter table T add B computed by (F(A));\n"
         // In capitals, as the kit writes it: isql -x shows the source.
         "create domain D integer CHECK (F(value) > 0);\n"
         "create table U (X D);\n",
         "select F(1) from rdb$database", "1"},
    };
    int n = 0;
    for (const auto& cc : cases) {
        SCOPED_TRACE(cc.name);
        convergesInOnePass("c" + std::to_string(n), "UTF8", "",
                           {cc.name, cc.ddl, "", "CREATE", cc.check, cc.value, {}}, true);
        convergesInOnePass(
            "d" + std::to_string(n++), "UTF8", "",
            {cc.name, "", cc.ddl, "DROP", "select count(*) from rdb$database", "1", {}}, true);
    }
}

// No stored value goes unless the author says so: drops of columns and tables with values
// are counted on the target and refused, so are type changes and copies the values do not
// survive; a stated rename keeps the values, the view over them and their grants; what
// holds no value goes without a word.
TEST_F(CompareEndToEnd, DataLossIsCountedAndRefusedUnlessStated) {
    TStatedChanges none;
    TStatedChanges rename;
    rename.Renames.push_back({"EMPLOYEE", "SSN", "SOC_SEC_NO"});
    TStatedChanges allowAll;
    allowAll.AllowDataLoss = true;
    TStatedChanges dropStated;
    dropStated.Drops.push_back({"OLD_LOG", ""});
    const std::string employeeValues =
        "select count(*) || '/' || count(SOC_SEC_NO) || '/' || (select count(SSN) from V_EMP) || "
        "'/' || (select count(*) from rdb$user_privileges where rdb$relation_name = 'EMPLOYEE' "
        "and rdb$field_name = 'SOC_SEC_NO' and rdb$user = 'HR') || '/' || (select count(*) from "
        "rdb$user_privileges where rdb$relation_name = 'V_EMP' and rdb$user = 'CLERK') from "
        "EMPLOYEE";
    const LossCase cases[] = {
        {"a renamed column with values, no rename stated",
         kEmployee,
         kEmployeeTarget,
         none,
         {"/* Data loss refused: ALTER TABLE EMPLOYEE DROP SSN would delete 3 value(s) */",
          "ALTER TABLE EMPLOYEE ADD SOC_SEC_NO VARCHAR(11)"},
         {"!ALTER TABLE EMPLOYEE DROP SSN would delete 3 value(s)"},
         "select count(SSN) || '/' || count(SOC_SEC_NO) from EMPLOYEE",
         "3/0",
         {"/* Data loss refused: ALTER TABLE EMPLOYEE DROP SSN would delete 3 value(s) */"}},
        {"the same column renamed as stated",
         kEmployee,
         kEmployeeTarget,
         rename,
         {"ALTER TABLE EMPLOYEE ALTER COLUMN SSN TO SOC_SEC_NO"},
         {},
         employeeValues.c_str(),
         "4/3/3/1/1",
         {}},
        {"a dropped table with rows, nothing stated",
         "create table T (A integer);\n",
         "create table T (A integer);\ncreate table OLD_LOG (X integer);\n"
         "insert into OLD_LOG values (1);\ninsert into OLD_LOG values (null);\n",
         none,
         {"/* Data loss refused: DROP TABLE OLD_LOG would delete 2 row(s) */"},
         {"!DROP TABLE OLD_LOG would delete 2 row(s)"},
         "select count(*) from OLD_LOG",
         "2",
         {"/* Data loss refused: DROP TABLE OLD_LOG would delete 2 row(s) */"}},
        {"the same table with every loss allowed",
         "create table T (A integer);\n",
         "create table T (A integer);\ncreate table OLD_LOG (X integer);\n"
         "insert into OLD_LOG values (1);\ninsert into OLD_LOG values (null);\n",
         allowAll,
         {"DROP TABLE OLD_LOG"},
         {"DROP TABLE OLD_LOG would delete 2 row(s)"},
         "select count(*) from rdb$relations where rdb$relation_name = 'OLD_LOG'",
         "0",
         {}},
        {"the same table with its drop stated",
         "create table T (A integer);\n",
         "create table T (A integer);\ncreate table OLD_LOG (X integer);\n"
         "insert into OLD_LOG values (1);\n",
         dropStated,
         {"DROP TABLE OLD_LOG"},
         {"DROP TABLE OLD_LOG would delete 1 row(s)"},
         "select count(*) from rdb$relations where rdb$relation_name = 'OLD_LOG'",
         "0",
         {}},
        {"an empty column and an empty table",
         "create table T (ID integer);\n",
         "create table T (ID integer, EMPTYCOL varchar(10));\ncreate table GONE (X integer);\n"
         "insert into T (ID) values (1);\n",
         none,
         {"ALTER TABLE T DROP EMPTYCOL", "DROP TABLE GONE"},
         {},
         "select count(*) from rdb$relation_fields where rdb$field_name = 'EMPTYCOL' or "
         "rdb$relation_name = 'GONE'",
         "0",
         {}},
        {"a VARCHAR shortened over longer values",
         "create table T (S varchar(5));\n",
         "create table T (S varchar(20));\ninsert into T values ('longer than five');\n"
         "insert into T values ('ok');\ninsert into T values ('six ch');\n",
         allowAll,
         {"/* Data loss refused: ALTER TABLE T ALTER COLUMN S TYPE VARCHAR(5) would cut 2 "
          "value(s) */"},
         {"!ALTER TABLE T ALTER COLUMN S TYPE VARCHAR(5) would cut 2 value(s)"},
         "select list(S, ',') from (select S from T order by S)",
         "longer than five,ok,six ch",
         {"/* Data loss refused: ALTER TABLE T ALTER COLUMN S TYPE VARCHAR(5) would cut 2 "
          "value(s) */"}},
        {"refused drops keep the collation and the domain of their columns",
         "create table T (ID integer);\n",
         "create collation OLD_W for WIN1251 from PXW_CYRL case insensitive;\n"
         "create domain OLD_D as varchar(10) collate OLD_W;\n"
         "create table T (ID integer, A varchar(10) collate OLD_W, B OLD_D);\n"
         "insert into T values (1, 'a', null);\ninsert into T values (2, null, 'b');\n",
         none,
         {"/* Data loss refused: ALTER TABLE T DROP A would delete 1 value(s) */",
          "/* Data loss refused: ALTER TABLE T DROP B would delete 1 value(s) */"},
         {"!ALTER TABLE T DROP A would delete 1 value(s)",
          "!ALTER TABLE T DROP B would delete 1 value(s)"},
         "select count(*) || '/' || (select count(*) from rdb$fields where rdb$field_name = "
         "'OLD_D') from rdb$collations where rdb$collation_name = 'OLD_W'",
         "1/1",
         {"/* Data loss refused: ALTER TABLE T DROP A would delete 1 value(s) */",
          "/* Data loss refused: ALTER TABLE T DROP B would delete 1 value(s) */"}},
        {"copies into new columns that cannot carry every value",
         "create table T (S varchar(10) character set WIN1251, N varchar(3));\n",
         "create table T (S varchar(10) character set UTF8, N integer);\n"
         "insert into T values (cast(x'E4B8AD' as varchar(3) character set UTF8), 12345);\n"
         "insert into T values ('ab', 1);\n",
         none,
         {"/* Data loss refused: a copy of T.S into VARCHAR(10) CHARACTER SET WIN1251 cannot "
          "carry 1 value(s) */",
          "/* Data loss refused: a copy of T.N into VARCHAR(3) CHARACTER SET WIN1251 cannot "
          "carry 1 value(s) */"},
         {"!a copy of T.S into VARCHAR(10) CHARACTER SET WIN1251 cannot carry 1 value(s)",
          "!a copy of T.N into VARCHAR(3) CHARACTER SET WIN1251 cannot carry 1 value(s)"},
         "select count(*) || '/' || sum(N) from T",
         "2/12346",
         {"/* Data loss refused: a copy of T.S into VARCHAR(10) CHARACTER SET WIN1251 cannot "
          "carry 1 value(s) */",
          "/* Data loss refused: a copy of T.N into VARCHAR(3) CHARACTER SET WIN1251 cannot "
          "carry 1 value(s) */"}},
    };
    int n = 0;
    for (const LossCase& lc : cases) {
        SCOPED_TRACE(lc.name);
        usePair("l", n++, lc.masterDdl, lc.targetDdl);
        comparer.StatedChanges = lc.stated;

        compare();
        ASSERT_EQ(errors, Texts{});
        const Texts first = changes();
        for (const std::string& text : lc.expected)
            EXPECT_TRUE(contains(first, text)) << text << "\n" << ::testing::PrintToString(first);
        Texts losses;
        for (const TDataLoss& loss : comparer.DataLosses)
            losses.push_back(lossLine(loss));
        EXPECT_EQ(losses, lc.losses);
        runAndCompareAgain(lc.check, lc.checkValue, lc.second);
    }
    comparer.StatedChanges = {};
}

// A rename the target cannot take is an error and writes no script: its table or its column
// missing, or a column of the new name there already; a rename made before is passed over.
TEST_F(CompareEndToEnd, StatedRenamesTheTargetCannotTakeAreErrors) {
    const std::string m = dir.file("rm.fdb"), t = dir.file("rt.fdb");
    CreateDatabaseFile(m, "WIN1251", dir);
    CreateDatabaseFile(t, "WIN1251", dir);
    RunIsql(m, "create table T (A integer, B integer);\n", dir.path());
    RunIsql(t, "create table T (A integer, B integer);\n", dir.path());
    master.database.databaseName = m;
    target.database.databaseName = t;
    const struct {
        TStatedChanges::TRename rename;
        const char* error; // empty: no error, nothing to do
    } cases[] = {
        {{"NOPE", "A", "C"}, "rename NOPE.A to C: the target has no table NOPE"},
        {{"T", "X", "C"}, "rename T.X to C: the target has no column X in T"},
        {{"T", "A", "B"}, "rename T.A to B: the target has a column B in T already"},
        {{"T", "X", "A"}, ""},
    };
    for (const auto& rc : cases) {
        SCOPED_TRACE(rc.error);
        comparer.StatedChanges = {};
        comparer.StatedChanges.Renames.push_back(rc.rename);
        errors.clear();
        ASSERT_TRUE(comparer.Extract());
        comparer.Compare();
        EXPECT_EQ(errors, rc.error[0] ? Texts{rc.error} : Texts{});
        EXPECT_FALSE(exec.HasExecutable());
    }
    comparer.StatedChanges = {};
}
