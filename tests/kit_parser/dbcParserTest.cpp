/*
 * Tests the script parser. They cover its tokenizer on raw text, the messages it records with
 * their positions, how column types and attributes land in TFldData, what each statement reports
 * through OnStatement, and the objects a whole script builds. Most tests run a script through
 * ScriptRun and compare reported records, message texts or objects found in its container. The
 * tokenizer tests drive TIbParser directly with LoadText and NextToken.
 */
#include "ParserTestSupport.h"

#include <gtest/gtest.h>

using namespace velk::kit;
using namespace velk::kit::test;
using V = TIBSQLServerVersionType;

namespace {

// The tokens of a text: their names, with identifiers, strings and numbers
// shown by their text.
std::vector<std::string> tokens(const std::string& text, int dialect = 1,
                                V version = V::st_FireBird_3x,
                                const std::string& terminator = ";") {
    // A bare parser with the given dialect, version and terminator; errors are swallowed so
    // invalid input still yields a token list.
    TIbParser parser;
    parser.ServerOptions.SQLServerVersion = version;
    parser.ServerOptions.SQLDialect = dialect;
    parser.OnError = [](TKitComponent*, const std::string&) {};
    parser.SetTerminator(terminator);
    parser.LoadText(text);
    std::vector<std::string> out;
    for (parser.NextToken(); parser.Token != tk::Eof; parser.NextToken()) {
        switch (parser.Token) {
        case tk::Ident:
            out.push_back("id:" + parser.TokenText);
            break;
        case tk::String:
            out.push_back("str:" + parser.StringValue);
            break;
        case tk::Integer:
            out.push_back("int:" + std::to_string(parser.IntValue));
            break;
        case tk::Float:
            // std::to_string prints six decimals, so 1.5 appears as float:1.500000.
            out.push_back("float:" + std::to_string(static_cast<double>(parser.FloatValue)));
            break;
        case tk::Introducer:
            out.push_back("intro:" + parser.TokenText);
            break;
        default:
            // Keywords and punctuation use TokenName, the same form that NamesOfCodes checks.
            out.push_back(parser.TokenName(parser.Token));
            break;
        }
        // Stops after 101 entries, so a tokenizer that fails to advance cannot loop forever.
        if (out.size() > 100)
            break;
    }
    return out;
}

using Tokens = std::vector<std::string>;

} // namespace

TEST(Tokenizer, TokensOfTheLanguage) {
    struct Case {
        const char* text;
        Tokens expected;
        int dialect = 1;
        V version = V::st_FireBird_3x;
        const char* terminator = ";";
    };
    // In dialect 3 a double-quoted name is an identifier that keeps its case, and an empty pair is
    // a string; in dialect 1 double quotes make a string. Plain identifiers come out upper case.
    // <> and != give the same token. Under terminator ^ a semicolon is an ordinary token. An
    // unclosed string still gives its text, and an unclosed comment swallows the rest. Short forms
    // such as char, dec, asc and int give their long keyword.
    const Case cases[] = {
        {"select t from T", {"SELECT", "id:T", "FROM", "id:T"}},
        {"\"t\" \"\"", {"id:t", "str:"}, 3},
        {"\"t\"", {"str:t"}, 1},
        {"'it''s' `b`", {"str:it's", "str:b"}},
        {"'not closed", {"str:not closed"}},
        {"12 1.5 .5 3.", {"int:12", "float:1.500000", "float:0.500000", "float:3.000000"}},
        {"a<>b != c <= >= == || < > =",
         {"id:A", "[<>]", "id:B", "[<>]", "id:C", "\"<=\"", "\">=\"", "<==>", "<||>", "\"<\"",
          "\">\"", "<=>"}},
        {"( ) , - + * / . : [ ] @ \\ % &",
         {"<(>", "<)>", "<,>", "<->", "<+>", "<*>", "</>", "<.>", "<:>", "<[>", "<]>", "<@>", "\\",
          "%", "<&>"}},
        {"_UTF8 'x'", {"intro:_UTF8", "str:x"}},
        {"a; b", {"id:A", "<Terminator>", "id:B"}},
        {"a; b^ c", {"id:A", "<;>", "id:B", "<Terminator>", "id:C"}, 1, V::st_FireBird_3x, "^"},
        {"a /* b ; */ c -- d\ne", {"id:A", "id:C", "id:E"}},
        // A "--" comment ends at its line's end, with or without CR.
        {"a -- x\r\nb -- y\nc", {"id:A", "id:B", "id:C"}},
        {"a /* not closed", {"id:A"}},
        // Firebird 2 reads ROLE and BOOLEAN as identifiers, Firebird 3 as words.
        {"role boolean", {"id:ROLE", "id:BOOLEAN"}, 1, V::st_FireBird_2x},
        {"role boolean", {"id:ROLE", "BOOLEAN"}, 1, V::st_FireBird_3x},
        {"case", {"id:CASE"}, 1, V::st_InterBase_6x},
        {"char character dec asc desc int",
         {"CHARACTER", "CHARACTER", "DECIMAL", "ASCENDING", "DESCENDING", "INTEGER"}},
        {"a\x1a b", {"id:A", "id:B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokens(c.text, c.dialect, c.version, c.terminator), c.expected);
    }
    // A NUL byte inside the text reads as a blank.
    EXPECT_EQ(tokens(std::string("a\0b", 3)), (Tokens{"id:A", "id:B"}));
}

TEST(Tokenizer, InvalidCharactersAreReportedAndSkipped) {
    ScriptRun r;
    // # is reported and skipped, so a and b each begin an unknown statement, giving three messages
    // in text order.
    r.run("a # b");
    EXPECT_EQ(r.messageTexts(), (std::vector<std::string>{"Unknown statement: <Ident>",
                                                          "Invalid char in source text: \"#\".",
                                                          "Unknown statement: <Ident>"}));
}

TEST(Tokenizer, NamesOfCodes) {
    TIbParser parser;
    // Short forms name the long keyword.
    EXPECT_EQ(parser.TokenName(Kw("CHAR")), "CHARACTER");
    EXPECT_EQ(parser.TokenName(Kw("INT")), "INTEGER");
    EXPECT_EQ(parser.TokenName(tk::Term), "<Terminator>");
    // A code outside the table and the introducer code share one placeholder name.
    EXPECT_EQ(parser.TokenName(250), "<?\?\?>");
    EXPECT_EQ(parser.TokenName(tk::Introducer), "<?\?\?>");
    // 30 fixed entries and 188 distinct words of the table.
    EXPECT_EQ(parser.ReservedWords.Count(), 30u + 188u);
}

TEST(Tokenizer, SavedPositionReadsTheSameTokensAgain) {
    TIbParser parser;
    parser.LoadText("a b\n c d");
    parser.NextToken();
    parser.NextToken();
    // The position is saved after B, the second token. Reading on to D and then restoring must
    // bring back B's text, line and column, and the next read gives C.
    const TScanPosition saved = parser.SavePosition();
    const int line = parser.Line, column = parser.Column;
    parser.NextToken();
    parser.NextToken();
    EXPECT_EQ(parser.TokenText, "D");
    EXPECT_NE(parser.Column, column);
    parser.RestorePosition(saved);
    EXPECT_EQ(parser.TokenText, "B");
    EXPECT_EQ(parser.Line, line);
    EXPECT_EQ(parser.Column, column);
    parser.NextToken();
    EXPECT_EQ(parser.TokenText, "C");
}

TEST(Errors, MessagesCarryLineAndColumn) {
    struct Case {
        const char* script;
        std::vector<std::string> messages;
        // The position is the one the parser records for the first message; the callback reports
        // it with Pos one higher, so column 25 appears as Pos:26.
        int line, column; // of the first message
    };
    const Case cases[] = {
        {"create table t (a integer", {"Missing: <)> (<EOF>)", "Missing: <TERM> (<EOF>)"}, 1, 25},
        {"create table t (a integer;",
         {"Missing: <)> (<Terminator>)", "Missing: <TERM> (<EOF>)"},
         1,
         26},
        {"\n\nfoo bar;", {"Unknown statement: <Ident>", "Unknown statement: <Ident>"}, 3, 4},
        {"+;", {"Missing/unknown: DDL-statement: <+>"}, 1, 2},
        {"create foo;", {"Unknown CREATE statement."}, 1, 11},
        {"alter foo;", {"Unknown ALTER-statement."}, 1, 10},
        {"alter select;", {"Unknown ALTER statement."}, 1, 13},
        {"drop foo x;", {"Unknown DROP statement"}, 1, 9},
        {"describe foo x 'y';", {"Unknown DESCRIBE statement."}, 1, 13},
        {"comment on database is 'x';", {"Unknown Comment-statement"}, 1, 20},
        {"comment on table t is 1;", {"Invalid comment text"}, 1, 24},
        {"set autoddl maybe;", {"Missing: ON/OFF in \"SET AUTODDL...\""}, 1, 18},
        {"alter index i sideways;",
         {"Must be: ACTIVE/INACTIVE (ALTER INDEX... declaration)"},
         1,
         23},
        {"create table t (a integer) on commit keep rows;",
         {"Must be: DELETE ROWS / PRESERVE ROWS."},
         1,
         42},
        {"create trigger tr for t as begin end;", {"Missing: BEFORE / AFTER"}, 1, 27},
        {"alter table t add constraint f foreign key (a) references r on drop cascade;",
         {"Missing: UPDATE/DELETE"},
         1,
         68},
        {"alter table t add foreign key (a) references r on delete no way;",
         {"Must be: ACTION"},
         1,
         64},
        {"alter table t add foreign key (a) references r on delete set zero;",
         {"Missing: DEFAULT/NULL"},
         1,
         66},
        {"alter table t add foreign key (a) references r on delete vanish;",
         {"Unknown action into UPDATE/DELETE rule."},
         1,
         64},
        {"grant select on t to u with fries;", {"Must be: with GRANT/ADMIN option"}, 1, 34},
        {"connect 'db' speed 3;", {"Unknown token in DB-declaration."}, 1, 19},
        {"alter table t shrink;", {"Unknown symbol"}, 1, 21},
        {"alter table t drop ;", {"Unknown ALTER TABLE <table-name> DROP statement"}, 1, 20},
        {"create domain d blob sub_type wrong;", {"Unknown blob-subtype."}, 1, 36},
        {"declare external function f integer by nothing returns integer entry_point 'a' "
         "module_name 'b';",
         {"Must be: BY DESCRIPTOR / BY VALUE"},
         1,
         47},
        {"create table t (a integer default);", {"DEFAUT <value> error..."}, 1, 35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptRun r;
        r.run(c.script);
        EXPECT_EQ(r.messageTexts(), c.messages);
        // Cases with no message skip the position checks.
        if (r.parser.Messages.Count() == 0)
            continue;
        const TMsgData& first = r.parser.Messages.Item(0);
        EXPECT_EQ(first.Line, c.line);
        EXPECT_EQ(first.Column, c.column);
        EXPECT_EQ(first.Kind, mkError);
        EXPECT_EQ(first.ScriptName, "test.sql");
        ASSERT_FALSE(r.errors.empty());
        // The callback text is the first message, then the script name, line and Pos, each line
        // ended with CRLF.
        EXPECT_EQ(r.errors[0], c.messages[0] +
                                   "\r\nScript: test.sql Line:" + std::to_string(c.line) +
                                   " Pos:" + std::to_string(c.column + 1) + "\r\n");
    }
}

TEST(Errors, BrokenTextStopsRecordingAfterTheLimit) {
    ScriptRun r;
    std::string garbage;
    for (int i = 0; i < 5000; ++i)
        garbage += "+ ";
    // 5000 '+' tokens are far more than the cap allows.
    r.run(garbage);
    // The message count equals kMaxErrors exactly, with the notice that reporting stopped as the
    // last entry counted within it.
    EXPECT_EQ(r.parser.Messages.Count(), static_cast<std::size_t>(TCustomParser::kMaxErrors));
    EXPECT_EQ(r.messageTexts().back(), "Too many errors; the rest of the text is not reported.");
}

TEST(Types, ColumnTypesAndAttributes) {
    struct Case {
        const char* type;
        int dataType;
        int length, precision, scale, subType, segment;
        const char* charSet;
        const char* domain = "";
    };
    // Expected defaults: numeric alone has precision 9, and char alone has length 1. Character
    // types and text blobs take WIN1251 when they name no set of their own, while binary blobs
    // take none. The blob segment defaults to 80. An unknown type name is a user domain,
    // upper-cased unless it is quoted.
    const Case cases[] = {
        {"integer", dt::Integer, 0, 0, 0, 0, 0, ""},
        {"int", dt::Integer, 0, 0, 0, 0, 0, ""},
        {"smallint", dt::SmallInt, 0, 0, 0, 0, 0, ""},
        {"bigint", dt::BigInt, 0, 0, 0, 0, 0, ""},
        {"float", dt::Float, 0, 0, 0, 0, 0, ""},
        {"double precision", dt::DoublePrecision, 0, 0, 0, 0, 0, ""},
        {"real", 6, 0, 0, 0, 0, 0, ""},
        {"date", dt::Date, 0, 0, 0, 0, 0, ""},
        {"time", dt::Time, 0, 0, 0, 0, 0, ""},
        {"timestamp", dt::TimeStamp, 0, 0, 0, 0, 0, ""},
        {"boolean", dt::Boolean, 0, 0, 0, 0, 0, ""},
        {"numeric", dt::Numeric, 0, 9, 0, 0, 0, ""},
        {"numeric(15,2)", dt::Numeric, 0, 15, 2, 0, 0, ""},
        {"decimal(10)", dt::Decimal, 0, 10, 0, 0, 0, ""},
        {"dec(4,1)", dt::Decimal, 0, 4, 1, 0, 0, ""},
        {"char", dt::Char, 1, 0, 0, 0, 0, "WIN1251"},
        {"character(3) character set utf8", dt::Char, 3, 0, 0, 0, 0, "UTF8"},
        {"varchar(40) char set none", dt::VarChar, 40, 0, 0, 0, 0, "NONE"},
        {"character varying(7)", dt::VarChar, 7, 0, 0, 0, 0, "WIN1251"},
        {"cstring(20)", dt::CString, 20, 0, 0, 0, 0, "WIN1251"},
        {"blob", dt::Blob, 0, 0, 0, 0, 80, ""},
        {"blob sub_type text segment size 4096 character set win1251", dt::Blob, 0, 0, 0, 1, 4096,
         "WIN1251"},
        {"blob sub_type 1", dt::Blob, 0, 0, 0, 1, 80, "WIN1251"},
        {"blob sub_type -5", dt::Blob, 0, 0, 0, -5, 80, ""},
        {"blob sub_type binary", dt::Blob, 0, 0, 0, 0, 80, ""},
        {"blob (120)", dt::Blob, 0, 0, 0, 0, 120, ""},
        {"blob (120, 1)", dt::Blob, 0, 0, 0, 1, 120, ""},
        {"d_money", dt::UserDomain, 0, 0, 0, 0, 0, "", "D_MONEY"},
        {"\"D money\"", dt::UserDomain, 0, 0, 0, 0, 0, "", "D money"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ScriptRun r;
        // The database charset and the script's set names both give WIN1251.
        r.parser.ServerOptions.SetDBCharSet("WIN1251");
        // Each type is parsed as the only column C of a table T.
        r.run(std::string("set names win1251; create table t (c ") + c.type + ");");
        EXPECT_TRUE(r.messageTexts().empty()) << r.messageTexts().front();
        const TFldData* f = r.objs.FindTableField("T", "C");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->DataType, c.dataType);
        EXPECT_EQ(f->CharLength, c.length);
        EXPECT_EQ(f->Precision, c.precision);
        EXPECT_EQ(f->Scale, c.scale);
        EXPECT_EQ(f->SubType, c.subType);
        EXPECT_EQ(f->SegmentLength, c.segment);
        EXPECT_EQ(f->CharSet, c.charSet);
        EXPECT_EQ(f->DomainName, c.domain);
    }
}

TEST(Types, AttributesOfColumnsAndDomains) {
    ScriptRun r;
    r.run("create domain d_name as varchar(10) default 'x' not null check (value <> '(');\n"
          "create table t (\n"
          "  a integer default 0 not null,\n"
          "  b varchar(5) collate pxw_cyrl,\n"
          "  c d_name default 'x',\n"
          "  e d_name default 'y',\n"
          "  f integer default -1,\n"
          "  g timestamp default current_timestamp(3),\n"
          "  h computed by (a * 2),\n"
          "  i integer[3, 0:5],\n"
          "  j integer generated by default as identity (start with 10),\n"
          "  k varchar(3) default _utf8 'z');");
    EXPECT_TRUE(r.messageTexts().empty()) << r.messageTexts().front();
    const TDmnData* domain = r.objs.FindDomain("D_NAME");
    ASSERT_NE(domain, nullptr);
    EXPECT_EQ(domain->DomainField->DefaultSource, "'x'");
    EXPECT_FALSE(domain->DomainField->Nullable);
    // A parenthesis inside a quoted text does not end the check.
    EXPECT_EQ(domain->DomainField->CheckSource, "(value <> '(')");
    const TTblData* t = r.objs.FindTable("T");
    ASSERT_NE(t, nullptr);
    // Ten columns, a to k without d.
    ASSERT_EQ(t->Fields.Count(), 10u);
    auto field = [t](const char* name) { return t->Fields.Find(name); };
    EXPECT_EQ(field("A")->DefaultSource, "0");
    EXPECT_FALSE(field("A")->Nullable);
    // The collation name is upper-cased.
    EXPECT_EQ(field("B")->Collation, "PXW_CYRL");
    EXPECT_EQ(field("C")->DefaultSource, ""); // inherited from the domain
    EXPECT_EQ(field("E")->DefaultSource, "'y'");
    EXPECT_EQ(field("F")->DefaultSource, "-1");
    EXPECT_EQ(field("G")->DefaultSource, "current_timestamp(3)");
    EXPECT_EQ(field("H")->Source, "(a * 2)");
    // A single bound is an upper bound with lower bound 1, so integer[3, 0:5] gives the pairs 1..3
    // and 0..5.
    EXPECT_EQ(field("I")->Dimensions,
              (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 3}, {0, 5}}));
    EXPECT_EQ(field("K")->DefaultSource, "_utf8 'z'");
    // Order numbers the columns from 0 in declaration order.
    for (std::size_t i = 0; i < t->Fields.Count(); ++i)
        EXPECT_EQ(t->Fields[i]->Order, static_cast<std::int32_t>(i));
    // The column typed by the domain depends on it.
    EXPECT_EQ(DependencyNames(*field("C")), (std::vector<std::string>{"D_NAME"}));
}

TEST(Statements, ReportedKindOperationTypeNameAndText) {
    using K = TStatementType;
    struct Case {
        const char* script;
        std::vector<Reported> expected;
    };
    // Create statements expect operation 1, alter 2, drop and revoke 3. The text never includes
    // the terminator, a table change reports the table as owner, unnamed constraints report an
    // empty name, and ;; reports nothing at all.
    const Case cases[] = {
        {"create table t (a integer);",
         {{K::Statement, 1, sot::Table, "T", "", "create table t (a integer)"}}},
        {"create global temporary table g (a integer) on commit preserve rows;",
         {{K::Statement, 1, sot::Table, "G", "",
           "create global temporary table g (a integer) on commit preserve rows"}}},
        {"create unique descending index ix on t (a, b);",
         {{K::Statement, 1, sot::Index, "IX", "",
           "create unique descending index ix on t (a, b)"}}},
        {"create index ix on t computed by (upper(a));",
         {{K::Statement, 1, sot::Index, "IX", "", "create index ix on t computed by (upper(a))"}}},
        {"create domain d as integer;",
         {{K::Statement, 1, sot::Domain, "D", "", "create domain d as integer"}}},
        {"alter domain d set default 1;",
         {{K::Statement, 2, sot::Domain, "D", "", "alter domain d set default 1"}}},
        {"create exception e 'Bad';",
         {{K::Statement, 1, sot::Exception, "E", "", "create exception e 'Bad'"}}},
        {"create generator g; create sequence s;",
         {{K::Statement, 1, sot::Generator, "G", "", "create generator g"},
          {K::Statement, 1, sot::Generator, "S", "", "create sequence s"}}},
        {"alter sequence s restart with 5;",
         {{K::Statement, 2, sot::Generator, "S", "", "alter sequence s restart with 5"}}},
        {"set generator g to 7;",
         {{K::Statement, 2, sot::Generator, "G", "", "set generator g to 7"}}},
        {"create role r;", {{K::Statement, 1, sot::Role, "R", "", "create role r"}}},
        {"create view v (a) as select a from t;",
         {{K::Statement, 1, sot::View, "V", "", "create view v (a) as select a from t"}}},
        {"declare external function f integer returns integer by value entry_point 'f' "
         "module_name 'm';",
         {{K::Statement, 1, sot::Function, "F", "",
           "declare external function f integer returns integer by value entry_point 'f' "
           "module_name 'm'"}}},
        {"alter table t add c integer;",
         {{K::Statement, 1, sot::Column, "C", "T", "alter table t add c integer"}}},
        {"alter table t alter column c type bigint;",
         {{K::Statement, 2, sot::Column, "C", "T", "alter table t alter column c type bigint"}}},
        {"alter table t drop c;",
         {{K::Statement, 3, sot::Column, "C", "T", "alter table t drop c"}}},
        {"alter table t drop constraint k;",
         {{K::Statement, 3, 13, "K", "T", "alter table t drop constraint k"}}},
        {"alter table t add constraint pk primary key (a);",
         {{K::Statement, 1, sot::PrimaryKey, "PK", "T",
           "alter table t add constraint pk primary key (a)"}}},
        {"alter table t add unique (a);",
         {{K::Statement, 1, sot::Unique, "", "T", "alter table t add unique (a)"}}},
        {"alter table t add constraint fk foreign key (a) references r (b) on delete cascade;",
         {{K::Statement, 1, sot::ForeignKey, "FK", "T",
           "alter table t add constraint fk foreign key (a) references r (b) on delete "
           "cascade"}}},
        {"alter table t add check (a > 0);",
         {{K::Statement, 1, sot::Check, "", "T", "alter table t add check (a > 0)"}}},
        {"drop table t; drop external function f; drop sequence s; drop role r;",
         {{K::Statement, 3, sot::Table, "T", "", "drop table t"},
          {K::Statement, 3, sot::Function, "F", "", "drop external function f"},
          {K::Statement, 3, sot::Generator, "S", "", "drop sequence s"},
          {K::Statement, 3, sot::Role, "R", "", "drop role r"}}},
        {"insert into t values (1); update t set a = 2; delete from t;",
         {{K::Statement, 12, sot::Table, "T", "", "insert into t values (1)"},
          {K::Statement, 13, sot::Table, "T", "", "update t set a = 2"},
          {K::Statement, 14, sot::Table, "T", "", "delete from t"}}},
        {"revoke select on t from u;",
         {{K::Statement, 3, sot::Grant, "", "", "revoke select on t from u"}}},
        {"set autoddl off; set sql dialect 3; set names utf8; set statistics index ix; set "
         "bail on;",
         {{K::Set, 8, 0, "", "", "set autoddl off"},
          {K::SqlDialect, 8, 0, "3", "", "set sql dialect 3"},
          {K::SetNames, 8, 0, "UTF8", "", "set names utf8"},
          {K::Statement, 8, sot::Index, "IX", "", "set statistics index ix"},
          {K::Set, 8, 0, "", "", "set bail on"}}},
        {"connect 'host:/db.fdb' user 'SYSDBA' password 'pw';",
         {{K::Connect, 8, 0, "host:/db.fdb", "",
           "connect 'host:/db.fdb' user 'SYSDBA' password 'pw'"}}},
        {"create database 'x.fdb' page_size 8192 default character set utf8;",
         {{K::CreateDb, 8, 0, "x.fdb", "",
           "create database 'x.fdb' page_size 8192 default character set utf8"}}},
        {"reconnect;", {{K::ReConnect, 0, 0, "", "", "reconnect"}}},
        {"commit work;", {{K::Commit, sop::Commit, 0, "COMMIT WORK", "", "commit work"}}},
        {"describe table t 'About';",
         {{K::Description, 11, sot::Table, "T", "", "describe table t 'About'"}}},
        {"describe field c table t 'About';",
         {{K::Description, 11, sot::Column, "C", "T", "describe field c table t 'About'"}}},
        {"comment on column t.c is 'About';",
         {{K::Description, 11, sot::Column, "C", "T", "comment on column t.c is 'About'"}}},
        {"grant select on t to u;",
         {{K::Statement, 1, sot::Grant, "T", "", "grant select on t to u"}}},
        {"alter index ix inactive;",
         {{K::Statement, 2, sot::Index, "IX", "", "alter index ix inactive"}}},
        {"set term ^ ;\ncreate procedure p as begin exit; end^\nset term ; ^\ndrop procedure p;",
         {{K::Procedure, 1, sot::Procedure, "P", "", "create procedure p as begin exit; end"},
          {K::Statement, 3, sot::Procedure, "P", "", "drop procedure p"}}},
        {"set term !! ;\ncreate trigger tr for t before insert or update as begin end !!",
         {{K::Trigger, 1, sot::Trigger, "TR", "",
           "create trigger tr for t before insert or update as begin end"}}},
        {"execute block as declare x integer; begin x = 1; end;",
         {{K::Procedure, 0, 0, "", "", "execute block as declare x integer; begin x = 1; end"}}},
        {";;", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptRun r;
        r.run(c.script);
        // front() is read only on failure, when the list is not empty.
        EXPECT_TRUE(r.messageTexts().empty()) << r.messageTexts().front();
        EXPECT_EQ(r.reported, c.expected);
    }
}

TEST(Statements, ScriptSettingsReachTheParser) {
    ScriptRun r;
    r.run("set sql dialect 3;\n"
          "connect 'srv:/data/x.fdb' user 'ME' password 'secret' role 'R';\n"
          "set names win1251;\n"
          "create table \"low\" (\"a\" integer);");
    // The dialect and connect settings reach the parser's options.
    EXPECT_EQ(r.parser.ServerOptions.SQLDialect, 3);
    EXPECT_EQ(r.parser.ConnectionOptions.DatabaseName, "srv:/data/x.fdb");
    EXPECT_EQ(r.parser.ConnectionOptions.UserName, "ME");
    EXPECT_EQ(r.parser.ConnectionOptions.Password, "secret");
    EXPECT_EQ(r.parser.ConnectionOptions.RoleName, "R");
    // The charset and database name are also copied into the container's own options.
    EXPECT_EQ(r.objs.ServerOptions.DBCharSet(), "WIN1251");
    EXPECT_EQ(r.objs.ConnectionOptions.DatabaseName, "srv:/data/x.fdb");
    // Dialect 3 quoted names keep their case.
    EXPECT_NE(r.objs.FindTableField("low", "a"), nullptr);
}

TEST(Statements, SchemaObjectsAreBuilt) {
    ScriptRun r;
    r.run("create table t (\n"
          "  id integer not null primary key,\n"
          "  code char(3) unique,\n"
          "  parent integer references t (id) on delete set null,\n"
          "  qty integer check (qty > 0),\n"
          "  constraint uq unique (code, qty) using desc index ix_uq,\n"
          "  foreign key (qty) references t (id) on update cascade,\n"
          "  check (qty < 100));\n"
          "create exception e 'It''s bad';\n"
          "create role r;\n"
          "grant select, update (code) on t to r;\n"
          "grant r to alice with admin option;\n"
          "grant all on t to procedure p, user bob with grant option;\n"
          "describe role r 'The role';\n"
          "comment on exception e is 'Error';\n"
          "set term ^ ;\n"
          "create trigger tr for t active after delete position 5 as\n"
          "begin\n"
          "  if (old.qty > 0) then exception e;\n"
          "end^\n"
          "create procedure p (a integer, b varchar(10) = 'x') returns (c numeric(9,2)) as\n"
          "begin suspend; end^\n"
          "set term ; ^\n");
    EXPECT_TRUE(r.messageTexts().empty()) << r.messageTexts().front();
    const TTblData* t = r.objs.FindTable("T");
    ASSERT_NE(t, nullptr);
    std::vector<std::string> constraints;
    for (const auto& e : r.objs.Constraints)
        constraints.push_back(e.Key);
    // Column-level constraints become table-level ALTER TABLE forms, and the keys come out in
    // sorted order rather than declaration order: the check written last is listed first.
    EXPECT_EQ(constraints,
              (std::vector<std::string>{
                  "ALTER TABLE T ADD CHECK(qty < 100)", "ALTER TABLE T ADD CHECK(qty > 0)",
                  "ALTER TABLE T ADD CONSTRAINT UQ UNIQUE (CODE, QTY)\r\nUSING DESC INDEX IX_UQ",
                  "ALTER TABLE T ADD FOREIGN KEY (PARENT) REFERENCES T(ID) ON DELETE SET NULL",
                  "ALTER TABLE T ADD FOREIGN KEY (QTY) REFERENCES T(ID) ON UPDATE CASCADE",
                  "ALTER TABLE T ADD PRIMARY KEY (ID)", "ALTER TABLE T ADD UNIQUE (CODE)"}));
    // Every constraint depends on its table once it is stored.
    for (const auto& e : r.objs.Constraints)
        EXPECT_NE(std::find(DependencyNames(*e.Obj).begin(), DependencyNames(*e.Obj).end(), "T"),
                  DependencyNames(*e.Obj).end());

    // The doubled quote in the exception text collapses to one.
    EXPECT_EQ(r.objs.FindException("E")->Message, "It's bad");
    // comment on and describe both fill Description.
    EXPECT_EQ(r.objs.FindException("E")->Description, "Error");
    EXPECT_EQ(r.objs.FindRole("R")->Description, "The role");

    std::vector<std::string> grants;
    for (const auto& e : r.objs.Grants)
        grants.push_back(e.Obj->GetCreateSQL());
    std::sort(grants.begin(), grants.end());
    EXPECT_EQ(grants, (std::vector<std::string>{"GRANT ALL ON T TO BOB WITH GRANT OPTION",
                                                "GRANT ALL ON T TO PROCEDURE P WITH GRANT OPTION",
                                                "GRANT R TO ALICE WITH ADMIN OPTION",
                                                "GRANT SELECT ON T TO R",
                                                "GRANT UPDATE (CODE) ON T TO R"}));

    const TTrgData* tr = r.objs.FindTrigger("TR");
    ASSERT_NE(tr, nullptr);
    // after delete gives the same When, Events and TriggerType as in TriggerTypes below.
    EXPECT_EQ(tr->When, 2);
    EXPECT_EQ(tr->Events, 8);
    EXPECT_EQ(tr->TriggerType, 6);
    EXPECT_EQ(tr->Sequence, 5);
    EXPECT_TRUE(tr->Active);
    // The trigger's Source starts at as and keeps CRLF line ends, while the procedure's Source
    // below starts at begin.
    EXPECT_EQ(tr->Source, "as\r\nbegin\r\n  if (old.qty > 0) then exception e;\r\nend");
    // The trigger depends on the exception it raises, on its table and on the column it reads
    // through OLD.
    EXPECT_EQ(DependencyNames(*tr), (std::vector<std::string>{"E", "T", "T.QTY"}));

    const TPrcData* p = r.objs.FindProcedure("P");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->InParams.Count(), 2u);
    // Parameter B's default is kept as source text.
    EXPECT_EQ(p->InParams[1]->DefaultSource, "'x'");
    ASSERT_EQ(p->OutParams.Count(), 1u);
    EXPECT_EQ(p->OutParams[0]->Precision, 9);
    EXPECT_EQ(p->Source, "begin suspend; end");
}

TEST(Statements, TriggerTypes) {
    struct Case {
        const char* header;
        int when, events, type;
    };
    // Events add up per event, with insert 2, update 4 and delete 8, so insert or update gives 6
    // and all three give 14; TriggerType is checked as a separate code.
    const Case cases[] = {
        {"before insert", 1, 2, 1},
        {"after insert", 2, 2, 2},
        {"before update", 1, 4, 3},
        {"after delete", 2, 8, 6},
        {"before insert or update", 1, 6, 17},
        {"after insert or update or delete", 2, 14, 114},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        ScriptRun r;
        r.run(std::string("create table t (a integer);\nset term ^;\ncreate trigger tr for t ") +
              c.header + " as begin end^");
        const TTrgData* tr = r.objs.FindTrigger("TR");
        ASSERT_NE(tr, nullptr);
        EXPECT_EQ(tr->When, c.when);
        EXPECT_EQ(tr->Events, c.events);
        EXPECT_EQ(tr->TriggerType, c.type);
    }
}

TEST(Statements, DuplicatePrimaryKeyBecomesAWarning) {
    ScriptRun r;
    r.run("create table t (a integer not null, b integer not null, primary key (a));\n"
          "alter table t add primary key (b);");
    std::vector<std::string> warnings;
    for (std::size_t i = 0; i < r.parser.Messages.Count(); ++i) {
        // Every message here is a warning, none an error.
        EXPECT_EQ(r.parser.Messages.Item(i).Kind, mkWarning);
        warnings.push_back(r.parser.Messages.Item(i).Text);
    }
    // The warning names the table, then the two primary keys and the unique constraint it becomes,
    // and ends with an empty line.
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"Duplicate Primary Key, Table: T (convert to Unique)",
                                        "ALTER TABLE T ADD PRIMARY KEY (A)",
                                        "ALTER TABLE T ADD PRIMARY KEY (B)",
                                        "ALTER TABLE T ADD UNIQUE (B)", ""}));
    ASSERT_EQ(r.reported.size(), 2u);
    // The second statement is still reported as a primary key, even though the container keeps a
    // single constraint.
    EXPECT_EQ(r.reported[1].objectType, sot::PrimaryKey);
    EXPECT_EQ(r.objs.Constraints.Count(), 1u);
}

TEST(Statements, SetTermChangesTheTerminatorAfterTheOldOne) {
    ScriptRun r;
    r.run("set term ^ ;\n"
          "create exception a 'x;y'^\n"
          "set term ;^\n"
          "create exception b 'z';");
    EXPECT_TRUE(r.messageTexts().empty()) << r.messageTexts().front();
    ASSERT_EQ(r.reported.size(), 2u);
    // The semicolon inside the quoted text does not end a statement while ^ is the terminator, and
    // set term ;^ is itself ended by the old terminator before ; takes effect.
    EXPECT_EQ(r.reported[0].text, "create exception a 'x;y'");
    EXPECT_EQ(r.reported[1].text, "create exception b 'z'");
    EXPECT_EQ(r.parser.Terminator, ";");
}

TEST(Statements, WorksWithoutAContainer) {
    TIbExParser parser;
    std::vector<std::string> errors;
    parser.OnError = [&](TKitComponent*, const std::string& e) { errors.push_back(e); };
    // With a null container the script still parses, including a constraint, a grant and a
    // description, and no error reaches the callback.
    parser.ParseScript(ScriptLines("create table t (a integer, constraint k primary key (a));\n"
                                   "grant select on t to u;\ndescribe table t 'x';"),
                       nullptr);
    EXPECT_TRUE(errors.empty());
}
