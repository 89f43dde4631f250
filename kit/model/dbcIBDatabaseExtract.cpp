/*
 * Reads the schema of an InterBase or Firebird database from its system tables into the TObjs of
 * the linked structure. ExtractDatabase refuses a second concurrent run, and runExtraction
 * attaches the connection afresh. It then probes the server's optional system columns with
 * ReadCapabilities and calls one reader per object kind in a fixed order, each adding objects to
 * TObjs through the shared query_ or through queries of its own. Later readers look up what
 * earlier ones stored, so the order of the reader table matters. Index columns and system relation
 * names are cached once per run.
 */
#include "dbcIBDatabaseExtract.h"

#include "dbcText.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace velk::kit {

namespace {

// There is one progress step per entry of the reader table in runExtraction (eighteen) plus one
// for ParseAndLink. The readers step even when their kind is not selected, so progress always ends
// at this count.
constexpr int kSteps = 19;

// These helpers read columns of the current row by name. With the IBX query, FieldByName matches
// names without regard to case and throws for a name the query does not return. That exception
// aborts the whole extraction through the catch in runExtraction, so every alias in a query text
// must match the names read here.
std::string text(TDBCQuery& q, const char* name) {
    return q.FieldByName(name).AsString();
}
std::string trimmed(TDBCQuery& q, const char* name) {
    return TrimText(text(q, name));
}
int integer(TDBCQuery& q, const char* name) {
    return static_cast<int>(q.FieldByName(name).AsInteger());
}
bool isNull(TDBCQuery& q, const char* name) {
    return q.FieldByName(name).IsNull();
}

// Makes a column or parameter tied to its structure and owner. A null owner, as for index
// segments, leaves OwnerName empty.
std::unique_ptr<TFldData> newField(TCustomObjs& objs, TDbObj* owner) {
    auto f = std::make_unique<TFldData>();
    f->Objs = &objs;
    f->Owner = owner;
    if (owner)
        f->OwnerName = owner->Name;
    return f;
}

} // namespace

// ---------------------------------------------------------------------------
// Type decoding

void DecodeFieldType(TFldData& field, int rawType, int sqlDialect) {
    // FieldType keeps the raw code whatever happens below. Codes the switch does not list read as
    // dt::Unknown, which the later decoding steps treat as neither text nor exact numeric.
    field.FieldType = rawType;
    switch (rawType) {
    case 7:
        field.DataType = dt::SmallInt;
        break;
    case 8:
        field.DataType = dt::Integer;
        break;
    case 9:
        field.DataType = dt::Quad;
        break;
    case 10:
        field.DataType = dt::Float;
        break;
    case 12:
        field.DataType = dt::Date;
        break;
    case 13:
        field.DataType = dt::Time;
        break;
    case 14:
        field.DataType = dt::Char;
        break;
    case 16:
        field.DataType = dt::BigInt;
        break;
    case 17: // InterBase's boolean
    case 23: // Firebird's boolean (3.0 and later)
        field.DataType = dt::Boolean;
        break;
    case 27:
        field.DataType = dt::DoublePrecision;
        break;
    case 35:
        // Dialect 1 knows only the old DATE, which holds a time as well.
        field.DataType = sqlDialect == 3 ? dt::TimeStamp : dt::Date;
        break;
    case 37:
        field.DataType = dt::VarChar;
        break;
    case 40:
        field.DataType = dt::CString;
        break;
    case 261:
        field.DataType = dt::Blob;
        break;
    default:
        field.DataType = dt::Unknown;
        break;
    }
}

// Turns stored precision, scale and sub type into NUMERIC or DECIMAL where they describe one. With
// a stored precision, an exact integer type of sub type 1 or 2 becomes Numeric or Decimal with a
// positive scale: INTEGER with precision 9, sub type 2 and scale -2 gives Decimal, Precision 9,
// Scale 2. Any other case falls through to the scale rule below.
void DecodePrecisionScale(TFldData& field, int rawType, int scale, int subType,
                          std::optional<int> precision) {
    if (precision) {
        field.Precision = *precision;
        const bool exact = field.DataType == dt::Integer || field.DataType == dt::BigInt ||
                           field.DataType == dt::SmallInt;
        // A precision of 0, which is also what a null reads as, does not count as stored. Such a
        // field falls through to the scale rule below.
        if (exact && *precision > 0 && (subType == 1 || subType == 2)) {
            field.DataType = subType == 1 ? dt::Numeric : dt::Decimal;
            field.Scale = -scale;
            return;
        }
    } else {
        field.Precision = 0;
    }
    // This is reached also when a stored precision did not apply; for storage codes 7, 8 and 27
    // the width then overwrites it. Example without precision: code 8, scale -2 and sub type 0
    // give Precision 9, Scale 2 and Numeric. With a nonzero sub type the data type stays the
    // storage type, and only Scale is set.
    if (scale < 0) {
        // Without a stored precision the storage type tells the widest one.
        if (rawType == 7)
            field.Precision = 4;
        else if (rawType == 8)
            field.Precision = 9;
        else if (rawType == 27)
            field.Precision = 15;
        field.Scale = -scale;
        if (subType == 0)
            field.DataType = dt::Numeric;
    }
}

// Keeps character set and collation only for text types (char-like types, NChar, and blobs of sub
// type 1), and only where they differ from the default. An unchanged default therefore reads as
// empty. SubType must already be set on the field before this call, since the blob test reads it.
void DecodeCharSet(TFldData& field, int charSetId, const std::string& charSet,
                   const std::string& collation, int collationId,
                   const std::string& databaseCharSet) {
    const bool textual = IsCharType(field.DataType) || field.DataType == dt::NChar ||
                         (field.DataType == dt::Blob && field.SubType == 1);
    if (textual) {
        field.CharSetId = charSetId;
        field.CharSet = charSet;
        field.CollationId = collationId;
        field.Collation = collation;
        // The default collation carries the character set's name.
        if (field.Collation == field.CharSet) {
            field.Collation.clear();
            field.CollationId = 0;
        }
        // A set equal to the database's is implied and dropped. NONE counts as the database's set
        // when the database reports none. Example: a database in UTF8 and a field in UTF8 give an
        // empty CharSet and CharSetId 0.
        if (field.CharSet == databaseCharSet ||
            (field.CharSet == "NONE" && databaseCharSet.empty())) {
            field.CharSet.clear();
            field.CharSetId = 0;
        }
    } else {
        field.Collation.clear();
        field.CollationId = 0;
    }
    // A field with a computed Source keeps no character set or collation at all, whatever its
    // type.
    if (!field.Source.empty()) {
        field.CharSet.clear();
        field.CharSetId = 0;
        field.Collation.clear();
        field.CollationId = 0;
    }
}

// Strips the DEFAULT keyword from a stored default source, then a leading '=' followed by a blank.
// Examples: "DEFAULT 0" gives 0 and "= 5" gives 5. "DEFAULTS 0" and "=5" stay as they are, because
// each marker must be followed by a blank.
std::string CleanDefault(const std::string& text) {
    // The server keeps the source as written: a tab or a line break may
    // follow the keyword as well as a space.
    auto blankAt = [](const std::string& t, std::size_t i) {
        // Any byte up to and including the space counts as blank; a position past the end does
        // not.
        return i < t.size() && static_cast<unsigned char>(t[i]) <= ' ';
    };
    std::string s = TrimText(text);
    // The keyword is matched on an upper-case copy, so "default 0" is stripped too. substr(8)
    // drops the seven letters and the one blank after them, and TrimText removes any further
    // blanks.
    if (StartsWith(UpperText(s), "DEFAULT") && blankAt(s, 7))
        s = TrimText(s.substr(8));
    if (StartsWith(s, "=") && blankAt(s, 1))
        s.erase(0, 2);
    return TrimText(s);
}

namespace {
// Letters, digits, underscore and dollar continue an identifier, so a keyword followed by one of
// them is part of a longer name.
bool isIdentifierChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}
// Whether the keyword stands at pos as a word of its own.
bool keywordAt(const std::string& text, std::size_t pos, std::string_view keyword) {
    // Example: CHECK at position 0 of "CHECKED" fails, because the E that follows continues a
    // name. In "CHECK(" it matches, because '(' does not continue a name.
    const std::size_t end = pos + keyword.size();
    return StartsWithNoCase(std::string_view(text).substr(pos), keyword) &&
           (end >= text.size() || !isIdentifierChar(text[end]));
}
} // namespace

// Returns the condition of a stored CHECK source without the keyword. "CONSTRAINT C1 CHECK (X >
// 0)" loses the name, then the keyword, and is trimmed to "(X > 0)". "CHECK (X > 0)" keeps its
// leading blank as " (X > 0)". A text without CHECK comes back trimmed.
std::string CheckCondition(const std::string& source) {
    std::string s = TrimText(source);
    std::size_t pos = SkipBlanksAndComments(s, 0);
    // Old servers stored a constraint name before the keyword.
    if (keywordAt(s, pos, "CONSTRAINT")) {
        pos = SkipBlanksAndComments(s, pos + 10);
        // The name ends at the first blank or '('. Erasing up to there leaves the text that starts
        // at the blank after the name, so the CHECK test runs on the rest.
        while (pos < s.size() && !IsBlank(s[pos]) && s[pos] != '(')
            ++pos;
        s.erase(0, pos);
        pos = SkipBlanksAndComments(s, 0);
    }
    if (!keywordAt(s, pos, "CHECK"))
        return TrimText(s);
    s.erase(pos, 5);
    // The blanks after a leading keyword stay, so "CHECK" written in front
    // of the condition gives the stored text again.
    if (pos == 0)
        return s.substr(0, s.find_last_not_of(" \t\r\n") + 1);
    return TrimText(s);
}

// A default wrapped in double quotes is requoted through QuoteLiteral. It then compares equal with
// the same text written in QuoteLiteral's form, whatever quotes each side used; other texts pass
// unchanged.
std::string NormalizedDefault(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return QuoteLiteral(text.substr(1, text.size() - 2));
    return text;
}

// ---------------------------------------------------------------------------
// The component

TIBDBExtract::TIBDBExtract() {
    DatabaseType = TDatabaseType::dbInterBase;
}

TIBDBExtract::~TIBDBExtract() = default;

// This is valid only after runExtraction has checked that DBStructure() and its Objs are set;
// every reader relies on that check.
TObjs& TIBDBExtract::objs() {
    return *DBStructure()->Objs();
}

// Each reader that needs a query of its own gets it here. The IBX connection returns none without
// a Database, and the base class's CreateQuery returns none, so this throws and the run ends
// through the catch in runExtraction.
std::unique_ptr<TDBCQuery> TIBDBExtract::newQuery() {
    auto q = DBCConnection->CreateQuery();
    if (!q)
        throw std::runtime_error("The connection cannot create queries.");
    return q;
}

// Advances the counter owned by runExtraction and reports it against ProgressMax.
void TIBDBExtract::step(int& position) {
    ++position;
    ProgressPosition = position;
    DoProgress(position, ProgressMax);
}

// Per-object lines go to the log only when ShowFullLog is set; the section headings use
// LogNextLine directly and always appear.
void TIBDBExtract::logObject(const std::string& line) {
    if (ShowFullLog)
        LogNextLine(line);
}

bool TIBDBExtract::ExtractDatabase() {
    // A call made while a run is in progress is refused here, for example one from an event
    // handler or from ProcessMessages during Pump. The running extraction's messages and structure
    // are left alone.
    if (extracting_) {
        // Not recorded in the messages: the running extraction is not at fault.
        const std::string text = "TIBDBExtract.ExtractDatabase(): extraction already running.";
        if (OnErrorMessage)
            OnErrorMessage(this, text);
        else
            ShowKitError(text);
        return false;
    }
    // The guard clears extracting_ on every way out of runExtraction, including an exception, so a
    // failed run does not block the next one. The flag is set in the same statement that binds the
    // guard's reference to it.
    struct Extracting {
        bool& flag;
        ~Extracting() { flag = false; }
    } extracting{extracting_ = true};
    return runExtraction();
}

bool TIBDBExtract::runExtraction() {
    // Messages and progress are reset and the checks run before any database access or Clear. A
    // call missing its connection or structure reports an error and leaves the structure
    // untouched.
    messages_.Clear();
    ProgressMax = kSteps;
    ProgressPosition = 0;
    DoProgress(0, kSteps);
    if (!DBCConnection) {
        ErrorMessage("TIBDBExtract.ExtractDatabase(): Connection property not assigned.");
        return false;
    }
    if (DBCConnection->ConnectionType == 0) {
        ErrorMessage("TIBDBExtract.ExtractDatabase(): ConnectionType in Connection not specified.");
        return false;
    }
    if (!DBStructure() || !DBStructure()->Objs()) {
        ErrorMessage("TIBDBExtract.ExtractDatabase(): DBStructure not assigned.");
        return false;
    }
    TObjs& o = objs();
    // The old contents are cleared before anything is read, and Extracted is set even if a reader
    // fails later.
    DBStructure()->Clear();
    o.Extracted = true;
    o.SetDatabaseType(DatabaseType);
    o.ConnectionOptions = DBCConnection->ConnectionOptions;

    bool ok = true;
    systemRelations_.reset();
    indexColumns_.reset();
    try {
        // The query is created before the reattachment and holds references to the connection's
        // Database and Transaction objects. The IBX query's Prepare compares the attachment
        // serial, so it prepares again on the new attachment.
        query_ = newQuery();
        Pump();
        // Disconnecting first makes the next SetConnected(true) a fresh attachment. That
        // attachment runs settle with ReadUnicodeUnchanged set and with the engine options seeded
        // below from the structure's ServerOptions.
        DBCConnection->SetConnected(false);
        DBCConnection->ReadUnicodeUnchanged = true;
        TIBEngineOptions& engine = DBCConnection->EngineOptions;
        engine.SQLDialect = o.ServerOptions.SQLDialect;
        engine.SQLServerVersion = o.ServerOptions.SQLServerVersion;
        engine.SetDBCharSet(o.ServerOptions.DBCharSet());
        // The IBX connection reports a failed attachment through ErrorMessage instead of throwing,
        // so this call returns normally even then; the run goes on until a query fails.
        DBCConnection->SetConnected(true);

        // DatabaseTriggersRun is true only when attach had to retry with database triggers, after
        // the login was refused an attachment without them.
        if (DBCConnection->DatabaseTriggersRun())
            LogNextLine("Database triggers run for this login: only SYSDBA and the owner may "
                        "attach without them.");
        // The settled character set, dialect and database properties are copied back, so the
        // structure records what the connection ended up with after settle, not what was asked
        // for.
        o.ConnectionOptions = DBCConnection->ConnectionOptions;
        o.ServerOptions.DatabaseOptions = engine.DatabaseOptions;
        o.ServerOptions.SetDBCharSet(engine.DBCharSet());
        o.ServerOptions.SQLDialect = engine.SQLDialect;
        Pump();

        // ReadCapabilities must run before the readers. Their query texts name optional system
        // columns only when its Has… flags say those columns exist.
        ReadCapabilities();
        Pump();
        // GetObjectSet is virtual, so a subclass may narrow the kinds read without touching the
        // table below.
        const TCmpObjTypes kinds = GetObjectSet();
        using K = TCmpObjType;
        int position = 0;
        // The order matters: tables look up domains already read, views and keys look up tables,
        // and grants are read after the objects they name. Both function readers run under
        // coFunction, external functions first and stored functions later.
        const std::pair<K, void (TIBDBExtract::*)()> readers[] = {
            {K::coCollation, &TIBDBExtract::ExtractCollations},
            {K::coFunction, &TIBDBExtract::ExtractFunctions},
            {K::coDomain, &TIBDBExtract::ExtractDomains},
            {K::coTable, &TIBDBExtract::ExtractTables},
            {K::coView, &TIBDBExtract::ExtractViews},
            {K::coGenerator, &TIBDBExtract::ExtractGenerators},
            {K::coProcedure, &TIBDBExtract::ExtractProcedures},
            {K::coTrigger, &TIBDBExtract::ExtractTriggers},
            {K::coIndex, &TIBDBExtract::ExtractIndices},
            {K::coException, &TIBDBExtract::ExtractExceptions},
            {K::coUnique, &TIBDBExtract::ExtractUniques},
            {K::coPrimaryKey, &TIBDBExtract::ExtractPrimaryKeys},
            {K::coForeignKey, &TIBDBExtract::ExtractForeignKeys},
            {K::coCheck, &TIBDBExtract::ExtractChecks},
            {K::coRole, &TIBDBExtract::ExtractRoles},
            {K::coGrant, &TIBDBExtract::ExtractGrants},
            {K::coFunction, &TIBDBExtract::ExtractStoredFunctions},
            {K::coPackage, &TIBDBExtract::ExtractPackages},
        };
        // step runs for every entry, selected or not, so progress passes through all eighteen
        // readers.
        for (const auto& [kind, reader] : readers) {
            if (kinds.Has(kind))
                (this->*reader)();
            step(position);
        }
        // ParseAndLink runs whatever kinds were selected, as the last counted step.
        ParseAndLink();
        step(position);
        ProgressPosition = kSteps;
        DoProgress(kSteps, kSteps);
    } catch (const std::exception& e) {
        // Any error from a reader ends the whole run. What was added to the structure before it
        // stays there.
        ErrorMessage(e.what());
        ok = false;
    }
    // Cleanup runs after success and failure alike. The query goes before the disconnect, and
    // ReadUnicodeUnchanged is reset so that later attachments of this connection use the usual
    // character set rules.
    query_.reset();
    DBCConnection->ReadUnicodeUnchanged = false;
    try {
        DBCConnection->SetConnected(false);
    } catch (const std::exception& e) {
        // A broken attachment is already gone; report only what is news.
        if (ok) {
            ErrorMessage(e.what());
            ok = false;
        }
    }
    return ok;
}

// Firebird 3 gives its own system tables unique constraints and grants to
// PUBLIC; those rows are not user objects and stay out of the schema.
bool TIBDBExtract::isSystemRelation(const std::string& name) {
    // The names are read once per run, because runExtraction resets the cache, and sorted so that
    // each lookup is a binary search. Names are stored trimmed, so callers pass trimmed names.
    if (!systemRelations_) {
        auto q = newQuery();
        q->SetSQL({"select rdb$relation_name from rdb$relations where rdb$system_flag = 1"});
        std::vector<std::string> names;
        for (q->Open(); !q->GetEof(); q->Next())
            names.push_back(TrimText(q->Fields(0).AsString()));
        q->Close();
        std::sort(names.begin(), names.end());
        systemRelations_ = std::move(names);
    }
    return std::binary_search(systemRelations_->begin(), systemRelations_->end(), name);
}

// Indices, keys and foreign keys all need index columns; one query for all of
// them saves a query per index, which dominates on large schemas.
const std::vector<std::string>& TIBDBExtract::indexColumns(const std::string& indexName) {
    // The cache is filled once per run. Rows come ordered by index and field position, so each
    // vector lists the columns in key order. An unknown index gives the static empty vector, and a
    // returned reference stays valid until the next run resets the cache.
    if (!indexColumns_) {
        auto q = newQuery();
        q->SetSQL({"select rdb$index_name, rdb$field_name from rdb$index_segments",
                   "order by rdb$index_name, rdb$field_position"});
        std::unordered_map<std::string, std::vector<std::string>> columns;
        for (q->Open(); !q->GetEof(); q->Next())
            columns[TrimText(q->Fields(0).AsString())].push_back(TrimText(q->Fields(1).AsString()));
        q->Close();
        indexColumns_ = std::move(columns);
    }
    static const std::vector<std::string> none;
    const auto found = indexColumns_->find(indexName);
    return found == indexColumns_->end() ? none : found->second;
}

// Sets one Has… flag for each optional system column or table the server has, and stores the
// database's character set in ServerOptions. Every flag is cleared first, so a flag from a run on
// another server never carries over.
void TIBDBExtract::ReadCapabilities() {
    HasFieldPrecision = HasRelationType = HasGeneratorDescription = HasRoleDescription = false;
    HasRoleSystemFlag = HasRoles = HasUpdateRule = HasDeleteRule = false;
    HasParameterMechanism = HasParameterRelation = HasPackages = HasGeneratorIncrement = false;
    HasUserCollations = HasIdentityColumns = false;
    TDBCQuery& q = *query_;
    // Each branch of the union yields a row, tagged by its first column, only when the probed
    // column exists in RDB$RELATION_FIELDS. Tag 1 always yields the single RDB$DATABASE row with
    // the database's character set. Tag 10 tests for the RDB$ROLES relation itself.
    q.SetSQL(
        {" select cast(1 as integer) Typ, cast(d.rdb$character_set_name as varchar(64)) "
         "Val1, cast(c.rdb$default_collate_name as varchar(64)) Val2  from rdb$database d "
         "left join rdb$character_sets c ON (d.rdb$character_set_name = "
         "c.rdb$character_set_name) union select cast(2 as integer),  "
         "cast(rdb$relation_name as varchar(64)), cast(rdb$field_name as varchar(64)) from "
         "rdb$relation_fields where (rdb$relation_name = 'RDB$FIELDS') and (rdb$field_name "
         "= 'RDB$FIELD_PRECISION') union select cast(6 as integer),  cast(rdb$relation_name "
         "as varchar(64)), cast(rdb$field_name as varchar(64)) from rdb$relation_fields "
         "where (rdb$relation_name = 'RDB$RELATIONS') and (rdb$field_name = "
         "'RDB$RELATION_TYPE') union select cast(7 as integer), cast(rdb$relation_name as "
         "varchar(64)), cast(rdb$field_name as varchar(64))  from rdb$relation_fields where "
         "(rdb$relation_name = 'RDB$GENERATORS') and (rdb$field_name = 'RDB$DESCRIPTION') "
         "union select cast(8 as integer), cast(rdb$relation_name as varchar(64)), "
         "cast(rdb$field_name as varchar(64))  from rdb$relation_fields where "
         "(rdb$relation_name = 'RDB$ROLES') and (rdb$field_name = 'RDB$DESCRIPTION') union "
         "select cast(9 as integer), cast(rdb$relation_name as varchar(64)), "
         "cast(rdb$field_name as varchar(64))  from rdb$relation_fields where "
         "(rdb$relation_name = 'RDB$ROLES') and (rdb$field_name = 'RDB$SYSTEM_FLAG') union "
         "select cast(10 as integer), cast(rdb$relation_name as varchar(64)), cast(' ' as "
         "varchar(64))  from rdb$relations where (rdb$relation_name = 'RDB$ROLES') union "
         "select cast(11 as integer), cast(rdb$relation_name as varchar(64)), "
         "cast(rdb$field_name as varchar(64))  from rdb$relation_fields where "
         "(rdb$relation_name = 'RDB$REF_CONSTRAINTS') and (rdb$field_name = "
         "'RDB$UPDATE_RULE') union select cast(12 as integer), cast(rdb$relation_name as "
         "varchar(64)), cast(rdb$field_name as varchar(64))  from rdb$relation_fields where "
         "(rdb$relation_name = 'RDB$REF_CONSTRAINTS') and (rdb$field_name = "
         "'RDB$DELETE_RULE') union select cast(13 as integer), cast(rdb$relation_name as "
         "varchar(64)), cast(rdb$field_name as varchar(64))  from rdb$relation_fields where "
         "(rdb$relation_name = 'RDB$PROCEDURE_PARAMETERS') and (rdb$field_name = "
         "'RDB$PARAMETER_MECHANISM') union select cast(14 as integer), "
         "cast(rdb$relation_name as varchar(64)), cast(rdb$field_name as varchar(64))  from "
         "rdb$relation_fields where (rdb$relation_name = 'RDB$PROCEDURE_PARAMETERS') and "
         "(rdb$field_name = 'RDB$RELATION_NAME') union select cast(15 as integer), "
         "cast(rdb$relation_name as varchar(64)), cast(rdb$field_name as varchar(64))  from "
         "rdb$relation_fields where (rdb$relation_name = 'RDB$PROCEDURES') and (rdb$field_name "
         "= 'RDB$PACKAGE_NAME') union select cast(16 as integer), cast(rdb$relation_name as "
         "varchar(64)), cast(rdb$field_name as varchar(64))  from rdb$relation_fields where "
         "(rdb$relation_name = 'RDB$GENERATORS') and (rdb$field_name = "
         "'RDB$GENERATOR_INCREMENT') union select cast(17 as integer), cast(rdb$relation_name as "
         "varchar(64)), cast(rdb$field_name as varchar(64))  from rdb$relation_fields where "
         "(rdb$relation_name = 'RDB$COLLATIONS') and (rdb$field_name = "
         "'RDB$BASE_COLLATION_NAME') union select cast(18 as integer), cast(rdb$relation_name as "
         "varchar(64)), cast(rdb$field_name as varchar(64))  from rdb$relation_fields where "
         "(rdb$relation_name = 'RDB$RELATION_FIELDS') and (rdb$field_name = "
         "'RDB$IDENTITY_TYPE')"});
    for (q.Open(); !q.GetEof(); q.Next()) {
        // Only the tag decides which flag is set. The default collation that tag 1 returns in its
        // third column is not read, and tags without a case fall through to default.
        switch (q.Fields(0).AsInteger()) {
        case 1:
            objs().ServerOptions.SetDBCharSet(TrimText(q.Fields(1).AsString()));
            break;
        case 2:
            HasFieldPrecision = true;
            break;
        case 6:
            HasRelationType = true;
            break;
        case 7:
            HasGeneratorDescription = true;
            break;
        case 8:
            HasRoleDescription = true;
            break;
        case 9:
            HasRoleSystemFlag = true;
            break;
        case 10:
            HasRoles = true;
            break;
        case 11:
            HasUpdateRule = true;
            break;
        case 12:
            HasDeleteRule = true;
            break;
        case 13:
            HasParameterMechanism = true;
            break;
        case 14:
            HasParameterRelation = true;
            break;
        case 15:
            HasPackages = true;
            break;
        case 16:
            HasGeneratorIncrement = true;
            break;
        case 17:
            HasUserCollations = true;
            break;
        case 18:
            HasIdentityColumns = true;
            break;
        default:
            break;
        }
    }
    q.Close();
}

// ---------------------------------------------------------------------------
// Collations

// The library attributes without the ICU version the server records for
// itself: a collation made on another ICU would never compare equal, and the
// server fills the entry in when the collation is created.
std::string CollationSpecificAttributes(const std::string& stored) {
    std::string out;
    std::size_t pos = 0;
    // Splits on ';' and drops empty entries and any COLL-VERSION= entry, whatever the letter case.
    // Example: "A=1; COLL-VERSION=x;B=2" gives "A=1;B=2", and an empty text gives an empty result.
    // The loop runs while pos is at most the size, so the entry after the last ';' is read too.
    while (pos <= stored.size()) {
        std::size_t end = stored.find(';', pos);
        if (end == std::string::npos)
            end = stored.size();
        const std::string entry = TrimText(std::string_view(stored).substr(pos, end - pos));
        if (!entry.empty() && !StartsWithNoCase(entry, "COLL-VERSION="))
            out += (out.empty() ? "" : ";") + entry;
        pos = end + 1;
    }
    return out;
}

void TIBDBExtract::ExtractCollations() {
    // Without RDB$BASE_COLLATION_NAME the server has no user collations, and the reader adds
    // nothing.
    if (!HasUserCollations)
        return;
    LogNextLine("Extracting collations...");
    TObjs& o = objs();
    TDBCQuery& q = *query_;
    q.SetSQL({"select CL.RDB$COLLATION_NAME, CS.RDB$CHARACTER_SET_NAME, "
              "CL.RDB$BASE_COLLATION_NAME,",
              "CL.RDB$COLLATION_ATTRIBUTES, CL.RDB$SPECIFIC_ATTRIBUTES, CL.RDB$DESCRIPTION",
              "from RDB$COLLATIONS CL join RDB$CHARACTER_SETS CS",
              "on CS.RDB$CHARACTER_SET_ID = CL.RDB$CHARACTER_SET_ID",
              "where CL.RDB$SYSTEM_FLAG = 0 or CL.RDB$SYSTEM_FLAG is null",
              "order by CL.RDB$COLLATION_NAME"});
    for (q.Open(); !q.GetEof(); q.Next()) {
        auto c = std::make_unique<TColData>();
        c->Name = trimmed(q, "RDB$COLLATION_NAME");
        c->CharSet = trimmed(q, "RDB$CHARACTER_SET_NAME");
        c->BaseCollation = trimmed(q, "RDB$BASE_COLLATION_NAME");
        c->Attributes = integer(q, "RDB$COLLATION_ATTRIBUTES");
        c->SpecificAttributes = CollationSpecificAttributes(text(q, "RDB$SPECIFIC_ATTRIBUTES"));
        c->Description = text(q, "RDB$DESCRIPTION");
        logObject("---" + c->Name);
        o.Add(std::move(c));
        Pump();
    }
    q.Close();
}

// ---------------------------------------------------------------------------
// External functions

void TIBDBExtract::ExtractFunctions() {
    LogNextLine("Extracting functions...");
    TObjs& o = objs();
    TDBCQuery& q = *query_;
    // External functions only: Firebird 3's stored and packaged functions
    // have no module.
    q.SetSQL({"select * from rdb$Functions where (rdb$system_flag<>1 or rdb$system_flag is "
              "null) and rdb$module_name is not null order by Rdb$Function_Name "});
    // One argument query serves all functions. Its text is rebuilt for each function, since it
    // names the function as a quoted literal.
    auto args = newQuery();
    for (q.Open(); !q.GetEof(); q.Next()) {
        auto f = std::make_unique<TUdfData>();
        f->Objs = &o;
        f->Name = trimmed(q, "RDB$FUNCTION_NAME");
        f->EntryPoint = trimmed(q, "RDB$ENTRYPOINT");
        f->ModuleName = trimmed(q, "RDB$MODULE_NAME");
        f->Description = text(q, "RDB$DESCRIPTION");
        // A return argument of 0 means that the row at position 0 is the result only. A return
        // argument of n means that the row at position n fills the result and is also added as
        // argument n.
        const int returnArg = integer(q, "RDB$RETURN_ARGUMENT");

        std::vector<std::string> lines = {
            "Select A.Rdb$Field_Type, A.Rdb$Field_Length, A.Rdb$Field_Scale,",
            "A.Rdb$Field_Sub_Type, A.Rdb$Character_Set_ID, A.Rdb$Mechanism,",
            "A.Rdb$Argument_Position,"};
        // The precision column is selected only where HasFieldPrecision holds, and fill reads it
        // under the same flag.
        if (HasFieldPrecision)
            lines.push_back("A.Rdb$Field_Precision,");
        lines.insert(lines.end(), {"(Select C.RDB$Character_Set_Name from Rdb$Character_Sets C",
                                   "where C.Rdb$Character_Set_ID=A.Rdb$Character_Set_ID) "
                                   "RDB$Character_Set_Name,",
                                   "(Select C.RDB$Bytes_Per_Character from Rdb$Character_Sets C",
                                   "where C.Rdb$Character_Set_ID=A.Rdb$Character_Set_ID) "
                                   "RDB$Bytes_Per_Character",
                                   "from Rdb$Function_Arguments A",
                                   "where A.Rdb$Function_Name=" + QuoteLiteral(f->Name),
                                   "Order by A.Rdb$Argument_Position"});
        args->SetSQL(std::move(lines));
        // The database's character set is read once per function, and fill compares each
        // argument's set against it.
        const std::string dbCharSet = o.ServerOptions.DBCharSet();
        // Decodes one argument row into field. SubType is set after DecodePrecisionScale but
        // before DecodeCharSet, which needs it to recognise a text blob. No collation is passed,
        // so an argument never keeps one.
        auto fill = [&](TFldData& field, TDBCQuery& a) {
            DecodeFieldType(field, integer(a, "RDB$FIELD_TYPE"), o.ServerOptions.SQLDialect);
            field.FieldLength = integer(a, "RDB$FIELD_LENGTH");
            field.CharLength = field.FieldLength;
            // Character length comes from bytes per character: a 40-byte CHAR in a four-byte set
            // gives 10. max keeps a null count, which reads as 0, from dividing by zero.
            if (IsCharType(field.DataType))
                field.CharLength =
                    field.FieldLength / std::max(1, integer(a, "RDB$BYTES_PER_CHARACTER"));
            std::optional<int> precision;
            if (HasFieldPrecision)
                precision = integer(a, "RDB$FIELD_PRECISION");
            DecodePrecisionScale(field, integer(a, "RDB$FIELD_TYPE"), integer(a, "RDB$FIELD_SCALE"),
                                 integer(a, "RDB$FIELD_SUB_TYPE"), precision);
            field.SubType = integer(a, "RDB$FIELD_SUB_TYPE");
            DecodeCharSet(field, integer(a, "RDB$CHARACTER_SET_ID"),
                          trimmed(a, "RDB$CHARACTER_SET_NAME"), {}, 0, dbCharSet);
            field.Owner = f.get();
            field.OwnerName = f->Name;
        };
        TDBCQuery& a = *args;
        for (a.Open(); !a.GetEof(); a.Next()) {
            const int position = integer(a, "RDB$ARGUMENT_POSITION");
            const int mechanism = integer(a, "RDB$MECHANISM");
            if (position == returnArg) {
                TFldData& r = *f->ReturnField;
                r.Objs = &o;
                fill(r, a);
                // Mechanism codes are mapped as follows: -1 marks the result to be freed, 0 by
                // value and 2 by descriptor. Any other code leaves the defaults.
                if (mechanism == -1)
                    f->FreeIt = true;
                else if (mechanism == 0)
                    r.ByValue = true;
                else if (mechanism == 2)
                    r.ByDescriptor = true;
                // ReturnArgPosition is set only when the result is also an argument, that is, when
                // the return position is nonzero.
                if (returnArg != 0)
                    r.ReturnArgPosition = returnArg;
            }
            // Every nonzero position becomes an argument, including the one that was also read as
            // the result.
            if (position != 0) {
                auto arg = newField(o, f.get());
                fill(*arg, a);
                if (mechanism == 2)
                    arg->ByDescriptor = true;
                f->Arguments.Add(std::move(arg));
            }
        }
        a.Close();
        a.GetSQL().clear();
        logObject("---" + f->Name);
        o.Add(std::move(f));
        Pump();
    }
    q.Close();
}

// ---------------------------------------------------------------------------
// Domains, tables and columns

void TIBDBExtract::ExtractDomains() {
    LogNextLine("Extracting domains...");
    TObjs& o = objs();
    TDBCQuery& q = *query_;
    // Domains are the non-system fields whose names do not start with RDB$. The server's fields
    // made for single columns carry that prefix and are left to the column readers.
    q.SetSQL({"select F.*, (Select C.Rdb$Character_Set_Name from Rdb$Character_Sets C where "
              "C.Rdb$Character_Set_ID=F.Rdb$Character_Set_ID) RDB$CHARACTER_SET_NAME, (Select "
              "C1.Rdb$Collation_Name from Rdb$Collations C1 where "
              "C1.Rdb$Character_Set_ID=F.Rdb$Character_Set_ID and "
              "C1.Rdb$Collation_ID=F.Rdb$Collation_ID) RDB$COLLATION_NAME from RDB$fields F "
              "where (F.rdb$system_flag<>1 or F.rdb$system_flag is null) and (F.rdb$field_name "
              "not like 'RDB$%') order by F.rdb$field_name "});
    for (q.Open(); !q.GetEof(); q.Next()) {
        auto d = std::make_unique<TDmnData>();
        d->Objs = &o;
        TFldData& f = *d->DomainField;
        f.Objs = &o;
        d->Name = trimmed(q, "RDB$FIELD_NAME");
        f.SystemName = d->Name;
        const int rawType = integer(q, "RDB$FIELD_TYPE");
        DecodeFieldType(f, rawType, o.ServerOptions.SQLDialect);
        f.DefaultSource = CleanDefault(text(q, "RDB$DEFAULT_SOURCE"));
        f.FieldLength = integer(q, "RDB$FIELD_LENGTH");
        // Domains take the stored character length as is. The table reader instead falls back to
        // the byte length when that value is null.
        f.CharLength = integer(q, "RDB$CHARACTER_LENGTH");
        f.Source = trimmed(q, "RDB$COMPUTED_SOURCE");
        // A null flag of 0, or a null flag that reads as 0, means that NULL is allowed.
        f.Nullable = integer(q, "RDB$NULL_FLAG") == 0;
        std::optional<int> precision;
        if (HasFieldPrecision)
            precision = integer(q, "RDB$FIELD_PRECISION");
        const int subType = integer(q, "RDB$FIELD_SUB_TYPE");
        DecodePrecisionScale(f, rawType, integer(q, "RDB$FIELD_SCALE"), subType, precision);
        // SubType is stored after DecodePrecisionScale, which takes it as an argument, and before
        // DecodeCharSet, which reads it from the field.
        f.SubType = subType;
        f.SubTypeName = subType == 1 ? "TEXT" : subType == 2 ? "BLR" : "";
        f.SegmentLength = integer(q, "RDB$SEGMENT_LENGTH");
        DecodeCharSet(f, integer(q, "RDB$CHARACTER_SET_ID"), trimmed(q, "RDB$CHARACTER_SET_NAME"),
                      trimmed(q, "RDB$COLLATION_NAME"), integer(q, "RDB$COLLATION_ID"),
                      o.ServerOptions.DBCharSet());
        d->Description = text(q, "RDB$DESCRIPTION");
        // The domain keeps its check condition without the CHECK keyword, as CheckCondition
        // returns it.
        f.CheckSource = CheckCondition(text(q, "RDB$VALIDATION_SOURCE"));
        logObject("---" + d->Name);
        o.Add(std::move(d));
        Pump();
    }
    q.Close();
}

void TIBDBExtract::ExtractTables() {
    LogNextLine("Extracting tables...");
    TObjs& o = objs();
    // The three queries run as follows: tables first, then the columns of all tables, and the
    // dimensions query while the columns query is still open, so each needs its own.
    auto tables = newQuery();
    auto columns = newQuery();
    auto dimensions = newQuery();

    std::vector<std::string> lines = {" select rdb$Relation_Name, Rdb$Description, "
                                      "rdb$External_File,"};
    if (HasRelationType)
        lines.push_back(" rdb$Relation_Type, ");
    lines.insert(lines.end(), {" rdb$System_Flag, rdb$View_BLR", " from rdb$relations ",
                               " where (rdb$system_flag <> 1 or Rdb$System_Flag is null) ",
                               " and Rdb$View_BLR is null ", " order by rdb$relation_name "});
    tables->SetSQL(std::move(lines));

    // The columns of all tables in one query: one per table costs a round
    // trip each, which dominates on schemas of many small tables.
    lines = {"Select R.Rdb$Relation_Name, R.Rdb$Field_Name, R.rdb$field_position,",
             "R.Rdb$default_Value,R.Rdb$default_source,",
             " R.Rdb$null_flag, R.Rdb$collation_ID,",
             "F.Rdb$Character_Set_ID F_Character_Set_ID,",
             "R.Rdb$DESCRIPTION,",
             "F.Rdb$field_name F_Fld_Name,",
             "F.Rdb$field_type,",
             "F.Rdb$field_length F_Fld_length,",
             "F.Rdb$character_length F_chr_length,",
             "F.Rdb$field_sub_type F_Fld_sub_type,",
             "F.Rdb$Segment_Length F_Segment_Length,",
             "F.Rdb$VALIDATION_Source F_VALIDATION_SOURCE,",
             "F.Rdb$default_Value F_DEFAULT_VALUE,",
             "F.Rdb$default_Source F_DEFAULT_SOURCE,",
             "F.Rdb$COMPUTED_Source,"};
    if (HasFieldPrecision)
        lines.push_back("F.RDB$FIELD_PRECISION,");
    if (HasIdentityColumns)
        lines.insert(lines.end(),
                     {"R.RDB$IDENTITY_TYPE,", "(Select G.Rdb$Initial_Value from Rdb$Generators G",
                      "where G.Rdb$Generator_Name=R.Rdb$Generator_Name) "
                      "IDENTITY_START,"});
    lines.insert(lines.end(),
                 {"F.Rdb$Field_Scale F_Field_Scale,", "F.Rdb$Dimensions,",
                  "(Select C1.Rdb$Collation_Name from Rdb$Collations C1",
                  "where C1.Rdb$Collation_ID=R.Rdb$Collation_ID",
                  "and C1.Rdb$Character_Set_ID=F.Rdb$Character_Set_ID) Rdb$Collation_Name,",
                  "(Select C2.Rdb$Character_Set_Name from Rdb$Character_Sets C2",
                  "where C2.Rdb$Character_Set_ID=F.Rdb$Character_Set_ID) Rdb$Character_Set_Name",
                  "from rdb$Relations T, rdb$Relation_Fields R, RDB$FIELDS F",
                  "where (T.rdb$system_flag <> 1 or T.rdb$system_flag is null)",
                  "and T.rdb$view_blr is null and R.Rdb$Relation_Name = T.rdb$relation_name",
                  "and F.rdb$field_name=R.Rdb$field_source",
                  "order by R.rdb$relation_name, R.rdb$field_position, R.rdb$field_name"});
    columns->SetSQL(std::move(lines));

    // The parameter is rebound for each array column. The text never changes, so the IBX query
    // prepares it once and only applies new values.
    dimensions->SetSQL({"Select dm.*", "from rdb$field_dimensions dm",
                        "where dm.rdb$field_name = :field_name", "order by dm.rdb$dimension"});

    const std::string dbCharSet = o.ServerOptions.DBCharSet();
    TDBCQuery& t = *tables;
    for (t.Open(); !t.GetEof(); t.Next()) {
        auto owned = std::make_unique<TTblData>();
        owned->Name = trimmed(t, "RDB$RELATION_NAME");
        const std::string description = text(t, "RDB$DESCRIPTION");
        if (!description.empty())
            owned->Description = description;
        owned->ExternalFile = text(t, "RDB$EXTERNAL_FILE");
        if (HasRelationType) {
            // Firebird stores the kind as a number; other servers by name.
            constexpr const char* kRelationTemporaryPreserve = "4";
            constexpr const char* kRelationTemporaryDelete = "5";
            const std::string type = trimmed(t, "RDB$RELATION_TYPE");
            // GLOBAL TEMPORARY alone marks the table temporary but leaves TempKind at the default
            // of TTblData.
            if (type == "GLOBAL TEMPORARY") {
                owned->Temporary = true;
            } else if (type == "GLOBAL TEMPORARY DELETE" || type == kRelationTemporaryDelete) {
                owned->Temporary = true;
                owned->TempKind = tmp::DeleteRows;
            } else if (type == "GLOBAL TEMPORARY PRESERVE" || type == kRelationTemporaryPreserve) {
                owned->Temporary = true;
                owned->TempKind = tmp::PreserveRows;
            }
        }
        const std::string tableName = owned->Name;
        // A second table of the same name cannot happen on one server.
        if (o.Add(std::move(owned)))
            logObject("---" + tableName);
        Pump();
    }
    t.Close();

    TDBCQuery& c = *columns;
    TTblData* table = nullptr;
    std::string tableName;
    int order = 0;
    // Rows arrive grouped by relation, and the table is looked up only when the name changes.
    // Columns of a relation that is not in the structure are skipped. order numbers the columns of
    // each table from 0 in the order the query returns them.
    for (c.Open(); !c.GetEof(); c.Next()) {
        const std::string owner = trimmed(c, "RDB$RELATION_NAME");
        if (owner != tableName) {
            tableName = owner;
            table = o.FindTable(owner);
            order = 0;
            Pump();
        }
        if (!table)
            continue;
        auto f = newField(o, table);
        f->Name = trimmed(c, "RDB$FIELD_NAME");
        // The source field name is kept as read, untrimmed, because the dimensions query binds it
        // below; SystemName gets the trimmed copy.
        const std::string fieldSourceRaw = text(c, "F_FLD_NAME");
        f->SystemName = TrimText(fieldSourceRaw);
        f->Position = integer(c, "RDB$FIELD_POSITION");
        f->Order = order++;
        const int rawType = integer(c, "RDB$FIELD_TYPE");
        DecodeFieldType(*f, rawType, o.ServerOptions.SQLDialect);
        f->Description = text(c, "RDB$DESCRIPTION");
        // A column's default is its own RDB$DEFAULT_SOURCE when its RDB$DEFAULT_VALUE is set.
        // Otherwise the column takes the default of its field, which for a domain column is the
        // domain's own. A default equal to the domain's is cleared again below.
        f->DefaultSource = isNull(c, "RDB$DEFAULT_VALUE")
                               ? CleanDefault(text(c, "F_DEFAULT_SOURCE"))
                               : CleanDefault(text(c, "RDB$DEFAULT_SOURCE"));
        f->Nullable = integer(c, "RDB$NULL_FLAG") == 0;
        std::optional<int> precision;
        if (HasFieldPrecision)
            precision = integer(c, "RDB$FIELD_PRECISION");
        DecodePrecisionScale(*f, rawType, integer(c, "F_FIELD_SCALE"), integer(c, "F_FLD_SUB_TYPE"),
                             precision);
        f->CheckSource = trimmed(c, "F_VALIDATION_SOURCE");
        f->Source = trimmed(c, "RDB$COMPUTED_SOURCE");
        // The sub type first: a text blob column keeps its character set,
        // as domains and parameters do.
        f->SubType = integer(c, "F_FLD_SUB_TYPE");
        // SubType is already set here, so a text blob column keeps its character set and
        // collation.
        DecodeCharSet(*f, integer(c, "F_CHARACTER_SET_ID"), trimmed(c, "RDB$CHARACTER_SET_NAME"),
                      trimmed(c, "RDB$COLLATION_NAME"), integer(c, "RDB$COLLATION_ID"), dbCharSet);
        f->SegmentLength = integer(c, "F_SEGMENT_LENGTH");
        f->FieldLength = integer(c, "F_FLD_LENGTH");
        // A text column with no stored character length takes its byte length. Other types take
        // the stored value, which reads as 0 when null.
        if (IsCharType(f->DataType))
            f->CharLength = isNull(c, "F_CHR_LENGTH") ? f->FieldLength : integer(c, "F_CHR_LENGTH");
        else
            f->CharLength = integer(c, "F_CHR_LENGTH");
        // CheckSource was read trimmed from the field row; only the condition without the CHECK
        // keyword is kept.
        f->CheckSource = CheckCondition(f->CheckSource);
        // A field source without the RDB$ prefix is a user domain. The column then refers to that
        // domain and loses its check, which belongs to the domain, and a default equal to the
        // domain's is dropped as inherited. A missing domain is reported, but the column is still
        // added.
        if (!StartsWith(f->SystemName, "RDB$")) {
            f->DomainName = f->SystemName;
            TDmnData* domain = o.FindDomain(f->DomainName);
            if (!domain) {
                ErrorMessage("Domain: " + f->DomainName + " not found for: " + tableName + "(" +
                             f->Name + ").");
            } else {
                const std::string own = NormalizedDefault(f->DefaultSource);
                if (!own.empty() && own == NormalizedDefault(domain->DomainField->DefaultSource))
                    f->DefaultSource.clear(); // inherited, not the column's own
            }
            f->DataType = dt::UserDomain;
            f->CheckSource.clear();
        }
        // An identity column has a non-null RDB$IDENTITY_TYPE. Its start is the initial value of
        // the generator that the subquery finds for the column.
        if (HasIdentityColumns && !isNull(c, "RDB$IDENTITY_TYPE")) {
            f->Identity = true;
            f->IdentityStart = c.FieldByName("IDENTITY_START").AsInteger();
        }
        // Dimensions are read only for array columns, whose dimension count is non-null, by their
        // untrimmed source name. Each row gives a pair of lower and upper bounds, in dimension
        // order.
        if (!isNull(c, "RDB$DIMENSIONS")) {
            f->Dimensions.clear();
            TDBCQuery& d = *dimensions;
            d.ParamByName("field_name").SetAsString(fieldSourceRaw);
            for (d.Open(); !d.GetEof(); d.Next())
                f->Dimensions.emplace_back(integer(d, "RDB$LOWER_BOUND"),
                                           integer(d, "RDB$UPPER_BOUND"));
            d.Close();
        }
        table->Fields.Add(std::move(f));
    }
    c.Close();
}

// ---------------------------------------------------------------------------
// Views, procedures, triggers

void TIBDBExtract::ExtractViews() {
    LogNextLine("Extracting views...");
    TObjs& o = objs();
    auto views = newQuery();
    views->SetSQL({"select R.Rdb$Relation_Name, R.Rdb$View_Source, R.Rdb$Description from "
                   "Rdb$Relations R where (R.Rdb$System_Flag <> 1 or R.Rdb$System_Flag is Null) "
                   "and not R.Rdb$View_BLR is null and R.Rdb$Flags = 1 Order by "
                   "R.Rdb$Relation_Name "});
    TDBCQuery& v = *views;
    // read collects the views that Add accepted. With none, the two column queries below are
    // skipped.
    std::vector<TViwData*> read;
    for (v.Open(); !v.GetEof(); v.Next()) {
        auto view = std::make_unique<TViwData>();
        view->Objs = &o;
        view->Name = trimmed(v, "RDB$RELATION_NAME");
        view->Description = text(v, "RDB$DESCRIPTION");
        view->Source = trimmed(v, "RDB$VIEW_SOURCE");
        logObject("---" + view->Name);
        if (TViwData* stored = o.Add(std::move(view)))
            read.push_back(stored);
        Pump();
    }
    v.Close();
    if (read.empty())
        return;

    // A view column of a table column shares that column's own field; which
    // table column owns each such field, read at once for all views.
    std::unordered_map<std::string, std::pair<std::string, std::string>> owners;
    auto fields = newQuery();
    fields->SetSQL({"Select Rdb$Field_Source, Rdb$Relation_Name, Rdb$Field_Name",
                    "from Rdb$Relation_Fields", "where Rdb$Field_Source starting with 'RDB$'"});
    TDBCQuery& f = *fields;
    // Only fields of tables already in the structure count. try_emplace keeps the first owner of a
    // field source if more than one relation column uses it.
    for (f.Open(); !f.GetEof(); f.Next()) {
        std::string relation = trimmed(f, "RDB$RELATION_NAME");
        if (o.FindTable(relation))
            owners.try_emplace(trimmed(f, "RDB$FIELD_SOURCE"), std::move(relation),
                               trimmed(f, "RDB$FIELD_NAME"));
    }
    f.Close();

    auto columns = newQuery();
    columns->SetSQL({"Select R.Rdb$Relation_Name, R.Rdb$Field_Name, R.Rdb$Field_Position, "
                     "R.Rdb$Field_Source, R.Rdb$Description",
                     "from Rdb$Relations V, Rdb$Relation_Fields R",
                     "where (V.Rdb$System_Flag <> 1 or V.Rdb$System_Flag is Null)",
                     "and not V.Rdb$View_BLR is null and V.Rdb$Flags = 1",
                     "and R.Rdb$Relation_Name = V.Rdb$Relation_Name",
                     "order by R.Rdb$Relation_Name, R.Rdb$Field_Position, R.Rdb$Field_Name"});
    TDBCQuery& c = *columns;
    TViwData* view = nullptr;
    std::string viewName;
    // Rows come grouped by view. A view not in the structure leaves view null, so each of its rows
    // looks the view up again and is skipped.
    for (c.Open(); !c.GetEof(); c.Next()) {
        const std::string owner = trimmed(c, "RDB$RELATION_NAME");
        if (!view || owner != viewName) {
            viewName = owner;
            view = o.FindView(owner);
            if (!view)
                continue;
        }
        auto field = newField(o, view);
        field->Name = trimmed(c, "RDB$FIELD_NAME");
        field->Description = text(c, "RDB$DESCRIPTION");
        view->Fields.Add(std::move(field));
        const std::string source = trimmed(c, "RDB$FIELD_SOURCE");
        // A source with the RDB$ prefix is a field the server made. The view then depends on the
        // table column that owns that field, if a table does. Any other source is a domain, and
        // the view depends on that domain when the structure has it.
        if (StartsWith(source, "RDB$")) {
            const auto found = owners.find(source);
            if (found != owners.end())
                AddDependency(&o, view, o.FindTable(found->second.first), -1, -1,
                              found->second.second);
        } else if (TDmnData* domain = o.FindDomain(source)) {
            AddDependency(&o, view, domain);
        }
    }
    c.Close();
}

namespace {

// A domain of the server's own (RDB$RELATION_NAME), not the field the server
// makes for one column or parameter (RDB$ and a number).
bool isSystemDomain(const std::string& source) {
    // Examples: RDB$RELATION_NAME is a system domain, while RDB$123, the bare RDB$ and any name
    // without the prefix are not.
    if (!StartsWith(source, "RDB$") || source.size() == 4)
        return false;
    return source.find_first_not_of("0123456789", 4) != std::string::npos;
}

// What Firebird 2.1 and later keep per parameter rather than in its field:
// a domain (plain or TYPE OF), TYPE OF COLUMN, NOT NULL, default, collation.
// A parameter of a system domain names it, as its author did: its field
// may lack a character length, which would read as a string of none.
void readParameterAttributes(TDBCQuery& a, TFldData& f, bool withRelation) {
    const std::string source = trimmed(a, "P_FIELD_SOURCE");
    // A parameter of its own type keeps the collation of its field; one on a
    // domain or column has its own only in the parameter row.
    const std::string fieldCollation = f.Collation;
    const std::int32_t fieldCollationId = f.CollationId;
    f.Collation.clear();
    f.CollationId = 0;
    // There are three cases. With TYPE OF COLUMN, the parameter names a relation and a column.
    // With a user or system domain, the parameter becomes a domain reference, marked TYPE OF when
    // the mechanism is 1. Otherwise the parameter has its own type and gets its field's collation
    // back.
    if (withRelation && !isNull(a, "P_RELATION_NAME")) {
        f.TypeOfRelation = trimmed(a, "P_RELATION_NAME");
        f.TypeOfColumn = trimmed(a, "P_FIELD_NAME");
    } else if (!source.empty() && (!StartsWith(source, "RDB$") || isSystemDomain(source))) {
        f.DataType = dt::UserDomain;
        f.DomainName = source;
        f.TypeOf = integer(a, "P_MECHANISM") == 1;
    } else {
        f.Collation = fieldCollation;
        f.CollationId = fieldCollationId;
    }
    // NOT NULL and the default come from the parameter row and overwrite what readParameter took
    // from the field row.
    f.Nullable = integer(a, "P_NULL_FLAG") == 0;
    // The field row's default is a domain's; the parameter's own is here.
    f.DefaultSource = CleanDefault(text(a, "P_DEFAULT_SOURCE"));
    // A collation stored on the parameter row wins over every case above.
    if (!isNull(a, "P_COLLATION_ID")) {
        f.Collation = trimmed(a, "P_COLLATION_NAME");
        f.CollationId = integer(a, "P_COLLATION_ID");
    }
}

} // namespace

// Builds the field and parameter columns shared by procedure parameters (alias P) and function
// arguments (alias A). Columns of newer servers are added under the same flags that readParameter
// and readParameterAttributes test, so every name they read is present.
std::vector<std::string> TIBDBExtract::parameterColumns(const std::string& alias) const {
    const std::string& a = alias;
    std::vector<std::string> lines = {
        "F.RDB$FIELD_TYPE F_FLD_TYPE,", "F.RDB$FIELD_LENGTH F_FLD_LENGTH,",
        "F.RDB$CHARACTER_LENGTH F_CHR_LENGTH,", "F.RDB$FIELD_SUB_TYPE F_FLD_SUB_TYPE,",
        "F.RDB$SEGMENT_LENGTH F_SEGMENT_LENGTH,"};
    if (HasFieldPrecision)
        lines.push_back("F.RDB$FIELD_PRECISION F_FLD_PRECISION,");
    // A parameter's own attributes: NOT NULL, default, collation, TYPE OF.
    if (HasParameterMechanism)
        lines.insert(lines.end(),
                     {a + ".RDB$FIELD_SOURCE P_FIELD_SOURCE, " + a + ".RDB$NULL_FLAG P_NULL_FLAG,",
                      a + ".RDB$DEFAULT_SOURCE P_DEFAULT_SOURCE,",
                      a + (a == "P" ? ".RDB$PARAMETER_MECHANISM" : ".RDB$ARGUMENT_MECHANISM") +
                          " P_MECHANISM,",
                      "(Select C3.Rdb$Collation_Name from Rdb$Collations C3",
                      "where C3.Rdb$Character_Set_ID=F.Rdb$Character_Set_ID",
                      "and C3.Rdb$Collation_ID=" + a + ".Rdb$Collation_ID) P_COLLATION_NAME,",
                      a + ".RDB$COLLATION_ID P_COLLATION_ID,"});
    if (HasParameterRelation)
        lines.push_back(a + ".RDB$RELATION_NAME P_RELATION_NAME, " + a +
                        ".RDB$FIELD_NAME P_FIELD_NAME,");
    lines.insert(lines.end(),
                 {"F.RDB$FIELD_SCALE F_FLD_SCALE,", "F.RDB$Character_Set_ID,",
                  "F.RDB$Collation_ID, F.RDB$DEFAULT_SOURCE,",
                  "(Select C1.Rdb$Collation_Name from Rdb$Collations C1",
                  "where C1.Rdb$Character_Set_ID=F.Rdb$Character_Set_ID",
                  "and C1.Rdb$Collation_ID=F.Rdb$Collation_ID) Rdb$Collation_Name,",
                  "(Select C2.Rdb$Character_Set_Name from Rdb$Character_Sets C2",
                  "where C2.Rdb$Character_Set_ID=F.Rdb$Character_Set_ID) Rdb$Character_Set_Name"});
    return lines;
}

// Fills f from one row of a query built with parameterColumns. SubType is stored before
// DecodePrecisionScale and DecodeCharSet, so both see it.
void TIBDBExtract::readParameter(TDBCQuery& a, TFldData& f) {
    TObjs& o = objs();
    f.Description = text(a, "RDB$DESCRIPTION");
    const int rawType = integer(a, "F_FLD_TYPE");
    DecodeFieldType(f, rawType, o.ServerOptions.SQLDialect);
    f.FieldLength = integer(a, "F_FLD_LENGTH");
    f.CharLength = integer(a, "F_CHR_LENGTH");
    f.SubType = integer(a, "F_FLD_SUB_TYPE");
    f.SegmentLength = integer(a, "F_SEGMENT_LENGTH");
    // This field-row default is replaced by the parameter's own when HasParameterMechanism holds.
    f.DefaultSource = CleanDefault(text(a, "RDB$DEFAULT_SOURCE"));
    std::optional<int> precision;
    if (HasFieldPrecision)
        precision = integer(a, "F_FLD_PRECISION");
    DecodePrecisionScale(f, rawType, integer(a, "F_FLD_SCALE"), f.SubType, precision);
    DecodeCharSet(f, integer(a, "RDB$CHARACTER_SET_ID"), trimmed(a, "RDB$CHARACTER_SET_NAME"),
                  trimmed(a, "RDB$COLLATION_NAME"), integer(a, "RDB$COLLATION_ID"),
                  o.ServerOptions.DBCharSet());
    if (HasParameterMechanism) {
        readParameterAttributes(a, f, HasParameterRelation);
    } else {
        // Without per-parameter attributes no collation is kept, even one that the field carries.
        f.Collation.clear();
        f.CollationId = 0;
    }
}

void TIBDBExtract::ExtractProcedures() {
    LogNextLine("Extracting procedures...");
    TObjs& o = objs();
    TDBCQuery& q = *query_;
    // Procedures of a package belong to the package.
    q.SetSQL({" Select rdb$Procedure_Name, rdb$System_Flag, rdb$Description, ",
              " rdb$Procedure_Source, rdb$Procedure_BLR ", " from rdb$procedures ",
              " where (Rdb$System_Flag <> 1 or Rdb$System_Flag is Null) ",
              HasPackages ? " and rdb$package_name is null " : "",
              " order by rdb$procedure_name "});
    auto params = newQuery();
    std::vector<std::string> lines = {"select P.RDB$PROCEDURE_NAME, P.RDB$PARAMETER_NAME,",
                                      "P.RDB$PARAMETER_TYPE,", "P.RDB$PARAMETER_NUMBER,",
                                      "P.RDB$DESCRIPTION,"};
    const std::vector<std::string> columns = parameterColumns("P");
    lines.insert(lines.end(), columns.begin(), columns.end());
    // A packaged procedure may have the name of a standalone one.
    lines.insert(lines.end(), {"from rdb$procedure_parameters P, rdb$fields F",
                               "where F.rdb$field_name=P.rdb$field_source",
                               HasPackages ? "and P.rdb$package_name is null" : "",
                               "Order by P.rdb$procedure_name, P.rdb$parameter_type, "
                               "P.rdb$parameter_number"});
    params->SetSQL(std::move(lines));
    // All procedures are added before any parameter is read, so the parameter loop can find each
    // owner by name.
    for (q.Open(); !q.GetEof(); q.Next()) {
        auto p = std::make_unique<TPrcData>();
        p->Objs = &o;
        p->Name = trimmed(q, "RDB$PROCEDURE_NAME");
        p->Description = text(q, "RDB$DESCRIPTION");
        p->Source = trimmed(q, "RDB$PROCEDURE_SOURCE");
        p->ExtractedSource = p->Source;
        logObject("---" + p->Name);
        o.Add(std::move(p));
        Pump();
    }
    q.Close();

    // The parameters of all procedures in one query, as with table columns.
    TDBCQuery& a = *params;
    TPrcData* p = nullptr;
    std::string procedureName;
    // Rows are grouped by procedure name. Parameters of procedures that were not added are
    // skipped.
    for (a.Open(); !a.GetEof(); a.Next()) {
        const std::string owner = trimmed(a, "RDB$PROCEDURE_NAME");
        if (owner != procedureName) {
            procedureName = owner;
            p = o.FindProcedure(owner);
            Pump();
        }
        if (!p)
            continue;
        auto f = newField(o, p);
        f->Name = trimmed(a, "RDB$PARAMETER_NAME");
        readParameter(a, *f);
        const int type = integer(a, "RDB$PARAMETER_TYPE");
        // Type 0 rows are input parameters and type 1 rows are output parameters. A row of any
        // other type is read and then dropped along with f.
        if (type == 0)
            p->InParams.Add(std::move(f));
        else if (type == 1)
            p->OutParams.Add(std::move(f));
    }
    a.Close();
}

// ---------------------------------------------------------------------------
// Stored functions and packages (Firebird 3)

// Two queries for all functions: the functions, then every argument of them
// in function order. Functions of packages belong to their package.
void TIBDBExtract::ExtractStoredFunctions() {
    if (!HasPackages)
        return;
    LogNextLine("Extracting stored functions...");
    TObjs& o = objs();
    TDBCQuery& q = *query_;
    q.SetSQL({"select RDB$FUNCTION_NAME, RDB$FUNCTION_SOURCE, RDB$DESCRIPTION,",
              "RDB$DETERMINISTIC_FLAG, RDB$ENGINE_NAME, RDB$ENTRYPOINT from RDB$FUNCTIONS",
              "where (RDB$SYSTEM_FLAG <> 1 or RDB$SYSTEM_FLAG is null)",
              "and RDB$MODULE_NAME is null and RDB$PACKAGE_NAME is null",
              "order by RDB$FUNCTION_NAME"});
    // read holds the functions that Add accepted. With none, the argument query is not run.
    std::vector<TFncData*> read;
    for (q.Open(); !q.GetEof(); q.Next()) {
        auto f = std::make_unique<TFncData>();
        f->Objs = &o;
        f->Name = trimmed(q, "RDB$FUNCTION_NAME");
        f->Description = text(q, "RDB$DESCRIPTION");
        f->Source = trimmed(q, "RDB$FUNCTION_SOURCE");
        f->ExtractedSource = f->Source;
        f->Deterministic = integer(q, "RDB$DETERMINISTIC_FLAG") == 1;
        f->EngineName = trimmed(q, "RDB$ENGINE_NAME");
        f->EntryPoint = trimmed(q, "RDB$ENTRYPOINT");
        // The result field gets its structure and owner name here. Its type comes later, from the
        // argument row at position 0.
        f->ReturnField->Objs = &o;
        f->ReturnField->OwnerName = f->Name;
        logObject("---" + f->Name);
        if (TFncData* stored = o.Add(std::move(f)))
            read.push_back(stored);
    }
    q.Close();
    if (read.empty())
        return;

    std::vector<std::string> lines = {"select A.RDB$FUNCTION_NAME, A.RDB$ARGUMENT_NAME,",
                                      "A.RDB$ARGUMENT_POSITION, A.RDB$DESCRIPTION,"};
    const std::vector<std::string> columns = parameterColumns("A");
    lines.insert(lines.end(), columns.begin(), columns.end());
    lines.insert(lines.end(),
                 {"from RDB$FUNCTION_ARGUMENTS A join RDB$FIELDS F",
                  "on F.RDB$FIELD_NAME = A.RDB$FIELD_SOURCE", "where A.RDB$PACKAGE_NAME is null",
                  "order by A.RDB$FUNCTION_NAME, A.RDB$ARGUMENT_POSITION"});
    // The shared query_ is reused for the arguments once the function list is closed.
    q.SetSQL(std::move(lines));
    TFncData* current = nullptr;
    for (q.Open(); !q.GetEof(); q.Next()) {
        const std::string name = trimmed(q, "RDB$FUNCTION_NAME");
        if (!current || current->Name != name)
            current = o.FindStoredFunction(name);
        if (!current)
            continue; // an external function's argument
        // Position 0 is the result. It is read like a parameter, but any default read for it is
        // dropped.
        if (integer(q, "RDB$ARGUMENT_POSITION") == 0) {
            readParameter(q, *current->ReturnField);
            current->ReturnField->DefaultSource.clear();
            continue;
        }
        auto f = newField(o, current);
        f->Name = trimmed(q, "RDB$ARGUMENT_NAME");
        readParameter(q, *f);
        current->Arguments.Add(std::move(f));
    }
    q.Close();
    Pump();
}

void TIBDBExtract::ExtractPackages() {
    if (!HasPackages)
        return;
    LogNextLine("Extracting packages...");
    TObjs& o = objs();
    TDBCQuery& q = *query_;
    q.SetSQL({"select RDB$PACKAGE_NAME, RDB$PACKAGE_HEADER_SOURCE, RDB$PACKAGE_BODY_SOURCE,",
              "RDB$DESCRIPTION from RDB$PACKAGES",
              "where RDB$SYSTEM_FLAG <> 1 or RDB$SYSTEM_FLAG is null order by RDB$PACKAGE_NAME"});
    for (q.Open(); !q.GetEof(); q.Next()) {
        auto p = std::make_unique<TPkgData>();
        p->Objs = &o;
        p->Name = trimmed(q, "RDB$PACKAGE_NAME");
        p->Description = text(q, "RDB$DESCRIPTION");
        p->Header = trimmed(q, "RDB$PACKAGE_HEADER_SOURCE");
        p->Body = trimmed(q, "RDB$PACKAGE_BODY_SOURCE");
        p->ExtractedBody = p->Body;
        logObject("---" + p->Name);
        o.Add(std::move(p));
    }
    q.Close();
    // The routines of all packages and their parameters, in one query.
    q.SetSQL({"select cast('FUNCTION' as varchar(20)) K, cast(RDB$PACKAGE_NAME as varchar(63)) "
              "PKG, cast(RDB$FUNCTION_NAME as varchar(63)) R, cast('' as varchar(63)) PRM, "
              "RDB$DESCRIPTION from RDB$FUNCTIONS where RDB$PACKAGE_NAME is not null",
              "union all select 'FUNCTION PARAMETER', RDB$PACKAGE_NAME, RDB$FUNCTION_NAME, "
              "RDB$ARGUMENT_NAME, RDB$DESCRIPTION from RDB$FUNCTION_ARGUMENTS",
              "where RDB$PACKAGE_NAME is not null and RDB$ARGUMENT_NAME is not null",
              "union all select 'PROCEDURE', RDB$PACKAGE_NAME, RDB$PROCEDURE_NAME, '', "
              "RDB$DESCRIPTION from RDB$PROCEDURES where RDB$PACKAGE_NAME is not null",
              "union all select 'PROCEDURE PARAMETER', RDB$PACKAGE_NAME, RDB$PROCEDURE_NAME, "
              "RDB$PARAMETER_NAME, RDB$DESCRIPTION from RDB$PROCEDURE_PARAMETERS",
              "where RDB$PACKAGE_NAME is not null"});
    // Each row is one member: its kind, its routine, its parameter name (empty for a routine) and
    // its description. Rows of packages that were not added are dropped. The union has no ORDER
    // BY, so Members keeps the order the server returns.
    for (q.Open(); !q.GetEof(); q.Next())
        if (TPkgData* p = o.FindPackage(trimmed(q, "PKG")))
            p->Members.push_back(
                {trimmed(q, "K"), trimmed(q, "R"), trimmed(q, "PRM"), text(q, "RDB$DESCRIPTION")});
    q.Close();
    Pump();
}

void TIBDBExtract::ExtractTriggers() {
    LogNextLine("Extracting triggers...");
    TObjs& o = objs();
    TDBCQuery& q = *query_;
    q.SetSQL({" select RDB$TRIGGER_NAME, RDB$RELATION_NAME, RDB$TRIGGER_SOURCE, RDB$DESCRIPTION, "
              "RDB$TRIGGER_TYPE, RDB$TRIGGER_BLR, RDB$TRIGGER_SEQUENCE, RDB$TRIGGER_INACTIVE, "
              "RDB$SYSTEM_FLAG  from rdb$triggers T  where (T.rdb$system_flag <> 1 or "
              "T.rdb$system_flag is Null)  and NOT EXISTS (SELECT * FROM RDB$CHECK_CONSTRAINTS "
              "CHK WHERE  T.RDB$TRIGGER_NAME = CHK.RDB$TRIGGER_NAME)  order by "
              "T.rdb$trigger_name "});
    for (q.Open(); !q.GetEof(); q.Next()) {
        auto t = std::make_unique<TTrgData>();
        t->Objs = &o;
        t->Name = trimmed(q, "RDB$TRIGGER_NAME");
        t->SetRelationName(trimmed(q, "RDB$RELATION_NAME"));
        t->Sequence = integer(q, "RDB$TRIGGER_SEQUENCE");
        t->Source = trimmed(q, "RDB$TRIGGER_SOURCE");
        t->ExtractedSource = t->Source;
        t->Active = integer(q, "RDB$TRIGGER_INACTIVE") == 0;
        t->Description = text(q, "RDB$DESCRIPTION");
        t->TriggerType = q.FieldByName("RDB$TRIGGER_TYPE").AsInteger();
        // Only types 1 to 6 are decoded. Odd types give When 1 and even types When 2, and Events
        // is 2 shifted left by (type - 1) / 2. So types 1 and 2 give 2, types 3 and 4 give 4, and
        // types 5 and 6 give 8. Other types keep the TTrgData defaults.
        if (t->TriggerType >= 1 && t->TriggerType <= 6) {
            t->When = (t->TriggerType % 2 == 1) ? 1 : 2;
            t->Events = static_cast<std::uint8_t>(2 << ((t->TriggerType - 1) / 2));
        }
        logObject("---" + t->Name);
        o.Add(std::move(t));
        Pump();
    }
    q.Close();
}

// ---------------------------------------------------------------------------
// Indices and constraints

namespace {

// Name rule: a server-generated name makes the constraint unnamed.
void applyConstraintName(TCtrData& c, const std::string& name) {
    // Example: INTEG_12 gives an empty Name and SystemName INTEG_12. Any other name is kept as
    // Name.
    c.Name = name;
    if (StartsWith(name, "INTEG_")) {
        c.SystemName = name;
        c.Name.clear();
    }
}

// Keeps the backing index name when it was chosen by the user or is descending.
void applyBackingIndex(TCtrData& c, const std::string& indexName, int indexType) {
    // Call this after applyConstraintName, since it compares with c.Name. An RDB$ index is never
    // kept. An index of another name is kept with its descending flag. An index named like the
    // constraint is kept only when descending. An unnamed constraint has an empty Name, so a
    // non-RDB$ index always differs from it.
    if (StartsWith(indexName, "RDB$"))
        return;
    if (indexName != c.Name) {
        c.IndexName = indexName;
        c.DescIndex = indexType != 0;
    } else if (indexType != 0) {
        c.IndexName = indexName;
        c.DescIndex = true;
    }
}

// Any other text, including an empty one, gives fkr::None.
std::uint8_t ruleCode(const std::string& rule) {
    if (rule == "CASCADE")
        return fkr::Cascade;
    if (rule == "SET DEFAULT")
        return fkr::SetDefault;
    if (rule == "SET NULL")
        return fkr::SetNull;
    return fkr::None;
}

} // namespace

void TIBDBExtract::ExtractIndices() {
    LogNextLine("Extracting indices...");
    TObjs& o = objs();
    TDBCQuery& q = *query_;
    // Indices that back a constraint, and those named RDB$, are left to the constraint readers.
    q.SetSQL({"Select I.* from RDB$Indices I where Not Exists (select RC.Rdb$Constraint_Name "
              "from Rdb$Relation_Constraints RC where RC.Rdb$Index_Name=I.Rdb$Index_Name) and "
              "I.rdb$index_name not like 'RDB$%' Order By I.rdb$index_name "});
    for (q.Open(); !q.GetEof(); q.Next()) {
        auto idx = std::make_unique<TIdxData>();
        idx->Objs = &o;
        // The log line uses the name as read, trimmed again, so it is written even when Add
        // refused the index.
        const std::string nameAsRead = text(q, "RDB$INDEX_NAME");
        idx->Name = TrimText(nameAsRead);
        idx->Unique = integer(q, "RDB$UNIQUE_FLAG") != 0;
        idx->RelationName = trimmed(q, "RDB$RELATION_NAME");
        idx->Description = text(q, "RDB$DESCRIPTION");
        idx->Active = integer(q, "RDB$INDEX_INACTIVE") == 0;
        idx->Descending = integer(q, "RDB$INDEX_TYPE") == 1;
        idx->Source = trimmed(q, "RDB$EXPRESSION_SOURCE");
        idx->SegmentCount = integer(q, "RDB$SEGMENT_COUNT");
        TIdxData* stored = o.Add(std::move(idx));
        // Segments are added only for an index with a segment count that Add accepted. Their
        // columns come from the cache in key order.
        if (stored && stored->SegmentCount > 0) {
            for (const std::string& column : indexColumns(stored->Name)) {
                auto f = newField(o, nullptr);
                f->Name = column;
                stored->Segments.Add(std::move(f));
            }
        }
        logObject("---" + TrimText(nameAsRead));
        Pump();
    }
    q.Close();
}

void TIBDBExtract::ExtractUniques() {
    LogNextLine("Extracting unique constraints...");
    TObjs& o = objs();
    auto list = newQuery();
    list->SetSQL({"Select C.Rdb$Constraint_Name, C.Rdb$Relation_Name, C.Rdb$Index_Name, "
                  "I.Rdb$Index_Type from Rdb$Relation_Constraints C left Join rdb$indices I on "
                  "I.Rdb$Index_Name = C.Rdb$Index_Name where C.Rdb$Constraint_Type='UNIQUE' "
                  "order by C.Rdb$Constraint_Name"});
    TDBCQuery& l = *list;
    for (l.Open(); !l.GetEof(); l.Next()) {
        auto c = std::make_unique<TCtrData>();
        c->Objs = &o;
        c->SetConstraintType(ct::Unique);
        applyConstraintName(*c, trimmed(l, "RDB$CONSTRAINT_NAME"));
        c->RelationName = trimmed(l, "RDB$RELATION_NAME");
        // Unique constraints on the server's own system tables are left out; the constraint object
        // is simply dropped.
        if (isSystemRelation(c->RelationName))
            continue;
        const std::string indexName = trimmed(l, "RDB$INDEX_NAME");
        applyBackingIndex(*c, indexName, integer(l, "RDB$INDEX_TYPE"));
        // The columns are copied out of the index column cache, in key order.
        c->Columns = indexColumns(indexName);
        logObject(c->GetCreateSQL());
        o.Add(std::move(c));
        Pump();
    }
    l.Close();
}

void TIBDBExtract::ExtractPrimaryKeys() {
    LogNextLine("Extracting primary keys...");
    TObjs& o = objs();
    TDBCQuery& q = *query_;
    q.SetSQL({"Select C.*, I.Rdb$Index_Type", "from Rdb$Relation_Constraints C",
              "Left Join Rdb$Indices I on I.RDB$Index_Name = C.Rdb$Index_Name",
              "where C.Rdb$Constraint_Type='PRIMARY KEY'", "Order by C.rdb$relation_name"});
    for (q.Open(); !q.GetEof(); q.Next()) {
        auto c = std::make_unique<TCtrData>();
        c->Objs = &o;
        c->SetConstraintType(ct::PrimaryKey);
        c->RelationName = trimmed(q, "RDB$RELATION_NAME");
        TTblData* table = o.FindTable(c->RelationName);
        // The constraint depends on its table and on each key column. FindTable gives null when
        // the table was not read, and that pointer is passed on unchanged.
        AddDependency(&o, c.get(), table);
        const std::string indexName = trimmed(q, "RDB$INDEX_NAME");
        for (const std::string& field : indexColumns(indexName)) {
            c->Columns.push_back(field);
            AddDependency(&o, c.get(), table, -1, -1, field);
        }
        // The name is applied before the backing index, because applyBackingIndex compares the
        // index name with the applied name.
        applyConstraintName(*c, trimmed(q, "RDB$CONSTRAINT_NAME"));
        applyBackingIndex(*c, indexName, integer(q, "RDB$INDEX_TYPE"));
        logObject("---" + c->GetCreateSQL());
        o.Add(std::move(c));
        Pump();
    }
    q.Close();
}

void TIBDBExtract::ExtractForeignKeys() {
    LogNextLine("Extracting foreign keys...");
    TObjs& o = objs();
    TDBCQuery& q = *query_;
    // The rule columns are selected only where the server has them, and they are read below under
    // the same flags.
    std::string sql = "Select C.rdb$constraint_name, C.rdb$constraint_type, C.rdb$relation_name "
                      "FK_RELATION_NAME, C.rdb$index_name FK_INDEX_NAME, ";
    if (HasUpdateRule)
        sql += "R.rdb$UPDATE_RULE, ";
    if (HasDeleteRule)
        sql += "R.rdb$DELETE_RULE, ";
    sql += "I2.rdb$relation_name PK_RELATION_NAME, I2.RDB$Index_Name PK_INDEX_NAME, "
           "I1.RDB$Index_Type FK_INDEX_TYPE, I2.RDB$Index_Type PK_INDEX_TYPE from "
           "Rdb$Relation_Constraints C, rdb$ref_constraints R, rdb$indices I1, rdb$indices I2 "
           "where C.Rdb$Constraint_Type='FOREIGN KEY' and I1.Rdb$index_name = C.Rdb$index_name "
           "and I2.Rdb$index_name=I1.Rdb$foreign_key and "
           "R.rdb$constraint_name=C.rdb$constraint_name Order by C.rdb$relation_name, "
           "C.rdb$constraint_name ";
    q.SetSQL({sql});
    for (q.Open(); !q.GetEof(); q.Next()) {
        auto c = std::make_unique<TCtrData>();
        c->Objs = &o;
        c->SetConstraintType(ct::ForeignKey);
        c->RelationName = trimmed(q, "FK_RELATION_NAME");
        TTblData* table = o.FindTable(c->RelationName);
        AddDependency(&o, c.get(), table);
        c->RefRelationName = trimmed(q, "PK_RELATION_NAME");
        TTblData* refTable = o.FindTable(c->RefRelationName);
        AddDependency(&o, c.get(), refTable);
        applyConstraintName(*c, trimmed(q, "RDB$CONSTRAINT_NAME"));
        const std::string indexName = trimmed(q, "FK_INDEX_NAME");
        applyBackingIndex(*c, indexName, integer(q, "FK_INDEX_TYPE"));
        for (const std::string& field : indexColumns(indexName)) {
            c->Columns.push_back(field);
            AddDependency(&o, c.get(), table, -1, -1, field);
        }
        // Referenced columns come from the index that the foreign key's index points to, that is,
        // the index of the referenced key.
        for (const std::string& field : indexColumns(trimmed(q, "PK_INDEX_NAME"))) {
            c->RefColumns.push_back(field);
            AddDependency(&o, c.get(), refTable, -1, -1, field);
        }
        if (HasUpdateRule)
            c->UpdateRule = ruleCode(trimmed(q, "RDB$UPDATE_RULE"));
        if (HasDeleteRule)
            c->DeleteRule = ruleCode(trimmed(q, "RDB$DELETE_RULE"));
        logObject("---" + c->GetCreateSQL());
        o.Add(std::move(c));
        Pump();
    }
    q.Close();
}

void TIBDBExtract::ExtractChecks() {
    LogNextLine("Extracting check constraints...");
    TObjs& o = objs();
    TDBCQuery& q = *query_;
    q.SetSQL({"select C.Rdb$Constraint_Name, C.Rdb$Trigger_Name, T.Rdb$Trigger_Source, "
              "T.Rdb$Relation_Name from Rdb$Check_Constraints C, Rdb$Triggers T where "
              "T.Rdb$Trigger_Name=C.Rdb$Trigger_Name and T.Rdb$Trigger_Type=1 Order by "
              "C.Rdb$Constraint_Name "});
    for (q.Open(); !q.GetEof(); q.Next()) {
        auto c = std::make_unique<TCtrData>();
        c->Objs = &o;
        c->SetConstraintType(ct::Check);
        c->RelationName = trimmed(q, "RDB$RELATION_NAME");
        const std::string source = trimmed(q, "RDB$TRIGGER_SOURCE");
        // The constraint keeps only the condition of the trigger source, without any CONSTRAINT
        // name or CHECK keyword.
        c->Source = CrLfText(CheckCondition(source));
        applyConstraintName(*c, trimmed(q, "RDB$CONSTRAINT_NAME"));
        logObject(c->GetCreateSQL());
        o.Add(std::move(c));
        Pump();
    }
    q.Close();
}

// ---------------------------------------------------------------------------
// Generators, exceptions, roles, grants

void TIBDBExtract::ExtractGenerators() {
    LogNextLine("Extracting generators...");
    TObjs& o = objs();
    TDBCQuery& q = *query_;
    // System flag 6 marks the generator of an identity column: it belongs
    // to its column and is made and dropped with it.
    q.SetSQL({"select * from rdb$generators where (Rdb$System_Flag not in (1, 6) or "
              "Rdb$System_Flag is Null) order by rdb$generator_name "});
    for (q.Open(); !q.GetEof(); q.Next()) {
        auto g = std::make_unique<TGnrData>();
        g->Name = trimmed(q, "RDB$GENERATOR_NAME");
        // Description, initial value and increment are read only where ReadCapabilities found the
        // columns. Otherwise the TGnrData defaults stay.
        if (HasGeneratorDescription)
            g->Description = text(q, "RDB$DESCRIPTION");
        if (HasGeneratorIncrement) {
            g->InitialValue = q.FieldByName("RDB$INITIAL_VALUE").AsInteger();
            g->Increment = integer(q, "RDB$GENERATOR_INCREMENT");
        }
        logObject("---" + g->Name);
        o.Add(std::move(g));
        Pump();
    }
    q.Close();
}

void TIBDBExtract::ExtractExceptions() {
    LogNextLine("Extracting exceptions...");
    TObjs& o = objs();
    TDBCQuery& q = *query_;
    // Messages are stored in character set NONE, as the bytes their author's
    // connection sent; octets hand them over unchanged whatever this
    // connection's set is.
    q.SetSQL({"select rdb$exception_name, rdb$description,",
              "cast(rdb$message as varchar(1023) character set octets) rdb$message",
              "from rdb$exceptions", "where (rdb$system_flag = 0 or rdb$system_flag is null)",
              "order by rdb$exception_name"});
    for (q.Open(); !q.GetEof(); q.Next()) {
        auto e = std::make_unique<TExcData>();
        e->Name = trimmed(q, "RDB$EXCEPTION_NAME");
        // The message comes through the octets cast, so the IBX field returns its bytes unchanged
        // and skips the UTF-8 repair it applies to other texts.
        e->Message = text(q, "RDB$MESSAGE");
        e->Description = text(q, "RDB$DESCRIPTION");
        logObject("---" + e->Name);
        o.Add(std::move(e));
        Pump();
    }
    q.Close();
    q.GetSQL().clear();
}

void TIBDBExtract::ExtractRoles() {
    // Without RDB$ROLES, which ReadCapabilities finds as tag 10, there are no roles to read.
    if (!HasRoles)
        return;
    LogNextLine("Extracting roles...");
    TObjs& o = objs();
    TDBCQuery& q = *query_;
    std::vector<std::string> lines = {"Select R.* from RDB$Roles R"};
    // The system flag filter is added only where RDB$ROLES has that column.
    if (HasRoleSystemFlag)
        lines.push_back("where (Rdb$System_Flag <> 1 or Rdb$System_Flag is Null)");
    lines.push_back("Order By R.Rdb$Role_Name");
    q.SetSQL(std::move(lines));
    for (q.Open(); !q.GetEof(); q.Next()) {
        auto r = std::make_unique<TRolData>();
        r->Name = trimmed(q, "RDB$ROLE_NAME");
        r->OwnerName = trimmed(q, "RDB$OWNER_NAME");
        if (HasRoleDescription)
            r->Description = text(q, "RDB$DESCRIPTION");
        logObject("--- " + r->Name);
        o.Add(std::move(r));
        Pump();
    }
    q.Close();
}

namespace {
// Maps the first letter of a stored privilege to a bit. Any other letter, including the M rows
// that the grant query reads, gives 0.
std::uint64_t privilegeBit(char letter) {
    switch (letter) {
    case 'I':
        return priv::Insert;
    case 'U':
        return priv::Update;
    case 'D':
        return priv::Delete;
    case 'S':
        return priv::Select;
    case 'X':
        return priv::Execute;
    case 'R':
        return priv::References;
    case 'G':
        return priv::Usage;
    default:
        return 0;
    }
}
} // namespace

void TIBDBExtract::ExtractGrants() {
    LogNextLine("Extracting grants...");
    TObjs& o = objs();
    TDBCQuery& q = *query_;
    // The ORDER BY positions name SRT, user, object, grantor, field and grant option. Rows that
    // can merge into one grant therefore arrive next to each other.
    q.SetSQL({" SELECT PRV.RDB$USER, PRV.RDB$GRANTOR, PRV.RDB$PRIVILEGE, PRV.RDB$GRANT_OPTION, "
              "PRV.RDB$RELATION_NAME, PRV.RDB$FIELD_NAME, PRV.RDB$USER_TYPE, "
              "PRV.RDB$OBJECT_TYPE, Cast(0 as integer) SRT FROM RDB$USER_PRIVILEGES PRV WHERE   "
              "PRV.RDB$OBJECT_TYPE = 13 AND   PRV.RDB$USER_TYPE = 8 AND   PRV.RDB$PRIVILEGE = "
              "'M'  UNION SELECT PRV.RDB$USER, PRV.RDB$GRANTOR, PRV.RDB$PRIVILEGE, "
              "PRV.RDB$GRANT_OPTION, PRV.RDB$RELATION_NAME, PRV.RDB$FIELD_NAME, "
              "PRV.RDB$USER_TYPE, PRV.RDB$OBJECT_TYPE, Cast(0 as integer) SRT FROM "
              "RDB$USER_PRIVILEGES PRV, RDB$RELATIONS REL WHERE  PRV.RDB$RELATION_NAME = "
              "REL.RDB$RELATION_NAME and  PRV.RDB$PRIVILEGE <> 'M' AND  REL.RDB$OWNER_NAME <> "
              "PRV.RDB$USER AND  REL.RDB$SECURITY_CLASS STARTING WITH 'SQL$'  UNION SELECT "
              "PRV.RDB$USER, PRV.RDB$GRANTOR, PRV.RDB$PRIVILEGE, PRV.RDB$GRANT_OPTION, "
              "PRV.RDB$RELATION_NAME, PRV.RDB$FIELD_NAME, PRV.RDB$USER_TYPE, "
              "PRV.RDB$OBJECT_TYPE, Cast(0 as integer) SRT FROM RDB$USER_PRIVILEGES PRV, "
              "RDB$PROCEDURES PRC WHERE  PRV.RDB$OBJECT_TYPE = 5 AND   PRV.RDB$RELATION_NAME = "
              "PRC.RDB$PROCEDURE_NAME AND   PRV.RDB$PRIVILEGE = 'X' AND   PRC.RDB$OWNER_NAME <> "
              "PRV.RDB$USER " +
              // Firebird 3: USAGE on generators and exceptions, EXECUTE on
              // functions and packages; the owner's own rows are the ones
              // it granted itself.
              std::string(HasGeneratorIncrement
                              ? " UNION SELECT PRV.RDB$USER, PRV.RDB$GRANTOR, PRV.RDB$PRIVILEGE, "
                                "PRV.RDB$GRANT_OPTION, PRV.RDB$RELATION_NAME, PRV.RDB$FIELD_NAME, "
                                "PRV.RDB$USER_TYPE, PRV.RDB$OBJECT_TYPE, Cast(0 as integer) SRT "
                                "FROM RDB$USER_PRIVILEGES PRV WHERE PRV.RDB$OBJECT_TYPE IN (7, "
                                "14, 15, 18) AND PRV.RDB$PRIVILEGE IN ('G', 'X') AND "
                                "PRV.RDB$USER <> PRV.RDB$GRANTOR AND PRV.RDB$RELATION_NAME NOT "
                                "STARTING WITH 'RDB$' "
                              : "") +
              " ORDER BY  9, 1, 5, 2, 6, 4"});
    std::unique_ptr<TGntData> current;
    // Adds the grant being built when it has a grantee, and always drops it afterwards.
    auto finish = [&] {
        if (current && !current->Grantee.empty())
            o.AddGrant(std::move(current));
        current.reset();
    };
    for (q.Open(); !q.GetEof(); q.Next()) {
        const std::string user = trimmed(q, "RDB$USER");
        const std::string object = trimmed(q, "RDB$RELATION_NAME");
        if (integer(q, "RDB$OBJECT_TYPE") == 0 && isSystemRelation(object))
            continue;
        const std::string field = trimmed(q, "RDB$FIELD_NAME");
        const int option = integer(q, "RDB$GRANT_OPTION");
        const std::string privilege = text(q, "RDB$PRIVILEGE");
        std::string grantor = trimmed(q, "RDB$GRANTOR");
        // A grant made by the connected login records no grantor; the login name is compared in
        // upper case.
        if (grantor == UpperText(DBCConnection->ConnectionOptions.UserName))
            grantor.clear();
        const std::uint64_t bit = privilegeBit(privilege.empty() ? '\0' : privilege[0]);
        // Rows merge only when grantee, object, grant option, grantor and both types all match the
        // grant being built.
        const bool same = current && current->Grantee == user && current->ObjectName == object &&
                          current->GrantOption == option && current->Grantor == grantor &&
                          current->GranteeType == integer(q, "RDB$USER_TYPE") &&
                          current->ObjectType == integer(q, "RDB$OBJECT_TYPE");
        // Whole-object rows combine their bits: SELECT then INSERT for the same key gives one
        // grant of Select and Insert. Column rows combine their columns only while the privilege
        // stays the same: UPDATE(A) then UPDATE(B) gives one grant with columns A and B. Anything
        // else starts a new grant.
        if (same && field.empty() && current->Columns.empty()) {
            current->Privileges |= bit;
        } else if (same && !field.empty() && current->Privileges == bit) {
            if (std::find(current->Columns.begin(), current->Columns.end(), field) ==
                current->Columns.end())
                current->Columns.push_back(field);
        } else {
            finish();
            current = std::make_unique<TGntData>();
            current->Objs = &o;
            current->Grantee = user;
            current->ObjectName = object;
            current->GranteeType = integer(q, "RDB$USER_TYPE");
            current->ObjectType = integer(q, "RDB$OBJECT_TYPE");
            current->GrantOption = option;
            current->Grantor = grantor;
            if (!field.empty())
                current->Columns.push_back(field);
            current->Privileges = bit;
        }
    }
    // The last grant is added after the loop, since inside the loop only a row that differs
    // triggers finish.
    finish();
    q.Close();
    // ReKeyGrants runs once, after every merged grant is in the structure.
    o.ReKeyGrants();
}

void TIBDBExtract::ParseAndLink() {
    LogNextLine("Parsing bodies...");
    // Both hooks are optional. Without them the bodies stay unparsed, and the only dependencies
    // are those the readers added.
    if (ParseBodies)
        ParseBodies(*this, objs());
    LogNextLine("Linking dependencies...");
    if (LinkObjects)
        LinkObjects(*this, objs());
}

} // namespace velk::kit
