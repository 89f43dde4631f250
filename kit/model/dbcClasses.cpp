/*
 * Holds the schema object model used to compare two databases and write scripts for them. TDbObj
 * and its per-kind subclasses render their own CREATE, DROP and description SQL through a
 * TRenderContext, built from a container's server options, which fixes quoting, dialect,
 * description style and target ODS. TCustomObjs is the container of one side: AddObject files
 * objects into per-kind lists, keyed by name, or by rendered definition for grants and
 * constraints. AddGrant folds repeated grants into one. Side and Counterpart link the master and
 * target containers. AddDependency records each use both ways, narrowing to a column when one is
 * named.
 */
#include "dbcClasses.h"

#include "dbcDBStructure.h"
#include "dbcIdentifier.h"

#include "dbcText.h"

#include <array>

namespace velk::kit {

// ---------------------------------------------------------------------------
// Type codes

namespace {
// Indexed by data type code; entry 0 is what TypeName returns for any code outside the table.
constexpr std::array<const char*, kDataTypeCount> kTypeNames = {
    "? DataType", "INTEGER", "BIGINT", "FLOAT", "DOUBLE PRECISION", "TINYINT", "REAL", "DOUBLE",
    "NUMBER", "LONG", "LONG RAW", "VARCHAR", "CHAR", "LONG VARCHAR", "VARCHAR2", "DATE", "TIME",
    "TIMESTAMP", "SMALLDATETIME", "BLOB", "CLOB", "BINARY", "LONG BINARY", "NUMERIC", "DECIMAL",
    "TEXT", "NCHAR", "NVARCHAR", "NVARCHAR2", "NTEXT", "NCLOB", "SMALLINT", "QUAD", "CSTRING",
    "NATIONAL CHAR", "RAW", "ROWID", "MEDIUMINT", "YEAR", "DATETIME", "TINYBLOB", "MEDIUMBLOB",
    "LONGBLOB", "TINYTEXT", "MEDIUMTEXT", "LONGTEXT", "ENUM", "SET", "BIT", "MONEY", "SMALLMONEY",
    "VARBINARY", "IMAGE", "BFILE", "UNIQUEIDENTIFIER", "SYSNAME", "SQL_VARIANT",
    "INTERVAL YEAR TO MONTH", "INTERVAL DAY TO SECOND", "BOOLEAN",
    // 60 stands for a user domain; the column writes the domain's name instead.
    "USER DOMAIN"};
} // namespace

// Negative codes and codes at or past kDataTypeCount both yield "? DataType".
std::string TypeName(int code) {
    if (code < 0 || code >= kDataTypeCount)
        return kTypeNames[0];
    return kTypeNames[static_cast<std::size_t>(code)];
}

// Sybase and MSSQL end each batch with go or GO on a line of its own; every other type ends
// statements with ";" and CRLF.
std::string StatementTerminator(TDatabaseType type) {
    switch (type) {
    case TDatabaseType::dbSybase:
        return "\r\ngo\r\n";
    case TDatabaseType::dbMSSQL:
        return "\r\nGO\r\n";
    default:
        return ";\r\n";
    }
}

// MySQL escapes quotes and backslashes with a backslash, so it's becomes 'it\'s'. Every other type
// goes through QuoteLiteral.
std::string StringLiteral(const std::string& text, TDatabaseType type) {
    if (type != TDatabaseType::dbMySQL)
        return QuoteLiteral(text);
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// ---------------------------------------------------------------------------
// TDbObj

TDbObj::TDbObj() = default;
TDbObj::~TDbObj() = default;

// The linked object on the other side gets the same flag, so both sides of a pair always agree.
void TDbObj::SetEqual(bool value) {
    Equal = value;
    if (LinkedObj)
        LinkedObj->Equal = value;
}

void TDbObj::SetDropped(bool value) {
    Dropped = value;
    if (LinkedObj)
        LinkedObj->Dropped = value;
}

// An object with neither a name nor a system name is shown by its CREATE text.
std::string TDbObj::GetDisplayName() const {
    if (!Name.empty())
        return Name;
    if (!SystemName.empty())
        return SystemName;
    return GetCreateSQL();
}

// An empty CreateText means nothing is cached, so the text is rendered afresh.
std::string TDbObj::GetCachedCreateSQL() const {
    return CreateText.empty() ? GetCreateSQL() : CreateText;
}

// Sybase comments start with "% "; all others use a block comment.
std::string TDbObj::MakeComment(const std::string& text) const {
    if (DatabaseType() == TDatabaseType::dbSybase)
        return "% " + text;
    return "/* " + text + " */";
}

// An object in no container is treated as InterBase.
TDatabaseType TDbObj::DatabaseType() const {
    return Objs ? Objs->DatabaseType() : TDatabaseType::dbInterBase;
}

// ---------------------------------------------------------------------------
// Render context

TRenderContext MakeRenderContext(TDatabaseType type, const TIBServerOptions& options,
                                 int targetOds) {
    TRenderContext rc;
    rc.DatabaseType = type;
    rc.Version = options.SQLServerVersion;
    rc.Dialect = options.SQLDialect;
    rc.DescriptionMode = options.IBCompareOptions.UpdateDescriptionMode;
    rc.CharSets = options.IBCompareOptions.FldCharsetCompare;
    rc.TargetOds = targetOds;
    rc.CharSet = options.DBCharSet();
    return rc;
}

// A null container gives a dbAbstract context, which QuoteName leaves unquoted.
TRenderContext RenderContextOf(const TCustomObjs* objs) {
    if (!objs) {
        TRenderContext rc;
        rc.DatabaseType = TDatabaseType::dbAbstract;
        return rc;
    }
    return MakeRenderContext(objs->DatabaseType(), objs->ServerOptions,
                             objs->TargetODSMajorVersion());
}

// InterBase quoting follows the identifier rules of the server version and dialect. The other
// types quote only names that hold something besides ASCII letters, digits and underscore: for
// MSSQL, Order Date becomes [Order Date] while ORDER_DATE stays as it is. An empty name counts as
// plain.
std::string TRenderContext::QuoteName(const std::string& name) const {
    switch (DatabaseType) {
    case TDatabaseType::dbInterBase:
        return TIdentifierRule(Version, Dialect).Quote(name);
    case TDatabaseType::dbMSSQL:
        // Other servers keep their own reserved words; bracket what is not plain.
        return name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123"
                                      "456789_") == std::string::npos
                   ? name
                   : "[" + name + "]";
    case TDatabaseType::dbSybase:
    case TDatabaseType::dbParadox:
    case TDatabaseType::dbDBASE:
        return name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123"
                                      "456789_") == std::string::npos
                   ? name
                   : "\"" + name + "\"";
    default:
        return name;
    }
}

// The field case casts on the strength of ObjType alone and names its table through OwnerName.
// Kinds not listed get an empty string.
std::string TDbObj::GetDropSQL(const TRenderContext& rc) const {
    auto QuoteName = [&rc](const std::string& name) { return rc.QuoteName(name); };
    switch (ObjType) {
    case ot::Table:
        return "DROP TABLE " + QuoteName(Name);
    case ot::Procedure:
        return "DROP PROCEDURE " + QuoteName(Name);
    case ot::Exception:
        return "DROP EXCEPTION " + QuoteName(Name);
    case ot::Field: {
        const auto* field = static_cast<const TFldData*>(this);
        return "ALTER TABLE " + QuoteName(field->OwnerName) + " DROP " + QuoteName(Name);
    }
    case ot::Index:
        return "DROP INDEX " + QuoteName(Name);
    case ot::Domain:
        return "DROP DOMAIN " + QuoteName(Name);
    case ot::Function:
        return "DROP EXTERNAL FUNCTION " + QuoteName(Name);
    case ot::Rule:
        return "DROP RULE " + QuoteName(Name);
    case ot::Default:
        return "DROP DEFAULT " + QuoteName(Name);
    case ot::Collation:
        return "DROP COLLATION " + QuoteName(Name);
    default:
        return {};
    }
}

void TDbObj::SetName(const std::string& text) {
    Name = text;
}

// Only active dependencies on some other object that is not yet marked equal count as pending.
bool TDbObj::HasPendingDependency() const {
    for (const auto& d : DependsOn)
        if (d->Active && d->Obj && d->Obj != this && !d->Obj->GetEqual())
            return true;
    return false;
}

// GetDescriptionTarget names the system table, name column and keywords for the kind; with no
// system table the kind has no description statement. COMMENT ON uses commentKeyword when it is
// set and keyword otherwise. A mode outside the three gives an empty string.
std::string TDbObj::GetDescriptionSQL(const TRenderContext& rc) const {
    const DescriptionTarget target = GetDescriptionTarget();
    if (!target.sysTable)
        return {};
    auto QuoteName = [&rc](const std::string& name) { return rc.QuoteName(name); };
    const std::string description = QuoteLiteral(Description);
    switch (rc.DescriptionMode) {
    case TUpdateDescriptionType::udSysTables:
        return std::string("UPDATE ") + target.sysTable + " SET RDB$DESCRIPTION = \r\n" +
               description + "\r\nWHERE " + target.nameColumn + " = " + QuoteLiteral(Name);
    case TUpdateDescriptionType::udDescribe:
        return std::string("DESCRIBE ") + target.keyword + " " + QuoteName(Name) + "\r\n" +
               description;
    case TUpdateDescriptionType::udComment:
        return std::string("COMMENT ON ") +
               (target.commentKeyword ? target.commentKeyword : target.keyword) + " " +
               QuoteName(Name) + " IS\r\n" + description;
    }
    return {};
}

// The owner picks the form. Stored function arguments always get COMMENT ON FUNCTION PARAMETER or
// an UPDATE of RDB$FUNCTION_ARGUMENTS, even in DESCRIBE mode. Procedure parameters and relation
// fields each have their own statements. View fields differ from table fields only in the DESCRIBE
// form.
std::string TFldData::GetDescriptionSQL(const TRenderContext& rc) const {
    auto QuoteName = [&rc](const std::string& name) { return rc.QuoteName(name); };
    const std::string description = QuoteLiteral(Description);
    const bool isParam = Owner && Owner->ObjType == ot::Procedure;
    const bool inView = Owner && Owner->ObjType == ot::View;
    if (Owner && Owner->ObjType == ot::StoredFunction) {
        // Arguments of stored functions exist from Firebird 3 on.
        if (rc.DescriptionMode == TUpdateDescriptionType::udComment)
            return "COMMENT ON FUNCTION PARAMETER " + QuoteName(OwnerName) + "." + QuoteName(Name) +
                   " IS\r\n" + description;
        return "UPDATE RDB$FUNCTION_ARGUMENTS SET RDB$DESCRIPTION = \r\n" + description +
               "\r\nWHERE RDB$FUNCTION_NAME = " + QuoteLiteral(OwnerName) +
               " AND RDB$PACKAGE_NAME IS NULL AND RDB$ARGUMENT_NAME = " + QuoteLiteral(Name);
    }
    switch (rc.DescriptionMode) {
    case TUpdateDescriptionType::udSysTables:
        if (isParam)
            return "UPDATE RDB$PROCEDURE_PARAMETERS SET RDB$DESCRIPTION = \r\n" + description +
                   "\r\nWHERE RDB$PROCEDURE_NAME = " + QuoteLiteral(OwnerName) +
                   " AND RDB$PARAMETER_NAME = " + QuoteLiteral(Name);
        return "UPDATE RDB$RELATION_FIELDS SET RDB$DESCRIPTION = \r\n" + description +
               "\r\nWHERE RDB$RELATION_NAME = " + QuoteLiteral(OwnerName) +
               " AND RDB$FIELD_NAME = " + QuoteLiteral(Name);
    case TUpdateDescriptionType::udDescribe:
        if (isParam)
            return "DESCRIBE PARAMETER " + QuoteName(Name) + " PROCEDURE " + QuoteName(OwnerName) +
                   "\r\n" + description;
        return "DESCRIBE FIELD " + QuoteName(Name) + (inView ? " VIEW " : " TABLE ") +
               QuoteName(OwnerName) + "\r\n" + description;
    case TUpdateDescriptionType::udComment:
        return std::string(isParam ? "COMMENT ON PARAMETER " : "COMMENT ON COLUMN ") +
               QuoteName(OwnerName) + "." + QuoteName(Name) + " IS\r\n" + description;
    }
    return {};
}

// A named field shows as "T (field: A)". An edge marked Changed gets a "(+/-) " prefix; otherwise
// the linked object's own display name is used when there is one.
std::string TDependObj::GetDisplayName() const {
    if (!FieldName.empty())
        return Name + " (field: " + FieldName + ")";
    if (Changed)
        return "(+/-) " + Name;
    return Obj ? Obj->GetDisplayName() : Name;
}

// ---------------------------------------------------------------------------
// Per-kind classes

TFldData* TFieldList::Add(std::unique_ptr<TFldData> field) {
    // The list keeps ownership; the returned pointer stays valid while the entry is held.
    items_.push_back(std::move(field));
    return items_.back().get();
}

// A linear scan with an exact, case-sensitive compare; the first match wins.
TFldData* TFieldList::Find(const std::string& name) const {
    for (const auto& f : items_)
        if (f->Name == name)
            return f.get();
    return nullptr;
}

TDmnData::TDmnData() : DomainField(std::make_unique<TFldData>()) {
    ObjType = ot::Domain;
}

TUdfData::TUdfData() : ReturnField(std::make_unique<TFldData>()) {
    ObjType = ot::Function;
}

// With Owner set to this, the return field's GetDescriptionSQL takes the stored-function branch.
TFncData::TFncData() : ReturnField(std::make_unique<TFldData>()) {
    ObjType = ot::StoredFunction;
    ReturnField->Owner = this;
}

void TTrgData::SetRelationName(const std::string& value) {
    // Returns early only when the name is unchanged and already resolved. Otherwise a table is
    // looked up first, then a view, and Relation stays null if neither exists or there is no
    // container.
    if (value == relationName_ && Relation)
        return;
    relationName_ = value;
    Relation = nullptr;
    if (Objs && !value.empty()) {
        Relation = Objs->FindTable(value);
        if (!Relation)
            Relation = Objs->FindView(value);
    }
}

// For a unique index IX on T over A and B, this gives CREATE UNIQUE INDEX IX ON T(A, B). A
// non-empty Source replaces the column list entirely.
std::string TIdxData::GetCreateSQL(const TRenderContext& rc) const {
    auto QuoteName = [&rc](const std::string& name) { return rc.QuoteName(name); };
    std::string text = "CREATE ";
    if (Unique)
        text += "UNIQUE ";
    if (Descending)
        text += "DESC ";
    text += "INDEX " + QuoteName(Name) + " ON " + QuoteName(RelationName);
    if (!Source.empty())
        return text + " COMPUTED BY" + Source;
    text += "(";
    for (std::size_t i = 0; i < Segments.Count(); ++i)
        text += (i ? ", " : "") + QuoteName(Segments[i]->Name);
    return text + ")";
}

// Values outside the six known types keep the type code but leave ObjType as it was.
void TCtrData::SetConstraintType(std::uint8_t value) {
    constraintType_ = value;
    switch (value) {
    case ct::PrimaryKey:
        ObjType = ot::PrimaryKey;
        break;
    case ct::Unique:
        ObjType = ot::Unique;
        break;
    case ct::ForeignKey:
        ObjType = ot::ForeignKey;
        break;
    case ct::Check:
        ObjType = ot::Check;
        break;
    case ct::OtherServer5:
        ObjType = ot::Constraint5;
        break;
    case ct::OtherServer7:
        ObjType = ot::Constraint7;
        break;
    default:
        break;
    }
}

namespace {
// Any other value gives null, and then no ON UPDATE or ON DELETE clause is written.
const char* ruleText(std::uint8_t rule) {
    switch (rule) {
    case fkr::Restrict:
        return "RESTRICT";
    case fkr::Cascade:
        return "CASCADE";
    case fkr::SetDefault:
        return "SET DEFAULT";
    case fkr::SetNull:
        return "SET NULL";
    default:
        return nullptr;
    }
}
} // namespace

// A foreign key on T(A) referencing R(B) with cascade on delete renders as FOREIGN KEY (A)
// REFERENCES R(B) ON DELETE CASCADE. An unknown target ODS (0) writes the actions as well. Only
// primary, unique and foreign keys can get a USING INDEX line.
std::string TCtrData::ConstraintText(const TRenderContext& rc) const {
    auto QuoteName = [&rc](const std::string& name) { return rc.QuoteName(name); };
    auto columnList = [&QuoteName](const std::vector<std::string>& columns) {
        std::string out;
        for (std::size_t i = 0; i < columns.size(); ++i)
            out += (i ? ", " : "") + QuoteName(columns[i]);
        return out;
    };
    std::string text;
    if (!Name.empty())
        text = "CONSTRAINT " + QuoteName(Name) + " ";
    bool indexClause = true;
    switch (constraintType_) {
    case ct::PrimaryKey:
        text += "PRIMARY KEY (" + columnList(Columns) + ")";
        break;
    case ct::Unique:
        text += "UNIQUE (" + columnList(Columns) + ")";
        break;
    case ct::ForeignKey: {
        text += "FOREIGN KEY (" + columnList(Columns) + ")" + " REFERENCES " +
                QuoteName(RefRelationName);
        if (!RefColumns.empty())
            text += "(" + columnList(RefColumns) + ")";
        // Older on-disk structures know no referential actions.
        if (rc.TargetOds == 0 || rc.TargetOds > 8) {
            if (const char* r = ruleText(UpdateRule))
                text += std::string(" ON UPDATE ") + r;
            if (const char* r = ruleText(DeleteRule))
                text += std::string(" ON DELETE ") + r;
        }
        break;
    }
    case ct::Check:
        text += "CHECK" + CloseLineComment(Source);
        indexClause = false;
        break;
    default:
        indexClause = false;
        break;
    }
    if (indexClause && !IndexName.empty())
        text += std::string("\r\n") + (DescIndex ? "USING DESC INDEX " : "USING INDEX ") +
                QuoteName(IndexName);
    return text;
}

std::string TCtrData::GetCreateSQL(const TRenderContext& rc) const {
    return "ALTER TABLE " + rc.QuoteName(RelationName) + " ADD " + ConstraintText(rc);
}

// An unnamed constraint is dropped by its system name.
std::string TCtrData::GetDropSQL(const TRenderContext& rc) const {
    return "ALTER TABLE " + rc.QuoteName(RelationName) + " DROP CONSTRAINT " +
           rc.QuoteName(Name.empty() ? SystemName : Name);
}

std::string TCtrData::GetDisplayName() const {
    if (!Name.empty())
        return Name;
    if (!SystemName.empty())
        return SystemName;
    return GetCreateSQL();
}

// The owner is written only as a comment, since CREATE ROLE here carries no owner.
std::string TRolData::GetCreateSQL(const TRenderContext& rc) const {
    std::string text;
    if (!OwnerName.empty())
        text = "/* Role: " + Name + ", Owner: " + OwnerName + " */\r\n";
    return text + "CREATE ROLE " + rc.QuoteName(Name);
}

std::string TRolData::GetDropSQL(const TRenderContext& rc) const {
    return "DROP ROLE " + rc.QuoteName(Name);
}

// ALL is written only when the object type is 0 and the privileges are exactly the five table
// bits. Otherwise the words come in a fixed order, each followed by ", ", and fullPrivilegeList
// strips the last separator.
std::string TGntData::privilegeList() const {
    constexpr std::uint64_t all =
        priv::Insert | priv::Update | priv::Delete | priv::Select | priv::References;
    std::string text;
    if (ObjectType == 0 && Privileges == all) {
        text = "ALL, ";
    } else {
        if (Privileges & priv::Delete)
            text += "DELETE, ";
        if (Privileges & priv::Insert)
            text += "INSERT, ";
        if (Privileges & priv::Select)
            text += "SELECT, ";
        if (Privileges & priv::Update)
            text += "UPDATE, ";
        if (Privileges & priv::References)
            text += "REFERENCES, ";
    }
    return text;
}

namespace {

// The word a GRANT puts before an object or grantee of this type (the
// system tables' object type codes; relations and users have none).
const char* objectTypeWord(std::int32_t type) {
    switch (type) {
    case 1:
        return "VIEW ";
    case 2:
        return "TRIGGER ";
    case 5:
        return "PROCEDURE ";
    case 7:
        return "EXCEPTION ";
    case 14:
        return "GENERATOR ";
    case 15:
        return "FUNCTION ";
    case 18:
        return "PACKAGE ";
    default:
        return "";
    }
}

// Only one trailing ", " is removed; text shorter than two bytes is left as it is.
void dropTrailingSeparator(std::string& text) {
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ", ") == 0)
        text.erase(text.size() - 2);
}

} // namespace

// Other grantees get the word for their type, when there is one, before the quoted name.
std::string TGntData::granteeText(const TRenderContext& rc) const {
    // PUBLIC is a word of the statement, not a user's name.
    if (GranteeType == 8 && Grantee == "PUBLIC")
        return Grantee;
    return objectTypeWord(GranteeType) + rc.QuoteName(Grantee);
}

std::string TGntData::objectText(const TRenderContext& rc) const {
    // The object of a grant is never a view or trigger by type (views are
    // relations there).
    const char* word = ObjectType == 1 || ObjectType == 2 ? "" : objectTypeWord(ObjectType);
    return word + rc.QuoteName(ObjectName);
}

// Privileges beyond the table ones: EXECUTE on code, USAGE on generators
// and exceptions (Firebird 3).
std::string TGntData::fullPrivilegeList() const {
    std::string list = privilegeList();
    if (Privileges & priv::Execute)
        list += "EXECUTE, ";
    if (Privileges & priv::Usage)
        list += "USAGE, ";
    dropTrailingSeparator(list);
    return list;
}

// Object type -1 returns the stored GrantText as it is, and type 13 is a role granted to a user.
// Otherwise, SELECT and INSERT on table T to a user U gives GRANT INSERT, SELECT ON T TO U.
// Columns follow the privilege list in parentheses. Only option value 1 adds WITH GRANT OPTION
// here.
std::string TGntData::GetCreateSQL(const TRenderContext& rc) const {
    auto QuoteName = [&rc](const std::string& name) { return rc.QuoteName(name); };
    if (ObjectType == -1)
        return GrantText;
    if (ObjectType == 13) {
        std::string text = "GRANT " + QuoteName(ObjectName) + " TO " + QuoteName(Grantee);
        // Firebird stores the admin option as 2, InterBase as 1.
        if (GrantOption != 0)
            text += " WITH ADMIN OPTION";
        return text + grantedBy(rc);
    }
    std::string text = "GRANT " + fullPrivilegeList();
    if (!Columns.empty()) {
        text += " (";
        for (std::size_t i = 0; i < Columns.size(); ++i)
            text += (i ? ", " : "") + QuoteName(Columns[i]);
        text += ")";
    }
    text += " ON " + objectText(rc) + " TO " + granteeText(rc);
    if (GrantOption == 1)
        text += " WITH GRANT OPTION";
    return text + grantedBy(rc);
}

// GRANTED BY exists from Firebird 2.5 on.
std::string TGntData::grantedBy(const TRenderContext& rc) const {
    // GRANTED BY is written only for InterBase-type databases on the two Firebird versions, and
    // only with a known grantor.
    const bool firebird = rc.Version == TIBSQLServerVersionType::st_FireBird_2x ||
                          rc.Version == TIBSQLServerVersionType::st_FireBird_3x;
    if (Grantor.empty() || !firebird || rc.DatabaseType != TDatabaseType::dbInterBase)
        return {};
    return " GRANTED BY " + rc.QuoteName(Grantor);
}

// Mirrors GetCreateSQL with FROM in place of TO. MSSQL execute rights name the object without a
// type word. GRANT OPTION FOR is prefixed only when the grant had option 1 and RevokeOptionOnly is
// set.
std::string TGntData::GetDropSQL(const TRenderContext& rc) const {
    auto QuoteName = [&rc](const std::string& name) { return rc.QuoteName(name); };
    if (ObjectType == 13)
        return "REVOKE " + QuoteName(ObjectName) + " FROM " + QuoteName(Grantee) + grantedBy(rc);
    std::string text = fullPrivilegeList();
    if (!Columns.empty()) {
        text += " (";
        for (std::size_t i = 0; i < Columns.size(); ++i)
            text += (i ? ", " : "") + QuoteName(Columns[i]);
        text += ")";
    }
    if (DatabaseType() == TDatabaseType::dbMSSQL && (Privileges & priv::Execute))
        text += " ON " + QuoteName(ObjectName);
    else
        text += " ON " + objectText(rc);
    text += " FROM " + granteeText(rc);
    if (GrantOption == 1 && RevokeOptionOnly)
        text = "GRANT OPTION FOR " + text;
    return "REVOKE " + text + grantedBy(rc);
}

// ---------------------------------------------------------------------------
// Container

TCustomObjs::TCustomObjs() {
    // New containers default the connection user to SYSDBA.
    ConnectionOptions.UserName = "SYSDBA";
}

TCustomObjs::~TCustomObjs() = default;

// Lists are case-insensitive for Sybase and MSSQL, and case-sensitive for every other type.
void TCustomObjs::SetDatabaseType(TDatabaseType type) {
    databaseType_ = type;
    const bool caseSensitive = type != TDatabaseType::dbSybase && type != TDatabaseType::dbMSSQL;
    auto apply = [caseSensitive](auto& list) { list.SetCaseSensitive(caseSensitive); };
    apply(Domains);
    apply(Functions);
    apply(Triggers);
    apply(Procedures);
    apply(Tables);
    apply(Exceptions);
    apply(Generators);
    apply(Indices);
    apply(Views);
    apply(Roles);
    apply(Grants);
    apply(Constraints);
    for (auto& r : Reserved)
        apply(r);
    apply(Rules);
    apply(Defaults);
    apply(Packages);
    apply(StoredFunctions);
    apply(Collations);
}

// The terminator and Extracted flag are reset too, so a cleared container behaves as one never
// extracted.
void TCustomObjs::Clear() {
    Functions.Clear();
    Triggers.Clear();
    Procedures.Clear();
    Tables.Clear();
    Exceptions.Clear();
    Constraints.Clear();
    Indices.Clear();
    Domains.Clear();
    Views.Clear();
    Roles.Clear();
    Grants.Clear();
    Generators.Clear();
    Rules.Clear();
    Defaults.Clear();
    for (auto& r : Reserved)
        r.Clear();
    Packages.Clear();
    StoredFunctions.Clear();
    Collations.Clear();
    ScriptLines.clear();
    ServerOptions.DatabaseOptions.Clear();
    Terminator = ";";
    Extracted = false;
}

TFldData* TCustomObjs::FindTableField(const std::string& table, const std::string& column) const {
    const TTblData* t = FindTable(table);
    return t ? t->Fields.Find(column) : nullptr;
}

TFldData* TCustomObjs::FindViewField(const std::string& view, const std::string& column) const {
    const TViwData* v = FindView(view);
    return v ? v->Fields.Find(column) : nullptr;
}

// Input parameters are searched before output ones, so an input parameter wins a shared name.
TFldData* TCustomObjs::FindProcedureParam(const std::string& procedure,
                                          const std::string& param) const {
    const TPrcData* p = FindProcedure(procedure);
    if (!p)
        return nullptr;
    if (TFldData* f = p->InParams.Find(param))
        return f;
    return p->OutParams.Find(param);
}

// Renders with an unquoted context, so the key does not depend on the quoting rules. Grants and
// constraints, which may lack a unique name, are keyed this way.
std::string TCustomObjs::DefinitionKey(const TDbObj& obj) const {
    return obj.GetCreateSQL(RenderContextOf(this).Unquoted());
}

namespace {
template <class T>
TDbObj* addTo(TObjList<T>& list, const std::string& key, std::unique_ptr<TDbObj>& obj) {
    // If the list does not store the object, whatever typed still holds goes back into obj, so the
    // caller keeps it.
    std::unique_ptr<T> typed(static_cast<T*>(obj.release()));
    T* stored = list.Add(key, typed);
    if (!stored)
        obj.reset(typed.release());
    return stored;
}
} // namespace

// The key is the name, upper-cased for MSSQL, and prefixed with the owner for Sybase when there is
// one (dbo.T). Grants and constraints are keyed by their definition instead. An unknown kind is
// reported through the extractor when there is one and is not stored. A null return leaves obj
// with the caller unless freeOnFailure is set.
TDbObj* TCustomObjs::AddObject(std::unique_ptr<TDbObj>& obj, bool freeOnFailure) {
    if (!obj)
        return nullptr;
    obj->Objs = this;
    std::string key = obj->Name;
    if (databaseType_ == TDatabaseType::dbMSSQL)
        key = UpperText(key);
    else if (databaseType_ == TDatabaseType::dbSybase && !obj->OwnerPrefix.empty())
        key = obj->OwnerPrefix + "." + key;

    TDbObj* stored = nullptr;
    bool known = true;
    switch (obj->ObjType) {
    case ot::Domain:
        stored = addTo(Domains, key, obj);
        break;
    case ot::Function:
        stored = addTo(Functions, key, obj);
        break;
    case ot::Trigger:
        stored = addTo(Triggers, key, obj);
        break;
    case ot::Procedure:
        stored = addTo(Procedures, key, obj);
        break;
    case ot::Table:
        stored = addTo(Tables, key, obj);
        break;
    case ot::Exception:
        stored = addTo(Exceptions, key, obj);
        break;
    case ot::Generator:
        stored = addTo(Generators, key, obj);
        break;
    case ot::Index:
        stored = addTo(Indices, key, obj);
        break;
    case ot::View:
        stored = addTo(Views, key, obj);
        break;
    case ot::Role:
        stored = addTo(Roles, key, obj);
        break;
    case ot::Grant:
        stored = addTo(Grants, DefinitionKey(*obj), obj);
        break;
    case ot::PrimaryKey:
    case ot::ForeignKey:
    case ot::Unique:
    case ot::Check:
    case ot::Constraint5:
    case ot::Constraint7:
    case ot::ConstraintUnset:
        stored = addTo(Constraints, DefinitionKey(*obj), obj);
        break;
    case ot::Rule:
        stored = addTo(Rules, key, obj);
        break;
    case ot::Default:
        stored = addTo(Defaults, key, obj);
        break;
    case ot::Package:
        stored = addTo(Packages, key, obj);
        break;
    case ot::StoredFunction:
        stored = addTo(StoredFunctions, key, obj);
        break;
    case ot::Collation:
        stored = addTo(Collations, key, obj);
        break;
    default:
        known = false;
        break;
    }
    if (!known && Structure && Structure->Extractor)
        Structure->Extractor->ErrorMessage(std::string("Unknown DbObject to add (") +
                                           obj->ClassName() + ")");
    if (!stored && freeOnFailure)
        obj.reset();
    return stored;
}

// Handlers are tried in order: the container's own, then the extractor's, then the executor's. The
// first one present takes the line and the rest are skipped.
void TCustomObjs::LogLine(const std::string& text) {
    if (OnLogNextLine) {
        OnLogNextLine(nullptr, text);
        return;
    }
    if (Structure && Structure->Extractor && Structure->Extractor->OnLogNextLine) {
        Structure->Extractor->OnLogNextLine(Structure->Extractor, text);
        return;
    }
    if (Executor) {
        const TLogNextLineEvent* event = Executor->LogEvent();
        if (event && *event)
            (*event)(Executor, text);
    }
}

namespace {
// What AddGrant merges on: the grant's object, grantee and option, and either no columns, or
// columns with the very same privileges.
std::string grantMergeKey(const TGntData& g) {
    std::string key = g.ObjectName;
    // The NUL separators keep the name pair AB, C apart from A, BC.
    key += '\0';
    key += g.Grantee;
    key += '\0';
    // Privileges enter the key only for column grants, so two column grants merge only when their
    // privileges are the same.
    key += std::to_string(g.GrantOption) + ',' + std::to_string(g.ObjectType) + ',' +
           std::to_string(g.GranteeType);
    if (!g.Columns.empty())
        key += ",columns," + std::to_string(g.Privileges);
    return key;
}
} // namespace

TGntData* TCustomObjs::AddGrant(std::unique_ptr<TGntData> grant) {
    // The index is rebuilt whenever the list's change count differs from the one it was built
    // against.
    if (grantIndexChanges_ != Grants.Changes()) {
        // The first one in the list's order wins, as a scan of the list would find it.
        grantIndex_.clear();
        for (const auto& e : Grants)
            if (e.Obj)
                grantIndex_.try_emplace(grantMergeKey(*e.Obj), e.Obj.get());
        grantIndexChanges_ = Grants.Changes();
    }
    std::string mergeKey = grantMergeKey(*grant);
    // SELECT on T to U, then INSERT on T to U, leaves one grant holding both bits. Column grants
    // instead add any columns not yet listed. A merged grant is not stored: null is returned and
    // the incoming object is freed when this call returns.
    if (const auto it = grantIndex_.find(mergeKey); it != grantIndex_.end()) {
        TGntData* g = it->second;
        if (grant->Columns.empty()) {
            g->Privileges |= grant->Privileges;
        } else {
            for (const auto& c : grant->Columns)
                if (std::find(g->Columns.begin(), g->Columns.end(), c) == g->Columns.end())
                    g->Columns.push_back(c);
        }
        return nullptr;
    }
    grant->Objs = this;
    const std::string key = DefinitionKey(*grant);
    TGntData* stored = Grants.Add(key, grant);
    if (stored)
        grantIndex_.emplace(std::move(mergeKey), stored);
    // Taken after the Add, so the entry just emplaced does not trigger a rebuild on the next call.
    grantIndexChanges_ = Grants.Changes();
    return stored;
}

void TCustomObjs::ReKeyGrants() {
    Grants.SetSorted(false);
    // Every grant is given its current definition key again, with sorting off during the rekey and
    // back on afterwards.
    Grants.ReKey([this](const TGntData& g) { return DefinitionKey(g); });
    Grants.SetSorted(true);
}

// Side 1 marks the master and side 2 the target; any other container answers with its Counterpart,
// which may be null.
TCustomObjs* TCustomObjs::MasterObjs() {
    return Side == 1 ? this : Counterpart;
}

TCustomObjs* TCustomObjs::TargetObjs() {
    return Side == 2 ? this : Counterpart;
}

// The ODS comes from whichever side is the target. With none, 0 is returned, which ConstraintText
// treats as allowing referential actions.
int TCustomObjs::TargetODSMajorVersion() const {
    if (Side == 2)
        return ServerOptions.DatabaseOptions.ODSMajorVersion;
    if (Counterpart && Counterpart->Side == 2)
        return Counterpart->ServerOptions.DatabaseOptions.ODSMajorVersion;
    return 0;
}

// ---------------------------------------------------------------------------
// Dependencies

namespace {
bool isTable(const TDbObj* o) {
    return o->ObjType == ot::Table;
}
bool isView(const TDbObj* o) {
    return o->ObjType == ot::View;
}
} // namespace

void AddDependency(TCustomObjs* container, TDbObj* dependent, TDbObj* used, int line, int column,
                   std::string fieldName) {
    if (!dependent || !used)
        return;
    // A named column turns the edge into one to that column of a used table or view. When a table
    // uses a constraint or domain, the table itself gets the edge and its own column, if found,
    // gets one too. For a procedure the column name is dropped.
    if (!fieldName.empty()) {
        TFldData* field = nullptr;
        if (isTable(used) && (field = static_cast<TTblData*>(used)->Fields.Find(fieldName))) {
            used = field;
            fieldName.clear();
        } else if (isView(used) && (field = static_cast<TViwData*>(used)->Fields.Find(fieldName))) {
            used = field;
            fieldName.clear();
        } else if (isTable(dependent) && (IsConstraint(*used) || used->ObjType == ot::Domain)) {
            AddDependency(container, dependent, used, line, column);
            if ((field = static_cast<TTblData*>(dependent)->Fields.Find(fieldName))) {
                dependent = field;
                fieldName.clear();
            }
        } else if (used->ObjType == ot::Procedure) {
            fieldName.clear();
        }
    }
    // Same target and same column name means the edge exists already, so repeated calls add
    // nothing.
    for (const auto& d : dependent->DependsOn)
        if (d->Obj == used && d->FieldName == fieldName)
            return;
    // A column that does not exist gives no edge.
    if (!fieldName.empty())
        return;

    // Each edge is kept twice: forward in the dependent's DependsOn and backward in the used
    // object's UsedBy, each list owning its own copy.
    auto forward = std::make_unique<TDependObj>();
    forward->Objs = container;
    forward->Name = used->Name;
    forward->ObjType = used->ObjType;
    forward->Obj = used;
    forward->Line = line;
    forward->Column = column;
    dependent->DependsOn.push_back(std::move(forward));

    auto backward = std::make_unique<TDependObj>();
    backward->Objs = container;
    backward->Name = dependent->Name;
    backward->ObjType = dependent->ObjType;
    backward->Obj = dependent;
    backward->Line = line;
    backward->Column = column;
    used->UsedBy.push_back(std::move(backward));
}

// These are the same kinds AddObject files into Constraints.
bool IsConstraint(const TDbObj& o) {
    switch (o.ObjType) {
    case ot::PrimaryKey:
    case ot::ForeignKey:
    case ot::Unique:
    case ot::Check:
    case ot::Constraint5:
    case ot::Constraint7:
    case ot::ConstraintUnset:
        return true;
    default:
        return false;
    }
}

} // namespace velk::kit
