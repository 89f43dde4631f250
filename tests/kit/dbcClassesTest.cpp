/*
 * Exercises the in-memory metadata model: a TObjs container holding tables, views, domains,
 * constraints, grants and procedures, the SQL text each object renders, the dependency links
 * AddDependency builds between objects, and identifier quoting that varies with server version and
 * dialect. Objects enter a container as a moved unique_ptr, and Add or AddObject return the stored
 * pointer, or nullptr when the key is already taken. Later steps compare those stored pointers
 * with lookups. Most tests share the ModelTest fixture, whose fixed version and dialect decide
 * which names come out quoted.
 */
#include "dbcClasses.h"
#include "dbcDBStructure.h"
#include "dbcIdentifier.h"

#include <gtest/gtest.h>

#include <set>

using namespace velk::kit;

namespace {

// Gives each test an empty container set to st_FireBird_2x and dialect 3, plus a helper that
// builds tables with columns.
class ModelTest : public ::testing::Test {
protected:
    // Version and dialect drive QuoteName; under these settings the quoting rows below leave
    // upper-case plain names bare and quote lower-case ones.
    ModelTest() {
        objs.ServerOptions.SQLServerVersion = TIBSQLServerVersionType::st_FireBird_2x;
        objs.ServerOptions.SQLDialect = 3;
    }

    // Builds a table with one TFldData per column name and stores it, returning objs.Add's result:
    // nullptr when a table of that name is already present.
    TTblData* addTable(const std::string& name, std::initializer_list<const char*> columns) {
        auto t = std::make_unique<TTblData>();
        t->Name = name;
        for (const char* c : columns) {
            auto f = std::make_unique<TFldData>();
            f->Name = c;
            f->OwnerName = name;
            // t.get() stays valid after the table is moved into objs, because the unique_ptr hands
            // over the same object.
            f->Owner = t.get();
            f->Objs = &objs;
            t->Fields.Add(std::move(f));
        }
        return objs.Add(std::move(t));
    }

    TObjs objs;
};

} // namespace

// Both 0 and 200 fall outside the known codes and give the same placeholder text; 57 is checked by
// its number because no dt constant is used for it.
TEST(TypeName, CodesAndUnknown) {
    EXPECT_EQ(TypeName(0), "? DataType");
    EXPECT_EQ(TypeName(dt::DoublePrecision), "DOUBLE PRECISION");
    EXPECT_EQ(TypeName(dt::CString), "CSTRING");
    EXPECT_EQ(TypeName(57), "INTERVAL YEAR TO MONTH");
    EXPECT_EQ(TypeName(dt::Boolean), "BOOLEAN");
    EXPECT_EQ(TypeName(200), "? DataType");
}

TEST_F(ModelTest, NamesDifferingInCaseAreDistinctObjects) {
    TTblData* upper = addTable("ORDERS", {});
    TTblData* lower = addTable("orders", {});
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    // Lookup is case-sensitive: each spelling finds its own table, and a mixed-case spelling finds
    // neither.
    EXPECT_EQ(objs.FindTable("ORDERS"), upper);
    EXPECT_EQ(objs.FindTable("orders"), lower);
    EXPECT_EQ(objs.FindTable("Orders"), nullptr);
    // A duplicate key is refused and the object freed.
    EXPECT_EQ(addTable("ORDERS", {}), nullptr);
    // The refused duplicate leaves the count at two.
    EXPECT_EQ(objs.Tables.Count(), 2u);
}

// AddObject takes the unique_ptr by reference; with false as the second argument a refused object
// stays with the caller, so again is still non-null.
TEST_F(ModelTest, DuplicateKeyLeavesObjectWithCallerWhenAsked) {
    addTable("T", {});
    std::unique_ptr<TDbObj> again = std::make_unique<TTblData>();
    again->Name = "T";
    EXPECT_EQ(objs.AddObject(again, false), nullptr);
    EXPECT_NE(again, nullptr);
}

// A class the container does not sort into any list is refused. With true it is freed, so plain
// becomes null, and the message goes to the handler and the message list of the extractor bound
// through SetDBStructure.
TEST_F(ModelTest, UnknownClassIsReportedThroughTheExtractor) {
    TDBStructure structure;
    TCustomExtract extract;
    extract.SetDBStructure(&structure);
    std::string reported;
    extract.OnErrorMessage = [&](TKitComponent*, const std::string& t) { reported = t; };
    std::unique_ptr<TDbObj> plain = std::make_unique<TDependObj>();
    EXPECT_EQ(structure.Objs()->AddObject(plain, true), nullptr);
    EXPECT_EQ(plain, nullptr);
    EXPECT_EQ(reported, "Unknown DbObject to add (TDependObj)");
    EXPECT_TRUE(extract.GetMessages()->HasErrors());
}

// An unnamed constraint, one with only a SystemName, is displayed by that system name. It is keyed
// by its definition text with names left unquoted, even though "order items" needs quotes.
TEST_F(ModelTest, IntegConstraintIsUnnamedAndKeyedByUnquotedDefinition) {
    addTable("order items", {"id"});
    auto c = std::make_unique<TCtrData>();
    // A fresh TCtrData has no type until SetConstraintType is called; code 0 makes it a primary
    // key.
    EXPECT_EQ(c->ObjType, ot::ConstraintUnset);
    c->SetConstraintType(0);
    EXPECT_EQ(c->ObjType, ot::PrimaryKey);
    c->SystemName = "INTEG_12";
    c->RelationName = "order items";
    c->Columns = {"id"};
    TCtrData* stored = objs.Add(std::move(c));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetDisplayName(), "INTEG_12");
    EXPECT_EQ(objs.Constraints.Key(0), "ALTER TABLE order items ADD PRIMARY KEY (id)");
    // Rendering for a script quotes again: the dialect was only borrowed.
    EXPECT_EQ(stored->GetCreateSQL(), "ALTER TABLE \"order items\" ADD PRIMARY KEY (\"id\")");
    // The drop has to use the system name, since the constraint has no other name.
    EXPECT_EQ(stored->GetDropSQL(), "ALTER TABLE \"order items\" DROP CONSTRAINT INTEG_12");
}

// Delete rule 2 renders as ON DELETE CASCADE, and DescIndex adds a USING DESC INDEX clause after a
// CRLF.
TEST_F(ModelTest, ForeignKeyTextWithRulesAndDescendingIndex) {
    auto c = std::make_unique<TCtrData>();
    c->SetConstraintType(2);
    c->Name = "FK_A";
    c->RelationName = "A";
    c->Columns = {"B_ID", "X"};
    c->RefRelationName = "B";
    c->RefColumns = {"ID", "X"};
    c->DeleteRule = 2;
    c->IndexName = "FK_A";
    c->DescIndex = true;
    TCtrData* fk = objs.Add(std::move(c));
    ASSERT_NE(fk, nullptr);
    EXPECT_EQ(fk->GetCreateSQL(), "ALTER TABLE A ADD CONSTRAINT FK_A FOREIGN KEY (B_ID, X) "
                                  "REFERENCES B(ID, X) ON DELETE CASCADE\r\nUSING DESC INDEX FK_A");
    // An old target structure knows no referential actions.
    TObjs target;
    // Counterpart links the two sides: with objs on side 1 and target on side 2, objs is the
    // master, and TargetODSMajorVersion reads target's ODS major version.
    target.Side = 2;
    target.ServerOptions.DatabaseOptions.ODSMajorVersion = 8;
    objs.Counterpart = &target;
    objs.Side = 1;
    EXPECT_EQ(objs.TargetODSMajorVersion(), 8);
    // With target ODS 8 the ON DELETE clause disappears while the index clause stays.
    EXPECT_EQ(fk->GetCreateSQL(), "ALTER TABLE A ADD CONSTRAINT FK_A FOREIGN KEY (B_ID, X) "
                                  "REFERENCES B(ID, X)\r\nUSING DESC INDEX FK_A");
    EXPECT_EQ(objs.MasterObjs(), &objs);
    EXPECT_EQ(objs.TargetObjs(), &target);
}

// Two check constraints with no Name, on the same relation and with the same source, get the same
// key. The second Add is refused, so INTEG_1 survives.
TEST_F(ModelTest, UnnamedChecksWithSameConditionKeepOnlyTheFirst) {
    for (const char* system : {"INTEG_1", "INTEG_2"}) {
        auto c = std::make_unique<TCtrData>();
        c->SetConstraintType(3);
        c->SystemName = system;
        c->RelationName = "T";
        c->Source = "(A > 0)";
        objs.Add(std::move(c));
    }
    ASSERT_EQ(objs.Constraints.Count(), 1u);
    EXPECT_EQ(objs.Constraints.Object(0)->SystemName, "INTEG_1");
}

// Passing a column name makes the dependency point at that table's field instead of at the table.
// A repeated call adds no second pair, and a name that is not one of the table's fields adds
// nothing.
TEST_F(ModelTest, ViewOnTableColumnDependsOnTheColumn) {
    TTblData* table = addTable("T", {"A", "B"});
    auto v = std::make_unique<TViwData>();
    v->Name = "V";
    TViwData* view = objs.Add(std::move(v));

    // The two -1 arguments fill the Line and Column that the next test reads back.
    AddDependency(&objs, view, table, -1, -1, "A");
    AddDependency(&objs, view, table, -1, -1, "A"); // twice: still one pair
    AddDependency(&objs, view, table, -1, -1, "NOPE");

    ASSERT_EQ(view->DependsOn.size(), 1u);
    TFldData* a = table->Fields.Find("A");
    EXPECT_EQ(view->DependsOn[0]->Obj, a);
    EXPECT_EQ(view->DependsOn[0]->ObjType, ot::Field);
    EXPECT_EQ(view->DependsOn[0]->Name, "A");
    // The link runs both ways: the field lists the view in UsedBy, and the table itself gets no
    // entry.
    ASSERT_EQ(a->UsedBy.size(), 1u);
    EXPECT_EQ(a->UsedBy[0]->Obj, view);
    EXPECT_TRUE(table->UsedBy.empty());
}

// When a table depends on a domain through a column, the table gets one entry and the column a
// second one carrying the position 1, 2, so the domain lists two users.
TEST_F(ModelTest, TableOnDomainWithFieldDependsAsTableAndAsColumn) {
    TTblData* table = addTable("T", {"A"});
    auto d = std::make_unique<TDmnData>();
    d->Name = "D";
    TDmnData* domain = objs.Add(std::move(d));
    AddDependency(&objs, table, domain, 1, 2, "A");
    ASSERT_EQ(table->DependsOn.size(), 1u);
    EXPECT_EQ(table->DependsOn[0]->Obj, domain);
    TFldData* a = table->Fields.Find("A");
    ASSERT_EQ(a->DependsOn.size(), 1u);
    EXPECT_EQ(a->DependsOn[0]->Obj, domain);
    EXPECT_EQ(a->DependsOn[0]->Line, 1);
    EXPECT_EQ(a->DependsOn[0]->Column, 2);
    EXPECT_EQ(domain->UsedBy.size(), 2u);
}

// SetEqual and SetDropped on one side copy the flag to its LinkedObj, here a same-named table in a
// second container.
TEST_F(ModelTest, PendingDependencyAndEqualOnBothSides) {
    TTblData* master = addTable("T", {});
    TObjs other;
    auto t = std::make_unique<TTblData>();
    t->Name = "T";
    TTblData* target = other.Add(std::move(t));
    master->LinkedObj = target;
    target->LinkedObj = master;

    master->SetEqual(false);
    EXPECT_FALSE(target->Equal);
    target->SetDropped(true);
    EXPECT_TRUE(master->Dropped);

    auto v = std::make_unique<TViwData>();
    v->Name = "V";
    TViwData* view = objs.Add(std::move(v));
    // Without a column, the default arguments link the view to the table itself. The single Active
    // entry makes the dependency pending, and switching it off clears HasPendingDependency.
    AddDependency(&objs, view, master);
    EXPECT_TRUE(view->HasPendingDependency());
    view->DependsOn[0]->Active = false;
    EXPECT_FALSE(view->HasPendingDependency());
}

// AddGrant merges a grant into a stored one with the same grantee, grantee type, object and grant
// option. Plain privileges join into one list, and the same column privilege joins with its column
// lists merged. A merged grant returns nullptr; a separate one returns the stored pointer.
TEST_F(ModelTest, GrantsMergeByPrivilegesOrColumns) {
    auto grant = [](const char* user, std::uint64_t privileges,
                    std::vector<std::string> columns = {}) {
        auto g = std::make_unique<TGntData>();
        g->Grantee = user;
        // Grantee type 8 renders with no keyword before the name, as the expected keys show.
        g->GranteeType = 8;
        g->ObjectName = "T";
        g->ObjectType = 0;
        g->Privileges = privileges;
        g->Columns = std::move(columns);
        return g;
    };
    // Insert for U folds into the stored Select grant, which ends up keyed INSERT, SELECT.
    EXPECT_NE(objs.AddGrant(grant("U", priv::Select)), nullptr);
    EXPECT_EQ(objs.AddGrant(grant("U", priv::Insert)), nullptr);
    EXPECT_NE(objs.AddGrant(grant("W", priv::Update, {"A"})), nullptr);
    // Columns B, A are merged into the stored A and come out sorted as (A, B).
    EXPECT_EQ(objs.AddGrant(grant("W", priv::Update, {"B", "A"})), nullptr);
    // Other privileges on columns, the grant option, or another kind of grantee stay apart.
    EXPECT_NE(objs.AddGrant(grant("W", priv::References, {"C"})), nullptr);
    auto withOption = grant("U", priv::Delete);
    withOption->GrantOption = 1;
    EXPECT_NE(objs.AddGrant(std::move(withOption)), nullptr);
    auto role = grant("U", priv::Update); // to a role of that name
    role->GranteeType = 13;
    EXPECT_NE(objs.AddGrant(std::move(role)), nullptr);
    // A grant stored past AddGrant is merged into as well.
    std::unique_ptr<TDbObj> stored = grant("V", priv::Select);
    ASSERT_NE(objs.AddObject(stored), nullptr);
    EXPECT_EQ(objs.AddGrant(grant("V", priv::Insert)), nullptr);
    // Keys are read only after ReKeyGrants; the expected keys carry the merged privilege lists.
    objs.ReKeyGrants();

    std::vector<std::string> keys;
    for (const auto& e : objs.Grants)
        keys.push_back(e.Key);
    // Grants iterate in key order, and privileges inside one grant are listed alphabetically.
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  "GRANT DELETE ON T TO U WITH GRANT OPTION", "GRANT INSERT, SELECT ON T TO U",
                  "GRANT INSERT, SELECT ON T TO V", "GRANT REFERENCES (C) ON T TO W",
                  "GRANT UPDATE (A, B) ON T TO W", "GRANT UPDATE ON T TO U"}));
    // The revoke names the columns: a plain REVOKE UPDATE would take the
    // privilege on every column away.
    EXPECT_EQ(objs.Grants.Find("GRANT UPDATE (A, B) ON T TO W")->GetDropSQL(),
              "REVOKE UPDATE (A, B) ON T FROM W");
}

// Object type and grantee type choose the keywords, such as ON PROCEDURE and TO TRIGGER. All five
// table privileges together collapse to ALL.
TEST_F(ModelTest, GrantTexts) {
    TGntData g;
    g.Objs = &objs;
    g.ObjectName = "P";
    g.ObjectType = 5;
    g.Grantee = "TRG";
    g.GranteeType = 2;
    g.Privileges = priv::Execute;
    EXPECT_EQ(g.GetCreateSQL(), "GRANT EXECUTE ON PROCEDURE P TO TRIGGER TRG");
    EXPECT_EQ(g.GetDropSQL(), "REVOKE EXECUTE ON PROCEDURE P FROM TRIGGER TRG");
    g.ObjectType = 0;
    g.GranteeType = 8;
    g.Grantee = "PUBLIC";
    g.ObjectName = "T";
    g.Privileges = priv::Insert | priv::Update | priv::Delete | priv::Select | priv::References;
    g.GrantOption = 1;
    EXPECT_EQ(g.GetCreateSQL(), "GRANT ALL ON T TO PUBLIC WITH GRANT OPTION");
    // The whole grant goes unless the master keeps the privileges without
    // the option.
    EXPECT_EQ(g.GetDropSQL(), "REVOKE ALL ON T FROM PUBLIC");
    // RevokeOptionOnly turns the revoke into REVOKE GRANT OPTION FOR, which leaves the privileges
    // themselves granted.
    g.RevokeOptionOnly = true;
    EXPECT_EQ(g.GetDropSQL(), "REVOKE GRANT OPTION FOR ALL ON T FROM PUBLIC");
    // Firebird 3: USAGE on generators and exceptions, EXECUTE on functions
    // and packages, grants to functions and packages.
    const struct {
        std::int32_t objectType, granteeType;
        std::uint64_t privileges;
        const char *grant, *revoke;
    } rows[] = {
        {14, 13, priv::Usage, "GRANT USAGE ON GENERATOR G TO R",
         "REVOKE USAGE ON GENERATOR G FROM R"},
        {7, 5, priv::Usage, "GRANT USAGE ON EXCEPTION G TO PROCEDURE R",
         "REVOKE USAGE ON EXCEPTION G FROM PROCEDURE R"},
        {15, 18, priv::Execute, "GRANT EXECUTE ON FUNCTION G TO PACKAGE R",
         "REVOKE EXECUTE ON FUNCTION G FROM PACKAGE R"},
        {18, 15, priv::Execute, "GRANT EXECUTE ON PACKAGE G TO FUNCTION R",
         "REVOKE EXECUTE ON PACKAGE G FROM FUNCTION R"},
    };
    // Each row uses a fresh grant so that no field set earlier on g carries over.
    for (const auto& row : rows) {
        TGntData u;
        u.Objs = &objs;
        u.ObjectName = "G";
        u.ObjectType = row.objectType;
        u.Grantee = "R";
        u.GranteeType = row.granteeType;
        u.Privileges = row.privileges;
        EXPECT_EQ(u.GetCreateSQL(), row.grant);
        EXPECT_EQ(u.GetDropSQL(), row.revoke);
    }
    // With object type 13 the grant takes the role-grant form with no ON clause, and the grant
    // option renders as WITH ADMIN OPTION.
    g.ObjectType = 13;
    g.ObjectName = "MANAGER";
    g.Grantee = "ANNA";
    EXPECT_EQ(g.GetCreateSQL(), "GRANT MANAGER TO ANNA WITH ADMIN OPTION");
}

// GetDescriptionSQL follows UpdateDescriptionMode. The mode as constructed and udSysTables update
// the system table; udComment writes COMMENT ON with quoted identifiers; udDescribe writes
// DESCRIBE. Every mode doubles single quotes inside the text.
TEST_F(ModelTest, DescriptionStatementsPerMode) {
    TTblData* table = addTable("order", {"note"});
    table->Description = "it's";
    TFldData* note = table->Fields.Find("note");
    note->Description = "the client's note";
    // In the system-table form, names are compared as string literals, so order and note appear
    // unquoted, unlike the COMMENT form.
    EXPECT_EQ(note->GetDescriptionSQL(),
              "UPDATE RDB$RELATION_FIELDS SET RDB$DESCRIPTION = \r\n'the client''s note'\r\n"
              "WHERE RDB$RELATION_NAME = 'order' AND RDB$FIELD_NAME = 'note'");
    EXPECT_EQ(table->GetDescriptionSQL(),
              "UPDATE RDB$RELATIONS SET RDB$DESCRIPTION = \r\n'it''s'\r\n"
              "WHERE RDB$RELATION_NAME = 'order'");
    objs.ServerOptions.IBCompareOptions.UpdateDescriptionMode = TUpdateDescriptionType::udComment;
    EXPECT_EQ(note->GetDescriptionSQL(),
              "COMMENT ON COLUMN \"order\".\"note\" IS\r\n'the client''s note'");
    table->Description.clear();
    // An empty description still yields a statement with an empty literal, so clearing a
    // description is written out too.
    EXPECT_EQ(table->GetDescriptionSQL(), "COMMENT ON TABLE \"order\" IS\r\n''");
    objs.ServerOptions.IBCompareOptions.UpdateDescriptionMode = TUpdateDescriptionType::udDescribe;
    EXPECT_EQ(table->GetDescriptionSQL(), "DESCRIBE TABLE \"order\"\r\n''");

    auto p = std::make_unique<TPrcData>();
    p->Name = "P";
    TPrcData* proc = objs.Add(std::move(p));
    // A field whose Owner is a procedure is a parameter and targets RDB$PROCEDURE_PARAMETERS; it
    // is not added to the container, only pointed at it.
    auto param = std::make_unique<TFldData>();
    param->Name = "X";
    param->OwnerName = "P";
    param->Owner = proc;
    param->Objs = &objs;
    objs.ServerOptions.IBCompareOptions.UpdateDescriptionMode = TUpdateDescriptionType::udSysTables;
    EXPECT_EQ(param->GetDescriptionSQL(),
              "UPDATE RDB$PROCEDURE_PARAMETERS SET RDB$DESCRIPTION = \r\n''\r\n"
              "WHERE RDB$PROCEDURE_NAME = 'P' AND RDB$PARAMETER_NAME = 'X'");
}

// Clear empties the lists and resets per-database state: Terminator back to a semicolon,
// Extracted, and the ODS version. ConnectionOptions.UserName reads SYSDBA afterwards.
TEST_F(ModelTest, ClearEmptiesListsAndDatabaseProperties) {
    addTable("T", {"A"});
    objs.Terminator = "^";
    objs.Extracted = true;
    objs.ServerOptions.DatabaseOptions.ODSMajorVersion = 12;
    objs.Clear();
    EXPECT_EQ(objs.Tables.Count(), 0u);
    EXPECT_EQ(objs.Terminator, ";");
    EXPECT_FALSE(objs.Extracted);
    EXPECT_EQ(objs.ServerOptions.DatabaseOptions.ODSMajorVersion, 0);
    EXPECT_EQ(objs.ConnectionOptions.UserName, "SYSDBA");
}

// SetRelationName looks the name up among the container's tables and views and sets Relation to
// the match, or to nullptr when there is none.
TEST_F(ModelTest, TriggerFindsItsRelationTablesFirst) {
    addTable("T", {});
    auto v = std::make_unique<TViwData>();
    v->Name = "V";
    TViwData* view = objs.Add(std::move(v));
    TTrgData trigger;
    trigger.Objs = &objs;
    trigger.SetRelationName("V");
    EXPECT_EQ(trigger.Relation, view);
    trigger.SetRelationName("T");
    EXPECT_EQ(trigger.Relation, objs.FindTable("T"));
    trigger.SetRelationName("NONE_SUCH");
    EXPECT_EQ(trigger.Relation, nullptr);
}

// --- identifier quoting ---------------------------------------------------

struct QuoteRow {
    // Used as the generated test name, through the lambda at the end of the instantiation.
    const char* label;
    TIBSQLServerVersionType version;
    int dialect;
    const char* name;
    const char* written;
};

class QuoteNameRule : public ::testing::TestWithParam<QuoteRow> {};

// QuoteName reads version and dialect only through the container that Objs points at, so each row
// gets a fresh one.
TEST_P(QuoteNameRule, WritesNameForVersionAndDialect) {
    TObjs objs;
    objs.ServerOptions.SQLServerVersion = GetParam().version;
    objs.ServerOptions.SQLDialect = GetParam().dialect;
    TDbObj obj;
    obj.Objs = &objs;
    EXPECT_EQ(obj.QuoteName(GetParam().name), GetParam().written);
}

using V = TIBSQLServerVersionType;
// A name stays bare when it has only upper-case letters, digits, $ and _, does not start with a
// digit, and is not reserved for that version. Otherwise it is wrapped in double quotes, with
// inner quotes doubled. Dialect 1 leaves lower-case and reserved words bare. The ROLE, TYPE,
// RECREATE and BOOLEAN rows show the reserved set changing between versions.
INSTANTIATE_TEST_SUITE_P(
    Rows, QuoteNameRule,
    ::testing::Values(QuoteRow{"plain", V::st_FireBird_2x, 3, "CUSTOMER", "CUSTOMER"},
                      QuoteRow{"lower", V::st_FireBird_2x, 3, "customer", "\"customer\""},
                      QuoteRow{"space", V::st_FireBird_2x, 3, "ORDER ITEM", "\"ORDER ITEM\""},
                      QuoteRow{"digitFirst", V::st_FireBird_2x, 3, "1ST", "\"1ST\""},
                      QuoteRow{"dollar", V::st_FireBird_2x, 3, "$A_1", "$A_1"},
                      QuoteRow{"national", V::st_FireBird_2x, 3, "\xD0\x98\xD0\x9C",
                               "\"\xD0\x98\xD0\x9C\""},
                      QuoteRow{"innerQuote", V::st_FireBird_2x, 3, "a\"b", "\"a\"\"b\""},
                      QuoteRow{"dbKey", V::st_FireBird_2x, 3, "RDB$DB_KEY", "\"RDB$DB_KEY\""},
                      QuoteRow{"recreate", V::st_FireBird_2x, 3, "RECREATE", "\"RECREATE\""},
                      QuoteRow{"role", V::st_FireBird_2x, 3, "ROLE", "ROLE"},
                      QuoteRow{"type", V::st_FireBird_2x, 3, "TYPE", "TYPE"},
                      QuoteRow{"cascade", V::st_FireBird_2x, 3, "CASCADE", "CASCADE"},
                      QuoteRow{"dialect1", V::st_FireBird_2x, 1, "order", "order"},
                      QuoteRow{"dialect1Reserved", V::st_FireBird_2x, 1, "SELECT", "SELECT"},
                      QuoteRow{"roleIn5x", V::st_InterBase_5x, 3, "ROLE", "\"ROLE\""},
                      QuoteRow{"adminIn4x", V::st_InterBase_4x, 3, "ADMIN", "ADMIN"},
                      QuoteRow{"typeIn6x", V::st_InterBase_6x, 3, "TYPE", "\"TYPE\""},
                      QuoteRow{"recreateIn15", V::st_FireBird_15, 3, "RECREATE", "\"RECREATE\""},
                      QuoteRow{"recreateIn6x", V::st_InterBase_6x, 3, "RECREATE", "RECREATE"},
                      QuoteRow{"booleanIn7x", V::st_InterBase_7x, 3, "BOOLEAN", "\"BOOLEAN\""},
                      QuoteRow{"adminInYaffil", V::st_Yaffil_1x, 3, "ADMIN", "\"ADMIN\""},
                      QuoteRow{"readInYaffil", V::st_Yaffil_1x, 3, "READ", "READ"},
                      QuoteRow{"describeIn8x", V::st_InterBase_8x, 3, "DESCRIBE", "\"DESCRIBE\""},
                      QuoteRow{"booleanIn2x", V::st_FireBird_2x, 3, "BOOLEAN", "BOOLEAN"},
                      QuoteRow{"booleanIn3x", V::st_FireBird_3x, 3, "BOOLEAN", "\"BOOLEAN\""},
                      QuoteRow{"selectIn3x", V::st_FireBird_3x, 3, "SELECT", "\"SELECT\""}),
    [](const auto& row) { return std::string(row.param.label); });

// Pins the size of the st_FireBird_2x reserved set and of KeywordTable, which repeats entries: 192
// rows hold 188 distinct words.
TEST(ReservedWords, SetSizesMatchTheTables) {
    EXPECT_EQ(ReservedWords(V::st_FireBird_2x).size(), 220u);
    EXPECT_EQ(KeywordTable().size(), 192u);
    std::set<std::string_view> distinct(KeywordTable().begin(), KeywordTable().end());
    EXPECT_EQ(distinct.size(), 188u);
}

// With no container, no rule applies, so even a name with a space comes back unchanged.
TEST(QuoteNameWithoutContainer, NameUnchanged) {
    TDbObj obj;
    EXPECT_EQ(obj.QuoteName("lower case"), "lower case");
}
