// Dependencies found by the body parser on databases that Firebird built:
// the kit's edges against what the server itself records.

#include "ParserTestSupport.h"

#include "dbcConnection_IBX.h"
#include "dbcIBDatabaseExtract.h"

#include "KitTestSupport.h"
#include "QueryScalar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace velk::kit;
using namespace velk::kit::test;

namespace {

using Names = std::vector<std::string>;

// Reads the whole file as raw bytes into one string; a file that cannot be opened gives an empty
// string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One database built by isql and extracted with the body parser wired in.
class ExtractedSchema : public ::testing::Test {
protected:
    // Creates a fresh database file in the temp dir, runs the script through isql, then points the
    // connection and the extractor at it. It must run once per test before objs() or rows(), since
    // it sets path and fills structure.
    void build(const std::string& script) {
        path = dir.file("db.fdb");
        CreateDatabaseFile(path, "", dir);
        RunIsql(path, script, dir.path());
        database.databaseName = path;
        database.params.userName = "SYSDBA";
        connection.SetDatabase(&database);
        extract.DBCConnection = &connection;
        extract.SetDBStructure(&structure);
        extract.OnErrorMessage = [this](TKitComponent*, const std::string& t) {
            errors.push_back(t);
        };
        extract.OnLogNextLine = [this](TKitComponent*, const std::string& t) { log.push_back(t); };
        // Connection errors go into the same errors list as the extractor's, so the check below
        // covers both.
        connection.OnErrorMessage = extract.OnErrorMessage;
        // Wires the body parser into the extraction; the log lines "Parsing bodies..." and
        // "Linking dependencies..." checked later come from this path.
        UseBodyParser(extract);
        ASSERT_TRUE(extract.ExtractDatabase());
        // front() is evaluated only on failure, that is, when errors is not empty.
        ASSERT_TRUE(errors.empty()) << errors.front();
    }
    TObjs& objs() { return *structure.Objs(); }

    // Rows of a query on the database, each column as trimmed text.
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        // Each value is trimmed, since Firebird pads CHAR columns such as object names with
        // blanks.
        auto result = QueryRows(path, sql);
        for (auto& row : result)
            for (auto& value : row)
                value = TrimText(value);
        return result;
    }

    TempDir dir;
    std::string path;
    velk::fb::Database database;
    TDBCConnectionIBX connection;
    TDBStructure structure;
    TIBDBExtract extract;
    std::vector<std::string> errors, log;
};

// Corner cases for the comparison: a computed column, a join view, a self-recursive procedure, a
// procedure with MERGE, one that reads only a system table, and a trigger.
const char* const kEdgeCases = R"(
create domain d_name as varchar(30);
create table t (a integer, b integer);
create table orders (id integer, cust integer, price integer, qty integer,
  total computed by (price * qty));
create table customers (id integer, name d_name);
create view v_orders as select o.id, c.name from orders o join customers c on c.id = o.cust;
set term ^;
create procedure p_read returns (x integer) as begin select a from t into :x; suspend; end^
create procedure p_self (n integer) as
begin
  if (n > 0) then execute procedure p_self (n - 1);
end^
create procedure p_unknown as
begin
  /* A statement of Firebird 3 that the grammar of older servers lacks. */
  merge into t using rdb$database on 1 = 0 when not matched then insert (a) values (1);
  insert into t (b) values (1);
end^
create procedure p_rdb as
declare variable n integer;
begin
  select count(*) from rdb$relations into :n;
end^
create trigger tr_t for t before insert as begin new.b = 1; end^
set term ;^
)";

} // namespace

TEST_F(ExtractedSchema, EdgeCasesOfStoredCode) {
    build(kEdgeCases);
    TObjs& o = objs();
    EXPECT_NE(std::find(log.begin(), log.end(), "Parsing bodies..."), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Linking dependencies..."), log.end());

    EXPECT_EQ(DependencyNames(*o.FindProcedure("P_READ")), (Names{"T", "T.A"}));
    // The trigger assigns NEW.B, so only the column is expected, not the table.
    EXPECT_EQ(DependencyNames(*o.FindTrigger("TR_T")), (Names{"T.B"}));
    // The view's own reader adds the base columns of its output; the parser
    // adds the join columns, the tables and the domains of their columns.
    EXPECT_EQ(DependencyNames(*o.FindView("V_ORDERS")),
              (Names{"CUSTOMERS", "CUSTOMERS.ID", "CUSTOMERS.NAME", "D_NAME", "ORDERS",
                     "ORDERS.CUST", "ORDERS.ID"}));
    EXPECT_EQ(DependencyNames(*o.FindTableField("ORDERS", "TOTAL")),
              (Names{"ORDERS.PRICE", "ORDERS.QTY"}));
    TPrcData* self = o.FindProcedure("P_SELF");
    // The recursive call gives a single edge, which is also the procedure's only UsedBy entry.
    EXPECT_EQ(DependencyNames(*self), (Names{"P_SELF"}));
    ASSERT_EQ(self->UsedBy.size(), 1u);
    EXPECT_EQ(self->UsedBy[0]->Obj, self);
    // The MERGE still yields T and T.A, and the insert that follows adds T.B; rdb$database adds
    // nothing.
    EXPECT_EQ(DependencyNames(*o.FindProcedure("P_UNKNOWN")), (Names{"T", "T.A", "T.B"}));
    EXPECT_TRUE(DependencyNames(*o.FindProcedure("P_RDB")).empty());
    EXPECT_FALSE(extract.GetMessages()->HasErrors());
}

TEST_F(ExtractedSchema, EmployeeDependenciesIncludeWhatFirebirdRecords) {
    std::string script = readFile(std::string(VELK_TEST_DATA) + "/kit/employee.sql");
    const std::string create = "create database 'employee.fdb';";
    // The create database statement must be present: if find returned npos, replace would throw.
    // Removing it lets isql run the rest against the file that build created.
    script.replace(script.find(create), create.size(), "");
    build(script);
    TObjs& o = objs();

    // What depends, in the kit's terms: a check's system triggers stand for
    // the check, a computed column's field source for the column.
    std::map<std::string, std::string> checkOfTrigger;
    // Firebird records a check through its system triggers; this maps each trigger to its check,
    // so the row can be compared with the kit's constraint.
    for (const auto& r : rows("select rdb$trigger_name, rdb$constraint_name from "
                              "rdb$check_constraints"))
        checkOfTrigger[r[0]] = r[1];
    std::map<std::string, std::pair<std::string, std::string>> columnOfSource;
    // A computed column appears in rdb$dependencies under its field source name; this maps that
    // name back to its relation and column.
    for (const auto& r : rows("select rdb$field_source, rdb$relation_name, rdb$field_name "
                              "from rdb$relation_fields"))
        columnOfSource[r[0]] = {r[1], r[2]};
    // Constraints are matched by Name or by SystemName.
    auto constraintNamed = [&o](const std::string& name) -> TDbObj* {
        for (const auto& e : o.Constraints)
            if (e.Obj->Name == name || e.Obj->SystemName == name)
                return e.Obj.get();
        return nullptr;
    };

    // Dependent types: 1 view, 2 trigger, 3 computed column, 5 procedure.
    // Used types: 0 relation, 5 procedure, 7 exception, 9 domain, 14
    // generator, 15 function.
    const auto dependencies =
        rows("select rdb$dependent_name, rdb$dependent_type, rdb$depended_on_name, "
             "rdb$field_name, rdb$depended_on_type from rdb$dependencies "
             "where rdb$dependent_type in (1, 2, 3, 5) order by 1, 3, 4");
    ASSERT_FALSE(dependencies.empty());
    std::set<std::string> missing, unusable;
    int compared = 0;
    // Each server row is mapped to a kit object on both sides. A row with no match on either side
    // goes to unusable. Otherwise the dependent must hold an edge to the used object, or the row
    // goes to missing.
    for (const auto& r : dependencies) {
        const std::string &dependentName = r[0], &dependentType = r[1], &usedName = r[2],
                          &field = r[3], &usedType = r[4];
        const std::string row =
            dependentName + " -> " + usedName + (field.empty() ? "" : "." + field);
        TDbObj* dependent = nullptr;
        if (dependentType == "1")
            dependent = o.FindView(dependentName);
        else if (dependentType == "5")
            dependent = o.FindProcedure(dependentName);
        else if (dependentType == "2")
            dependent = checkOfTrigger.count(dependentName)
                            ? constraintNamed(checkOfTrigger[dependentName])
                            : o.FindTrigger(dependentName);
        else if (dependentType == "3" && columnOfSource.count(dependentName))
            dependent = o.FindTableField(columnOfSource[dependentName].first,
                                         columnOfSource[dependentName].second);
        TDbObj* used = nullptr;
        if (usedType == "0") {
            used = o.FindTable(usedName);
            if (!used)
                used = o.FindView(usedName);
            if (used && !field.empty()) {
                // The server gives relation columns for tables and views alike, so ObjType picks
                // the matching finder.
                used = used->ObjType == ot::Table
                           ? static_cast<TDbObj*>(o.FindTableField(usedName, field))
                           : static_cast<TDbObj*>(o.FindViewField(usedName, field));
            }
        } else if (usedType == "5") {
            used = o.FindProcedure(usedName); // a column of it is the procedure
        } else if (usedType == "7") {
            used = o.FindException(usedName);
        } else if (usedType == "9") {
            used = o.FindDomain(usedName);
        } else if (usedType == "14") {
            used = o.FindGenerator(usedName);
        } else if (usedType == "15") {
            used = o.FindFunction(usedName);
        }
        if (!dependent || !used) {
            unusable.insert(row + " (types " + dependentType + "/" + usedType + ")");
            continue;
        }
        ++compared;
        bool found = false;
        // A linear scan of the dependent's edges, comparing object pointers.
        for (const auto& d : dependent->DependsOn)
            found = found || d->Obj == used;
        if (!found)
            missing.insert(row);
    }
    // The lists are printed before the expectations, so a failure shows exactly which rows differ.
    for (const auto& u : unusable)
        std::cout << "not in the model: " << u << "\n";
    for (const auto& m : missing)
        std::cout << "missing: " << m << "\n";
    std::cout << compared << " dependencies compared\n";
    // At least 101 compared rows keeps the test from passing on an almost empty result.
    EXPECT_GT(compared, 100);
    EXPECT_TRUE(missing.empty());
    EXPECT_TRUE(unusable.empty());
}
