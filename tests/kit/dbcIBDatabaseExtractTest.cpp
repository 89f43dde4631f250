/*
 * Tests TIBDBExtract, which reads a Firebird database's schema through a TDBCConnectionIBX into
 * the TObjs of a TDBStructure. The ExtractTest fixture wires extractor, connection and structure
 * together and records errors, log lines, progress values and message pumps. Its build() creates
 * an embedded database from a script, and run() clears the records and extracts. The employee
 * sample is compared with isql's own extract, and a shared edge-case database covers decoding
 * details. Further tests drop the connection or start an extraction from inside a pump, and the
 * last ones call the decoding helpers directly with hand-made rows.
 */
#include "dbcIBDatabaseExtract.h"
#include "dbcConnection_IBX.h"

#include "IsqlExtract.h"
#include "KitTestSupport.h"

#include "FbStatement.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace velk::kit;

namespace {

std::string readFile(const std::string& path) {
    // Binary mode keeps the script's bytes, line endings included, exactly as stored, so text in
    // other character sets reaches isql unchanged.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string join(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    // The separator goes only between items, so {"A","B"} gives "A, B" and an empty vector gives
    // "".
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? separator : "") + items[i];
    return out;
}

// The type as isql writes it, from the model.
std::string typeText(const TFldData& f) {
    std::string text;
    switch (f.DataType) {
    // A column on a domain is written as the domain's name alone, with no dimensions appended.
    case dt::UserDomain:
        return f.DomainName;
    case dt::VarChar:
    case dt::Char:
    case dt::CString:
        text = TypeName(f.DataType) + "(" + std::to_string(f.CharLength) + ")";
        break;
    case dt::Numeric:
    case dt::Decimal:
        text = TypeName(f.DataType) + "(" + std::to_string(f.Precision) + ", " +
               std::to_string(f.Scale) + ")";
        break;
    case dt::Blob:
        text = "BLOB SUB_TYPE " +
               (f.SubType == 1 ? std::string("TEXT") : std::to_string(f.SubType)) +
               " SEGMENT SIZE " + std::to_string(f.SegmentLength);
        break;
    default:
        text = TypeName(f.DataType);
        break;
    }
    if (!f.Dimensions.empty()) {
        std::vector<std::string> bounds;
        // A lower bound of 1 is left implicit, so dimensions {{1,3},{0,4}} print as "[3, 0:4]".
        for (auto [lower, upper] : f.Dimensions)
            bounds.push_back(lower == 1 ? std::to_string(upper)
                                        : std::to_string(lower) + ":" + std::to_string(upper));
        text += "[" + join(bounds, ", ") + "]";
    }
    return text;
}

std::string paramText(const TFldData& f, const std::string& dbCharSet) {
    // Only VarChar and Char get a CHARACTER SET clause, and an empty CharSet falls back to the
    // database's set passed in, because isql always names it for parameters.
    std::string text = f.Name + " " + typeText(f);
    if (f.DataType == dt::VarChar || f.DataType == dt::Char)
        text += " CHARACTER SET " + (f.CharSet.empty() ? dbCharSet : f.CharSet);
    return NormalizeSql(text);
}

// One step per kind read (collations to packages) and one for linking.
constexpr int kExtractionSteps = 19;

// One extractor wired to one embedded database, recording what it reports.
class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The connection gets the extractor's error handler too, so errors raised while connecting
        // land in the same list as the extractor's own.
        connection.SetDatabase(&database);
        extract.DBCConnection = &connection;
        extract.SetDBStructure(&structure);
        extract.OnErrorMessage = [this](TKitComponent*, const std::string& t) {
            errors.push_back(t);
        };
        connection.OnErrorMessage = extract.OnErrorMessage;
        extract.OnLogNextLine = [this](TKitComponent*, const std::string& t) { log.push_back(t); };
        // Every progress report must carry the same maximum, one step per reader plus linking.
        extract.OnProgressUpdate = [this](TKitComponent*, int value, int max) {
            progress.push_back(value);
            EXPECT_EQ(max, kExtractionSteps);
        };
        // Each message pump is counted and then runs onPump, the hook tests use to act in the
        // middle of an extraction.
        extract.ProcessMessages = [this] {
            ++pumps;
            if (onPump)
                onPump();
        };
    }

    // Builds a database from a script; the client connection character set
    // is UTF8 so scripts can be UTF-8 text whatever the database's set.
    void build(const std::string& script, const std::string& charSet, int dialect = 3) {
        // The file is always named db.fdb in the test's own directory, so one test can build only
        // one database.
        path = dir.file("db.fdb");
        CreateDatabaseFile(path, charSet, dir, dialect);
        // Loading runs in a separate isql process with a UTF8 client set. Only the file path, user
        // and dialect are then set on the database, and the extractor attaches to it itself.
        RunIsql(path, script, dir.path(), "UTF8");
        database.databaseName = path;
        database.params.userName = "SYSDBA";
        database.sqlDialect = dialect;
    }

    bool run() {
        // Records are cleared before each run so two runs in one test never mix their output. The
        // pump count is left to accumulate.
        errors.clear();
        log.clear();
        progress.clear();
        return extract.ExtractDatabase();
    }

    TObjs& objs() { return *structure.Objs(); }

    TempDir dir;
    std::string path;
    velk::fb::Database database;
    TDBCConnectionIBX connection;
    TDBStructure structure;
    TIBDBExtract extract;
    std::vector<std::string> errors, log;
    std::vector<int> progress;
    int pumps = 0;
    // Empty unless a test sets it; SetUp's pump handler checks before calling.
    std::function<void()> onPump;
};

} // namespace

// Uses no database: each call fails one precondition at a time. The checks run in this order:
// connection assigned, structure assigned, then the connection's ConnectionType.
TEST(ExtractChecks, MissingPartsAreReportedWithoutTouchingTheStructure) {
    TDBStructure structure;
    auto t = std::make_unique<TTblData>();
    t->Name = "KEEP";
    structure.Objs()->Add(std::move(t));
    TIBDBExtract extract;
    std::vector<std::string> errors;
    extract.OnErrorMessage = [&](TKitComponent*, const std::string& e) { errors.push_back(e); };
    EXPECT_FALSE(extract.ExtractDatabase());

    TDBCConnectionIBX connection;
    extract.DBCConnection = &connection;
    // The connection is now set but the structure is not, so the structure check is the one that
    // fails.
    EXPECT_FALSE(extract.ExtractDatabase());
    connection.ConnectionType = 0;
    extract.SetDBStructure(&structure);
    // With the structure set, ConnectionType 0 counts as not specified.
    EXPECT_FALSE(extract.ExtractDatabase());
    connection.ConnectionType = 1;
    extract.SetDBStructure(nullptr);
    EXPECT_FALSE(extract.ExtractDatabase());

    EXPECT_EQ(errors, (std::vector<std::string>{
                          "TIBDBExtract.ExtractDatabase(): Connection property not assigned.",
                          "TIBDBExtract.ExtractDatabase(): DBStructure not assigned.",
                          "TIBDBExtract.ExtractDatabase(): ConnectionType in Connection not "
                          "specified.",
                          "TIBDBExtract.ExtractDatabase(): DBStructure not assigned."}));
    // Failed checks leave the structure's existing objects in place, and every refusal is also
    // logged as an error message.
    EXPECT_NE(structure.Objs()->FindTable("KEEP"), nullptr);
    EXPECT_TRUE(extract.GetMessages()->HasErrors());
}

TEST_F(ExtractTest, EmployeeSampleMatchesIsqlExtract) {
    std::string script = readFile(std::string(VELK_TEST_DATA) + "/kit/employee.sql");
    const std::string create = "create database 'employee.fdb';";
    // The script's own CREATE DATABASE is cut out because build() has already created the file. An
    // empty set then gives the database NONE.
    script.replace(script.find(create), create.size(), "");
    build(script, "");
    ASSERT_TRUE(run()) << join(errors, "\n");
    EXPECT_TRUE(errors.empty()) << join(errors, "\n");
    // Extraction disconnects when it is done, even though it connected itself.
    EXPECT_FALSE(connection.GetConnected());

    const IsqlSchema isql = ReadIsqlExtract(IsqlExtractText(path));
    TObjs& o = objs();
    EXPECT_EQ(o.ServerOptions.DBCharSet(), "NONE");
    ASSERT_FALSE(isql.tables.empty());

    std::vector<std::string> generators;
    for (const auto& e : o.Generators)
        generators.push_back(e.Key);
    // Generators must come out in the same order isql lists them, not just as the same set.
    EXPECT_EQ(generators, isql.generators);

    EXPECT_EQ(o.Domains.Count(), isql.domains.size());
    for (const auto& [name, d] : isql.domains) {
        SCOPED_TRACE("domain " + name);
        const TDmnData* domain = o.FindDomain(name);
        ASSERT_NE(domain, nullptr);
        const TFldData& f = *domain->DomainField;
        EXPECT_EQ(typeText(f), d.type);
        EXPECT_EQ(f.DefaultSource, d.defaultValue);
        EXPECT_EQ(f.Nullable, !d.notNull);
        EXPECT_EQ(NormalizeSql(f.CheckSource), d.check);
    }

    EXPECT_EQ(o.Tables.Count(), isql.tables.size());
    for (const auto& [name, columns] : isql.tables) {
        SCOPED_TRACE("table " + name);
        const TTblData* table = o.FindTable(name);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->Fields.Count(), columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const TFldData& f = *table->Fields[i];
            SCOPED_TRACE("column " + f.Name);
            EXPECT_EQ(f.Name, columns[i].name);
            // Order is the zero-based position of the column in the table, and every field points
            // back to its table.
            EXPECT_EQ(f.Order, static_cast<int>(i));
            EXPECT_EQ(typeText(f), columns[i].type);
            EXPECT_EQ(f.DefaultSource, columns[i].defaultValue);
            EXPECT_EQ(f.Nullable, !columns[i].notNull);
            EXPECT_EQ(NormalizeSql(f.Source), columns[i].computed);
            EXPECT_EQ(f.Owner, table);
        }
    }

    std::vector<std::string> expectedConstraints = isql.constraints;
    std::vector<std::string> constraints;
    for (const auto& e : o.Constraints)
        constraints.push_back(NormalizeSql(e.Key));
    // Constraints are compared as sorted sets of normalized key texts, because the two sides list
    // them in different orders.
    std::sort(expectedConstraints.begin(), expectedConstraints.end());
    std::sort(constraints.begin(), constraints.end());
    EXPECT_EQ(constraints, expectedConstraints);

    EXPECT_EQ(o.Indices.Count(), isql.indices.size());
    for (const auto& [name, text] : isql.indices) {
        const TIdxData* idx = o.FindIndex(name);
        ASSERT_NE(idx, nullptr) << name;
        std::vector<std::string> segments;
        for (const auto& s : idx->Segments)
            segments.push_back(s->Name);
        // The expected index text is rebuilt from the model as [UNIQUE ][DESCENDING ]relation
        // (segments) so it can be compared with isql's line.
        EXPECT_EQ(NormalizeSql(std::string(idx->Unique ? "UNIQUE " : "") +
                               (idx->Descending ? "DESCENDING " : "") + idx->RelationName + " (" +
                               join(segments, ", ") + ")"),
                  text);
    }

    EXPECT_EQ(o.Views.Count(), isql.views.size());
    for (const auto& [name, source] : isql.views) {
        const TViwData* view = o.FindView(name);
        ASSERT_NE(view, nullptr) << name;
        EXPECT_EQ(NormalizeSql(view->Source), source);
    }

    EXPECT_EQ(o.Exceptions.Count(), isql.exceptions.size());
    for (const auto& [name, message] : isql.exceptions) {
        const TExcData* e = o.FindException(name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->Message, message);
    }

    EXPECT_EQ(o.Procedures.Count(), isql.procedures.size());
    for (const auto& [name, p] : isql.procedures) {
        SCOPED_TRACE("procedure " + name);
        const TPrcData* proc = o.FindProcedure(name);
        ASSERT_NE(proc, nullptr);
        std::vector<std::string> in, out;
        for (const auto& f : proc->InParams)
            in.push_back(paramText(*f, "NONE"));
        for (const auto& f : proc->OutParams)
            out.push_back(paramText(*f, "NONE"));
        EXPECT_EQ(in, p.in);
        EXPECT_EQ(out, p.out);
        EXPECT_EQ(NormalizeSql(proc->Source), p.body);
        // ExtractedSource must equal Source, so the body read from the server is kept unchanged
        // alongside the parsed one.
        EXPECT_EQ(proc->ExtractedSource, proc->Source);
    }

    EXPECT_EQ(o.Triggers.Count(), isql.triggers.size());
    // Indexed by Events: 2 gives INSERT, 4 UPDATE and 8 DELETE, and any other index gives an empty
    // word.
    static const char* events[] = {"", "", "INSERT", "", "UPDATE", "", "", "", "DELETE"};
    for (const auto& [name, t] : isql.triggers) {
        SCOPED_TRACE("trigger " + name);
        const TTrgData* trigger = o.FindTrigger(name);
        ASSERT_NE(trigger, nullptr);
        EXPECT_EQ(trigger->RelationName(), t.relation);
        EXPECT_EQ(trigger->Relation, o.FindTable(t.relation));
        EXPECT_EQ(std::string(trigger->Active ? "ACTIVE " : "INACTIVE ") +
                      (trigger->When == 1 ? "BEFORE " : "AFTER ") + events[trigger->Events] +
                      " POSITION " + std::to_string(trigger->Sequence),
                  t.header);
        EXPECT_EQ(NormalizeSql(trigger->Source), t.body);
    }

    std::vector<std::string> expectedGrants;
    for (std::string g : isql.grants) {
        const std::string all = "DELETE, INSERT, SELECT, UPDATE, REFERENCES ON";
        // isql spells out all five privileges where the model writes ALL. Only the first
        // occurrence in each grant is replaced.
        if (g.find(all) != std::string::npos)
            g.replace(g.find(all), all.size(), "ALL ON");
        expectedGrants.push_back(g);
    }
    std::vector<std::string> grants;
    for (const auto& e : o.Grants)
        grants.push_back(e.Key);
    // Only isql's list is sorted, so the model's Grants must already iterate in sorted key order.
    std::sort(expectedGrants.begin(), expectedGrants.end());
    EXPECT_EQ(grants, expectedGrants);
    EXPECT_EQ(o.Roles.Count(), isql.roles.size());
}

namespace {

class EdgeCaseTest : public ExtractTest {
protected:
    // The fixture database is built once; each test extracts its own copy.
    static void SetUpTestSuite() {
        // The database is built once for the whole suite with set WIN1251. The second script runs
        // with a WIN1251 client set, so its text is stored as written.
        shared = new TempDir;
        const std::string file = shared->file("edge.fdb");
        CreateDatabaseFile(file, "WIN1251", *shared);
        RunIsql(file, readFile(std::string(VELK_TEST_DATA) + "/kit/edge_cases.sql"), shared->path(),
                "UTF8");
        RunIsql(file, readFile(std::string(VELK_TEST_DATA) + "/kit/edge_cases_win1251.sql"),
                shared->path(), "WIN1251");
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        ExtractTest::SetUp();
        path = dir.file("db.fdb");
        // Each test copies the shared file, so its extraction and anything it changes stay out of
        // the other tests.
        std::filesystem::copy_file(shared->file("edge.fdb"), path);
        database.databaseName = path;
        database.params.userName = "SYSDBA";
        // The attachment serial is read before and after run(), so the difference counts the
        // connections the extractor opened. An ASSERT failing here stops the test before its body
        // runs.
        const auto serial = database.attachmentSerial();
        ASSERT_TRUE(run()) << join(errors, "\n");
        attachments = database.attachmentSerial() - serial;
    }
    static TempDir* shared;
    const TFldData& column(const std::string& table, const std::string& name) {
        const TFldData* f = objs().FindTableField(table, name);
        EXPECT_NE(f, nullptr) << table << "." << name;
        // A missing field returns this shared blank object instead of a null reference, so the
        // caller's further checks fail on values rather than crashing.
        static TFldData none;
        return f ? *f : none;
    }
    std::uint64_t attachments = 0;
};

TempDir* EdgeCaseTest::shared = nullptr;

struct ColumnRow {
    const char* name;
    std::uint8_t dataType;
    int precision;
    int scale;
    const char* charSet;
    const char* collation;
};

} // namespace

TEST_F(EdgeCaseTest, ColumnTypesAreDecoded) {
    const ColumnRow rows[] = {
        {"N92", dt::Numeric, 9, 2, "", ""},
        {"D92", dt::Decimal, 9, 2, "", ""},
        {"N41", dt::Numeric, 4, 1, "", ""},
        {"N184", dt::Numeric, 18, 4, "", ""},
        {"DBL", dt::DoublePrecision, 0, 0, "", ""},
        {"FLT", dt::Float, 0, 0, "", ""},
        {"BI", dt::BigInt, 0, 0, "", ""},
        {"FLAG", dt::Boolean, 0, 0, "", ""},
        {"TS", dt::TimeStamp, 0, 0, "", ""},
        {"DT", dt::Date, 0, 0, "", ""},
        {"TM", dt::Time, 0, 0, "", ""},
        {"V_DEF", dt::VarChar, 0, 0, "", ""},
        {"V_CS", dt::VarChar, 0, 0, "UTF8", ""},
        {"V_COL", dt::VarChar, 0, 0, "", "PXW_CYRL"},
        {"C_OCT", dt::Char, 0, 0, "OCTETS", ""},
        // A table's text blob keeps its character set, as isql -x shows it.
        {"BLB", dt::Blob, 0, 0, "UTF8", ""},
        {"COMP", dt::Numeric, 18, 2, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TFldData& f = column("NUMS", row.name);
        EXPECT_EQ(f.DataType, row.dataType);
        EXPECT_EQ(f.Precision, row.precision);
        EXPECT_EQ(f.Scale, row.scale);
        EXPECT_EQ(f.CharSet, row.charSet);
        EXPECT_EQ(f.Collation, row.collation);
        EXPECT_TRUE(f.DomainName.empty());
    }
    EXPECT_EQ(column("NUMS", "V_CS").CharLength, 10);
    // UTF8 takes up to four bytes per character, so 10 characters need a FieldLength of 40.
    EXPECT_EQ(column("NUMS", "V_CS").FieldLength, 40);
    EXPECT_EQ(column("NUMS", "BLB").SubType, 1);
    EXPECT_EQ(column("NUMS", "COMP").Source, "(N92 * 2)");
    EXPECT_FALSE(column("NUMS", "ID").Nullable);
    EXPECT_EQ(column("NUMS", "ID").Description, "Key");
    EXPECT_EQ(objs().FindTable("NUMS")->Description, "Numbers, it's");
    // Each pair is one dimension's lower and upper bound, in declared order.
    EXPECT_EQ(column("NUMS", "ARR").Dimensions,
              (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 3}, {0, 4}}));
    const TTblData* temp = objs().FindTable("TMP_ROWS");
    ASSERT_NE(temp, nullptr);
    EXPECT_TRUE(temp->Temporary);
    EXPECT_EQ(temp->TempKind, 2);
    EXPECT_FALSE(objs().FindTable("NUMS")->Temporary);
}

TEST_F(EdgeCaseTest, DomainsAndDomainTypedColumns) {
    const TDmnData* text = objs().FindDomain("D_TXT");
    ASSERT_NE(text, nullptr);
    const TFldData& d = *text->DomainField;
    EXPECT_EQ(d.SystemName, "D_TXT");
    EXPECT_EQ(d.DataType, dt::VarChar);
    EXPECT_EQ(d.CharSet, "UTF8");
    // DefaultSource keeps the value without the DEFAULT keyword, while CheckSource keeps its
    // leading space and parentheses as stored.
    EXPECT_EQ(d.DefaultSource, "'abc'");
    EXPECT_FALSE(d.Nullable);
    EXPECT_EQ(d.CheckSource, " (value <> '')");
    const TFldData& blob = *objs().FindDomain("D_BLOB")->DomainField;
    EXPECT_EQ(blob.SubTypeName, "TEXT");
    EXPECT_EQ(blob.CharSet, "UTF8"); // a domain's text blob keeps its set

    const TFldData& inherited = column("NUMS", "DOM_INH");
    EXPECT_EQ(inherited.DataType, dt::UserDomain);
    EXPECT_EQ(inherited.DomainName, "D_INT");
    // A column that only inherits the domain's default has no DefaultSource of its own, while
    // DOM_OWN, which sets its own default, keeps it.
    EXPECT_EQ(inherited.DefaultSource, "");
    EXPECT_EQ(column("NUMS", "DOM_OWN").DefaultSource, "7");
    // Repeating the domain's default is no default of the column's own.
    EXPECT_EQ(column("NUMS", "DOM_SAME").DefaultSource, "");
}

TEST_F(EdgeCaseTest, KeysIndicesAndChecks) {
    // Returns the constraints of one ConstraintType value, in the order they are stored.
    auto constraintsOf = [this](std::uint8_t type) {
        std::vector<const TCtrData*> out;
        for (const auto& e : objs().Constraints)
            if (e.Obj->ConstraintType() == type)
                out.push_back(e.Obj.get());
        return out;
    };
    const TCtrData* pkNums = nullptr;
    const TCtrData* pkParent = nullptr;
    for (const TCtrData* c : constraintsOf(0)) {
        if (c->RelationName == "NUMS")
            pkNums = c;
        if (c->RelationName == "PARENT")
            pkParent = c;
    }
    ASSERT_NE(pkNums, nullptr);
    EXPECT_EQ(pkNums->Name, "PK_NUMS");
    EXPECT_EQ(pkNums->IndexName, "PK_NUMS");
    EXPECT_TRUE(pkNums->DescIndex);
    ASSERT_NE(pkParent, nullptr);
    EXPECT_EQ(pkParent->Name, "");
    // An unnamed constraint keeps an empty Name, and its display name falls back to the server's
    // INTEG_ name. rfind with position 0 is a prefix test.
    EXPECT_EQ(pkParent->SystemName.rfind("INTEG_", 0), 0u);
    EXPECT_EQ(pkParent->GetDisplayName(), pkParent->SystemName);
    EXPECT_EQ(pkParent->IndexName, "");
    EXPECT_EQ(pkParent->Columns, (std::vector<std::string>{"A", "B"}));
    // Edges to the table and to each key column.
    const TTblData* parent = objs().FindTable("PARENT");
    std::vector<const TDbObj*> used;
    for (const auto& d : pkParent->DependsOn)
        used.push_back(d->Obj);
    // Order matters: the table comes first, then the key columns in key order.
    EXPECT_EQ(used, (std::vector<const TDbObj*>{parent, parent->Fields.Find("A"),
                                                parent->Fields.Find("B")}));

    const auto foreign = constraintsOf(2);
    ASSERT_EQ(foreign.size(), 2u);
    for (const TCtrData* fk : foreign) {
        EXPECT_EQ(fk->RefRelationName, "PARENT");
        EXPECT_EQ(fk->RefColumns, (std::vector<std::string>{"A", "B"}));
        if (fk->Name == "FK_NAMED") {
            // Only the named key is checked for an index name and direction, and the unnamed key
            // for its rules.
            EXPECT_EQ(fk->UpdateRule, 4);
            EXPECT_EQ(fk->DeleteRule, 0);
            EXPECT_EQ(fk->IndexName, "IX_CHILD_FK");
            EXPECT_FALSE(fk->DescIndex);
        } else {
            EXPECT_EQ(fk->Name, "");
            EXPECT_EQ(fk->UpdateRule, 0);
            EXPECT_EQ(fk->DeleteRule, 2);
        }
    }
    const auto unique = constraintsOf(1);
    ASSERT_EQ(unique.size(), 1u);
    EXPECT_EQ(unique[0]->Columns, (std::vector<std::string>{"PB"}));
    // Two unnamed checks with one condition share a key: one is kept.
    const auto checks = constraintsOf(3);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0]->Source, " (PA > 0)");
    EXPECT_EQ(checks[0]->RelationName, "CHILD");

    // Indices backing constraints or named by the server are no indices here.
    std::vector<std::string> indices;
    for (const auto& e : objs().Indices)
        indices.push_back(e.Key);
    EXPECT_EQ(indices, (std::vector<std::string>{"IX_DESC", "IX_EXPR"}));
    const TIdxData* desc = objs().FindIndex("IX_DESC");
    EXPECT_TRUE(desc->Descending);
    // IX_DESC is expected to be both descending and inactive, with PB as its first of two
    // segments.
    EXPECT_FALSE(desc->Active);
    EXPECT_EQ(desc->Segments.Count(), 2u);
    EXPECT_EQ(desc->Segments[0]->Name, "PB");
    const TIdxData* expr = objs().FindIndex("IX_EXPR");
    EXPECT_EQ(expr->Source, "(PA + PB)");
    // An expression index has a Source and no column segments.
    EXPECT_EQ(expr->Segments.Count(), 0u);
}

TEST_F(EdgeCaseTest, ViewsProceduresTriggers) {
    const TViwData* view = objs().FindView("V_CHILD");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Fields.Count(), 3u);
    // The third view column is DOMCOL, taken from the domain.
    EXPECT_EQ(view->Fields[2]->Name, "DOMCOL");
    // The source keeps the line breaks the server stored, so a copy is the same.
    EXPECT_NE(view->Source.find("\n"), std::string::npos);
    EXPECT_EQ(view->Source.find("\r\n"), std::string::npos);
    std::vector<std::string> used;
    for (const auto& d : view->DependsOn)
        used.push_back(d->Name + "/" + std::to_string(d->ObjType));
    // Base columns through their implicit field sources; DOMCOL's source is
    // the domain D_INT itself.
    EXPECT_EQ(used, (std::vector<std::string>{"ID/102", "PA/102", "D_INT/100"}));

    const TPrcData* p = objs().FindProcedure("P2");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->InParams.Count(), 2u);
    ASSERT_EQ(p->OutParams.Count(), 2u);
    EXPECT_EQ(p->InParams[0]->Name, "X");
    EXPECT_EQ(p->InParams[1]->Name, "Y");
    // Empty CharSet and Collation on Y mean they follow the database's defaults.
    EXPECT_EQ(p->InParams[1]->CharSet, ""); // the database's set
    EXPECT_EQ(p->InParams[1]->Collation, "");
    EXPECT_EQ(p->OutParams[0]->Name, "Z");
    // A parameter on a domain names it; its text blob keeps the character set.
    EXPECT_EQ(p->OutParams[1]->DataType, dt::UserDomain);
    EXPECT_EQ(p->OutParams[1]->DomainName, "D_BLOB");
    EXPECT_EQ(p->OutParams[1]->CharSet, "UTF8");
    // Source holds the body only, without the parameter header.
    EXPECT_EQ(p->Source, "begin Z = Y; suspend; end");

    const TTrgData* multi = objs().FindTrigger("T_MULTI");
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->TriggerType, 17);
    EXPECT_EQ(multi->When, 0);
    EXPECT_EQ(multi->Events, 0);
    EXPECT_EQ(multi->Sequence, 3);
    EXPECT_EQ(multi->Relation, objs().FindTable("CHILD"));
    const TTrgData* inactive = objs().FindTrigger("T_INACTIVE");
    EXPECT_FALSE(inactive->Active);
    EXPECT_EQ(inactive->When, 2);
    EXPECT_EQ(inactive->Events, 8);
    // Source keeps the AS keyword before the body as stored.
    EXPECT_EQ(inactive->Source, "as begin end");
    EXPECT_EQ(objs().Triggers.Count(), 2u); // no check-constraint triggers
}

TEST_F(EdgeCaseTest, FunctionsGeneratorsExceptionsRolesGrants) {
    const TUdfData* param = objs().FindFunction("F_PARAM");
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->Arguments.Count(), 3u);
    // ReturnField records which argument position carries the result, here the second.
    EXPECT_EQ(param->ReturnField->ReturnArgPosition, 2);
    EXPECT_EQ(param->ReturnField->DataType, dt::Integer);
    EXPECT_EQ(param->EntryPoint, "f_param");
    EXPECT_EQ(param->ModuleName, "velk_test_udf");
    EXPECT_TRUE(objs().FindFunction("F_VAL")->ReturnField->ByValue);
    EXPECT_EQ(objs().FindFunction("F_VAL")->Arguments.Count(), 1u);
    const TUdfData* cstr = objs().FindFunction("F_CSTR");
    // FreeIt is set for F_CSTR, and its one argument keeps its own character set.
    EXPECT_TRUE(cstr->FreeIt);
    ASSERT_EQ(cstr->Arguments.Count(), 1u);
    EXPECT_EQ(cstr->Arguments[0]->DataType, dt::CString);
    EXPECT_EQ(cstr->Arguments[0]->CharLength, 40); // 80 bytes, 2 per character
    EXPECT_EQ(cstr->Arguments[0]->CharSet, "SJIS_0208");

    EXPECT_NE(objs().FindGenerator("G1"), nullptr);
    // Messages arrive as stored (WIN1251 bytes), whatever the connection's set.
    EXPECT_EQ(objs().FindException("E_CYR")->Message,
              "\xC3\xF0\xE5\xF8\xEA\xE0: \xED\xE5\xE2\xE0\xEB\xE8\xE4\xED\xE8 "
              "\xE4\xE0\xED\xED\xE8");
    EXPECT_EQ(objs().FindException("E_QUOTE")->Message, "It's \"quoted\"");

    const TRolData* role = objs().FindRole("R_READ");
    ASSERT_NE(role, nullptr);
    EXPECT_EQ(role->OwnerName, "SYSDBA");
    EXPECT_EQ(objs().Roles.Count(), 1u);

    std::vector<std::string> grants;
    for (const auto& e : objs().Grants)
        grants.push_back(e.Key);
    // Keys are complete GRANT statements in sorted order. Column privileges list their columns in
    // parentheses, and a role grant has no ON clause.
    EXPECT_EQ(grants, (std::vector<std::string>{
                          "GRANT EXECUTE ON PROCEDURE P2 TO TRIGGER T_MULTI",
                          "GRANT INSERT, SELECT ON CHILD TO U1",
                          "GRANT R_READ TO U3",
                          "GRANT UPDATE (PA, PB) ON CHILD TO U2",
                      }));
    for (const auto& e : objs().Grants) {
        // Every grant whose ObjectType is 13 must carry Privileges 0.
        if (e.Obj->ObjectType == 13) {
            EXPECT_EQ(e.Obj->Privileges, 0u);
        }
    }
}

TEST_F(EdgeCaseTest, ConnectionEndsWithTheDatabaseCharacterSet) {
    EXPECT_EQ(objs().ServerOptions.DBCharSet(), "WIN1251");
    EXPECT_EQ(objs().ServerOptions.SQLDialect, 3);
    // After extraction the connection's LC_CTYPE is the database's own set.
    EXPECT_EQ(database.params.lcCtype, "WIN1251");
    // Twice (no LC_CTYPE set at first); the exception messages need no other.
    EXPECT_EQ(attachments, 2u);
    EXPECT_GT(objs().ServerOptions.DatabaseOptions.ODSMajorVersion, 0);
    EXPECT_FALSE(connection.GetConnected());
    // All capability flags read from the server must be set for this server.
    EXPECT_TRUE(extract.HasFieldPrecision && extract.HasRelationType &&
                extract.HasGeneratorDescription && extract.HasRoleDescription &&
                extract.HasRoleSystemFlag && extract.HasRoles && extract.HasUpdateRule &&
                extract.HasDeleteRule);
    // One line per reader and per object, in the fixed order.
    auto at = [this](const std::string& line) {
        // Returns the index of a line, or log.size() when it is absent, which the checks against
        // log.size() below rely on.
        return std::find(log.begin(), log.end(), line) - log.begin();
    };
    EXPECT_LT(at("Extracting functions..."), at("Extracting domains..."));
    EXPECT_LT(at("Extracting domains..."), at("---D_INT"));
    EXPECT_LT(at("Extracting grants..."), at("Parsing bodies..."));
    EXPECT_EQ(log.back(), "Linking dependencies...");
    EXPECT_NE(at("--- R_READ"), static_cast<std::ptrdiff_t>(log.size()));
    // The primary key's log line holds its full DDL, including the CRLF before USING DESC INDEX.
    EXPECT_NE(at("---ALTER TABLE NUMS ADD CONSTRAINT PK_NUMS PRIMARY KEY (ID)\r\nUSING DESC "
                 "INDEX PK_NUMS"),
              static_cast<std::ptrdiff_t>(log.size()));
    // An unnamed unique key is logged as its ALTER TABLE statement without the dashes prefix.
    EXPECT_NE(at("ALTER TABLE CHILD ADD UNIQUE (PB)"), static_cast<std::ptrdiff_t>(log.size()));
}

TEST_F(ExtractTest, DialectOneDatesNumericsAndDoubleQuotedDefaults) {
    // An empty set and dialect 1 make a database where dates and numerics are stored the older
    // way.
    build(readFile(std::string(VELK_TEST_DATA) + "/kit/dialect1.sql"), "", 1);
    ASSERT_TRUE(run()) << join(errors, "\n");
    EXPECT_EQ(objs().ServerOptions.SQLDialect, 1);
    const TFldData* a = objs().FindTableField("T1", "A");
    EXPECT_EQ(a->DataType, dt::Numeric);
    // FieldType keeps raw type 27 while DataType says Numeric, decoded from scale -2 with
    // precision 15.
    EXPECT_EQ(a->FieldType, 27);
    EXPECT_EQ(a->Precision, 15);
    EXPECT_EQ(a->Scale, 2);
    EXPECT_EQ(objs().FindTableField("T1", "C")->DataType, dt::Date);
    EXPECT_EQ(objs().FindTableField("T1", "S")->DefaultSource, "");
    EXPECT_EQ(objs().FindTableField("T1", "S2")->DefaultSource, "'xyz'");
}

TEST_F(ExtractTest, EmptySetStillProgressesAndAgainDoesNotDuplicate) {
    build("create table T (A integer);\ncommit;\n", "UTF8");
    // With an empty object set no reader runs, yet progress still climbs 0 to 19 and then reports
    // 19 once more, 21 values in all. Only the parsing and linking lines are logged.
    extract.ObjectSet = TCmpObjTypes();
    ASSERT_TRUE(run()) << join(errors, "\n");
    std::vector<int> expected;
    for (int i = 0; i <= kExtractionSteps; ++i)
        expected.push_back(i);
    expected.push_back(kExtractionSteps);
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(log, (std::vector<std::string>{"Parsing bodies...", "Linking dependencies..."}));
    EXPECT_EQ(objs().Tables.Count(), 0u);
    // The character set is still read even though no object type was selected.
    EXPECT_EQ(objs().ServerOptions.DBCharSet(), "UTF8"); // the capability query ran

    extract.ObjectSet = TCmpObjTypes::All();
    ASSERT_TRUE(run());
    // The second full run must replace what the first read: T is counted once, not twice.
    ASSERT_TRUE(run());
    EXPECT_EQ(objs().Tables.Count(), 1u);
    EXPECT_TRUE(objs().Extracted);
    EXPECT_GT(pumps, 0);
}

TEST_F(ExtractTest, MissingDomainIsReportedAndReadingGoesOn) {
    build("create domain D as integer;\ncreate table T (A D, B integer);\ncommit;\n", "UTF8");
    // Only tables are read, so domain D is never loaded and column A's domain can't be resolved.
    extract.ObjectSet = TCmpObjTypes{TCmpObjType::coTable};
    ASSERT_TRUE(run());
    // The error names the domain, table and column. The column keeps DataType UserDomain, the next
    // column is still read, and run() returns true.
    EXPECT_EQ(errors, (std::vector<std::string>{"Domain: D not found for: T(A)."}));
    EXPECT_EQ(objs().FindTableField("T", "A")->DataType, dt::UserDomain);
    EXPECT_EQ(objs().FindTable("T")->Fields.Count(), 2u);
    EXPECT_TRUE(extract.GetMessages()->HasErrors());
}

TEST_F(ExtractTest, DroppedConnectionKeepsWhatWasReadAndDisconnects) {
    build("create table T (A integer);\ncreate view V as select A from T;\n"
          "set term ^;\ncreate trigger TR1 for T before insert as begin end^\n"
          "create trigger TR2 for T before insert as begin end^\nset term ;^\ncommit;\n",
          "UTF8");
    bool readingTriggers = false;
    extract.OnLogNextLine = [&](TKitComponent*, const std::string& t) {
        log.push_back(t);
        // The flag latches once the trigger reader starts.
        readingTriggers = readingTriggers || t == "Extracting triggers...";
    };
    onPump = [&] {
        if (!readingTriggers || !database.connected())
            return;
        // Clearing the flag makes the drop happen only once, at the first pump inside trigger
        // reading.
        readingTriggers = false;
        // Another attachment throws ours out, as an administrator would.
        velk::fb::Database admin;
        admin.databaseName = path;
        admin.params.userName = "SYSDBA";
        admin.connect();
        velk::fb::Transaction tr(&admin);
        velk::fb::Statement kill(admin, tr);
        // Deleting every other row of MON$ATTACHMENTS disconnects the extractor's attachment while
        // it reads.
        kill.prepare("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
        kill.execute();
        tr.commit();
    };
    // The run fails, but what was read before the drop stays in the structure.
    EXPECT_FALSE(run());
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(objs().FindTable("T"), nullptr);
    EXPECT_NE(objs().FindView("V"), nullptr);
    // TR2 is missing because the attachment was dropped while triggers were being read.
    EXPECT_EQ(objs().FindTrigger("TR2"), nullptr);
    EXPECT_EQ(objs().Indices.Count(), 0u); // later readers never ran
    EXPECT_FALSE(connection.GetConnected());
    EXPECT_TRUE(extract.GetMessages()->HasErrors());
    // The extractor releases its query and disconnects after the failure.
    EXPECT_EQ(extract.Query(), nullptr);
}

// The user interface runs between objects; an extraction started from there
// is refused, and the running one reads the whole schema.
TEST_F(ExtractTest, ExtractionStartedWhileExtractingIsRefused) {
    build("create table T (A integer);\ncreate table U (B integer);\ncommit;\n", "UTF8");
    bool inner = true;
    int calls = 0;
    onPump = [&] {
        // On the fifth pump a second extraction starts on the same extractor and must be refused.
        if (++calls == 5)
            inner = extract.ExtractDatabase();
    };
    EXPECT_TRUE(run()) << join(errors, "\n");
    EXPECT_FALSE(inner);
    // The one recorded error is the refusal. It does not mark the messages as errors, and the
    // outer run still reads both tables.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_NE(objs().FindTable("T"), nullptr);
    EXPECT_NE(objs().FindTable("U"), nullptr);
    EXPECT_FALSE(extract.GetMessages()->HasErrors());
}

// --- decoding rules --------------------------------------------------------

struct DecodeRow {
    const char* label;
    // Inputs as the system tables give them; an empty precision stands for a server that returns
    // no precision column.
    int rawType, scale, subType;
    std::optional<int> precision;
    int dialect;
    std::uint8_t dataType;
    // Expected precision and scale after decoding; a negative stored scale comes out positive.
    int expectPrecision, expectScale;
};

class TypeDecoding : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(TypeDecoding, FollowsTheRules) {
    const DecodeRow& r = GetParam();
    TFldData f;
    // DecodeFieldType runs first to set DataType from the raw type and dialect, then
    // DecodePrecisionScale refines it.
    DecodeFieldType(f, r.rawType, r.dialect);
    DecodePrecisionScale(f, r.rawType, r.scale, r.subType, r.precision);
    EXPECT_EQ(f.FieldType, r.rawType);
    EXPECT_EQ(f.DataType, r.dataType);
    EXPECT_EQ(f.Precision, r.expectPrecision);
    EXPECT_EQ(f.Scale, r.expectScale);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TypeDecoding,
    ::testing::Values(DecodeRow{"timestamp3", 35, 0, 0, 0, 3, dt::TimeStamp, 0, 0},
                      DecodeRow{"date1", 35, 0, 0, 0, 1, dt::Date, 0, 0},
                      DecodeRow{"numeric", 8, -2, 1, 9, 3, dt::Numeric, 9, 2},
                      DecodeRow{"decimal", 8, -2, 2, 9, 3, dt::Decimal, 9, 2},
                      DecodeRow{"noPrecision", 8, -2, 0, 0, 3, dt::Numeric, 9, 2},
                      DecodeRow{"smallNoPrecision", 7, -1, 0, 0, 3, dt::Numeric, 4, 1},
                      DecodeRow{"doubleDialect1", 27, -2, 0, std::nullopt, 1, dt::Numeric, 15, 2},
                      DecodeRow{"subTypeWithoutPrecision", 8, -2, 1, 0, 3, dt::Integer, 9, 2},
                      DecodeRow{"serverWithoutPrecision", 16, -4, 1, std::nullopt, 3, dt::BigInt, 0,
                                4},
                      DecodeRow{"unknown", 99, 0, 0, 0, 3, dt::Unknown, 0, 0}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(DefaultCleaning, DropsKeywordAndEqualsSign) {
    // Surrounding spaces go, the DEFAULT keyword is matched case-insensitively only as a whole
    // word, and a following = is dropped.
    EXPECT_EQ(CleanDefault("  default 'a b'  "), "'a b'");
    EXPECT_EQ(CleanDefault("DEFAULT = 5"), "5");
    EXPECT_EQ(CleanDefault("= 0"), "0");
    // DEFAULTS is not the keyword, so it is kept as the value.
    EXPECT_EQ(CleanDefault("DEFAULTS"), "DEFAULTS");
    // As stored for "default" followed by a line break or a tab.
    EXPECT_EQ(CleanDefault("default\n   5"), "5");
    EXPECT_EQ(CleanDefault("default\t'x'"), "'x'");
    EXPECT_EQ(CleanDefault("default\r\n=\r\n7"), "7");
    // Double quotes become single quotes with inner single quotes doubled: "it's" gives 'it''s'. A
    // single-quoted value stays as it is.
    EXPECT_EQ(NormalizedDefault("\"it's\""), "'it''s'");
    EXPECT_EQ(NormalizedDefault("'x'"), "'x'");
}

TEST(CharSetDecoding, DefaultsAreLeftOutAndComputedFieldsCarryNone) {
    TFldData f;
    f.DataType = dt::VarChar;
    // A set equal to the last argument, and NONE with an empty last argument, both leave CharSet
    // and Collation empty.
    DecodeCharSet(f, 52, "WIN1251", "WIN1251", 0, "WIN1251");
    EXPECT_EQ(f.CharSet, "");
    EXPECT_EQ(f.Collation, "");
    DecodeCharSet(f, 0, "NONE", "NONE", 0, "");
    EXPECT_EQ(f.CharSet, "");
    DecodeCharSet(f, 4, "UTF8", "UNICODE", 1, "WIN1251");
    EXPECT_EQ(f.CharSet, "UTF8");
    EXPECT_EQ(f.Collation, "UNICODE");
    f.Source = "(A || B)";
    // A field with a Source gets no set, and its CollationId becomes 0.
    DecodeCharSet(f, 4, "UTF8", "UNICODE", 1, "WIN1251");
    EXPECT_EQ(f.CharSet, "");
    EXPECT_EQ(f.CollationId, 0);
    TFldData number;
    number.DataType = dt::Integer;
    number.Collation = "X";
    // A non-text type drops any collation and gets no set.
    DecodeCharSet(number, 4, "UTF8", "UNICODE", 1, "");
    EXPECT_EQ(number.Collation, "");
    EXPECT_EQ(number.CharSet, "");
}
