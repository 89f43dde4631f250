#include "SchemaBuilder.h"

#include "dbcCmpProcedures.h"
#include "dbcParser.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace velk::kit;
using namespace velk::kit::testing;
using Texts = std::vector<std::string>;

namespace {

// Reads a DDL script into the schema as the extraction would leave it:
// objects, parsed bodies and their dependencies.
void load(Schema& s, const std::string& script) {
    std::vector<std::string> lines;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    TIbExParser parser(&s.objs());
    parser.ServerOptions.SQLServerVersion = s.objs().ServerOptions.SQLServerVersion;
    parser.ParseScript(lines, &s.objs());
    parser.LinkObjects();
}

// The statements a master/target script pair gives, for a Firebird 2.x
// target or one that takes DDL only (on-disk structure 12).
Texts statements(const std::string& master, const std::string& target, bool fb3) {
    ComparerFixture f;
    load(f.master, master);
    load(f.target, target);
    if (fb3)
        f.target.objs().ServerOptions.DatabaseOptions.ODSMajorVersion = 12;
    return f.statements();
}

struct Row {
    const char* name;
    std::string master, target;
    Texts fb2, fb3; // fb3 empty: the same as fb2
};

void check(const std::vector<Row>& rows) {
    for (const Row& row : rows)
        for (const bool fb3 : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (fb3 ? ", Firebird 3" : ", Firebird 2"));
            EXPECT_EQ(statements(row.master, row.target, fb3),
                      fb3 && !row.fb3.empty() ? row.fb3 : row.fb2);
        }
}

const std::string kTable = "create table T (A integer);\n";
const std::string kWide = "create table T (A bigint);\n";

std::string code(const std::string& text) {
    return "set term ^;\n" + text + "\nset term ;^\n";
}

const std::string kEmptyTrigger = " AS Declare variable I integer;\r\nBEGIN I = 0; END";

} // namespace

TEST(ViewChanges, StatementsPerViewPair) {
    const std::string v = "create view V (A) as select A from T;\n";
    check({
        {"select text changed",
         kTable + "create view V (A) as select A from T where A > 1;\n",
         kTable + v,
         {"/* Alter View (Drop, Create)... */", "/* Drop altered view: V */", "DROP VIEW V",
          "/* Create altered view: V */", "/* Create view: V (ViwData.CreateDependDef) */",
          "CREATE VIEW V(\r\nA)\r\n AS \r\nselect A from T where A > 1", ""},
         // Firebird 3 keeps the view (its grants, triggers and users) in place.
         {"/* Alter View (Drop, Create)... */", "/* Alter view: V */",
          "ALTER VIEW V(\r\nA)\r\n AS \r\nselect A from T where A > 1", ""}},
        {"column under the view widened",
         kWide + v,
         kTable + v,
         {"DROP VIEW V", "ALTER TABLE T ALTER COLUMN A TYPE BIGINT", "/* Create Views... */",
          "/* Create view: V (ViwData.CreateDependDef) */",
          "CREATE VIEW V(\r\nA)\r\n AS \r\nselect A from T", ""},
         {}},
        {"a view over a changed view",
         kTable + "create view W (A) as select A from T where A > 0;\n" +
             "create view V (A) as select A from W;\n",
         kTable + "create view W (A) as select A from T;\n" +
             "create view V (A) as select A from W;\n",
         {"/* Alter View (Drop, Create)... */", "/* Drop altered view: W */", "DROP VIEW V",
          "DROP VIEW W", "/* Create altered view: W */",
          "/* Create view: W (ViwData.CreateDependDef) */",
          "CREATE VIEW W(\r\nA)\r\n AS \r\nselect A from T where A > 0", "",
          "/* Create Views... */", "/* Create view: V (ViwData.CreateDependDef) */",
          "CREATE VIEW V(\r\nA)\r\n AS \r\nselect A from W", ""},
         {"/* Alter View (Drop, Create)... */", "/* Alter view: W */",
          "ALTER VIEW W(\r\nA)\r\n AS \r\nselect A from T where A > 0", ""}},
        {"a view the master lacks, with its trigger and a procedure reading it",
         kTable,
         kTable + v +
             code("create trigger VT for V active before insert position 0 as begin end^\n"
                  "create procedure P returns (R integer) as begin select max(A) from V into :R; "
                  "end^"),
         {"/* Empty trigger body before drop... */", "ALTER TRIGGER VT\r\n" + kEmptyTrigger,
          "/* Alter Procedure (Before Drop)... */", "/* AssignEmptyBody proc */",
          "ALTER PROCEDURE P RETURNS(R INTEGER)\r\n AS\r\n BEGIN SUSPEND; END", "",
          "/* Drop Procedure... */", "DROP PROCEDURE P", "", "/* Drop Trigger... */",
          "DROP TRIGGER VT", "", "/* Drop View... */", "DROP VIEW V", ""},
         {}},
    });
}

TEST(ProcedureChanges, StatementsPerProcedurePair) {
    const std::string p1 =
        code("create procedure P (X integer) returns (R integer) as begin R = X; end^\n"
             "create procedure Q returns (R integer) as begin execute procedure P (1) "
             "returning_values :R; end^");
    const std::string p2 =
        code("create procedure P (X integer, Y integer) returns (R integer) as begin R = X; end^\n"
             "create procedure Q returns (R integer) as begin execute procedure P (1, 2) "
             "returning_values :R; end^");
    check({
        {"a new procedure calling another new one",
         kTable + code("create procedure Q returns (R integer) as begin execute procedure P "
                       "returning_values :R; suspend; end^\n"
                       "create procedure P returns (R integer) as begin R = 1; end^"),
         kTable,
         {"/* Create Procedure... */",
          "CREATE PROCEDURE P RETURNS(R INTEGER)\r\n AS\r\n BEGIN SUSPEND; END",
          "CREATE PROCEDURE Q RETURNS(R INTEGER)\r\n AS\r\n BEGIN SUSPEND; END", "",
          "/* Alter Procedure... */", "/* Restore procedure body: P */",
          "ALTER PROCEDURE P RETURNS(R INTEGER)\r\n AS\r\nbegin R = 1; end",
          "/* Restore procedure body: Q */",
          "ALTER PROCEDURE Q RETURNS(R INTEGER)\r\n AS\r\nbegin execute procedure P "
          "returning_values :R; suspend; end"},
         {}},
        {"parameters changed under a caller",
         kTable + p2,
         kTable + p1,
         {"/*  Empty Q for P(param list change)  */", "/* AssignEmptyBody proc */",
          "ALTER PROCEDURE Q RETURNS(R INTEGER)\r\n AS\r\n BEGIN SUSPEND; END",
          "/* Alter empty procedure P with new param-list */",
          "ALTER PROCEDURE P(X INTEGER,\r\nY INTEGER)\r\n RETURNS(R INTEGER)\r\n AS\r\n BEGIN "
          "SUSPEND; END",
          "/* Alter Procedure... */", "/* Alter (P) */",
          "ALTER PROCEDURE P(X INTEGER,\r\nY INTEGER)\r\n RETURNS(R INTEGER)\r\n AS\r\nbegin R = "
          "X; end",
          "/* Alter (Q) */",
          "ALTER PROCEDURE Q RETURNS(R INTEGER)\r\n AS\r\nbegin execute procedure P (1, 2) "
          "returning_values :R; end"},
         {}},
        {"a procedure the master lacks, reading a table",
         kTable,
         kTable + code("create procedure OLD returns (R integer) as begin select max(A) from T "
                       "into :R; end^"),
         {"/* Alter Procedure (Before Drop)... */", "/* AssignEmptyBody proc */",
          "ALTER PROCEDURE OLD RETURNS(R INTEGER)\r\n AS\r\n BEGIN SUSPEND; END", "",
          "/* Drop Procedure... */", "DROP PROCEDURE OLD", ""},
         {}},
    });
}

TEST(TriggerChanges, StatementsPerTriggerPair) {
    auto trigger = [](const std::string& header, const std::string& body) {
        return kTable + code("create trigger TR for T active before insert " + header +
                             " as begin " + body + " end^");
    };
    check({
        {"position changed",
         trigger("position 2", "new.A = 1;"),
         trigger("position 1", "new.A = 1;"),
         {"/* Alter exist trigger... */", "DROP TRIGGER TR",
          "CREATE TRIGGER TR FOR T\r\nACTIVE BEFORE INSERT POSITION 2 \r\nas begin new.A = 1; end"},
         // ALTER TRIGGER keeps the grants made to the trigger.
         {"/* Alter exist trigger... */",
          "ALTER TRIGGER TR\r\nACTIVE POSITION 2 \r\nas begin new.A = 1; end"}},
        {"body changed",
         trigger("position 1", "new.A = 2;"),
         trigger("position 1", "new.A = 1;"),
         {"/* Alter exist trigger... */", "ALTER TRIGGER TR\r\nas begin new.A = 2; end"},
         {}},
        {"a view with a trigger re-created under a widened column",
         kWide + "create view V (A) as select A from T;\n" +
             code("create trigger VT for V active before insert position 0 as begin insert "
                  "into T values (new.A); end^"),
         kTable + "create view V (A) as select A from T;\n" +
             code("create trigger VT for V active before insert position 0 as begin insert "
                  "into T values (new.A); end^"),
         {"ALTER TRIGGER VT\r\n" + kEmptyTrigger, "DROP TRIGGER VT", "DROP VIEW V",
          "ALTER TABLE T ALTER COLUMN A TYPE BIGINT", "/* Create Views... */",
          "/* Create view: V (ViwData.CreateDependDef) */",
          "CREATE VIEW V(\r\nA)\r\n AS \r\nselect A from T",
          "CREATE TRIGGER VT FOR V\r\nACTIVE BEFORE INSERT POSITION 0 \r\n" + kEmptyTrigger, "",
          "/* Alter created trigger... */",
          "ALTER TRIGGER VT\r\nas begin insert into T values (new.A); end"},
         {}},
    });
}

TEST(TriggerChanges, TypeTexts) {
    const std::pair<std::int64_t, const char*> rows[] = {
        {1, "BEFORE INSERT"},
        {6, "AFTER DELETE"},
        {17, "BEFORE INSERT OR UPDATE"},
        {114, "AFTER INSERT OR UPDATE OR DELETE"},
        {8192, "ON CONNECT"},
        {8193, "ON DISCONNECT"},
        {8194, "ON TRANSACTION START"},
        {8195, "ON TRANSACTION COMMIT"},
        {8196, "ON TRANSACTION ROLLBACK"},
    };
    for (const auto& [type, text] : rows)
        EXPECT_EQ(TriggerTypeText(type), text) << type;
}
