/*
 * Tests for TIBSQLExec. Statements and comments added through AddStatement, AddComment,
 * AddReconnect and AddCommit are laid out by WriteScript as script text. That text wraps procedure
 * and trigger bodies in SET TERM blocks, splits multi-line text on CRLF and adds commit lines on
 * request. ExecuteScript runs the same list against an embedded database that the fixture creates.
 * Progress goes to OnLogNextLine, failures to OnErrorMessage, and failures are counted in
 * ErrorCount. Header statements send nothing to the server. The CONNECT statement opens the
 * database, so without one every SQL statement fails. Blob parameters, script loading, description
 * updates and a run started from inside another run are checked too.
 */
#include "dbcConnection_IBX.h"
#include "dbcIBSQLExec.h"

#include "QueryScalar.h"

#include "KitTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace velk::kit;

namespace {

using Lines = std::vector<std::string>;
using K = TStatementType;

// Collects the script that WriteScript writes. With lineNumbers true, each statement's LineNo is
// filled in as it is written.
Lines write(TCustomSQLExec& exec, bool lineNumbers = false) {
    Lines lines;
    exec.WriteScript(lines, lineNumbers);
    return lines;
}

} // namespace

TEST(ScriptLayout, ExampleScriptLineByLine) {
    TIBSQLExec exec;
    // The trailing CRLF of a comment is dropped, so the comment comes out as one line.
    exec.AddComment("/*   Server version: WI-V3.0.11 */\r\n");
    exec.AddStatement("SET NAMES WIN1251", K::SetNames, {}, sop::None, sot::Other, "WIN1251");
    exec.AddStatement("SET SQL DIALECT 3", K::SqlDialect, {}, sop::None, sot::Other, "3");
    exec.AddStatement("CONNECT 'srv:/db/store.fdb' USER 'SYSDBA'", K::Connect);
    exec.AddStatement("SET AUTODDL ON", K::Set);
    exec.AddComment("/* Create Domains... */");
    exec.AddStatement("CREATE DOMAIN D1 AS INTEGER", K::Statement, {}, sop::Create, sot::Domain,
                      "D1");
    exec.AddStatement("CREATE DOMAIN D2 AS VARCHAR(10)\r\nNOT NULL", K::Statement, {}, sop::Create,
                      sot::Domain, "D2");
    exec.AddStatement("CREATE PROCEDURE P\r\nAS\r\n BEGIN EXIT; END", K::Procedure, {}, sop::Create,
                      sot::Procedure, "P");
    exec.AddStatement("CREATE TABLE T(A INTEGER,\r\nB INTEGER)", K::Statement, {}, sop::Create,
                      sot::Table, "T");

    // Each statement gets its terminator and a blank line after it. The procedure is wrapped in
    // SET TERM ^ ; ... SET TERM ; ^, with ^ on a line of its own as its terminator.
    const Lines expected = {"/*   Server version: WI-V3.0.11 */",
                            "SET NAMES WIN1251;",
                            "",
                            "SET SQL DIALECT 3;",
                            "",
                            "CONNECT 'srv:/db/store.fdb' USER 'SYSDBA';",
                            "",
                            "SET AUTODDL ON;",
                            "",
                            "/* Create Domains... */",
                            "CREATE DOMAIN D1 AS INTEGER;",
                            "",
                            "CREATE DOMAIN D2 AS VARCHAR(10)",
                            "NOT NULL;",
                            "",
                            "SET TERM ^ ;",
                            "",
                            "CREATE PROCEDURE P",
                            "AS",
                            " BEGIN EXIT; END",
                            "^",
                            "",
                            "SET TERM ; ^",
                            "",
                            "CREATE TABLE T(A INTEGER,",
                            "B INTEGER);",
                            ""};
    EXPECT_EQ(write(exec, true), expected);
    // Line numbers point at each statement's first line; a block opening
    // or closing moves it past the SET TERM line.
    EXPECT_EQ(exec.Statement(0)->LineNo, 0);
    EXPECT_EQ(exec.Statement(6)->LineNo, 10);
    EXPECT_EQ(exec.Statement(8)->LineNo, 17);
    EXPECT_EQ(exec.Statement(9)->LineNo, 24);
    // Each statement counts its lines plus one.
    EXPECT_EQ(exec.LineTotal(), 2 + 2 + 2 + 2 + 2 + 2 + 2 + 3 + 4 + 3);
    EXPECT_TRUE(exec.HasExecutable());
}

TEST(ScriptLayout, BlocksViewsCommitsAndExecutedStatements) {
    // One case: a label printed on failure, the GenerateCOMMIT setting, the calls that fill the
    // executor, and the expected script.
    struct Row {
        const char* name;
        bool generateCommit;
        std::function<void(TIBSQLExec&)> fill;
        Lines expected;
    };
    const std::vector<Row> rows = {
        {"a comment keeps the block open; a table closes it",
         false,
         [](TIBSQLExec& e) {
             e.AddStatement("CREATE PROCEDURE A AS BEGIN EXIT; END", K::Procedure);
             // A comment between two blocks does not close the SET TERM block, so the trigger
             // reuses it.
             e.AddComment("/* between */");
             e.AddStatement("CREATE TRIGGER TR FOR T AS BEGIN END", K::Trigger);
             // A plain statement closes the open block with SET TERM ; ^ before its own text.
             e.AddStatement("DROP TABLE X", K::Statement);
         },
         {"SET TERM ^ ;", "", "CREATE PROCEDURE A AS BEGIN EXIT; END", "^", "", "/* between */",
          "CREATE TRIGGER TR FOR T AS BEGIN END", "^", "", "SET TERM ; ^", "", "DROP TABLE X;",
          ""}},
        {"a block still open at the end stays open",
         false,
         [](TIBSQLExec& e) { e.AddStatement("ALTER PROCEDURE A AS BEGIN END", K::Procedure); },
         {"SET TERM ^ ;", "", "ALTER PROCEDURE A AS BEGIN END", "^", ""}},
        {"views: one line keeps its terminator, several lines get it on a line of its own",
         false,
         [](TIBSQLExec& e) {
             e.AddStatement("DROP VIEW V1", K::Statement, {}, sop::Drop, sot::View, "V1");
             // The trailing spaces on the last line of the multi-line view are trimmed, and its ;
             // goes on a line of its own.
             e.AddStatement("CREATE VIEW V2\r\n AS \r\nSELECT 1 FROM RDB$DATABASE  ", K::Statement,
                            {}, sop::Create, sot::View, "V2");
         },
         {"DROP VIEW V1;", "", "CREATE VIEW V2", " AS ", "SELECT 1 FROM RDB$DATABASE", ";", ""}},
        {"commit lines after statements and blocks",
         true,
         [](TIBSQLExec& e) {
             e.AddStatement("CREATE TABLE T(A INTEGER)", K::Statement);
             // The commit after a block uses the block terminator ^. The block is still open at
             // the end of the script, so no SET TERM ; ^ follows.
             e.AddStatement("CREATE PROCEDURE P AS BEGIN EXIT; END", K::Procedure);
             e.AddComment("/* c */");
         },
         {"CREATE TABLE T(A INTEGER);", "", "COMMIT WORK;", "SET TERM ^ ;", "",
          "CREATE PROCEDURE P AS BEGIN EXIT; END", "^", "", "COMMIT WORK ^", "/* c */"}},
        {"descriptions end with a semicolon; blank comments are empty lines",
         false,
         [](TIBSQLExec& e) {
             e.AddStatement("UPDATE RDB$RELATIONS SET RDB$DESCRIPTION = \r\n'x'\r\nWHERE "
                            "RDB$RELATION_NAME = 'T'",
                            K::Description, {}, sop::Description, sot::Table, "T");
             // The description keeps its own blank line, and the CRLF-only comment adds one more
             // empty line. AddCommit's line has no blank line after it.
             e.AddComment("\r\n");
             e.AddReconnect();
             e.AddCommit();
         },
         {"UPDATE RDB$RELATIONS SET RDB$DESCRIPTION = ", "'x'", "WHERE RDB$RELATION_NAME = 'T';",
          "", "", "RECONNECT;", "", "COMMIT WORK;"}},
        {"executed statements are left out",
         false,
         [](TIBSQLExec& e) {
             // AddStatement returns the new statement, so it can be marked Executed at once.
             // WriteScript then leaves it out.
             e.AddStatement("CREATE TABLE A(X INTEGER)", K::Statement)->Executed = true;
             e.AddStatement("CREATE TABLE B(X INTEGER)", K::Statement);
         },
         {"CREATE TABLE B(X INTEGER);", ""}},
    };
    for (const Row& row : rows) {
        TIBSQLExec exec;
        exec.IBServerOptions.IBCompareOptions.GenerateCOMMIT = row.generateCommit;
        row.fill(exec);
        EXPECT_EQ(write(exec), row.expected) << row.name;
    }
}

TEST(ScriptLayout, StatementsAddedThroughTheEvents) {
    TIBSQLExec exec;
    // OnStatementAdd can refuse a statement. A refused add returns nullptr and leaves Count and
    // LineTotal unchanged.
    exec.OnStatementAdd = [](TStatement* st, bool& accept) {
        accept = st->StatementType != K::Comment;
    };
    EXPECT_EQ(exec.AddComment("/* refused */"), nullptr);
    TStatement* st =
        exec.AddStatement("DROP TABLE T", K::Statement, {}, sop::Drop, sot::Table, "T");
    ASSERT_NE(st, nullptr);
    // A one-line statement with its terminator counts 2 lines in LineTotal. Its caption reads
    // object name, a colon, then the operation.
    EXPECT_EQ(st->Terminator, ";\r\n");
    EXPECT_EQ(st->Caption(), "T: drop");
    EXPECT_EQ(exec.Count(), 1u);
    EXPECT_EQ(exec.LineTotal(), 2);

    // Reconnect points: RECONNECT, or the connect statement with quotes doubled.
    exec.IBServerOptions.IBCompareOptions.UseRECONNECT = false;
    exec.ConnectionOptions.DatabaseName = "/db/x.fdb";
    exec.ConnectionOptions.UserName = "SYSDBA";
    exec.ConnectionOptions.Password = "it's";
    TStatement* connect = exec.AddReconnect();
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->Text(), "CONNECT '/db/x.fdb' USER 'SYSDBA' PASSWORD 'it''s'");
    EXPECT_EQ(connect->StatementType, K::Connect);

    // The connect statement reads back what it wrote.
    exec.ParseConnectStatement("connect 'srv:/a b.fdb' USER 'U' PASSWORD 'it''s' ROLE 'R'");
    EXPECT_EQ(exec.ConnectionOptions.DatabaseName, "srv:/a b.fdb");
    EXPECT_EQ(exec.ConnectionOptions.UserName, "U");
    EXPECT_EQ(exec.ConnectionOptions.Password, "it's");
    EXPECT_EQ(exec.ConnectionOptions.RoleName, "R");

    // Clear resets the options but keeps GenerateCOMMIT.
    exec.IBServerOptions.IBCompareOptions.GenerateCOMMIT = true;
    // Clear empties the statements and resets the connection options and UseRECONNECT, but keeps
    // GenerateCOMMIT.
    exec.Clear();
    EXPECT_EQ(exec.Count(), 0u);
    EXPECT_EQ(exec.LineTotal(), 0);
    EXPECT_FALSE(exec.HasExecutable());
    EXPECT_TRUE(exec.IBServerOptions.IBCompareOptions.UseRECONNECT);
    EXPECT_TRUE(exec.IBServerOptions.IBCompareOptions.GenerateCOMMIT);
    EXPECT_EQ(exec.ConnectionOptions.DatabaseName, "");
}

namespace {

// An executor on an embedded database made by the test.
class ExecTest : public ::testing::Test {
protected:
    // Creates a WIN1251 database with table T, whose ID is the primary key, and table B, which has
    // a binary blob. It binds the executor to it and records every log and error line.
    void SetUp() override {
        path = dir.file("target.fdb");
        CreateDatabaseFile(path, "WIN1251", dir);
        RunIsql(path,
                "create table T (ID integer not null primary key, NAME varchar(20));\n"
                "create table B (ID integer, DATA blob sub_type 0);\n",
                dir.path());
        connection.SetDatabase(&database);
        exec.DBCConnection = &connection;
        exec.Name = "Exec";
        exec.OnLogNextLine = [this](TKitComponent*, const std::string& t) { log.push_back(t); };
        exec.OnErrorMessage = [this](TKitComponent*, const std::string& t) { errors.push_back(t); };
    }

    // The CONNECT statement has no password clause.
    void connectStatement() {
        exec.AddStatement("CONNECT '" + path + "' USER 'SYSDBA'", K::Connect);
    }

    // Reads one value through a separate query, so it sees only committed data.
    std::string scalar(const std::string& sql) { return QueryScalar(path, sql); }

    TempDir dir;
    std::string path;
    velk::fb::Database database;
    TDBCConnectionIBX connection;
    TIBSQLExec exec;
    std::vector<std::string> log, errors;
};

} // namespace

// The comment, SET NAMES, dialect and SET AUTODDL statements are not sent to the server. Their
// values show up only in the Dialect and DBCharSet log line. Only the INSERT is logged as executed
// SQL.
TEST_F(ExecTest, HeaderStatementsSendNothingAndConnectOpensTheDatabase) {
    exec.AddComment("/* header */");
    exec.AddStatement("SET NAMES WIN1251", K::SetNames, {}, sop::None, sot::Other, "WIN1251");
    exec.AddStatement("SET SQL DIALECT 3", K::SqlDialect, {}, sop::None, sot::Other, "3");
    connectStatement();
    exec.AddStatement("SET AUTODDL ON", K::Set);
    exec.AddStatement("INSERT INTO T VALUES (1, 'one')", K::Statement);
    EXPECT_TRUE(exec.ExecuteScript());
    EXPECT_EQ(errors, std::vector<std::string>{});
    EXPECT_EQ(exec.ErrorCount, 0);
    const std::vector<std::string> expected = {
        "Updating target database...", "Connect: \"" + path + "\"",
        "Dialect: 3. DBCharSet: WIN1251.", "< Exec SQL >: INSERT INTO T VALUES (1, 'one')",
        "< Script executed succesfully! >"};
    EXPECT_EQ(log, expected);
    // Closed at the start, so closed again at the end.
    EXPECT_FALSE(connection.GetConnected());
    EXPECT_EQ(scalar("select NAME from T where ID = 1"), "one");
}

// Statement 0 is the CONNECT. CREATE TABLE fails because T exists. The block fails on the division
// after its insert. The ALTER fails because table NOPE does not exist. The insert of ID 2 still
// runs, so there are 3 errors.
TEST_F(ExecTest, FailingStatementsAreRolledBackReportedAndCounted) {
    connectStatement();
    exec.AddStatement("CREATE TABLE T (X INTEGER)", K::Statement, {}, sop::Create, sot::Table, "T");
    // Inserts a row, then fails: the row must not survive.
    exec.AddStatement("EXECUTE BLOCK AS DECLARE X INTEGER; BEGIN\r\n"
                      "INSERT INTO T VALUES (7, 'seven'); X = 1/0; END",
                      K::Statement);
    exec.AddStatement("INSERT INTO T VALUES (2, 'two')", K::Statement);
    exec.AddStatement("ALTER TABLE NOPE ADD Y INTEGER", K::Statement, "NOPE", sop::Alter,
                      sot::Column, "Y");
    EXPECT_FALSE(exec.ExecuteScript());
    EXPECT_EQ(exec.ErrorCount, 3);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(exec.Statement(1)->ErrorText.find("T"), std::string::npos);
    EXPECT_EQ(exec.Statement(1)->ErrorText, errors[0]);
    EXPECT_EQ(exec.Statement(3)->ErrorText, "");
    EXPECT_NE(exec.Statement(4)->ErrorText, "");
    // The log names a statement with a parent by its caption, "parent (name): operation".
    EXPECT_EQ(log.back(), "< Script executed: 3 errors... >");
    EXPECT_NE(std::find(log.begin(), log.end(), "< Exec SQL >: NOPE (Y): alter"), log.end());
    // The failed block's insert is rolled back, so no row with ID 7 remains.
    EXPECT_EQ(scalar("select count(*) from T where ID = 7"), "0");
    EXPECT_EQ(scalar("select NAME from T where ID = 2"), "two");
}

TEST_F(ExecTest, BreakOnErrorStopsAfterTheFirstFailure) {
    connectStatement();
    // With BreakOnError, the failed CREATE ends the run, so the INSERT never runs and T stays
    // empty.
    exec.BreakOnError = true;
    exec.AddStatement("CREATE TABLE T (X INTEGER)", K::Statement);
    exec.AddStatement("INSERT INTO T VALUES (3, 'three')", K::Statement);
    EXPECT_FALSE(exec.ExecuteScript());
    EXPECT_EQ(exec.ErrorCount, 1);
    EXPECT_NE(std::find(log.begin(), log.end(), "< Break on Error! >"), log.end());
    EXPECT_EQ(scalar("select count(*) from T"), "0");
}

TEST_F(ExecTest, WithoutConnectStatementEverySqlStatementFails) {
    exec.AddStatement("INSERT INTO T VALUES (1, 'a')", K::Statement);
    exec.AddStatement("INSERT INTO T VALUES (2, 'b')", K::Statement);
    exec.AddComment("/* nothing */");
    // Without a CONNECT, each SQL statement fails with the same message. The comment is not
    // counted, so ErrorCount is 2.
    EXPECT_FALSE(exec.ExecuteScript());
    EXPECT_EQ(exec.ErrorCount, 2);
    EXPECT_EQ(errors, (std::vector<std::string>{"Disconnected from database...",
                                                "Disconnected from database..."}));

    TIBSQLExec empty;
    std::vector<std::string> emptyLog;
    empty.OnLogNextLine = [&](TKitComponent*, const std::string& t) { emptyLog.push_back(t); };
    // An empty script counts as success and only logs that it is empty.
    EXPECT_TRUE(empty.ExecuteScript());
    EXPECT_EQ(emptyLog, std::vector<std::string>{"Update script is empty."});

    TIBSQLExec unbound;
    unbound.Name = "X";
    unbound.OnErrorMessage = [&](TKitComponent*, const std::string& t) { emptyLog.push_back(t); };
    unbound.AddStatement("SELECT 1 FROM RDB$DATABASE", K::Statement);
    // With no DBCConnection assigned, the run fails and the error names the class and the
    // executor's Name.
    EXPECT_FALSE(unbound.ExecuteScript());
    EXPECT_EQ(emptyLog.back(), "TIBSQLExec(X): Connection property not assigned.");
}

TEST_F(ExecTest, ExecutedStatementsAreSkipped) {
    // ExecuteStatement is called without any CONNECT statement, so the database name and user are
    // set on the database by hand and the connection is opened directly.
    connection.SetDatabase(&database);
    database.databaseName = path;
    database.params.userName = "SYSDBA";
    TStatement* st = exec.AddStatement("INSERT INTO T VALUES (5, 'five')", K::Statement, {},
                                       sop::Insert, sot::Table, "T");
    connection.SetConnected(true);
    EXPECT_TRUE(exec.ExecuteStatement(st));
    EXPECT_TRUE(st->Executed);
    TStatement* bad = exec.AddStatement("INSERT INTO T VALUES (5, 'again')", K::Statement);
    // The same key inserted again fails. Executed stays false, the error is counted, and the error
    // text is stored on the statement.
    EXPECT_FALSE(exec.ExecuteStatement(bad));
    EXPECT_FALSE(bad->Executed);
    EXPECT_EQ(exec.ErrorCount, 1);
    EXPECT_EQ(bad->ErrorText, errors.back());
    connection.SetConnected(false);

    log.clear();
    // The failed insert is removed, and a CONNECT is appended after the executed insert. The run
    // logs the skip of that insert first, after the opening log line, so the row count stays 1.
    exec.DeleteStatement(1);
    exec.AddStatement("CONNECT '" + path + "' USER 'SYSDBA'", K::Connect);
    EXPECT_TRUE(exec.ExecuteScript());
    EXPECT_EQ(log[1], "< Skipping statement >: T: insert");
    EXPECT_EQ(scalar("select count(*) from T"), "1");
}

TEST_F(ExecTest, BlobParametersComeFromTheBlobFile) {
    {
        std::ofstream out(dir.file("data.bin"), std::ios::binary);
        // The blob addresses below are read from this 20-byte file.
        out << "0123456789HelloWorld";
    }
    exec.ScriptFileName = dir.file("script.sql");
    connectStatement();
    exec.AddStatement("", K::BlobFile, {}, sop::None, sot::Other, "data.bin");
    // The parameter name holds an 8-hex-digit offset and an 8-hex-digit length, resolved against
    // the file named by the BlobFile statement in the script's directory. H0000000A_00000005 reads
    // 5 bytes from offset 10, which gives "Hello". A lower-case h with zero length stores an empty
    // blob.
    exec.AddStatement("INSERT INTO B VALUES (1, :H0000000A_00000005)", K::Insert);
    exec.AddStatement("INSERT INTO B VALUES (2, :h00000000_00000000)", K::Insert);
    // An offset of seven digits is a format error, and G is not a hex digit. Each failure counts
    // once, so there are 2 errors.
    exec.AddStatement("INSERT INTO B VALUES (3, :H0000000_00000005)", K::Insert);
    exec.AddStatement("INSERT INTO B VALUES (4, :H0000000G_00000005)", K::Insert);
    EXPECT_TRUE(exec.ExecuteScript() == false);
    EXPECT_EQ(errors, (std::vector<std::string>{"Unknown Params-format for Boob-address.",
                                                "Invalid HEX-value in Blob-address."}));
    EXPECT_EQ(exec.ErrorCount, 2);
    EXPECT_EQ(scalar("select DATA from B where ID = 1"), "Hello");
    EXPECT_EQ(scalar("select octet_length(DATA) from B where ID = 2"), "0");
}

TEST_F(ExecTest, BlobFileProblemsAreReported) {
    // A relative blob file name needs ScriptFileName. A missing absolute file is reported by path.
    // The INSERT then fails because no CONNECT ran.
    exec.AddStatement("", K::BlobFile, {}, sop::None, sot::Other, "data.bin");
    exec.AddStatement("", K::BlobFile, {}, sop::None, sot::Other, dir.file("missing.bin"));
    exec.AddStatement("INSERT INTO B VALUES (1, :H00000000_00000001)", K::Insert);
    EXPECT_FALSE(exec.ExecuteScript());
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "ScriptFileName not specified (for BlobFile).");
    EXPECT_EQ(errors[1], "BlobFile not found: " + dir.file("missing.bin"));
    EXPECT_EQ(errors[2], "Disconnected from database...");
}

TEST_F(ExecTest, LoadingNeedsTheScriptParser) {
    // A missing file is reported before any ScriptParser is needed.
    exec.LoadScript(dir.file("none.sql"));
    EXPECT_EQ(errors.back(), "File not found: " + dir.file("none.sql"));
    std::vector<std::string> seen;
    // The parser receives the file as lines without their CRLF. It adds statements to the executor
    // and warnings to the executor's Messages.
    exec.ScriptParser = [&](TIBSQLExec& e, const std::vector<std::string>& script,
                            TMsgManager& messages) {
        seen = script;
        e.AddStatement(script.front(), K::Statement);
        messages.Add("a warning", mkWarning);
    };
    {
        std::ofstream out(dir.file("s.sql"), std::ios::binary);
        out << "DROP TABLE X;\r\n";
    }
    EXPECT_TRUE(exec.LoadScript(dir.file("s.sql")));
    EXPECT_EQ(seen, std::vector<std::string>{"DROP TABLE X;"});
    EXPECT_EQ(exec.Count(), 1u);
    EXPECT_EQ(exec.Messages.Count(), 1u);
    EXPECT_EQ(exec.ScriptFileName, dir.file("s.sql"));
    EXPECT_EQ(log.back(), "Script loaded.");
}

TEST_F(ExecTest, DescriptionStatements) {
    // Through the system tables with parameters: Firebird 3 refuses the
    // update itself, after the statement was prepared and its parameters set.
    connectStatement();
    TStatement* table = exec.AddStatement(
        "UPDATE RDB$RELATIONS SET RDB$DESCRIPTION = \r\n'x'\r\nWHERE RDB$RELATION_NAME = 'T'",
        K::Description, {}, sop::Description, sot::Table, "T");
    table->Description = "x";
    // An object type with no description update is refused, and the message names that type.
    exec.AddStatement("no statement", K::Description, {}, sop::Description, sot::Grant, "G");
    EXPECT_FALSE(exec.ExecuteScript());
    ASSERT_EQ(errors.size(), 2u);
    // The server's refusal of the system-table update mentions RDB$RELATIONS. The log still shows
    // the Update Description step.
    EXPECT_NE(errors[0].find("RDB$RELATIONS"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[1], "No description update for object type 21: G: description");
    EXPECT_NE(std::find(log.begin(), log.end(), "<Update Description>"), log.end());

    // Without system-table updates the statement's own text runs.
    exec.Clear();
    errors.clear();
    // With NoSystemTableUpdates, the statement's own COMMENT ON text runs, and its doubled quote
    // is stored as one.
    exec.NoSystemTableUpdates = true;
    connectStatement();
    exec.AddStatement("COMMENT ON COLUMN T.NAME IS\r\n'it''s'", K::Description, "T",
                      sop::Description, sot::Column, "NAME");
    EXPECT_TRUE(exec.ExecuteScript()) << ::testing::PrintToString(errors);
    EXPECT_EQ(scalar("select rdb$description from rdb$relation_fields where "
                     "rdb$relation_name = 'T' and rdb$field_name = 'NAME'"),
              "it's");
}

// The user interface runs between statements; a second run started from
// there is refused and leaves the first one's count and query alone.
TEST_F(ExecTest, RunStartedWhileRunningIsRefused) {
    connectStatement();
    exec.AddStatement("INSERT INTO NOPE VALUES (1)", K::Statement);
    exec.AddStatement("INSERT INTO T VALUES (4, 'four')", K::Statement);
    int inner = 0;
    bool innerResult = true;
    // ProcessMessages runs between statements. On its second call it starts a nested run, which is
    // refused. The outer run keeps its one error and still inserts ID 4.
    exec.ProcessMessages = [&] {
        if (inner++ == 1)
            innerResult = exec.ExecuteScript();
    };
    EXPECT_FALSE(exec.ExecuteScript());
    EXPECT_FALSE(innerResult);
    EXPECT_EQ(exec.ErrorCount, 1);
    EXPECT_EQ(log.back(), "< Script executed: 1 errors... >");
    EXPECT_EQ(scalar("select NAME from T where ID = 4"), "four");
}

// A routine emptied earlier in the script whose body does not come back is
// named by the failure, as is no other failed statement.
TEST_F(ExecTest, AFailedBodyOfAnEmptiedRoutineNamesIt) {
    connectStatement();
    // The procedure P is first made with an empty body. Its later body fails, so the error notes
    // that P is left empty. Q was never emptied, so its failure has no such note.
    exec.AddStatement("CREATE PROCEDURE P AS BEGIN END", K::Procedure, {}, sop::CreateEmpty,
                      sot::Procedure, "P");
    exec.AddStatement("ALTER PROCEDURE P AS BEGIN EXCEPTION NOPE; END", K::Procedure, {},
                      sop::RestoreBody, sot::Procedure, "P");
    exec.AddStatement("ALTER PROCEDURE Q AS BEGIN EXCEPTION NOPE; END", K::Procedure, {},
                      sop::RestoreBody, sot::Procedure, "Q");
    EXPECT_FALSE(exec.ExecuteScript());
    ASSERT_EQ(errors.size(), 2u);
    const std::string note =
        "PROCEDURE P is left with an empty body: it does nothing until it is made again.";
    EXPECT_NE(errors[0].find(note), std::string::npos) << errors[0];
    EXPECT_EQ(errors[1].find("empty body"), std::string::npos) << errors[1];
    EXPECT_EQ(exec.ErrorCount, 2);
}
