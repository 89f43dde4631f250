/*
 * Checks, text for text, the script the comparer writes for pairs of DDL scripts. load() parses a
 * script into a Schema. statements() builds a fresh ComparerFixture from a master and a target
 * script and returns its output. check() runs each Row against a Firebird 2.x target and again
 * against one with on-disk structure 12, expecting fb3 there when it is non-empty. The cases check
 * mostly the order in which dependants are emptied, dropped and rebuilt.
 */
#include "SchemaBuilder.h"

#include "dbcCmpProcedures.h"
#include "dbcParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace velk::kit;
using namespace velk::kit::testing;
using Texts = std::vector<std::string>;

namespace {

// Reads a DDL script into the schema as the extraction would leave it:
// objects, parsed bodies and their dependencies.
void load(Schema& s, const std::string& script) {
    // Splits on '\n' only and strips it, so each line handed to the parser carries no terminator.
    std::vector<std::string> lines;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The parser writes into the schema's own objects and takes the schema's server version.
    // LinkObjects runs after the whole script, so a procedure may call one defined later, as Q
    // calls P in the procedure test.
    TIbExParser parser(&s.objs());
    parser.ServerOptions.SQLServerVersion = s.objs().ServerOptions.SQLServerVersion;
    parser.ParseScript(lines, &s.objs());
    parser.LinkObjects();
}

// The statements a master/target script pair gives, for a Firebird 2.x
// target or one that takes DDL only (on-disk structure 12).
Texts statements(const std::string& master, const std::string& target, bool fb3,
                 const TStatedChanges& stated = {}) {
    // A new fixture per call keeps cases apart. StatedChanges must be in place before Compare,
    // which f.statements() runs last.
    ComparerFixture f;
    f.comparer.StatedChanges = stated;
    load(f.master, master);
    load(f.target, target);
    // Only the target's ODS major changes; both server versions stay Firebird 2.x. So the ALTER
    // VIEW and CREATE OR ALTER forms seen in fb3 expectations follow from this number alone.
    if (fb3)
        f.target.objs().ServerOptions.DatabaseOptions.ODSMajorVersion = 12;
    return f.statements();
}

struct Row {
    const char* name;
    std::string master, target;
    Texts fb2, fb3; // fb3 empty: the same as fb2
    TStatedChanges stated = {};
};

void check(const std::vector<Row>& rows) {
    for (const Row& row : rows)
        for (const bool fb3 : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (fb3 ? ", Firebird 3" : ", Firebird 2"));
            EXPECT_EQ(statements(row.master, row.target, fb3, row.stated),
                      fb3 && !row.fb3.empty() ? row.fb3 : row.fb2);
        }
}

// The two tables differ only in A's type, so master kWide against target kTable asks for A to be
// widened from INTEGER to BIGINT.
const std::string kTable = "create table T (A integer);\n";
const std::string kWide = "create table T (A bigint);\n";

// Wraps bodies in SET TERM so their inner semicolons stay inside one statement ended by ^, and
// switches the terminator back to ; afterwards.
std::string code(const std::string& text) {
    return "set term ^;\n" + text + "\nset term ;^\n";
}

// The body the comparer gives a trigger it empties: a declared variable and one assignment, with
// CRLF between them.
const std::string kEmptyTrigger = " AS Declare variable I integer;\r\nBEGIN I = 0; END";

} // namespace

// On Firebird 2 a changed view is dropped and created, and a view over it is dropped first and
// made again after. With ODS 12, ALTER VIEW changes it in place and the view above is left alone.
// A widened column forces DROP VIEW before ALTER COLUMN on both targets. For a view the master
// lacks, its trigger and a procedure reading it are emptied first. Then the procedure, the trigger
// and the view are dropped, in that order.
TEST(ViewChanges, StatementsPerViewPair) {
    // v is the target's view in every case. The master changes its select, widens its column, puts
    // a changed view under it, or lacks it.
    const std::string v = "create view V (A) as select A from T;\n";
    // In the view-over-view case, Firebird 2 drops V before W and creates W before V, so neither
    // view is left naming a missing one.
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

// New procedures are first created with a SUSPEND-only body, P before Q although the master lists
// Q first; their real bodies come afterwards. When P's parameters change, its caller Q is emptied
// and P is altered with the new list and an empty body. Both then get their full bodies. A
// procedure the master lacks is emptied before it is dropped.
TEST(ProcedureChanges, StatementsPerProcedurePair) {
    // p1, the target side, gives P one parameter and Q a one-argument call. p2, the master side,
    // adds Y to P and a second argument to the call.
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

// A changed position is a drop and create on Firebird 2 but an ALTER TRIGGER with ACTIVE POSITION
// on ODS 12. A changed body alone is an ALTER TRIGGER with the body only. A trigger on a view that
// must be rebuilt is emptied and dropped before the view, created with an empty body after it, and
// given its body back last.
TEST(TriggerChanges, StatementsPerTriggerPair) {
    // Builds kTable plus one before-insert trigger TR on T. header holds the position clause, and
    // body holds the statements between begin and end.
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
    // Each code is paired with the text TriggerTypeText must return.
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
    // The code is streamed into the failure message to name the failing row.
    for (const auto& [type, text] : rows)
        EXPECT_EQ(TriggerTypeText(type), text) << type;
}

TEST(SmallKinds, GeneratorsAndExceptions) {
    // E's message changes: ALTER EXCEPTION on Firebird 2, CREATE OR ALTER EXCEPTION on ODS 12,
    // with the doubled quote kept. X and OLD exist only in the target and are dropped. Exceptions
    // come before generators in the script.
    check({
        {"exception message changed, extra ones dropped",
         "create generator G;\ncreate exception E 'it''s new';\n",
         "create generator G;\ncreate generator OLD;\ncreate exception E 'old';\n"
         "create exception X 'extra';\n",
         {"/* Drop Exception... */", "DROP EXCEPTION X", "", "/* Alter Exception... */",
          "ALTER EXCEPTION E 'it''s new'", "", "/* Drop generator... */", "DROP GENERATOR OLD", ""},
         {"/* Drop Exception... */", "DROP EXCEPTION X", "", "/* Alter Exception... */",
          "CREATE OR ALTER EXCEPTION E 'it''s new'", "", "/* Drop generator... */",
          "DROP GENERATOR OLD", ""}},
    });
    // Servers before Firebird 1 have no DROP GENERATOR.
    ComparerFixture f(TIBSQLServerVersionType::st_InterBase_6x);
    // The target gets OLD directly, with no parser, and the master stays empty, so the only
    // difference is one extra generator.
    auto generator = std::make_unique<TGnrData>();
    generator->Name = "OLD";
    f.target.objs().Add(std::move(generator));
    // On InterBase 6.x the drop is a DELETE from RDB$GENERATORS with the name in quotes, after a
    // comment naming the generator.
    EXPECT_EQ(f.statements(),
              (Texts{"/* Drop generator... */",
                     "/* Drop generator: OLD */\r\nDELETE FROM RDB$GENERATORS WHERE "
                     "RDB$GENERATOR_NAME = 'OLD'",
                     ""}));
}

// A changed external function used by a computed column, a view and a
// procedure: they let go first, the function is declared again, and each
// comes back in its own step.
TEST(SmallKinds, ChangedExternalFunction) {
    // Both sides declare F and build a computed column C, a view and a procedure over it. Only the
    // argument and result type differ.
    auto schema = [](const std::string& type) {
        return "declare external function F " + type + " returns " + type +
               " by value entry_point 'e' module_name 'm';\n"
               "create table T (A integer, C computed by (F(A)));\n"
               "create view V (A) as select F(A) from T;\n" +
               code("create procedure P returns (R double precision) as begin R = F(1); end^");
    };
    // The expected order is: the view dropped, the computed column dropped and the procedure
    // emptied; F dropped and declared again; then C added, the view created, the procedure body
    // restored, and finally C set to position 2.
    check({
        {"argument and result type changed",
         schema("double precision"),
         schema("integer"),
         {"/* Alter UDF(Drop/Declare) */", "DROP VIEW V", "ALTER TABLE T DROP C",
          "/* AssignEmptyBody proc */",
          "ALTER PROCEDURE P RETURNS(R DOUBLE PRECISION)\r\n AS\r\n BEGIN SUSPEND; END",
          "DROP EXTERNAL FUNCTION F",
          "DECLARE EXTERNAL FUNCTION F\r\nDOUBLE PRECISION\r\nRETURNS DOUBLE PRECISION BY "
          "VALUE\r\nENTRY_POINT 'e' MODULE_NAME 'm'",
          "", "ALTER TABLE T ADD C COMPUTED BY (F(A))", "/* Create Views... */",
          "/* Create view: V (ViwData.CreateDependDef) */",
          "CREATE VIEW V(\r\nA)\r\n AS \r\nselect F(A) from T", "",
          "/* Restore procedure body: P */",
          "ALTER PROCEDURE P RETURNS(R DOUBLE PRECISION)\r\n AS\r\nbegin R = F(1); end",
          "ALTER TABLE T ALTER COLUMN C POSITION 2"},
         {}},
    });
}

TEST(RolesAndGrants, StatementsPerGrantPair) {
    // Both sides have procedure P and trigger TR calling it; only the master grants EXECUTE on P
    // to TR.
    const std::string code1 =
        code("create procedure P as begin end^\n"
             "create trigger TR for T active before insert position 0 as begin execute "
             "procedure P; end^");
    // In the first case, grants the master lacks are revoked and then grants are made, both in
    // order of their GRANT text. Role R is created before them and OLDR dropped after. SELECT on V
    // is granted again though both sides have it, since V is made again. "to user U" is written as
    // TO U. In the second case only the grant option is revoked, and plain SELECT is granted back.
    check({
        {"every privilege is ALL, an option change goes and comes back, a view made again "
         "gets its grants back",
         "create table T (A integer, B integer);\ncreate view V (A) as select A from T;\n"
         "create role R;\ngrant all on T to user U;\ngrant select, update on T to user W;\n"
         "grant select on T to R with grant option;\ngrant R to U;\n" +
             code1 + "grant execute on procedure P to trigger TR;\ngrant select on V to user U;\n",
         "create table T (A integer, B integer);\ncreate view V (A, B) as select A, B from T;\n"
         "create role OLDR;\ngrant select on T to user U;\ngrant select on T to R;\n"
         "grant OLDR to U;\n" +
             code1 + "grant select on V to user U;\n",
         {"/* Alter View (Drop, Create)... */",
          "/* Drop altered view: V */",
          "DROP VIEW V",
          "/* Create altered view: V */",
          "/* Create view: V (ViwData.CreateDependDef) */",
          "CREATE VIEW V(\r\nA)\r\n AS \r\nselect A from T",
          "",
          "/* Create Role */",
          "CREATE ROLE R",
          "",
          "/* DROP: -- GRANT OLDR TO U */",
          "REVOKE OLDR FROM U",
          "/* DROP: -- GRANT SELECT ON T TO R */",
          "REVOKE SELECT ON T FROM R",
          "/* DROP: -- GRANT SELECT ON T TO U */",
          "REVOKE SELECT ON T FROM U",
          "/* Create(Add) Crant */",
          "GRANT ALL ON T TO U",
          "GRANT EXECUTE ON PROCEDURE P TO TRIGGER TR",
          "GRANT R TO U",
          "GRANT SELECT ON T TO R WITH GRANT OPTION",
          "GRANT SELECT ON V TO U",
          "GRANT SELECT, UPDATE ON T TO W",
          "",
          "/* Drop Role */",
          "DROP ROLE OLDR",
          ""},
         {}},
        {"only the grant option goes",
         "create table T (A integer);\ngrant select on T to user U;\n",
         "create table T (A integer);\ngrant select on T to user U with grant option;\n",
         {"/* DROP: -- GRANT SELECT ON T TO U WITH GRANT OPTION */",
          "REVOKE GRANT OPTION FOR SELECT ON T FROM U", "/* Create(Add) Crant */",
          "GRANT SELECT ON T TO U", ""},
         {}},
    });
}

// Stored functions and packages: Firebird 3 targets only; an older target
// gets a note and nothing else.
TEST(StoredFunctionsAndPackages, StatementsPerPair) {
    // fg holds F and a deterministic G calling F. In the expected output F's body comes before
    // G's.
    const std::string fg =
        code("create function F (X integer) returns integer as begin return X; end^\n"
             "create function G (X integer) returns integer deterministic as begin "
             "return F(X) + 1; end^");
    // pk is package PK with H declared in the header and, in the body, calling G. When only the
    // body differs, RECREATE PACKAGE BODY alone is written. A master with the header alone gives
    // DROP PACKAGE BODY.
    const std::string pk =
        code("create package PK as begin function H(X integer) returns integer; end^\n"
             "create package body PK as begin function H(X integer) returns integer "
             "as begin return G(X); end end^");
    // p is procedure P calling PK.H and G. When PK's header changes, P is emptied, the header
    // altered and the body made again, and P is altered last.
    const std::string p =
        code("create procedure P returns (R integer) as begin R = PK.H(1) + G(2); end^");
    // f2 gives F a second parameter Y with a default. The view over F is dropped and P is emptied,
    // F is made again with a RETURN NULL body and the view rebuilt. Then the bodies of F and P are
    // restored.
    const std::string f2 =
        code("create function F (X integer, Y integer = 0) returns integer as begin "
             "return X + Y; end^");
    const std::string v = "create view V (A) as select F(A) from T;\n";
    // fr is an F that reads R from procedure P. When P's outputs change, F is emptied, P altered
    // and F's body restored. When a procedure F reads is dropped, F is emptied before the drop.
    const std::string fr =
        code("create function F returns integer as begin return (select R from P); end^");
    // Cases run only against the ODS 12 target, so one expected list is enough.
    struct Case {
        const char* name;
        std::string master, target;
        Texts expected;
    };
    // In the first case, P is created with an empty body before any function. Functions get RETURN
    // NULL bodies and PK its header, then F, G, PK's body and P get their real bodies, in that
    // order. In the last case, extra F, G and PK are emptied or have their body dropped before
    // being dropped. P is emptied before G goes and gets its master body at the end.
    const Case cases[] = {
        {"new functions calling each other, a package and a procedure using them",
         kTable + fg + pk + p,
         kTable,
         {
             "/* Create Procedure... */",
             "CREATE PROCEDURE P RETURNS(R INTEGER)\r\n AS\r\n BEGIN SUSPEND; END",
             "",
             "/* Create stored functions and packages... */",
             "CREATE OR ALTER FUNCTION F (X INTEGER)\r\nRETURNS INTEGER\r\nAS\r\nBEGIN RETURN "
             "NULL; END",
             "CREATE OR ALTER FUNCTION G (X INTEGER)\r\nRETURNS INTEGER "
             "DETERMINISTIC\r\nAS\r\nBEGIN RETURN NULL; END",
             "CREATE PACKAGE PK AS\r\nbegin function H(X integer) returns integer; end",
             "",
             "/* Function body: F */",
             "CREATE OR ALTER FUNCTION F (X INTEGER)\r\nRETURNS INTEGER\r\nAS\r\nbegin return X; "
             "end",
             "/* Function body: G */",
             "CREATE OR ALTER FUNCTION G (X INTEGER)\r\nRETURNS INTEGER "
             "DETERMINISTIC\r\nAS\r\nbegin return F(X) + 1; end",
             "/* Package body: PK */",
             "RECREATE PACKAGE BODY PK AS\r\nbegin function H(X integer) returns integer as begin "
             "return G(X); end end",
             "/* Alter Procedure... */",
             "/* Restore procedure body: P */",
             "ALTER PROCEDURE P RETURNS(R INTEGER)\r\n AS\r\nbegin R = PK.H(1) + G(2); end",
         }},
        {"a signature changed under a view and a procedure",
         kTable + f2 + v + code("create procedure P returns (R integer) as begin R = F(1); end^"),
         kTable + code("create function F (X integer) returns integer as begin return X; end^") +
             v + code("create procedure P returns (R integer) as begin R = F(1); end^"),
         {
             "/* Signature changed: F */",
             "DROP VIEW V",
             "/* AssignEmptyBody proc */",
             "ALTER PROCEDURE P RETURNS(R INTEGER)\r\n AS\r\n BEGIN SUSPEND; END",
             "/* Create stored functions and packages... */",
             "CREATE OR ALTER FUNCTION F (X INTEGER,\r\nY INTEGER = 0)\r\nRETURNS "
             "INTEGER\r\nAS\r\nBEGIN RETURN NULL; END",
             "",
             "/* Create Views... */",
             "/* Create view: V (ViwData.CreateDependDef) */",
             "CREATE VIEW V(\r\nA)\r\n AS \r\nselect F(A) from T",
             "",
             "/* Function body: F */",
             "CREATE OR ALTER FUNCTION F (X INTEGER,\r\nY INTEGER = 0)\r\nRETURNS "
             "INTEGER\r\nAS\r\nbegin return X + Y; end",
             "/* Restore procedure body: P */",
             "ALTER PROCEDURE P RETURNS(R INTEGER)\r\n AS\r\nbegin R = F(1); end",
         }},
        {"a package body changed",
         kTable + fg + pk + p,
         kTable + fg +
             code("create package PK as begin function H(X integer) returns integer; end^\n"
                  "create package body PK as begin function H(X integer) returns integer "
                  "as begin return X; end end^") +
             p,
         {
             "/* Package body: PK */",
             "RECREATE PACKAGE BODY PK AS\r\nbegin function H(X integer) returns integer as begin "
             "return G(X); end end",
         }},
        {"the master's package has a header only",
         kTable + fg +
             code("create package PK as begin function H(X integer) returns integer; end^"),
         kTable + fg + pk,
         {
             "/* Drop package body: PK */",
             "DROP PACKAGE BODY PK",
         }},
        {"a package header changed",
         kTable + fg + pk + p,
         kTable + fg +
             code(
                 "create package PK as begin function H(X integer, Y integer) returns integer; "
                 "end^\n"
                 "create package body PK as begin function H(X integer, Y integer) returns integer "
                 "as begin return X; end end^") +
             code("create procedure P returns (R integer) as begin R = PK.H(1, 2) + G(2); end^"),
         {
             "/* Package header changed: PK */",
             "/* AssignEmptyBody proc */",
             "ALTER PROCEDURE P RETURNS(R INTEGER)\r\n AS\r\n BEGIN SUSPEND; END",
             "/* Create stored functions and packages... */",
             "ALTER PACKAGE PK AS\r\nbegin function H(X integer) returns integer; end",
             "",
             "/* Package body: PK */",
             "RECREATE PACKAGE BODY PK AS\r\nbegin function H(X integer) returns integer as begin "
             "return G(X); end end",
             "/* Alter Procedure... */",
             "/* Alter (P) */",
             "ALTER PROCEDURE P RETURNS(R INTEGER)\r\n AS\r\nbegin R = PK.H(1) + G(2); end",
         }},
        {"a procedure's outputs change under a function reading them",
         kTable +
             code("create procedure P returns (R integer, S integer) as begin R = 1; S = 2; "
                  "suspend; end^") +
             fr,
         kTable + code("create procedure P returns (R integer) as begin R = 1; suspend; end^") + fr,
         {"/* Empty function body: F */",
          "CREATE OR ALTER FUNCTION F\r\nRETURNS INTEGER\r\nAS\r\nBEGIN RETURN NULL; END",
          "/* Alter Procedure... */", "/* Alter (P) */",
          "ALTER PROCEDURE P RETURNS(R INTEGER,\r\nS INTEGER)\r\n AS\r\nbegin R = 1; S = 2; "
          "suspend; end",
          "/* Function body: F */",
          "CREATE OR ALTER FUNCTION F\r\nRETURNS INTEGER\r\nAS\r\nbegin return (select R from P); "
          "end"}},
        {"an extra procedure a kept function calls",
         kTable + code("create function F returns integer as begin return 1; end^"),
         kTable + code("create procedure P_X returns (R integer) as begin R = 1; suspend; end^") +
             code("create function F returns integer as begin return (select R from P_X); end^"),
         {"/* Drop Procedure... */", "/* Empty function body: F */",
          "CREATE OR ALTER FUNCTION F\r\nRETURNS INTEGER\r\nAS\r\nBEGIN RETURN NULL; END",
          "DROP PROCEDURE P_X", "", "/* Function body: F */",
          "CREATE OR ALTER FUNCTION F\r\nRETURNS INTEGER\r\nAS\r\nbegin return 1; end"}},
        {"extra ones used by kept code",
         kTable + code("create procedure P returns (R integer) as begin R = 1; end^"),
         kTable + fg + pk + p,
         {
             "/* Drop stored functions and packages... */",
             "/* Empty function body: F */",
             "CREATE OR ALTER FUNCTION F (X INTEGER)\r\nRETURNS INTEGER\r\nAS\r\nBEGIN RETURN "
             "NULL; END",
             "/* Empty function body: G */",
             "CREATE OR ALTER FUNCTION G (X INTEGER)\r\nRETURNS INTEGER "
             "DETERMINISTIC\r\nAS\r\nBEGIN RETURN NULL; END",
             "/* Drop package body: PK */",
             "DROP PACKAGE BODY PK",
             "DROP FUNCTION F",
             "/* AssignEmptyBody proc */",
             "ALTER PROCEDURE P RETURNS(R INTEGER)\r\n AS\r\n BEGIN SUSPEND; END",
             "DROP FUNCTION G",
             "DROP PACKAGE PK",
             "",
             "/* Alter Procedure... */",
             "/* Alter (P) */",
             "ALTER PROCEDURE P RETURNS(R INTEGER)\r\n AS\r\nbegin R = 1; end",
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statements(c.master, c.target, true), c.expected);
    }
    // The first case runs again against a Firebird 2 target: the note must be present, and no text
    // may contain FUNCTION.
    const Texts older = statements(cases[0].master, cases[0].target, false);
    EXPECT_NE(
        std::find(older.begin(), older.end(),
                  "/* Stored functions and packages need a Firebird 3 target: not compared */"),
        older.end());
    // find is case-sensitive, so the note, which writes "functions" in lower case, passes this
    // check.
    for (const auto& text : older)
        EXPECT_EQ(text.find("FUNCTION"), std::string::npos) << text;
}

namespace {

// Two collations: CI_AI for UTF8, and the quoted lower-case "w_ci" for WIN1251 with an attribute
// string, which the expected CREATE text leaves out.
const std::string kCollations =
    "create collation CI_AI for UTF8 from external ('UNICODE') pad space case insensitive "
    "accent insensitive;\n"
    "create collation \"w_ci\" for WIN1251 from external ('PXW_CYRL') pad space case "
    "insensitive 'COLL-VERSION=1.0';\n";

} // namespace

// Collations of the user's own: made before the domains, columns and
// parameters that name them, dropped when nothing names them any more.
TEST(SmallKinds, Collations) {
    // In the first case, collations are created before the domains and tables that name them, and
    // OLD_CI is dropped after OLD_D, which names it. In the second case, CI_AI differs but column
    // A uses it, so only a comment with the master's text is written. "w_ci" differs and nothing
    // uses it, so it is dropped and created again.
    check({
        {"missing ones made before their domain and column, an extra one dropped last",
         kCollations + "create domain D as varchar(10) character set UTF8 collate CI_AI;\n"
                       "create table T (A varchar(5) character set WIN1251 collate \"w_ci\");\n",
         "create collation OLD_CI for UTF8 from external ('UNICODE') case insensitive;\n"
         "create domain OLD_D as varchar(10) character set UTF8 collate OLD_CI;\n",
         {"/* Create Collations... */",
          "CREATE COLLATION CI_AI FOR UTF8 FROM EXTERNAL ('UNICODE') PAD SPACE CASE INSENSITIVE "
          "ACCENT INSENSITIVE",
          "CREATE COLLATION \"w_ci\" FOR WIN1251 FROM EXTERNAL ('PXW_CYRL') PAD SPACE CASE "
          "INSENSITIVE",
          "", "/* Create Domains... */",
          "CREATE DOMAIN D AS VARCHAR(10) CHARACTER SET UTF8 COLLATE CI_AI",
          "/* Create Table... */",
          "CREATE TABLE T(A VARCHAR(5) CHARACTER SET WIN1251 COLLATE \"w_ci\")", "", "",
          "/* Drop domains... */", "DROP DOMAIN OLD_D", "/* Drop Collations... */",
          "DROP COLLATION OLD_CI", ""},
         {}},
        {"a changed one nothing uses is made again, one in use is named",
         kCollations + "create table T (A varchar(5) character set UTF8 collate CI_AI);\n",
         "create collation CI_AI for UTF8 from external ('UNICODE') case insensitive;\n"
         "create collation \"w_ci\" for WIN1251 from external ('PXW_CYRL') pad space;\n"
         "create table T (A varchar(5) character set UTF8 collate CI_AI);\n",
         {"/* Create Collations... */",
          "/* Collation CI_AI differs and is in use, not changed:\r\nCREATE COLLATION CI_AI FOR "
          "UTF8 FROM EXTERNAL ('UNICODE') PAD SPACE CASE INSENSITIVE ACCENT INSENSITIVE */",
          "DROP COLLATION \"w_ci\"",
          "CREATE COLLATION \"w_ci\" FOR WIN1251 FROM EXTERNAL ('PXW_CYRL') PAD SPACE CASE "
          "INSENSITIVE",
          ""},
         {}},
    });
}

// Identity columns (Firebird 3 targets): made with their table, taken away
// and given through a new column (given on an empty table only), a changed
// START WITH named.
TEST(ColumnChanges, IdentityColumns) {
    // T.ID gains identity through a temporary column IBCTEMP. IBCTEMP is added with identity,
    // filled from ID in an EXECUTE BLOCK that then drops ID, and renamed to ID. C loses identity
    // by the same route without the identity clause and then gets NOT NULL back. B's START WITH
    // change appears only as a comment. ID and C are then put back at positions 1 and 3.
    const Row rows[] = {
        {"new table, identity given and taken away, START WITH changed",
         "create table N (ID integer generated by default as identity (start with 10) not "
         "null, A varchar(5));\n"
         "create table T (ID bigint generated by default as identity not null, "
         "B integer generated by default as identity (start with -5) not null, C integer not "
         "null);\n",
         "create table T (ID bigint not null, B integer generated by default as identity not "
         "null, C integer generated by default as identity not null);\n",
         {"/* Create Table... */",
          "CREATE TABLE N(ID INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 10) NOT "
          "NULL,\r\nA VARCHAR(5))",
          "", "", "/* Alter Field (Identity)... */",
          "ALTER TABLE T ADD IBCTEMP BIGINT GENERATED BY DEFAULT AS IDENTITY",
          "EXECUTE BLOCK AS\r\nBEGIN\r\n  UPDATE T SET IBCTEMP = ID;\r\n  EXECUTE STATEMENT "
          "'ALTER TABLE T DROP ID';\r\nEND",
          "ALTER TABLE T ALTER COLUMN IBCTEMP TO ID",
          "/* START WITH not changed: ALTER TABLE T ALTER COLUMN B RESTART WITH -5 would reset "
          "the current value */",
          "/* Alter Field (Identity)... */", "ALTER TABLE T ADD IBCTEMP INTEGER",
          "EXECUTE BLOCK AS\r\nBEGIN\r\n  UPDATE T SET IBCTEMP = C;\r\n  EXECUTE STATEMENT "
          "'ALTER TABLE T DROP C';\r\nEND",
          "ALTER TABLE T ALTER COLUMN IBCTEMP TO C", "ALTER TABLE T ALTER COLUMN C SET NOT NULL",
          "", "ALTER TABLE T ALTER COLUMN ID POSITION 1",
          "ALTER TABLE T ALTER COLUMN C POSITION 3"},
         {}},
    };
    // Runs only against the ODS 12 target; the fb2 field holds the expectation and fb3 is unused.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(statements(row.master, row.target, true), row.fb2);
    }
}

// A rename the author states becomes ALTER COLUMN ... TO; what reads the column goes first and
// comes back from the master (the server renames nothing that a view, code, a constraint or a
// grant names). Without it, the column is dropped and another added: scripts made from models
// alone count nothing.
TEST(StatedChanges, RenamedColumns) {
    TStatedChanges rename;
    // The fields are table, old name and new name, as the expected ALTER COLUMN A TO B shows.
    rename.Renames.push_back({"T", "A", "B"});
    // With the rename, a view and a grant naming the column are dropped or revoked first. The
    // column is then renamed and widened, and both are rebuilt from the master. Without the
    // rename, the same pair gives ADD B, DROP A and a position change.
    check({
        {"a stated rename",
         "create table T (ID integer, B varchar(5));\n",
         "create table T (ID integer, A varchar(5));\n",
         {"/* Rename Fields on Table... */", "ALTER TABLE T ALTER COLUMN A TO B", ""},
         {},
         rename},
        {"a stated rename under a view and a grant, with a wider type",
         "create table T (ID integer, B varchar(10));\ncreate view V (B) as select B from T;\n"
         "grant update (B) on T to user U;\n",
         "create table T (ID integer, A varchar(5));\ncreate view V (B) as select A from T;\n"
         "grant update (A) on T to user U;\n",
         {"/* Rename Fields on Table... */", "DROP VIEW V",
          "/* DROP: -- GRANT UPDATE (A) ON T TO U */", "REVOKE UPDATE (A) ON T FROM U",
          "ALTER TABLE T ALTER COLUMN A TO B", "", "ALTER TABLE T ALTER COLUMN B TYPE VARCHAR(10)",
          "/* Create Views... */", "/* Create view: V (ViwData.CreateDependDef) */",
          "CREATE VIEW V(\r\nB)\r\n AS \r\nselect B from T", "", "/* Create(Add) Crant */",
          "GRANT UPDATE (B) ON T TO U", ""},
         {},
         rename},
        {"the same pair without the rename",
         "create table T (ID integer, B varchar(5));\n",
         "create table T (ID integer, A varchar(5));\n",
         {"ALTER TABLE T ADD B VARCHAR(5)", "/* Drop Fields on Table... */", "ALTER TABLE T DROP A",
          "", "ALTER TABLE T ALTER COLUMN B POSITION 2"},
         {},
         {}},
    });
}
