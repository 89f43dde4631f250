/*
 * Checks the text helpers and small containers declared in dbcDBOptions.h by building option
 * structs by hand and comparing exact strings or fields, with no database involved. It covers the
 * comment block that describes a database, the CONNECT, SET NAMES and SET SQL DIALECT statements
 * built from options, what TIBServerOptions::Reset puts back, and how TMsgManager counts, flags
 * and copies messages.
 */
#include "dbcDBOptions.h"

#include <gtest/gtest.h>

using namespace velk::kit;

TEST(DatabaseDescription, FullPropertiesGiveTwoLineComment) {
    TIBDatabaseOptions d;
    d.Version = "LI-V3.0.11 Firebird 3.0";
    d.ODSMajorVersion = 12;
    d.ODSMinorVersion = 0;
    d.PageSize = 8192;
    d.ForcedWrites = true;
    d.SweepInterval = 20000;
    d.NumBuffers = 2048;
    d.ReadOnly = false;
    d.DBSQLDialect = 3;
    // Cache size in Kb is NumBuffers times PageSize over 1024: 2048 × 8192 / 1024 = 16384. Each
    // line ends in CRLF, and the comment closes on the last line.
    EXPECT_EQ(DatabaseDescription(d),
              "/* Server version: LI-V3.0.11 Firebird 3.0 \r\n"
              "   SQLDialect: 3. ODS: 12.0. Forced writes: On. Sweep inteval: 20000.\r\n"
              "   Page size: 8192. Cache pages: 2048 (16384 Kb). Read-only: False. */");
}

TEST(DatabaseDescription, UnknownStructureGivesVersionOnlyAndNothingGivesEmpty) {
    TIBDatabaseOptions d;
    // A default struct with an empty Version produces nothing at all. A version alone gives a
    // one-line comment whose closing mark sits on its own line.
    EXPECT_EQ(DatabaseDescription(d), "");
    d.Version = "V";
    EXPECT_EQ(DatabaseDescription(d), "/* Server version: V \r\n*/");
}

TEST(ConnectStatement, QuotesAreDoubledAndEmptyPartsLeftOut) {
    TConnectionOptions c;
    // Each single quote inside a value is doubled, so o'k becomes o''k. A part with an empty value
    // is left out, and when all parts are empty the whole statement is.
    EXPECT_EQ(ConnectStatement(c), "");
    c.DatabaseName = "srv:/data/o'k.fdb";
    c.UserName = "SYSDBA";
    EXPECT_EQ(ConnectStatement(c), "CONNECT 'srv:/data/o''k.fdb' USER 'SYSDBA'");
    c.Password = "it's";
    c.RoleName = "R";
    EXPECT_EQ(ConnectStatement(c),
              "CONNECT 'srv:/data/o''k.fdb' USER 'SYSDBA' PASSWORD 'it''s' ROLE 'R'");
}

struct HeaderRow {
    const char* charSet;
    int dialect;
    const char* setNames;
    const char* dialectText;
};

class HeaderStatements : public ::testing::TestWithParam<HeaderRow> {};

// The set name is upper-cased into SET NAMES, and NONE or an empty set writes nothing. Among these
// rows only dialect 3 yields a dialect statement.
TEST_P(HeaderStatements, FollowCharSetAndDialect) {
    TIBServerOptions o;
    o.SetDBCharSet(GetParam().charSet);
    o.SQLDialect = GetParam().dialect;
    EXPECT_EQ(SetNamesStatement(o), GetParam().setNames);
    EXPECT_EQ(DialectStatement(o), GetParam().dialectText);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HeaderStatements,
    ::testing::Values(HeaderRow{"win1251", 3, "SET NAMES WIN1251", "SET SQL DIALECT 3"},
                      HeaderRow{"NONE", 3, "", "SET SQL DIALECT 3"}, HeaderRow{"", 1, "", ""},
                      HeaderRow{"UTF8", 2, "SET NAMES UTF8", ""}));

// Reset returns dialect, character set, page size and the first four compare options to their
// defaults. GenerateCOMMIT, ModifySystemTables and AllowDataTypeConversion keep the caller's
// values.
TEST(ServerOptions, ResetRestoresDefaultsButKeepsCallerChoices) {
    TIBServerOptions o;
    o.SQLDialect = 1;
    o.SetDBCharSet("UTF8");
    o.DatabaseOptions.PageSize = 4096;
    o.IBCompareOptions.UseRECONNECT = false;
    o.IBCompareOptions.DbCharsetCompare = true;
    o.IBCompareOptions.UpdateDescriptionMode = TUpdateDescriptionType::udComment;
    o.IBCompareOptions.ExtractOnlyComparedObjects = false;
    o.IBCompareOptions.GenerateCOMMIT = true;
    o.IBCompareOptions.ModifySystemTables = true;
    o.IBCompareOptions.AllowDataTypeConversion = true;
    o.Reset();
    EXPECT_EQ(o.SQLDialect, 3);
    EXPECT_EQ(o.DBCharSet(), "");
    EXPECT_EQ(o.DatabaseOptions.PageSize, 0);
    EXPECT_TRUE(o.IBCompareOptions.UseRECONNECT);
    EXPECT_FALSE(o.IBCompareOptions.DbCharsetCompare);
    EXPECT_EQ(o.IBCompareOptions.UpdateDescriptionMode, TUpdateDescriptionType::udSysTables);
    EXPECT_TRUE(o.IBCompareOptions.ExtractOnlyComparedObjects);
    EXPECT_TRUE(o.IBCompareOptions.GenerateCOMMIT);
    EXPECT_TRUE(o.IBCompareOptions.ModifySystemTables);
    EXPECT_TRUE(o.IBCompareOptions.AllowDataTypeConversion);
}

TEST(MsgManager, WarningsAreNoErrorsAndAppendCopiesInOrder) {
    TMsgManager a;
    a.Add("w", mkWarning);
    EXPECT_FALSE(a.HasErrors());
    TMsgManager b;
    b.AddAt("e1", "script.sql", mkError, 3, 7);
    b.AddCoded("e2", 42, mkError, 1, 0);
    // Appending copies b's two messages after a's warning, in order, so they sit at indices 1 and
    // 2. Appending nullptr adds nothing.
    a.Append(&b);
    a.Append(nullptr);
    ASSERT_EQ(a.Count(), 3u);
    EXPECT_TRUE(a.HasErrors());
    EXPECT_EQ(a.Item(1).ScriptName, "script.sql");
    EXPECT_EQ(a.Item(1).Line, 3);
    EXPECT_EQ(a.Item(1).Column, 7);
    EXPECT_EQ(a.Item(2).Code, 42);
    b.Clear();
    EXPECT_EQ(a.Count(), 3u); // copies, not shared
}
