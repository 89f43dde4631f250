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
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string join(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? separator : "") + items[i];
    return out;
}

// The type as isql writes it, from the model.
std::string typeText(const TFldData& f) {
    std::string text;
    switch (f.DataType) {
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
        for (auto [lower, upper] : f.Dimensions)
            bounds.push_back(lower == 1 ? std::to_string(upper)
                                        : std::to_string(lower) + ":" + std::to_string(upper));
        text += "[" + join(bounds, ", ") + "]";
    }
    return text;
}

std::string paramText(const TFldData& f, const std::string& dbCharSet) {
    std::string text = f.Name + " " + typeText(f);
    if (f.DataType == dt::VarChar || f.DataType == dt::Char)
        text += " CHARACTER SET " + (f.CharSet.empty() ? dbCharSet : f.CharSet);
    return NormalizeSql(text);
}

// One extractor wired to one embedded database, recording what it reports.
class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        connection.SetDatabase(&database);
        extract.DBCConnection = &connection;
        extract.SetDBStructure(&structure);
        extract.OnErrorMessage = [this](TKitComponent*, const std::string& t) {
            errors.push_back(t);
        };
        connection.OnErrorMessage = extract.OnErrorMessage;
        extract.OnLogNextLine = [this](TKitComponent*, const std::string& t) { log.push_back(t); };
        extract.OnProgressUpdate = [this](TKitComponent*, int value, int max) {
            progress.push_back(value);
            EXPECT_EQ(max, 16);
        };
        extract.ProcessMessages = [this] {
            ++pumps;
            if (onPump)
                onPump();
        };
    }

    // Builds a database from a script; the client connection character set
    // is UTF8 so scripts can be UTF-8 text whatever the database's set.
    void build(const std::string& script, const std::string& charSet, int dialect = 3) {
        path = dir.file("db.fdb");
        CreateDatabaseFile(path, charSet, dir, dialect);
        RunIsql(path, script, dir.path(), "UTF8");
        database.databaseName = path;
        database.params.userName = "SYSDBA";
        database.sqlDialect = dialect;
    }

    bool run() {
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
    std::function<void()> onPump;
};

} // namespace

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
    EXPECT_FALSE(extract.ExtractDatabase());
    connection.ConnectionType = 0;
    extract.SetDBStructure(&structure);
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
    EXPECT_NE(structure.Objs()->FindTable("KEEP"), nullptr);
    EXPECT_TRUE(extract.GetMessages()->HasErrors());
}

TEST_F(ExtractTest, EmployeeSampleMatchesIsqlExtract) {
    std::string script = readFile(std::string(VELK_TEST_DATA) + "/kit/employee.sql");
    const std::string create = "create database 'employee.fdb';";
    script.replace(script.find(create), create.size(), "");
    build(script, "");
    ASSERT_TRUE(run()) << join(errors, "\n");
    EXPECT_TRUE(errors.empty()) << join(errors, "\n");
    EXPECT_FALSE(connection.GetConnected());

    const IsqlSchema isql = ReadIsqlExtract(IsqlExtractText(path));
    TObjs& o = objs();
    EXPECT_EQ(o.ServerOptions.DBCharSet(), "NONE");
    ASSERT_FALSE(isql.tables.empty());

    std::vector<std::string> generators;
    for (const auto& e : o.Generators)
        generators.push_back(e.Key);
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
        EXPECT_EQ(proc->ExtractedSource, proc->Source);
    }

    EXPECT_EQ(o.Triggers.Count(), isql.triggers.size());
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
        if (g.find(all) != std::string::npos)
            g.replace(g.find(all), all.size(), "ALL ON");
        expectedGrants.push_back(g);
    }
    std::vector<std::string> grants;
    for (const auto& e : o.Grants)
        grants.push_back(e.Key);
    std::sort(expectedGrants.begin(), expectedGrants.end());
    EXPECT_EQ(grants, expectedGrants);
    EXPECT_EQ(o.Roles.Count(), isql.roles.size());
}
