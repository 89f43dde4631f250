/*
 * Col holds one column's attributes. Schema turns Cols into table, field and domain objects owned
 * by its TDBStructure. ComparerFixture points a TDBComparer at two Schemas, master and target, and
 * at a TIBSQLExec that collects the generated statements. Tests fill both schemas, then call
 * statements(), which runs the comparison and returns the collected texts without script-header
 * statements. Error messages reported during the comparison land in errors.
 */
#pragma once

#include "dbcDBComparer.h"
#include "dbcDBStructure.h"
#include "dbcIBSQLExec.h"
#include "dbcSQL_Exec.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace velk::kit::testing {

// A column as the extraction would leave it.
struct Col {
    // Every argument has a default, so Col("A") is a nullable INTEGER column with no length,
    // default, domain or description. Arguments come in field order.
    Col(std::string name_ = {}, std::uint8_t type_ = dt::Integer, int length_ = 0,
        std::string default_ = {}, bool nullable_ = true, std::string computed_ = {},
        std::string domain_ = {}, int precision_ = 0, int scale_ = 0, int subType_ = 0,
        int segment_ = 0, std::string description_ = {})
        : name(std::move(name_)), type(type_), length(length_), defaultSource(std::move(default_)),
          nullable(nullable_), computed(std::move(computed_)), domain(std::move(domain_)),
          precision(precision_), scale(scale_), subType(subType_), segment(segment_),
          description(std::move(description_)) {}
    std::string name;
    std::uint8_t type;
    int length; // characters for VARCHAR / CHAR
    std::string defaultSource;
    bool nullable;
    std::string computed; // "(A + 1)"
    std::string domain;   // user domain: type 60
    int precision, scale, subType, segment;
    std::string description;
};

// Shorthand for a nullable VARCHAR column; length counts characters and ends up as both CharLength
// and FieldLength in column().
inline Col varchar(const std::string& name, int length) {
    return Col(name, dt::VarChar, length);
}

// One schema built by hand: tables, columns, domains.
class Schema {
public:
    // Dialect and server version go into the structure's shared ServerOptions, which later code
    // reads back; load() in the tests copies the version into its parser.
    explicit Schema(int dialect = 3,
                    TIBSQLServerVersionType version = TIBSQLServerVersionType::st_FireBird_2x) {
        objs().ServerOptions.SQLDialect = dialect;
        objs().ServerOptions.SQLServerVersion = version;
    }
    TObjs& objs() { return *structure.Objs(); }

    // The table is added first and its columns follow through the stored pointer, since t has been
    // moved away. Columns keep list order, so the first gets Order 0.
    TTblData* table(const std::string& name, std::initializer_list<Col> columns,
                    const std::string& description = {}) {
        auto t = std::make_unique<TTblData>();
        t->Name = name;
        t->Description = description;
        TTblData* stored = objs().Add(std::move(t));
        for (const Col& c : columns)
            column(stored, c);
        return stored;
    }

    TFldData* column(TTblData* table, const Col& c) {
        auto f = std::make_unique<TFldData>();
        f->Objs = &objs();
        f->Owner = table;
        f->OwnerName = table->Name;
        f->Name = c.name;
        // A named domain overrides the Col's type: Col("A", dt::Integer, 0, {}, true, {}, "D")
        // becomes dt::UserDomain with DomainName D.
        f->DataType = c.domain.empty() ? c.type : dt::UserDomain;
        f->DomainName = c.domain;
        f->CharLength = c.length;
        f->FieldLength = c.length;
        f->DefaultSource = c.defaultSource;
        f->Nullable = c.nullable;
        f->Source = c.computed;
        f->Precision = c.precision;
        f->Scale = c.scale;
        f->SubType = c.subType;
        f->SegmentLength = c.segment;
        f->Description = c.description;
        // Order is the column count before this Add, so Order and Position run 0, 1, 2 in the
        // order columns are added.
        f->Order = static_cast<int>(table->Fields.Count());
        f->Position = f->Order;
        return table->Fields.Add(std::move(f));
    }

    // Only the type, length, default and nullability of body reach the domain's field. Its name,
    // computed text, precision, scale, subtype, segment and description are not used.
    TDmnData* domain(const std::string& name, const Col& body) {
        auto d = std::make_unique<TDmnData>();
        d->Name = name;
        TFldData& f = *d->DomainField;
        f.Objs = &objs();
        f.SystemName = name;
        f.DataType = body.type;
        f.CharLength = body.length;
        f.FieldLength = body.length;
        f.DefaultSource = body.defaultSource;
        f.Nullable = body.nullable;
        return objs().Add(std::move(d));
    }

    TDBStructure structure;
};

// A comparer over two hand-made schemas with the system's settings.
struct ComparerFixture {
    ComparerFixture(TIBSQLServerVersionType version = TIBSQLServerVersionType::st_FireBird_2x)
        : master(3, version), target(3, version) {
        // The version is written into the comparer after ApplyUpdateSettings, so it is the one in
        // force whatever those settings hold.
        ApplyUpdateSettings(comparer);
        comparer.IBServerOptions.SQLServerVersion = version;
        comparer.SetDBStructureMaster(&master.structure);
        comparer.SetDBStructureTarget(&target.structure);
        comparer.SetSQLExec(&exec);
        // The callback and the structure pointers refer to this object's members, so a fixture
        // must stay where it was built.
        comparer.OnErrorMessage = [this](TKitComponent*, const std::string& t) {
            errors.push_back(t);
        };
    }

    // Statement texts after the script header.
    std::vector<std::string> statements() {
        comparer.Compare();
        std::vector<std::string> out;
        for (std::size_t i = 0; i < exec.Count(); ++i) {
            const TStatement& st = *exec.Statement(i);
            // Index 0 is skipped only when the target's DatabaseDescription is non-empty; no later
            // statement is skipped on that ground.
            const bool description =
                i == 0 && !DatabaseDescription(target.objs().ServerOptions.DatabaseOptions).empty();
            if (description)
                continue;
            // Header kinds are skipped wherever they appear. Every other text is kept in order,
            // empty ones included, which is why expected lists carry "" entries.
            switch (st.StatementType) {
            case TStatementType::SetNames:
            case TStatementType::SqlDialect:
            case TStatementType::Connect:
            case TStatementType::Set:
                continue;
            default:
                out.push_back(st.Text());
            }
        }
        return out;
    }

    Schema master, target;
    TIBSQLExec exec;
    TDBComparer comparer;
    std::vector<std::string> errors;
};

} // namespace velk::kit::testing
