/*
 * Tests the body parser. Given the source of a procedure, view, trigger, computed column, index or
 * check, ParseObjectBody must add DependsOn edges to the schema objects the text uses. BodyTest
 * parses kSchema once per test through a ScriptRun, then adds new objects to that same container
 * and parses their bodies, so names resolve against the schema. Other tests check that edges are
 * unique and carry positions, that broken bodies stay silent, what the LinkObjects step adds, and
 * that arbitrary or huge text parses to the end.
 */
#include "ParserTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace velk::kit;
using namespace velk::kit::test;

namespace {

using Names = std::vector<std::string>;

// The schema the bodies below refer to.
const char* const kSchema = R"(
create domain d_qty as integer;
create table orders (id integer, cust integer, qty d_qty, price numeric(9,2),
  total computed by (price * qty));
create table customers (id integer, name varchar(20));
create table log (msg varchar(80), at timestamp);
create view v_big (id, qty) as select id, qty from orders where qty > 10;
create generator g_id;
create exception e_bad 'bad';
declare external function f_abs double precision returns double precision by value
  entry_point 'IB_UDF_abs' module_name 'ib_udf';
set term ^;
create procedure p_sel (a integer) returns (r integer, s varchar(10)) as begin suspend; end^
create procedure p_plain as begin exit; end^
set term ;^
)";

// The text as a procedure body of a script and as a script of its own.
std::string schemaWithBody(const std::string& text) {
    // The text appears twice: once as the body of p_x after the terminator is switched to ^, and
    // again on its own after it is switched back. This way the script parser sees it both as a
    // body and as plain statements.
    return std::string(kSchema) + "set term ^ ;\ncreate procedure p_x as\n" + text +
           "^\nset term ; ^\n" + text;
}

// Parses the body into a new object of the schema and names what it uses.
class BodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        schema.run(kSchema);
        // Every case relies on the schema parsing without messages; the streamed front() is
        // evaluated only when the assertion fails, that is, when the list is not empty.
        ASSERT_TRUE(schema.messageTexts().empty()) << schema.messageTexts().front();
    }
    template <class T> T* add(const std::string& name, const std::string& source) {
        auto object = std::make_unique<T>();
        object->Name = name;
        object->Source = source;
        // The object joins schema.objs, which takes ownership; the returned pointer is what the
        // test keeps using.
        return schema.objs.Add(std::move(object));
    }
    Names procedure(const std::string& body) {
        // The counter gives each body a fresh name, P_1, P_2 and so on, so bodies parsed in one
        // test never share a name.
        TPrcData* p = add<TPrcData>("P_" + std::to_string(++counter), body);
        parser().ParseObjectBody(p);
        return DependencyNames(*p);
    }
    Names view(const std::string& select) {
        TViwData* v = add<TViwData>("V_" + std::to_string(++counter), select);
        parser().ParseObjectBody(v);
        return DependencyNames(*v);
    }
    TIbExParser& parser() {
        auto& p = schema.parser;
        // Dialect 3 is set before every body parse, whatever the schema script left in the
        // options.
        p.ServerOptions.SQLDialect = 3;
        return p;
    }
    // Holds the parsed kSchema plus every object a test adds; its one parser is reused for every
    // body.
    ScriptRun schema;
    int counter = 0;
};

} // namespace

TEST_F(BodyTest, StatementsRecordWhatTheyUse) {
    struct Case {
        const char* body;
        Names expected;
    };
    // Expected names are sorted as DependencyNames gives them. Locals, parameters and cursors
    // never appear, and neither do names inside execute statement strings, system tables such as
    // rdb$database, or the domain named in a cast.
    const Case cases[] = {
        {"begin select qty from orders where id = 1 into :x; end",
         {"ORDERS", "ORDERS.ID", "ORDERS.QTY"}},
        {"declare variable n integer; begin n = gen_id(g_id, 1); end", {"G_ID"}},
        {"begin x = next value for g_id; end", {"G_ID"}},
        // A declared name is a variable, not the generator of that name.
        {"declare g_id integer; begin g_id = 1; x = g_id; end", {}},
        {"begin exception e_bad; end", {"E_BAD"}},
        {"begin exception e_bad 'more: ' || x; end", {"E_BAD"}},
        {"begin execute procedure p_plain; end", {"P_PLAIN"}},
        {"begin execute procedure p_sel 1 returning_values :r, :s; end", {"P_SEL"}},
        {"begin for select r from p_sel(1) into :x do exit; end", {"P_SEL"}},
        {"begin insert into log (msg, at) values ('x', current_timestamp); end",
         {"LOG", "LOG.AT", "LOG.MSG"}},
        {"begin update orders set qty = qty + 1 where cust = :c; end",
         {"ORDERS", "ORDERS.CUST", "ORDERS.QTY"}},
        {"begin delete from customers c where c.name starting with 'A'; end",
         {"CUSTOMERS", "CUSTOMERS.NAME"}},
        {"begin x = f_abs(-1); end", {"F_ABS"}},
        {"begin when exception e_bad do exit; when any do exit; end", {"E_BAD"}},
        {"begin select * from customers into :a, :b; end", {"CUSTOMERS"}},
        {"begin if (exists(select 1 from log)) then x = 1; else x = 2; end", {"LOG"}},
        {"begin while (x < 10) do begin x = x + 1; end end", {}},
        {"begin select count(*) from rdb$database into :x; end", {}},
        // What the grammar does not know does not hide what follows.
        {"begin frobnicate the thing; insert into log (msg) values ('x'); end", {"LOG", "LOG.MSG"}},
        {"begin x = ((((1 + ; select name from customers into :n; end",
         {"CUSTOMERS", "CUSTOMERS.NAME"}},
        // Firebird 3 code.
        {"begin merge into orders o using customers c on o.cust = c.id "
         "when matched then update set qty = 0 "
         "when not matched then insert (id, cust) values (c.id, c.id); end",
         {"CUSTOMERS", "CUSTOMERS.ID", "ORDERS", "ORDERS.CUST", "ORDERS.ID", "ORDERS.QTY"}},
        {"begin merge into log l using (select name from customers where id = 1) c on l.msg = "
         "c.name when not matched then insert (msg) values (c.name); end",
         {"CUSTOMERS", "CUSTOMERS.ID", "CUSTOMERS.NAME", "LOG", "LOG.MSG"}},
        {"begin update or insert into log (msg) values ('x') matching (msg) returning at into "
         ":t; end",
         {"LOG", "LOG.AT", "LOG.MSG"}},
        {"begin insert into log (msg) values ('x') returning at into :t; end",
         {"LOG", "LOG.AT", "LOG.MSG"}},
        {"begin for with recursive r as (select id from orders union all select id from "
         "customers) select id from r into :x do suspend; end",
         {"CUSTOMERS", "CUSTOMERS.ID", "ORDERS", "ORDERS.ID"}},
        {"begin select sum(qty) over (partition by cust order by id) from orders into :x; end",
         {"ORDERS", "ORDERS.CUST", "ORDERS.ID", "ORDERS.QTY"}},
        {"begin if (:s similar to '%[0-9]%' and :b is not distinct from true) then "
         "x = case when :a = 1 then 'one' else iif(:a > 1, 'many', 'none') end; end",
         {}},
        {"declare c cursor for (select name from customers); declare function sq(a integer) "
         "returns integer as begin return a * a; end "
         "begin open c; fetch c into :n; close c; x = sq(2); end",
         {"CUSTOMERS", "CUSTOMERS.NAME"}},
        {"begin in autonomous transaction do insert into log (msg) values (substring(:m from 1 "
         "for 80)); end",
         {"LOG", "LOG.MSG"}},
        {"begin execute statement 'select 1 from log' into :x; "
         "execute statement ('delete from log where msg = ?') (:m); end",
         {}},
        {"begin x = cast(:y as d_qty) + extract(year from current_date) + "
         "dateadd(1 day to current_date) - trim(both ' ' from :s); end",
         {}},
        {"begin post_event 'done'; suspend; end", {}},
    };
    for (const auto& c : cases) {
        // The trace shows which body failed, since all cases share one assertion.
        SCOPED_TRACE(c.body);
        EXPECT_EQ(procedure(c.body), c.expected);
    }
}

TEST_F(BodyTest, QueriesResolveColumnsAgainstTheirTables) {
    struct Case {
        const char* select;
        Names expected;
    };
    // A view's list includes D_QTY whenever it names any ORDERS column, even when QTY itself is
    // not selected. Views over CUSTOMERS alone, or over a derived table of it, add no domain.
    const Case cases[] = {
        // Two tables with aliases: the columns, the tables and the domain of
        // a column of a table the view names a column of.
        {"select o.id, c.name from orders o join customers c on c.id = o.cust",
         {"CUSTOMERS", "CUSTOMERS.ID", "CUSTOMERS.NAME", "D_QTY", "ORDERS", "ORDERS.CUST",
          "ORDERS.ID"}},
        {"select name from customers where id in (select cust from orders where qty > 1)",
         {"CUSTOMERS", "CUSTOMERS.ID", "CUSTOMERS.NAME", "D_QTY", "ORDERS", "ORDERS.CUST",
          "ORDERS.QTY"}},
        // A correlated sub-query sees the outer query's table.
        {"select c.name, (select count(*) from orders o where o.cust = c.id) from customers c",
         {"CUSTOMERS", "CUSTOMERS.ID", "CUSTOMERS.NAME", "D_QTY", "ORDERS", "ORDERS.CUST"}},
        {"select id, qty from v_big", {"V_BIG", "V_BIG.ID", "V_BIG.QTY"}},
        {"select r from p_sel(1)", {"P_SEL"}},
        {"select * from rdb$relations", {}},
        {"select first 5 skip 2 distinct cust from orders order by cust desc nulls last",
         {"D_QTY", "ORDERS", "ORDERS.CUST"}},
        {"select x.n from (select name n from customers) x", {"CUSTOMERS", "CUSTOMERS.NAME"}},
        {"select id from orders union select id from customers",
         {"CUSTOMERS", "CUSTOMERS.ID", "D_QTY", "ORDERS", "ORDERS.ID"}},
        {"select cust, sum(total) from orders group by cust having sum(qty) > 0 "
         "plan (orders natural) rows 1 to 10",
         {"D_QTY", "ORDERS", "ORDERS.CUST", "ORDERS.QTY", "ORDERS.TOTAL"}},
        {"select name from customers with check option", {"CUSTOMERS", "CUSTOMERS.NAME"}},
        // Nothing breaks on a view over an unknown relation.
        {"select a from nowhere", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select);
        EXPECT_EQ(view(c.select), c.expected);
    }
}

TEST_F(BodyTest, TriggersComputedColumnsIndicesAndChecks) {
    // The trigger body uses CRLF and upper case. NEW and OLD resolve to columns of the trigger's
    // relation, and the relation itself is not expected as an edge.
    TTrgData* trigger = add<TTrgData>("TR", "AS\r\nBEGIN\r\n  NEW.QTY = 1;\r\n"
                                            "  IF (OLD.PRICE > 0) THEN EXIT;\r\nEND");
    trigger->SetRelationName("ORDERS");
    parser().ParseObjectBody(trigger);
    EXPECT_EQ(DependencyNames(*trigger), (Names{"ORDERS.PRICE", "ORDERS.QTY"}));

    // TOTAL was created by kSchema as computed by (price * qty), so parsing its own body gives the
    // two column edges and not the table.
    TFldData* total = schema.objs.FindTableField("ORDERS", "TOTAL");
    ASSERT_NE(total, nullptr);
    parser().ParseObjectBody(total);
    EXPECT_EQ(DependencyNames(*total), (Names{"ORDERS.PRICE", "ORDERS.QTY"}));

    // Only the relation name is set, so name inside upper() must resolve against CUSTOMERS.
    TIdxData* index = add<TIdxData>("IX_UP", "(upper(name))");
    index->RelationName = "CUSTOMERS";
    parser().ParseObjectBody(index);
    EXPECT_EQ(DependencyNames(*index), (Names{"CUSTOMERS.NAME"}));

    auto check = std::make_unique<TCtrData>();
    check->SetConstraintType(3);
    check->Name = "CK";
    check->RelationName = "ORDERS";
    // The sub-query adds CUSTOMERS with its ID column. The unqualified columns and the
    // NEW-qualified one resolve to ORDERS without adding the table.
    check->Source = "(qty > 0 and cust in (select id from customers) and new.price >= 0)";
    TCtrData* stored = schema.objs.Add(std::move(check));
    parser().ParseObjectBody(stored);
    EXPECT_EQ(DependencyNames(*stored),
              (Names{"CUSTOMERS", "CUSTOMERS.ID", "ORDERS.CUST", "ORDERS.PRICE", "ORDERS.QTY"}));
}

TEST_F(BodyTest, EdgesAreRecordedOncePerPairWithTheirPosition) {
    // ORDERS.QTY is used twice but expected once: a repeated use from the same object adds no
    // second edge.
    TPrcData* p = add<TPrcData>("SELF", "begin\r\n  execute procedure self;\r\n"
                                        "  select qty from orders into :a;\r\n"
                                        "  select qty from orders into :b;\r\nend");
    parser().ParseObjectBody(p);
    EXPECT_EQ(DependencyNames(*p), (Names{"ORDERS", "ORDERS.QTY", "SELF"}));
    // A procedure that calls itself has the edge on both of its sides.
    int usedBySelf = 0;
    for (const auto& d : p->UsedBy)
        usedBySelf += d->Obj == p;
    EXPECT_EQ(usedBySelf, 1);
    EXPECT_EQ(p->DependsOn.front()->Line, 2);

    // A second object using the same column records its own pair.
    TPrcData* other = add<TPrcData>("OTHER", "begin select qty from orders into :a; end");
    parser().ParseObjectBody(other);
    TFldData* qty = schema.objs.FindTableField("ORDERS", "QTY");
    int users = 0;
    for (const auto& d : qty->UsedBy)
        users += d->Obj == p || d->Obj == other;
    // QTY's UsedBy holds one entry for each of the two procedures, since each pair gets its own
    // edge.
    EXPECT_EQ(users, 2);
}

TEST_F(BodyTest, ErrorsInsideBodiesStaySilent) {
    std::vector<std::string> errors;
    parser().OnError = [&](TKitComponent*, const std::string& e) { errors.push_back(e); };
    // Malformed body text: neither the callback nor the message list may see an error.
    procedure("begin ) ) select ( from ; end end end");
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(parser().Messages.HasErrors());
    // A null object and a role, a body kind the parser rejects, are the two calls that do report
    // through OnError; the role's message comes second.
    parser().ParseObjectBody(nullptr);
    auto role = std::make_unique<TRolData>();
    role->Source = "x";
    parser().ParseObjectBody(role.get());
    EXPECT_EQ(errors.size(), 2u);
    // Only the first 41 characters are compared.
    EXPECT_EQ(errors[1].substr(0, 41), "Body parsing for DB-Obj: (TRolData) not i");
}

TEST_F(BodyTest, LinkStepAddsTheEdgesOfTheStructure) {
    ScriptRun s;
    // The index pk_a shares its name with the primary key constraint of table a.
    s.run("create domain d_code as char(3);\n"
          "create table a (id integer not null, code d_code, constraint pk_a primary key (id));\n"
          "create table b (id integer not null, a_id integer,\n"
          "  constraint fk_b foreign key (a_id) references a (id));\n"
          "create index pk_a on a (id);\n"
          "create index ix_b on b (a_id);\n"
          "create role r;\n"
          "grant select on a to r;\n"
          "grant select on b to user u;\n");
    // The script parser already grants kinds of its own; start from plain ones.
    for (const auto& e : s.objs.Grants)
        e.Obj->GrantKind = TCmpObjType::coGrant;
    // After the plain kinds are set, LinkObjects adds the structural edges checked below and turns
    // grants to roles and to users into their own kinds.
    s.parser.LinkObjects();
    EXPECT_EQ(s.objs.FindIndex("PK_A"), nullptr); // it only backed the key
    ASSERT_NE(s.objs.FindIndex("IX_B"), nullptr);
    // The index depends on its table and on the column it covers.
    EXPECT_EQ(DependencyNames(*s.objs.FindIndex("IX_B")), (Names{"B", "B.A_ID"}));
    // A column typed by a domain depends on that domain.
    EXPECT_EQ(DependencyNames(*s.objs.FindTableField("A", "CODE")), (Names{"D_CODE"}));
    TCtrData* fk = nullptr;
    for (const auto& e : s.objs.Constraints)
        if (e.Obj->Name == "FK_B")
            fk = e.Obj.get();
    ASSERT_NE(fk, nullptr);
    // The foreign key depends on both tables, both key columns and the referenced primary key
    // constraint PK_A.
    EXPECT_EQ(DependencyNames(*fk), (Names{"A", "A.ID", "B", "B.A_ID", "PK_A"}));
    std::vector<std::string> grants;
    for (const auto& e : s.objs.Grants)
        grants.push_back(e.Obj->Grantee + ":" + std::to_string(static_cast<int>(e.Obj->GrantKind)) +
                         ":" + (DependencyNames(*e.Obj).empty() ? "" : DependencyNames(*e.Obj)[0]));
    std::sort(grants.begin(), grants.end());
    EXPECT_EQ(grants,
              (Names{"R:" + std::to_string(static_cast<int>(TCmpObjType::coRoleGrant)) + ":A",
                     "U:" + std::to_string(static_cast<int>(TCmpObjType::coUserGrant)) + ":B"}));
}

// Each text is parsed once as a script through schemaWithBody. Then, for each of three object
// kinds, it is parsed as a body in a fresh schema, followed by LinkObjects. The test passes if
// every one of these calls returns.
TEST(BodyRobustness, AnyTextEndsWithoutCrashOrHang) {
    std::vector<std::string> texts;
    // The deeply nested parentheses, begins, cases, selects and withs below push recursion depth;
    // most of them never close.
    texts.push_back(std::string(1000, '(') + "1" + std::string(1000, ')'));
    texts.push_back(std::string(100000, '('));
    texts.push_back("select " + std::string(5000, '-') + "1 from t");
    std::string begins;
    for (int i = 0; i < 2000; ++i)
        begins += "begin if (1=1) then ";
    texts.push_back(begins);
    std::string cases;
    for (int i = 0; i < 2000; ++i)
        cases += "case when 1 = 1 then ";
    texts.push_back("begin x = " + cases + "; end");
    std::string selects = "select a from t where a in (";
    for (int i = 0; i < 60; ++i)
        selects += "select (select a from t where a in (";
    texts.push_back(selects);
    texts.push_back("'unterminated string");
    texts.push_back("/* unterminated comment");
    texts.push_back("set term");
    texts.push_back("set term ^");
    std::string withs;
    for (int i = 0; i < 2000; ++i)
        withs += "with x as (";
    texts.push_back(withs);
    // The fixed seed keeps the 200000 random bytes the same in every run.
    std::mt19937 random(7);
    std::string bytes(200000, ' ');
    for (char& c : bytes)
        c = static_cast<char>(random() % 256);
    texts.push_back(bytes);
    // A ten-megabyte body.
    std::string big = "begin\r\n";
    // The same statement is appended until the text reaches 10 MiB, about 200000 lines, before the
    // closing end.
    while (big.size() < 10 * 1024 * 1024)
        big += "  select qty from orders where id = :x into :y;\r\n";
    texts.push_back(big + "end");

    for (const auto& text : texts) {
        // Only the first 40 characters go into the trace, so a failure with the ten-megabyte text
        // stays readable.
        SCOPED_TRACE(text.substr(0, 40));
        ScriptRun script;
        script.run(schemaWithBody(text));
        for (const char* kind : {"procedure", "view", "column"}) {
            ScriptRun s;
            s.run(kSchema);
            std::unique_ptr<TDbObj> object;
            if (std::string(kind) == "procedure")
                object = std::make_unique<TPrcData>();
            else if (std::string(kind) == "view")
                object = std::make_unique<TViwData>();
            else {
                // A column body resolves its names through OwnerName, so it is set to a table that
                // kSchema defines.
                auto field = std::make_unique<TFldData>();
                field->OwnerName = "ORDERS";
                object = std::move(field);
            }
            object->Source = text;
            s.parser.ParseObjectBody(object.get());
            // Linking also runs over whatever the body parse left behind.
            s.parser.LinkObjects();
        }
    }
}
