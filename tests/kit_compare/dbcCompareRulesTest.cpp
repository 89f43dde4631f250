/*
 * Tests for the schema-comparison rules. Test tables are built through the Schema helpers, and the
 * fixture pairs a master schema with a target schema. The ColumnTexts and SourceTexts tests check
 * the DDL text that FieldCreateSQL and TableCreateSQL write for single fields and tables. The
 * ColumnChanges, TableSteps, DomainChanges and IndexChanges tests fill ComparerFixture's master
 * and target, call statements() and compare the whole script it returns. Options on the comparer
 * or on the target's ServerOptions (version, conversions, on-disk structure 12, object set) are
 * set before statements() is called, because they decide which rule texts appear.
 */
#include "SchemaBuilder.h"

#include "dbcCmpTables.h"
#include "dbcIBDatabaseExtract.h"
#include "dbcText.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velk::kit;
using namespace velk::kit::testing;
using V = TIBSQLServerVersionType;
using Texts = std::vector<std::string>;

namespace {

// The WHERE tail shared by several expected system-table UPDATE texts for column C of table T.
// Unlike the spaced variant in the FLOAT to TIMESTAMP and NUMERIC rows, it has no spaces around
// '=', so the two forms are not interchangeable in expectations.
const std::string kSub =
    "  WHERE RDB$FIELD_NAME=(SELECT RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS\r\n"
    "  WHERE RDB$FIELD_NAME='C' AND RDB$RELATION_NAME='T')";

} // namespace

// Each row builds a one-column table in a fresh schema of the row's dialect and pins
// FieldCreateSQL. Dialect 1 writes TIMESTAMP and TIME as DATE. Lower-case names are quoted in
// dialect 3 but not in dialect 1. RDB$DB_KEY and RECREATE are quoted while TYPE and ROLE are not.
// A stored default of "it's" in double quotes is written in single quotes with the inner quote
// doubled.
TEST(ColumnTexts, TypeAndDefinitionTexts) {
    // One case: the column, the schema dialect it is created under, and the exact create text
    // expected.
    struct Row {
        Col column;
        int dialect;
        std::string create;
    };
    // Col's positional arguments, as the expected texts show: name, type, length, default,
    // nullable, computed source, domain, precision, scale, sub-type, segment size and then
    // description. For example {"N", Numeric, 0, "0", false, "", "", 15, 2} gives "N NUMERIC(15,2)
    // DEFAULT 0 NOT NULL".
    const std::vector<Row> rows = {
        {varchar("NAME", 20), 3, "NAME VARCHAR(20)"},
        {{"N", dt::Numeric, 0, "0", false, "", "", 15, 2}, 3, "N NUMERIC(15,2) DEFAULT 0 NOT NULL"},
        {{"D", dt::Decimal, 0, "", true, "", "", 9, 0}, 3, "D DECIMAL(9)"},
        {{"B", dt::Blob, 0, "", true, "", "", 0, 0, 0, 80}, 3, "B BLOB SEGMENT SIZE 80"},
        {{"B", dt::Blob, 0, "", true, "", "", 0, 0, 1, 80}, 3, "B BLOB SUB_TYPE 1 SEGMENT SIZE 80"},
        {{"TS", dt::TimeStamp}, 3, "TS TIMESTAMP"},
        {{"TS", dt::TimeStamp}, 1, "TS DATE"},
        {{"TM", dt::Time}, 1, "TM DATE"},
        {{"C", dt::Integer, 0, "", true, "(A + 1)"}, 3, "C COMPUTED BY (A + 1)"},
        {{"S", dt::Char, 3, "\"it's\""}, 3, "S CHAR(3) DEFAULT 'it''s'"},
        {{"lower", dt::Integer}, 3, "\"lower\" INTEGER"},
        {{"lower", dt::Integer}, 1, "lower INTEGER"},
        {{"RDB$DB_KEY", dt::Integer}, 3, "\"RDB$DB_KEY\" INTEGER"},
        {{"RECREATE", dt::Integer}, 3, "\"RECREATE\" INTEGER"},
        {{"TYPE", dt::Integer}, 3, "TYPE INTEGER"},
        {{"ROLE", dt::Integer}, 3, "ROLE INTEGER"},
        {{"CODE", dt::Integer, 0, "", true, "", "money"}, 3, "CODE \"money\""},
    };
    // A new Schema for each row, because the dialect is fixed when the schema is built.
    for (const Row& row : rows) {
        Schema s(row.dialect);
        TTblData* t = s.table("T", {row.column});
        EXPECT_EQ(FieldCreateSQL(*t->Fields[0]), row.create);
    }
}

// The charset and collation clauses depend on the schema's FldCharsetCompare switch. Array
// dimensions, global temporary tables, external files and domain defaults are checked on the same
// schema.
TEST(ColumnTexts, CharacterSetsCollationsArraysAndTables) {
    Schema s;
    // WIN1251 is the database charset, yet field B below still writes CHARACTER SET WIN1251
    // alongside its collation.
    s.objs().ServerOptions.SetDBCharSet("WIN1251");
    s.objs().ServerOptions.IBCompareOptions.FldCharsetCompare = true;
    TTblData* t = s.table("T", {varchar("A", 10), varchar("B", 10), {"C", dt::Integer}});
    t->Fields[0]->CharSet = "UTF8";
    t->Fields[1]->CharSet = "WIN1251";
    t->Fields[1]->Collation = "PXW_CYRL";
    // Each {lower, upper} pair becomes "lower:upper", joined by ", " in one bracket after the
    // type.
    t->Fields[2]->Dimensions = {{1, 5}, {0, 2}};
    EXPECT_EQ(FieldCreateSQL(*t->Fields[0]), "A VARCHAR(10) CHARACTER SET UTF8");
    EXPECT_EQ(FieldCreateSQL(*t->Fields[1]),
              "B VARCHAR(10) CHARACTER SET WIN1251 COLLATE PXW_CYRL");
    EXPECT_EQ(FieldCreateSQL(*t->Fields[2]), "C INTEGER [1:5, 0:2]");
    // TableCreateSQL joins the field texts with ",\r\n" inside one pair of parentheses after the
    // table name.
    EXPECT_EQ(TableCreateSQL(*t), "CREATE TABLE T(A VARCHAR(10) CHARACTER SET UTF8,\r\n"
                                  "B VARCHAR(10) CHARACTER SET WIN1251 COLLATE PXW_CYRL,\r\n"
                                  "C INTEGER [1:5, 0:2])");
    // Without the switch neither clause is written.
    s.objs().ServerOptions.IBCompareOptions.FldCharsetCompare = false;
    // With FldCharsetCompare off, B loses both CHARACTER SET and COLLATE, although its CharSet and
    // Collation fields are still set.
    EXPECT_EQ(FieldCreateSQL(*t->Fields[1]), "B VARCHAR(10)");

    // The expected text ties TempKind 2 to ON COMMIT PRESERVE ROWS, which is written on its own
    // line after the column list.
    TTblData* temp = s.table("TMP", {{"X", dt::Integer}});
    temp->Temporary = true;
    temp->TempKind = 2;
    EXPECT_EQ(TableCreateSQL(*temp),
              "CREATE GLOBAL TEMPORARY TABLE TMP(X INTEGER)\r\n ON COMMIT PRESERVE ROWS");
    // A table with no columns writes no parentheses. The EXTERNAL FILE clause follows on a new
    // line and is closed by a trailing CRLF.
    TTblData* empty = s.table("E", {});
    empty->ExternalFile = "/data/e.txt";
    EXPECT_EQ(TableCreateSQL(*empty), "CREATE TABLE E\r\nEXTERNAL FILE '/data/e.txt'\r\n");

    // A column that repeats its domain's default writes no default of its own.
    s.domain("DM", {"", dt::Integer, 0, "0"});
    // Column D names domain DM and repeats its default "0", so only the domain name is written.
    // Changing the column's default to "1" adds its own DEFAULT clause.
    TFldData* d = s.column(t, {"D", dt::Integer, 0, "0", true, "", "DM"});
    EXPECT_EQ(FieldCreateSQL(*d), "D DM");
    d->DefaultSource = "1";
    EXPECT_EQ(FieldCreateSQL(*d), "D DM DEFAULT 1");
}

namespace {
// Helper for a nullable NUMERIC column named C with no default, domain or description.
Col numeric(int precision, int scale) {
    return Col("C", dt::Numeric, 0, "", true, "", "", precision, scale);
}
} // namespace

// WideningTest returns 1 when the change only widens, -1 when it narrows or can lose values, and 0
// otherwise, as pinned row by row. Examples: VARCHAR(10) to VARCHAR(20) gives 1, INTEGER to
// NUMERIC(9,2) gives -1, NUMERIC(9,2) to NUMERIC(18,4) gives 0, and a column whose domain MISSING
// is not defined gives 1.
TEST(ColumnChanges, WideningTest) {
    struct Row {
        Col from, to;
        int expected;
    };
    const std::vector<Row> rows = {
        {varchar("C", 10), varchar("C", 20), 1},
        {varchar("C", 20), varchar("C", 10), -1},
        {varchar("C", 10), varchar("C", 10), 0},
        {{"C", dt::Integer}, {"C", dt::SmallInt}, -1},
        {{"C", dt::BigInt}, {"C", dt::Integer}, -1},
        {{"C", dt::SmallInt}, {"C", dt::Integer}, 1},
        {varchar("C", 10), {"C", dt::Integer}, -1},
        {{"C", dt::Blob}, varchar("C", 10), -1},
        {{"C", dt::Integer}, varchar("C", 10), 1},
        {{"C", dt::Integer}, {"C", dt::Integer, 0, "", true, "", "MISSING"}, 1},
        // Conversions the server makes in place but that lose values.
        {{"C", dt::TimeStamp}, {"C", dt::Date}, -1},
        {{"C", dt::TimeStamp}, {"C", dt::Time}, -1},
        {{"C", dt::Date}, {"C", dt::TimeStamp}, 1},
        {numeric(18, 4), numeric(18, 2), -1},
        {{"C", dt::Integer}, numeric(9, 2), -1},
        {{"C", dt::SmallInt}, numeric(4, 1), -1},
        {numeric(9, 2), numeric(18, 4), 0},
        {{"C", dt::Integer}, numeric(18, 2), 1},
        {numeric(9, 2), {"C", dt::BigInt}, -1},
    };
    // Both columns go into one table of one schema so they resolve against the same objects.
    // Fields[1] ("to") is passed first and Fields[0] ("from") second, and a failure prints the two
    // create texts.
    for (const Row& row : rows) {
        Schema s;
        TTblData* t = s.table("T", {row.from, row.to});
        EXPECT_EQ(WideningTest(*t->Fields[1], *t->Fields[0]), row.expected)
            << FieldCreateSQL(*t->Fields[0]) << " -> " << FieldCreateSQL(*t->Fields[1]);
    }
}

// A master/target column pair and the statements it gives.
TEST(ColumnChanges, StatementsPerColumnPair) {
    // A named case: the server version, whether data-type conversion is allowed, the master and
    // target definitions of column C, and the full expected script.
    struct Row {
        const char* name;
        V version;
        bool allowConversion;
        Col master, target;
        Texts expected;
    };
    // The same ALTER text is expected from a widened VARCHAR on 2.x and 1.5 and from INTEGER to
    // VARCHAR.
    const std::string alterVarchar20 = "ALTER TABLE T ALTER COLUMN C TYPE VARCHAR(20)";
    const std::vector<Row> rows = {
        {"widened VARCHAR",
         V::st_FireBird_2x,
         false,
         varchar("C", 20),
         varchar("C", 10),
         {alterVarchar20}},
        {"widened VARCHAR, 1.5",
         V::st_FireBird_15,
         false,
         varchar("C", 20),
         varchar("C", 10),
         {alterVarchar20}},
        {"narrowed VARCHAR is refused with a comment",
         V::st_FireBird_2x,
         false,
         varchar("C", 10),
         varchar("C", 20),
         {"/* String-length truncation not supported:\r\nALTER TABLE T ALTER COLUMN C TYPE "
          "VARCHAR(10) */"}},
        {"INTEGER to VARCHAR",
         V::st_FireBird_2x,
         false,
         varchar("C", 20),
         {"C", dt::Integer},
         {alterVarchar20}},
        {"INTEGER to SMALLINT refused with a comment",
         V::st_FireBird_2x,
         false,
         {"C", dt::SmallInt},
         {"C", dt::Integer},
         {"/* Data type conversion not supported:\r\nALTER TABLE T ALTER COLUMN C TYPE SMALLINT "
          "*/"}},
        {"INTEGER to SMALLINT converted",
         V::st_FireBird_2x,
         true,
         {"C", dt::SmallInt},
         {"C", dt::Integer},
         {"UPDATE RDB$FIELDS SET RDB$FIELD_LENGTH=2, RDB$FIELD_TYPE=7\r\n" + kSub}},
        {"SMALLINT to INTEGER",
         V::st_FireBird_2x,
         false,
         {"C", dt::Integer},
         {"C", dt::SmallInt},
         {"ALTER TABLE T ALTER COLUMN C TYPE INTEGER"}},
        {"FLOAT to TIMESTAMP",
         V::st_FireBird_2x,
         false,
         {"C", dt::TimeStamp},
         {"C", dt::Float},
         {"UPDATE RDB$FIELDS SET RDB$FIELD_TYPE = 35\r\n"
          "  WHERE RDB$FIELD_NAME = (SELECT RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS\r\n"
          "  WHERE RDB$FIELD_NAME = 'C' AND RDB$RELATION_NAME = 'T')"}},
        {"INTEGER to BLOB",
         V::st_FireBird_2x,
         false,
         {"C", dt::Blob, 0, "", true, "", "", 0, 0, 1, 80},
         {"C", dt::Integer},
         {"/* BLOB-datatype conversion not supported:\r\n"
          "ALTER TABLE T ALTER COLUMN C TYPE BLOB SUB_TYPE 1 SEGMENT SIZE 80 */"}},
        {"BLOB sub-type",
         V::st_FireBird_2x,
         false,
         {"C", dt::Blob, 0, "", true, "", "", 0, 0, 1, 80},
         {"C", dt::Blob, 0, "", true, "", "", 0, 0, 0, 80},
         // The type texts differ too, so the refusal comes first.
         {"/* BLOB-datatype conversion not supported:\r\n"
          "ALTER TABLE T ALTER COLUMN C TYPE BLOB SUB_TYPE 1 SEGMENT SIZE 80 */",
          "UPDATE RDB$FIELDS SET RDB$FIELD_SUB_TYPE = 1\r\n" + kSub}},
        {"now NOT NULL",
         V::st_FireBird_2x,
         false,
         {"C", dt::Integer, 0, "", false},
         {"C", dt::Integer},
         {"/* Alter Field (Null / Not Null)... */",
          "UPDATE RDB$RELATION_FIELDS SET RDB$NULL_FLAG = 1 WHERE RDB$FIELD_NAME='C' AND "
          "RDB$RELATION_NAME='T'",
          ""}},
        {"now nullable",
         V::st_FireBird_2x,
         false,
         {"C", dt::Integer},
         {"C", dt::Integer, 0, "", false},
         {"/* Alter Field (Null / Not Null)... */",
          "UPDATE RDB$RELATION_FIELDS SET RDB$NULL_FLAG = NULL WHERE RDB$FIELD_NAME='C' AND "
          "RDB$RELATION_NAME='T'",
          ""}},
        {"default set",
         V::st_FireBird_2x,
         false,
         {"C", dt::Integer, 0, "5"},
         {"C", dt::Integer},
         {"ALTER TABLE T ALTER COLUMN C SET DEFAULT 5"}},
        {"default dropped",
         V::st_FireBird_2x,
         false,
         {"C", dt::Integer},
         {"C", dt::Integer, 0, "5"},
         {"ALTER TABLE T ALTER COLUMN C DROP DEFAULT"}},
        {"default changed through a temporary domain",
         V::st_FireBird_15,
         false,
         {"C", dt::Integer, 0, "5"},
         {"C", dt::Integer, 0, "4"},
         {"CREATE DOMAIN IBCXXX INTEGER DEFAULT 5",
          "UPDATE RDB$RELATION_FIELDS SET RDB$DEFAULT_SOURCE=\r\n"
          "(SELECT RDB$DEFAULT_SOURCE FROM RDB$FIELDS where RDB$FIELD_NAME='IBCXXX'),\r\n"
          "RDB$DEFAULT_VALUE=\r\n"
          "(SELECT RDB$DEFAULT_VALUE FROM RDB$FIELDS where RDB$FIELD_NAME='IBCXXX')\r\n"
          "WHERE RDB$FIELD_NAME='C' AND RDB$RELATION_NAME='T'",
          "DROP DOMAIN IBCXXX",
          "UPDATE RDB$FIELDS SET RDB$DEFAULT_VALUE = NULL,\r\n"
          "RDB$DEFAULT_SOURCE = '' WHERE RDB$FIELD_NAME =\r\n"
          "(SELECT RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS\r\n"
          "WHERE RDB$FIELD_NAME = 'C' AND RDB$RELATION_NAME = 'T')"}},
        {"domain attached",
         V::st_FireBird_2x,
         false,
         {"C", dt::Integer, 0, "", true, "", "D20"},
         varchar("C", 10),
         {"ALTER TABLE T ALTER COLUMN C TYPE D20"}},
        {"domain attached on InterBase 5",
         V::st_InterBase_5x,
         false,
         {"C", dt::Integer, 0, "", true, "", "D20"},
         varchar("C", 10),
         {"Update rdb$Relation_Fields set Rdb$Field_Source = 'D20'\r\n"
          "WHERE RDB$FIELD_NAME='C' AND RDB$RELATION_NAME='T'"}},
        {"domain replaced",
         V::st_FireBird_2x,
         false,
         {"C", dt::Integer, 0, "", true, "", "D20"},
         {"C", dt::Integer, 0, "", true, "", "D5"},
         {"ALTER TABLE T ALTER COLUMN C TYPE D20"}},
        {"domain replaced by a shorter one",
         V::st_FireBird_2x,
         false,
         {"C", dt::Integer, 0, "", true, "", "D5"},
         {"C", dt::Integer, 0, "", true, "", "D20"},
         {"/* String-length truncation not supported:\r\n"
          "ALTER TABLE T ALTER COLUMN C TYPE D5 */"}},
        {"domain replaced with conversions on",
         V::st_FireBird_2x,
         true,
         {"C", dt::Integer, 0, "", true, "", "D5"},
         {"C", dt::Integer, 0, "", true, "", "D20"},
         {"UPDATE RDB$RELATION_FIELDS SET RDB$FIELD_SOURCE='D5' WHERE RDB$FIELD_NAME='C' AND "
          "RDB$RELATION_NAME='T'"}},
        {"NUMERIC scale and precision on InterBase 4",
         V::st_InterBase_4x,
         false,
         {"C", dt::Numeric, 0, "", true, "", "", 15, 3},
         {"C", dt::Numeric, 0, "", true, "", "", 9, 2},
         {"UPDATE RDB$FIELDS SET RDB$FIELD_SCALE = -3\r\n"
          "  WHERE RDB$FIELD_NAME = (SELECT RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS\r\n"
          "  WHERE RDB$FIELD_NAME = 'C' AND RDB$RELATION_NAME = 'T')",
          "UPDATE RDB$FIELDS SET RDB$FIELD_PRECISION = 15\r\n"
          "  WHERE RDB$FIELD_NAME = (SELECT RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS\r\n"
          "  WHERE RDB$FIELD_NAME = 'C' AND RDB$RELATION_NAME = 'T')"}},
    };
    // A fresh fixture for each row, so options and objects don't leak between rows. Both sides
    // define D20 and D5 so the domain rows can resolve lengths. ID comes first, which makes C
    // position 2 on both sides. Besides the script, each row also expects no errors.
    for (const Row& row : rows) {
        ComparerFixture f(row.version);
        f.comparer.IBServerOptions.IBCompareOptions.AllowDataTypeConversion = row.allowConversion;
        for (Schema* s : {&f.master, &f.target}) {
            s->domain("D20", varchar("", 20));
            s->domain("D5", varchar("", 5));
        }
        f.master.table("T", {{"ID", dt::Integer}, row.master});
        f.target.table("T", {{"ID", dt::Integer}, row.target});
        EXPECT_EQ(f.statements(), row.expected) << row.name;
        EXPECT_EQ(f.errors, Texts{}) << row.name;
    }
}

// Changing a computed source drops the column and adds it back. ADD appends it last, so a POSITION
// 2 statement restores its place after A.
TEST(ColumnChanges, ComputedColumnIsDroppedAndAddedAgain) {
    ComparerFixture f;
    f.master.table("T", {{"A", dt::Integer}, {"C", dt::Integer, 0, "", true, "(A + 1)"}});
    f.target.table("T", {{"A", dt::Integer}, {"C", dt::Integer, 0, "", true, "(A + 2)"}});
    EXPECT_EQ(f.statements(), (Texts{"/* Alter Field (Computed)... */", "ALTER TABLE T DROP C",
                                     "ALTER TABLE T ADD C COMPUTED BY (A + 1)", "",
                                     "ALTER TABLE T ALTER COLUMN C POSITION 2"}));
}

// Both sides get identical tables, including a NOT NULL column, a description and a computed
// column, so the script is empty.
TEST(TableSteps, IdenticalSchemasGiveNoStatements) {
    ComparerFixture f;
    for (Schema* s : {&f.master, &f.target}) {
        s->table("A", {{"ID", dt::Integer, 0, "", false}, varchar("NAME", 30)}, "table A");
        s->table("B", {{"ID", dt::Integer}, {"X", dt::Integer, 0, "", true, "(ID * 2)"}});
    }
    EXPECT_EQ(f.statements(), Texts{});
    // Beyond the empty text list, the executor must hold nothing that would run.
    EXPECT_FALSE(f.exec.HasExecutable());
}

TEST(TableSteps, NewTableWithComputedColumn) {
    // The computed column is added after CREATE TABLE, behind the others:
    // one position statement moves it, the rest already stand right.
    ComparerFixture f;
    // The twelfth Col argument is the description, so column A carries "first" and the table
    // carries "new table". Both are written as system-table UPDATEs after the table exists.
    f.master.table("NEW1",
                   {{"A", dt::Integer, 0, "", true, "", "", 0, 0, 0, 0, "first"},
                    {"C", dt::Integer, 0, "", true, "(A * 2)"},
                    varchar("B", 10)},
                   "new table");
    EXPECT_EQ(f.statements(),
              (Texts{"/* Create Table... */", "CREATE TABLE NEW1(A INTEGER,\r\nB VARCHAR(10))", "",
                     "ALTER TABLE NEW1 ADD C COMPUTED BY (A * 2)",
                     "UPDATE RDB$RELATIONS SET RDB$DESCRIPTION = \r\n'new table'\r\n"
                     "WHERE RDB$RELATION_NAME = 'NEW1'",
                     "UPDATE RDB$RELATION_FIELDS SET RDB$DESCRIPTION = \r\n'first'\r\n"
                     "WHERE RDB$RELATION_NAME = 'NEW1' AND RDB$FIELD_NAME = 'A'",
                     "", "ALTER TABLE NEW1 ALTER COLUMN C POSITION 2"}));
    // The final position statement is captioned with the table, the column and "alter".
    EXPECT_EQ(f.exec.Statement(f.exec.Count() - 1)->Caption(), "NEW1 (C): alter");
}

// B exists only in master, between A and C. It also carries a NOT NULL default and a description
// with a quote, and the table description changes from "old text" to empty.
TEST(TableSteps, ColumnAddedInTheMiddleAndDescriptionsChanged) {
    ComparerFixture f;
    f.master.table("T",
                   {{"A", dt::Integer},
                    {"B", dt::Integer, 0, "0", false, "", "", 0, 0, 0, 0, "it's new"},
                    {"C", dt::Integer}},
                   "");
    // The target's table description is "old text" while master's is "", so an UPDATE writing ''
    // is expected rather than nothing.
    f.target.table("T", {{"A", dt::Integer}, {"C", dt::Integer}}, "old text");
    EXPECT_EQ(f.statements(),
              (Texts{"ALTER TABLE T ADD B INTEGER DEFAULT 0 NOT NULL",
                     "UPDATE RDB$RELATION_FIELDS SET RDB$DESCRIPTION = \r\n'it''s new'\r\n"
                     "WHERE RDB$RELATION_NAME = 'T' AND RDB$FIELD_NAME = 'B'",
                     "UPDATE RDB$RELATIONS SET RDB$DESCRIPTION = \r\n''\r\n"
                     "WHERE RDB$RELATION_NAME = 'T'",
                     // B was added last: moving it moves C after it.
                     "ALTER TABLE T ALTER COLUMN B POSITION 2"}));
    // Without descriptions in the object set nothing about them is written.
    f.comparer.CompareObjects.Exclude(TCmpObjType::coDescription);
    // Excluding coDescription drops both description UPDATEs and leaves the ADD and the POSITION
    // statement.
    EXPECT_EQ(f.statements().size(), 2u);
}

// On InterBase 5 a column order change is written as RDB$FIELD_POSITION updates, one per column,
// with positions counted from 1 in the expected text.
TEST(TableSteps, ReorderedColumnsOnOldInterBaseGoThroughTheSystemTable) {
    ComparerFixture f(V::st_InterBase_5x);
    f.master.table("T", {{"A", dt::Integer}, {"B", dt::Integer}});
    f.target.table("T", {{"B", dt::Integer}, {"A", dt::Integer}});
    EXPECT_EQ(f.statements(), (Texts{"UPDATE RDB$RELATION_FIELDS SET RDB$FIELD_POSITION = 1\r\n"
                                     " WHERE RDB$RELATION_NAME = 'T' AND RDB$FIELD_NAME = 'A'",
                                     "UPDATE RDB$RELATION_FIELDS SET RDB$FIELD_POSITION = 2\r\n"
                                     " WHERE RDB$RELATION_NAME = 'T' AND RDB$FIELD_NAME = 'B'"}));
    // With UpdateFieldPosition off the reordering is ignored and nothing is written.
    f.comparer.IBServerOptions.IBCompareOptions.UpdateFieldPosition = false;
    EXPECT_EQ(f.statements(), Texts{});
}

// The target has an extra column X, an index and a computed column Y that depend on X, and a view
// on T; none of them exist in master. The script drops the index and the view in their own steps,
// then drops Y before X.
TEST(TableSteps, DroppedColumnTakesItsDependentsAlong) {
    ComparerFixture f;
    f.master.table("T", {{"ID", dt::Integer}});
    TTblData* t = f.target.table(
        "T", {{"ID", dt::Integer}, {"X", dt::Integer}, {"Y", dt::Integer, 0, "", true, "(X + 1)"}});
    TObjs& o = f.target.objs();
    auto index = std::make_unique<TIdxData>();
    index->Name = "IX_T_X";
    index->RelationName = "T";
    TIdxData* idx = o.Add(std::move(index));
    // Records IX_T_X as depending on T through column X, which makes it part of X's dependents.
    AddDependency(&o, idx, t, -1, -1, "X");
    // Records computed column Y as depending on X, which produces the "Drop T(Y) for drop T(X)"
    // note and the drop of Y before X.
    AddDependency(&o, t->Fields[2], t, -1, -1, "X");
    auto view = std::make_unique<TViwData>();
    view->Name = "V_T";
    TViwData* v = o.Add(std::move(view));
    // The view depends on T as a whole rather than on one column.
    AddDependency(&o, v, t);

    // The extra index and view go with their steps, before any column changes.
    EXPECT_EQ(f.statements(),
              (Texts{"/* Drop Index... */", "RECONNECT", "DROP INDEX IX_T_X", "",
                     "/* Drop View... */", "DROP VIEW V_T", "", "/* Drop Fields on Table... */",
                     "/* Drop T(Y) for drop T(X) */", "ALTER TABLE T DROP Y",
                     "ALTER TABLE T DROP X", ""}));
}

// The target has two tables absent from master. OLD1 carries a constraint referring to KEEP, which
// exists on both sides. The expected script has one RECONNECT before the drop step, drops the
// constraint before its table, and quotes the lower-case name old2.
TEST(TableSteps, ExtraTablesAreDroppedAfterOneReconnect) {
    ComparerFixture f;
    f.master.table("KEEP", {{"ID", dt::Integer}});
    f.target.table("KEEP", {{"ID", dt::Integer}});
    TTblData* old1 = f.target.table("OLD1", {{"ID", dt::Integer}});
    f.target.table("old2", {{"ID", dt::Integer}});
    // A foreign key from OLD1 to KEEP goes first; KEEP itself stays.
    auto fk = std::make_unique<TCtrData>();
    fk->Name = "FK_OLD1";
    fk->SetConstraintType(2);
    fk->RelationName = "OLD1";
    fk->Columns = {"ID"};
    fk->RefRelationName = "KEEP";
    fk->RefColumns = {"ID"};
    TObjs& o = f.target.objs();
    // The constraint's Objs pointer is set by hand to the target's object set before it is added.
    fk->Objs = &o;
    TCtrData* k = o.Add(std::move(fk));
    AddDependency(&o, k, old1);
    AddDependency(&o, k, o.FindTable("KEEP"));
    // Foreign keys are left out of the compared object set, yet FK_OLD1 is still dropped ahead of
    // DROP TABLE OLD1.
    f.comparer.CompareObjects.Exclude(TCmpObjType::coForeignKey);
    EXPECT_EQ(f.statements(), (Texts{"RECONNECT", "/* Drop Tables... */",
                                     "ALTER TABLE OLD1 DROP CONSTRAINT FK_OLD1", "DROP TABLE OLD1",
                                     "DROP TABLE \"old2\"", ""}));
}

// Targets on Firebird 3 and later (on-disk structure 12 and up) refuse
// system-table updates: the same pairs give DDL or a refusal comment.
TEST(ColumnChanges, StatementsWithoutSystemTableUpdates) {
    // A named case without a version: every row is run against both 2.x and 1.5 and must give the
    // same script.
    struct Row {
        const char* name;
        bool allowConversion;
        Col master, target;
        Texts expected;
    };
    const std::vector<Row> rows = {
        {"widened VARCHAR",
         false,
         varchar("C", 20),
         varchar("C", 10),
         {"ALTER TABLE T ALTER COLUMN C TYPE VARCHAR(20)"}},
        {"INTEGER to SMALLINT refused with a comment",
         false,
         {"C", dt::SmallInt},
         {"C", dt::Integer},
         {"/* Data type conversion not supported:\r\nALTER TABLE T ALTER COLUMN C TYPE SMALLINT "
          "*/"}},
        {"narrowed VARCHAR and narrower domain refused with a comment",
         false,
         varchar("C", 10),
         varchar("C", 20),
         {"/* String-length truncation not supported:\r\nALTER TABLE T ALTER COLUMN C TYPE "
          "VARCHAR(10) */"}},
        {"INTEGER to SMALLINT with conversions on",
         true,
         {"C", dt::SmallInt},
         {"C", dt::Integer},
         {"/* Data type conversion not supported:\r\nALTER TABLE T ALTER COLUMN C TYPE SMALLINT "
          "*/"}},
        {"FLOAT to TIMESTAMP",
         false,
         {"C", dt::TimeStamp},
         {"C", dt::Float},
         {"/* Data type conversion not supported:\r\nALTER TABLE T ALTER COLUMN C TYPE TIMESTAMP "
          "*/"}},
        {"now NOT NULL",
         false,
         {"C", dt::Integer, 0, "", false},
         {"C", dt::Integer},
         {"/* Alter Field (Null / Not Null)... */", "ALTER TABLE T ALTER COLUMN C SET NOT NULL",
          ""}},
        {"now nullable",
         false,
         {"C", dt::Integer},
         {"C", dt::Integer, 0, "", false},
         {"/* Alter Field (Null / Not Null)... */", "ALTER TABLE T ALTER COLUMN C DROP NOT NULL",
          ""}},
        {"domain attached",
         false,
         {"C", dt::Integer, 0, "", true, "", "D20"},
         varchar("C", 10),
         {"ALTER TABLE T ALTER COLUMN C TYPE D20"}},
        {"domain replaced with conversions on",
         true,
         {"C", dt::Integer, 0, "", true, "", "D20"},
         {"C", dt::Integer, 0, "", true, "", "D5"},
         {"ALTER TABLE T ALTER COLUMN C TYPE D20"}},
        {"BLOB sub-type",
         false,
         {"C", dt::Blob, 0, "", true, "", "", 0, 0, 1},
         {"C", dt::Blob},
         {"/* BLOB-datatype conversion not supported:\r\nALTER TABLE T ALTER COLUMN C TYPE BLOB "
          "SUB_TYPE 1 */",
          "/* BLOB sub-type change not supported:\r\nUPDATE RDB$FIELDS SET RDB$FIELD_SUB_TYPE = "
          "1\r\n" +
              kSub + " */"}},
        {"default, any version",
         false,
         {"C", dt::Integer, 0, "5"},
         {"C", dt::Integer, 0, "4"},
         {"ALTER TABLE T ALTER COLUMN C SET DEFAULT 5"}},
    };
    // Setting ODSMajorVersion 12 on the target makes the script the same for both server versions
    // listed here. Rows that would write a system-table UPDATE on 2.x instead give DDL or a
    // refusal comment, even with conversions allowed.
    for (V version : {V::st_FireBird_2x, V::st_FireBird_15}) {
        for (const Row& row : rows) {
            ComparerFixture f(version);
            f.comparer.IBServerOptions.IBCompareOptions.AllowDataTypeConversion =
                row.allowConversion;
            f.target.objs().ServerOptions.DatabaseOptions.ODSMajorVersion = 12;
            for (Schema* s : {&f.master, &f.target}) {
                s->domain("D20", varchar("", 20));
                s->domain("D5", varchar("", 5));
            }
            f.master.table("T", {{"ID", dt::Integer}, row.master});
            f.target.table("T", {{"ID", dt::Integer}, row.target});
            EXPECT_EQ(f.statements(), row.expected) << row.name;
        }
    }
}

// A refusal (the target does not reach the master) is marked apart from the notes and
// headers the comparison writes: only refusals may hold an update back.
TEST(ColumnChanges, RefusalsAreMarkedApartFromNotes) {
    struct Row {
        const char* name;
        std::function<void(ComparerFixture&)> arrange;
        Texts refusals;
        bool notes; // some other comment was written
    };
    // Returns a setup callback that copies both columns by value, so each row owns its Col pair
    // after the loop variables change.
    auto columns = [](const Col& master, const Col& target) {
        return [master, target](ComparerFixture& f) {
            f.master.table("T", {{"ID", dt::Integer}, master});
            f.target.table("T", {{"ID", dt::Integer}, target});
        };
    };
    // Generator G starts at 100 in master and 1 in target. The row expects a note but no refusal,
    // so a START WITH difference never counts as one.
    auto generators = [](ComparerFixture& f) {
        for (auto [schema, start] : {std::pair{&f.master, 100}, std::pair{&f.target, 1}}) {
            auto g = std::make_unique<TGnrData>();
            g->Name = "G";
            g->InitialValue = start;
            schema->objs().Add(std::move(g));
        }
    };
    const std::vector<Row> rows = {
        {"generator START WITH, left alone on purpose", generators, {}, true},
        {"NOT NULL header",
         columns({"C", dt::Integer, 0, "", false}, {"C", dt::Integer}),
         {},
         true},
        {"narrowed VARCHAR",
         columns(varchar("C", 10), varchar("C", 20)),
         {"/* String-length truncation not supported:\r\nALTER TABLE T ALTER COLUMN C TYPE "
          "VARCHAR(10) */"},
         false},
        {"INTEGER to SMALLINT",
         columns({"C", dt::SmallInt}, {"C", dt::Integer}),
         {"/* Data type conversion not supported:\r\nALTER TABLE T ALTER COLUMN C TYPE SMALLINT "
          "*/"},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ComparerFixture f;
        // Every row runs against an on-disk structure 12 target.
        f.target.objs().ServerOptions.DatabaseOptions.ODSMajorVersion = 12;
        row.arrange(f);
        // Called for its effect of filling f.exec, which is then read statement by statement.
        f.statements();
        Texts refusals;
        bool notes = false;
        // The database's description heads the script as a comment of its own.
        const bool described =
            !DatabaseDescription(f.target.objs().ServerOptions.DatabaseOptions).empty();
        // When the target has a database description, the first statement is that description's
        // comment and is skipped so it can't count as a note.
        for (std::size_t i = described ? 1 : 0; i < f.exec.Count(); ++i) {
            const TStatement& st = *f.exec.Statement(i);
            // Every statement marked Refusal must also be of type Comment.
            EXPECT_TRUE(!st.Refusal || st.StatementType == TStatementType::Comment);
            if (st.Refusal)
                refusals.push_back(st.Text());
            else if (st.StatementType == TStatementType::Comment && st.Text().rfind("/*", 0) == 0)
                notes = true;
        }
        EXPECT_EQ(refusals, row.refusals);
        EXPECT_EQ(notes, row.notes);
    }
}

// Changing the character set on a structure-12 target goes through a temporary column. The flow
// is: add IBCTEMP, copy the data and drop C inside one EXECUTE BLOCK, rename IBCTEMP to C,
// re-apply NOT NULL and the description, then move the column back to position 2.
TEST(ColumnChanges, CharacterSetAndCollationThroughANewColumn) {
    ComparerFixture f;
    f.target.objs().ServerOptions.DatabaseOptions.ODSMajorVersion = 12;
    f.master.table("T", {{"ID", dt::Integer}, varchar("C", 10), {"Z", dt::Integer}});
    f.target.table("T", {{"ID", dt::Integer}, varchar("C", 10), {"Z", dt::Integer}});
    // Both sides give C the description "kept", yet a COMMENT ON COLUMN is still expected, because
    // the renamed copy does not carry it over.
    TFldData* m = f.master.objs().FindTableField("T", "C");
    m->CharSet = "UTF8";
    m->Nullable = false;
    m->Description = "kept";
    f.target.objs().FindTableField("T", "C")->Description = "kept";
    EXPECT_EQ(f.statements(), (Texts{"/* Alter Field (Character Set / Collation)... */",
                                     "ALTER TABLE T ADD IBCTEMP VARCHAR(10) CHARACTER SET UTF8",
                                     "EXECUTE BLOCK AS\r\nBEGIN\r\n"
                                     "  UPDATE T SET IBCTEMP = C;\r\n"
                                     "  EXECUTE STATEMENT 'ALTER TABLE T DROP C';\r\nEND",
                                     "ALTER TABLE T ALTER COLUMN IBCTEMP TO C",
                                     "ALTER TABLE T ALTER COLUMN C SET NOT NULL",
                                     "COMMENT ON COLUMN T.C IS\r\n'kept'", "",
                                     // The copy is the last column: moving
                                     // it back moves Z after it.
                                     "ALTER TABLE T ALTER COLUMN C POSITION 2"}));
}

// On a structure-12 target the database character set change is written as ALTER DATABASE,
// followed by SET NAMES and a RECONNECT. Table and column descriptions become COMMENT ON
// statements, with quotes doubled.
TEST(TableSteps, DescriptionsAndDatabaseCharacterSetWithoutSystemTables) {
    ComparerFixture f;
    f.target.objs().ServerOptions.DatabaseOptions.ODSMajorVersion = 12;
    f.master.objs().ServerOptions.SetDBCharSet("UTF8");
    f.target.objs().ServerOptions.SetDBCharSet("WIN1251");
    f.master.table("T", {{"ID", dt::Integer, 0, "", true, "", "", 0, 0, 0, 0, "it's"}}, "");
    f.target.table("T", {{"ID", dt::Integer}}, "old");
    EXPECT_EQ(f.statements(),
              (Texts{"ALTER DATABASE SET DEFAULT CHARACTER SET UTF8", "SET NAMES UTF8", "RECONNECT",
                     "COMMENT ON TABLE T IS\r\n''", "COMMENT ON COLUMN T.ID IS\r\n'it''s'"}));
    // The executor is flagged to hold no system-table updates for this target.
    EXPECT_TRUE(f.exec.NoSystemTableUpdates);
}

// Names written into string literals of system-table statements have their
// quotes doubled, whichever rule writes them.
TEST(ColumnChanges, NamesWithQuotesInSystemTableStatements) {
    // Each column pairs a quoted name with one change: nullability, character set, narrowing with
    // conversions on, domain switch, and a VARCHAR to INTEGER change. Table and domain names have
    // quotes too, and the run is repeated for both server versions.
    for (const V version : {V::st_FireBird_2x, V::st_FireBird_15}) {
        ComparerFixture f(version);
        f.comparer.IBServerOptions.IBCompareOptions.AllowDataTypeConversion = true;
        for (Schema* s : {&f.master, &f.target}) {
            s->domain("D'1", Col("", dt::Integer));
            s->domain("D'2", Col("", dt::Integer));
        }
        Col nullability("N'1", dt::Integer, 0, "", false);
        Col charSet = varchar("S'1", 10);
        Col narrowed("I'1", dt::SmallInt);
        // A column typed by domain: master uses D'2, and the target switches to D'1 below.
        Col domain("M'1", dt::UserDomain, 0, "", true, "", "D'2");
        f.master.table("O'T", {nullability, charSet, narrowed, domain, varchar("V'1", 5)});
        // The Col objects are edited after master's table is built, so the target gets the
        // opposite side of each change under the same names.
        nullability.nullable = true;
        narrowed.type = dt::Integer;
        domain.domain = "D'1";
        f.target.table("O'T", {nullability, charSet, narrowed, domain, Col("V'1", dt::Integer)});
        f.master.objs().FindTableField("O'T", "S'1")->CharSet = "UTF8";
        f.target.objs().FindTableField("O'T", "S'1")->CharSet = "WIN1251";
        int systemTableStatements = 0;
        for (const std::string& text : f.statements()) {
            // Only statements touching system tables are checked, whether written upper-case or
            // mixed-case.
            if (text.find("RDB$") == std::string::npos && text.find("Rdb$") == std::string::npos)
                continue;
            ++systemTableStatements;
            // An undoubled quote inside any name is a failure, and the table name must appear with
            // its quote doubled.
            EXPECT_EQ(text.find("'O'T'"), std::string::npos) << text;
            EXPECT_NE(text.find("'O''T'"), std::string::npos) << text;
            for (const char* bad : {"'N'1'", "'S'1'", "'I'1'", "'M'1'", "'D'2'", "'V'1'"})
                EXPECT_EQ(text.find(bad), std::string::npos) << text;
        }
        // At least four statements must reach system tables, so the loop doesn't pass by checking
        // nothing.
        EXPECT_GE(systemTableStatements, 4);
    }
}

// Stored sources as other people write them: comments before the CHECK
// keyword, defaults ending in a line comment. What follows a leading keyword
// stays as stored, so "CHECK" + condition is the stored text again.
TEST(SourceTexts, CheckKeywordAndLineComments) {
    // CheckCondition removes the first CHECK keyword and keeps the text around it. "CHECKED" is
    // not a keyword match and stays whole, a text without CHECK is unchanged, and a CONSTRAINT
    // name before CHECK is removed together with it.
    const std::pair<const char*, const char*> checks[] = {
        {"CHECK (A > 0)", " (A > 0)"},
        {"check(A > 0)", "(A > 0)"},
        {"  /* note */ CHECK (A > 0)", "/* note */  (A > 0)"},
        {"-- why\nCHECK (A > 0)", "-- why\n (A > 0)"},
        {"/* CHECK */ check (VALUE > 0)", "/* CHECK */  (VALUE > 0)"},
        {"CONSTRAINT C1 CHECK (A > 0)", "(A > 0)"},
        {"CHECKED", "CHECKED"},
        {"(A > 0)", "(A > 0)"},
    };
    for (const auto& [stored, condition] : checks)
        EXPECT_EQ(CheckCondition(stored), condition) << stored;

    // EndsInLineComment is true only when a "--" outside quotes and block comments runs to the end
    // of the text. A trailing newline, a "--" inside single quotes or a block comment, or an
    // unterminated string give false, while a second line starting with "--" gives true.
    const std::pair<const char*, bool> endings[] = {
        {"0 -- note", true},         {"0 -- note\r\n", false}, {"'a -- b'", false},
        {"0 /* -- */", false},       {"0 -- a\n-- b", true},   {"\"x--\" -- y", true},
        {"'unterminated --", false},
    };
    for (const auto& [text, ends] : endings)
        EXPECT_EQ(EndsInLineComment(text), ends) << text;

    // A default and a check source each ending in a line comment get CRLF after them, so NOT NULL
    // and anything after the check don't fall inside the comment.
    Schema s;
    TTblData* t = s.table("T", {{"A", dt::Integer, 0, "0 -- note", false}});
    t->Fields[0]->CheckSource = "(A > 0) -- positive";
    EXPECT_EQ(FieldCreateSQL(*t->Fields[0]),
              "A INTEGER DEFAULT 0 -- note\r\n NOT NULL CHECK(A > 0) -- positive\r\n");
}

// A domain-based column writes its own collation where it differs from the
// domain's, and the difference is compared.
TEST(ColumnTexts, DomainBasedColumnKeepsItsOwnCollation) {
    // With FldCharsetCompare on, a domain-based column writes COLLATE only while its collation
    // differs from the domain field's. Once the domain has PXW_CYRL too, the clause disappears.
    Schema s;
    s.objs().ServerOptions.IBCompareOptions.FldCharsetCompare = true;
    TDmnData* d = s.domain("D", varchar("", 10));
    TTblData* t = s.table(
        "T", {{"A", dt::Integer, 0, "", true, "", "D"}, {"B", dt::Integer, 0, "", true, "", "D"}});
    t->Fields[0]->Collation = "PXW_CYRL";
    EXPECT_EQ(FieldCreateSQL(*t->Fields[0]), "A D COLLATE PXW_CYRL");
    d->DomainField->Collation = "PXW_CYRL";
    EXPECT_EQ(FieldCreateSQL(*t->Fields[0]), "A D");

    // In the comparer, a collation difference on a domain-based column gives a system-table UPDATE
    // of the collation id as the first statement.
    ComparerFixture f;
    for (Schema* side : {&f.master, &f.target})
        side->domain("D", varchar("", 10));
    f.master.table("T", {{"A", dt::Integer, 0, "", true, "", "D"}});
    f.target.table("T", {{"A", dt::Integer, 0, "", true, "", "D"}});
    f.master.objs().FindTableField("T", "A")->Collation = "PXW_CYRL";
    const Texts statements = f.statements();
    ASSERT_FALSE(statements.empty());
    EXPECT_EQ(statements.front(), "UPDATE RDB$RELATION_FIELDS SET RDB$Collation_ID =\r\n"
                                  "(Select C.Rdb$Collation_ID from Rdb$Collations C\r\n"
                                  "where C.Rdb$Collation_Name='PXW_CYRL')\r\n"
                                  "  WHERE RDB$FIELD_NAME='A' AND RDB$RELATION_NAME='T'");
}

// Paired domains: the Firebird 2.x texts, and the DDL a Firebird 3 target
// (on-disk structure 12) gets instead.
TEST(DomainChanges, StatementsPerDomainPair) {
    // A named case: master and target domain definitions, a hook to edit both domain fields, the
    // expected scripts for a 2.x-style target and a structure-12 target, and whether conversions
    // are allowed (off by default).
    struct Row {
        const char* name;
        Col master, target;
        std::function<void(TFldData& m, TFldData& t)> adjust;
        Texts fb2, fb3;
        bool allowConversion = false;
    };
    // Hook for rows whose difference is already in the Col pair.
    auto none = [](TFldData&, TFldData&) {};
    // The WHERE clause every 2.x-style domain UPDATE ends with.
    const std::string where = "where Rdb$Field_Name='D'";
    const std::vector<Row> rows = {
        {"widened VARCHAR",
         varchar("", 20),
         varchar("", 10),
         none,
         {"ALTER DOMAIN D TYPE VARCHAR(20)"},
         {"ALTER DOMAIN D TYPE VARCHAR(20)"}},
        {"shortened VARCHAR with conversions on",
         varchar("", 10),
         varchar("", 20),
         none,
         {"UPDATE RDB$FIELDS SET RDB$FIELD_LENGTH=10, RDB$CHARACTER_LENGTH=10\r\n"
          "  WHERE RDB$FIELD_NAME='D'"},
         {"/* String-length truncation not supported:\r\nALTER DOMAIN D TYPE VARCHAR(10) */"},
         true},
        {"narrowed number",
         {"", dt::SmallInt},
         {"", dt::Integer},
         none,
         {"/* Data type conversion not supported:\r\nALTER DOMAIN D TYPE SMALLINT */"},
         {"/* Data type conversion not supported:\r\nALTER DOMAIN D TYPE SMALLINT */"}},
        {"default only",
         {"", dt::Integer, 0, "5"},
         {"", dt::Integer, 0, "4"},
         none,
         {"ALTER DOMAIN D SET DEFAULT 5"},
         {"ALTER DOMAIN D SET DEFAULT 5"}},
        {"default dropped",
         {"", dt::Integer},
         {"", dt::Integer, 0, "4"},
         none,
         {"ALTER DOMAIN D DROP DEFAULT"},
         {"ALTER DOMAIN D DROP DEFAULT"}},
        {"made NOT NULL",
         {"", dt::Integer, 0, "", false},
         {"", dt::Integer},
         none,
         {"Update Rdb$Fields set Rdb$Null_Flag = 1\r\n" + where},
         {"ALTER DOMAIN D SET NOT NULL"}},
        {"check changed",
         {"", dt::Integer},
         {"", dt::Integer},
         [](TFldData& m, TFldData& t) {
             // Master and target differ only in the check condition. Both target kinds drop the
             // constraint and add the master's check.
             m.CheckSource = "(VALUE > 1)";
             t.CheckSource = "(VALUE > 0)";
         },
         {"/* Alter Domain: D - Check(...) */", "ALTER DOMAIN D DROP CONSTRAINT",
          "ALTER DOMAIN D ADD CHECK(VALUE > 1)"},
         {"/* Alter Domain: D - Check(...) */", "ALTER DOMAIN D DROP CONSTRAINT",
          "ALTER DOMAIN D ADD CHECK(VALUE > 1)"}},
        {"collation",
         varchar("", 10),
         varchar("", 10),
         [](TFldData& m, TFldData&) { m.Collation = "PXW_CYRL"; },
         {"Update Rdb$Fields set Rdb$Collation_ID =\r\n(Select C.Rdb$Collation_ID from "
          "Rdb$Collations C\r\nwhere C.Rdb$Collation_Name='PXW_CYRL')\r\n" +
          where},
         {"/* Alter Domain: D - character set / collation, through a new domain */",
          "CREATE DOMAIN IBCTEMPD AS VARCHAR(10) COLLATE PXW_CYRL",
          "ALTER TABLE T ALTER COLUMN A TYPE IBCTEMPD", "DROP DOMAIN D",
          "ALTER DOMAIN IBCTEMPD TO D"}},
        {"character set",
         varchar("", 10),
         varchar("", 10),
         [](TFldData& m, TFldData&) { m.CharSet = "UTF8"; },
         {"Update Rdb$Fields set Rdb$Character_Set_ID =\r\n(Select C.Rdb$Character_Set_ID from "
          "Rdb$Character_Sets C\r\nwhere C.Rdb$Character_Set_Name='UTF8')\r\n" +
          where},
         {"/* Alter Domain: D - character set / collation, through a new domain */",
          "CREATE DOMAIN IBCTEMPD AS VARCHAR(10) CHARACTER SET UTF8",
          "ALTER TABLE T ADD IBCTEMP IBCTEMPD",
          "EXECUTE BLOCK AS\r\nBEGIN\r\n  UPDATE T SET IBCTEMP = A;\r\n"
          "  EXECUTE STATEMENT 'ALTER TABLE T DROP A';\r\nEND",
          "ALTER TABLE T ALTER COLUMN IBCTEMP TO A", "DROP DOMAIN D", "ALTER DOMAIN IBCTEMPD TO D",
          "ALTER TABLE T ALTER COLUMN A POSITION 1"}},
        {"BLOB segment size",
         {"", dt::Blob, 0, "", true, "", "", 0, 0, 0, 100},
         {"", dt::Blob, 0, "", true, "", "", 0, 0, 0, 80},
         none,
         {"Update Rdb$Fields set RDB$SEGMENT_LENGTH = 100\r\n" + where},
         {"/* BLOB segment size change not supported:\r\nUpdate Rdb$Fields set "
          "RDB$SEGMENT_LENGTH = 100\r\n" +
          where + " */"}},
    };
    // Each row runs twice, without and with on-disk structure 12 on the target, and the trace
    // names which run failed.
    for (const Row& row : rows) {
        for (const bool fb3 : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (fb3 ? ", Firebird 3" : ", Firebird 2"));
            ComparerFixture f;
            f.comparer.IBServerOptions.IBCompareOptions.AllowDataTypeConversion =
                row.allowConversion;
            if (fb3)
                f.target.objs().ServerOptions.DatabaseOptions.ODSMajorVersion = 12;
            TDmnData* m = f.master.domain("D", row.master);
            TDmnData* t = f.target.domain("D", row.target);
            // Both sides get master's sub-type and zero precision, so only the difference a row
            // intends reaches the comparison.
            for (TDmnData* d : {m, t}) {
                d->DomainField->SubType = row.master.subType;
                d->DomainField->Precision = 0;
            }
            // Segment lengths are set per side from the Col values, which the BLOB segment size
            // row relies on.
            m->DomainField->SegmentLength = row.master.segment;
            t->DomainField->SegmentLength = row.target.segment;
            row.adjust(*m->DomainField, *t->DomainField);
            // Both sides use D on column T.A, so the structure-12 path has a column to retype or
            // copy through the temporary domain.
            for (Schema* s : {&f.master, &f.target})
                s->table("T", {{"A", dt::Integer, 0, "", true, "", "D"}});
            EXPECT_EQ(f.statements(), fb3 ? row.fb3 : row.fb2);
        }
    }
}

TEST(DomainChanges, MissingDomainsCreatedExtraOnesDropped) {
    ComparerFixture f;
    // Master-only domain N is NOT NULL with default 1 and description "new", while target-only
    // domain G must be dropped. Creation and its description come before the drop step.
    f.master.domain("N", {"", dt::Integer, 0, "1", false})->Description = "new";
    f.target.domain("G", {"", dt::Integer});
    EXPECT_EQ(f.statements(),
              (Texts{"/* Create Domains... */", "CREATE DOMAIN N AS INTEGER DEFAULT 1 NOT NULL",
                     "UPDATE RDB$FIELDS SET RDB$DESCRIPTION = \r\n'new'\r\nWHERE RDB$FIELD_NAME = "
                     "'N'",
                     "/* Drop domains... */", "DROP DOMAIN G"}));
}

// Index IX_NEW exists only in master and is inactive, IX_U becomes unique, IX_OFF is deactivated
// and IX_OLD exists only in the target. The expected script drops IX_OLD, creates IX_NEW then sets
// it inactive, deactivates IX_OFF, and recreates IX_U after a RECONNECT.
TEST(IndexChanges, CreatedAlteredActivatedAndDropped) {
    ComparerFixture f;
    // Adds to s an index on table T with one segment naming the given column, with the given
    // uniqueness and active state.
    auto index = [](Schema& s, const std::string& name, const std::string& column, bool unique,
                    bool active) {
        auto i = std::make_unique<TIdxData>();
        i->Name = name;
        i->RelationName = "T";
        i->Unique = unique;
        i->Active = active;
        auto segment = std::make_unique<TFldData>();
        segment->Name = column;
        i->Segments.Add(std::move(segment));
        s.objs().Add(std::move(i));
    };
    for (Schema* s : {&f.master, &f.target})
        s->table("T", {{"A", dt::Integer}, {"B", dt::Integer}});
    index(f.master, "IX_NEW", "A", false, false);
    index(f.master, "IX_U", "A", true, true);
    index(f.target, "IX_U", "A", false, true);
    index(f.master, "IX_OFF", "B", false, false);
    index(f.target, "IX_OFF", "B", false, true);
    index(f.target, "IX_OLD", "B", false, true);
    EXPECT_EQ(
        f.statements(),
        (Texts{"/* Drop Index... */", "RECONNECT", "DROP INDEX IX_OLD", "", "/* Create Index... */",
               "CREATE INDEX IX_NEW ON T(A)", "ALTER INDEX IX_NEW INACTIVE", "",
               "/* Alter Index (Drop, Create)... */", "ALTER INDEX IX_OFF INACTIVE", "RECONNECT",
               "DROP INDEX IX_U", "CREATE UNIQUE INDEX IX_U ON T(A)", ""}));
}
