// The InterBase/Firebird parser: reserved words by server version, data
// types and column definitions, and DDL scripts statement by statement.

#include "dbcParser.h"

#include "dbcIBDatabaseExtract.h"
#include "dbcIdentifier.h"

#include <algorithm>

namespace velk::kit {

namespace {

// Removes every edge of the object (and of its columns or parameters) from
// the objects at the other end, so that freeing it leaves nothing dangling.
void forgetEdges(TDbObj& object) {
    // Erases from one list every entry whose object is this one; the erase-remove form keeps the
    // remaining entries in their order.
    auto unlink = [&object](TDependList& list) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&object](const auto& d) { return d->Obj == &object; }),
                   list.end());
    };
    // Each object this one depends on lists it under UsedBy, so those back entries are removed. A
    // self-edge is skipped because this object's own lists are cleared below anyway.
    for (const auto& d : object.DependsOn)
        if (d->Obj && d->Obj != &object)
            unlink(d->Obj->UsedBy);
    // In the same way, each user of this object holds it under DependsOn.
    for (const auto& d : object.UsedBy)
        if (d->Obj && d->Obj != &object)
            unlink(d->Obj->DependsOn);
    object.DependsOn.clear();
    object.UsedBy.clear();
    // Columns and parameters carry edges of their own, such as a column to its domain or a view to
    // a table column. Each owned field is unlinked through the same recursion.
    auto fields = [](TFieldList& list) {
        for (const auto& f : list)
            forgetEdges(*f);
    };
    switch (object.ObjType) {
    case ot::Table:
        fields(static_cast<TTblData&>(object).Fields);
        break;
    case ot::View:
        fields(static_cast<TViwData&>(object).Fields);
        break;
    case ot::Procedure:
        fields(static_cast<TPrcData&>(object).InParams);
        fields(static_cast<TPrcData&>(object).OutParams);
        break;
    case ot::StoredFunction:
        fields(static_cast<TFncData&>(object).Arguments);
        break;
    // A domain's single field holds its type, default and check, and can hold edges like any
    // column.
    case ot::Domain:
        forgetEdges(*static_cast<TDmnData&>(object).DomainField);
        break;
    default:
        break;
    }
}

// Unlinks every field before the list frees them, so no surviving object keeps an edge to a freed
// parameter. Procedures and functions call this before they reread their parameters.
void clearFields(TFieldList& list) {
    for (const auto& f : list)
        forgetEdges(*f);
    list.Clear();
}

} // namespace

// ---------------------------------------------------------------------------
// Tokens and reserved words

TIbParser::TIbParser(TCustomObjs* schema) : TCustomSQLParser(schema) {
    // A new parser starts as InterBase in dialect 1 until a script or the caller says otherwise.
    // The reserved-word table is filled once, here.
    DatabaseType = TDatabaseType::dbInterBase;
    ServerOptions.SQLDialect = 1;
    FillKeywords();
}

void TIbParser::FillKeywords() {
    // kKeywordTable and kKeywordCodes are parallel arrays: the word at index i gets the code at
    // index i.
    for (std::size_t i = 0; i < kKeywordCount; ++i)
        ReservedWords.Add(kKeywordTable[i], kKeywordCodes[i]);
}

void TIbParser::SetServerVersion(TIBSQLServerVersionType version) {
    // Only the option changes here. KeywordCode sees that its cached mark no longer matches and
    // rebuilds its table of reserved codes on its next call.
    ServerOptions.SQLServerVersion = version;
}

// Turns a keyword code into tk::Ident when the current server version does not reserve that word,
// so the word can name a column or table. Codes below kFirstKeywordCode, such as punctuation and
// literals, pass through unchanged.
std::uint8_t TIbParser::KeywordCode() {
    const std::uint8_t code = TCustomSQLParser::KeywordCode();
    if (code < kFirstKeywordCode)
        return code;
    // A word counts as reserved when the identifier rule reserves it for the
    // server version: one table decides both.
    const auto version = static_cast<std::uint8_t>(ServerOptions.SQLServerVersion) + 1;
    if (markVersion_ != version) {
        marked_.fill(false);
        const auto& reserved = velk::kit::ReservedWords(ServerOptions.SQLServerVersion);
        for (std::size_t i = 0; i < kKeywordCount; ++i)
            if (reserved.count(kKeywordTable[i]))
                marked_[kKeywordCodes[i]] = true;
        markVersion_ = version;
    }
    // marked_ is indexed by keyword code, so a keyword whose word is missing from the version's
    // reserved set is read as a plain identifier.
    return marked_[code] ? code : tk::Ident;
}

void TIbParser::ReadToken() {
    // The flag is reset for every token, so IsToken, isWordOrKeyword and the COLLATE rule see only
    // the quoting of the current token.
    TokenQuoted = false;
    // An underscore followed directly by a letter starts a character set introducer such as _NAME
    // 'text'. The underscore is put back in front of the name that was read, and ReadDefault
    // expects a string to follow.
    if (Ch == '_' &&
        ((PeekChar() >= 'A' && PeekChar() <= 'Z') || (PeekChar() >= 'a' && PeekChar() <= 'z'))) {
        // Position is one past the current character, so Position - 1 is the underscore itself.
        TokenStart = Position - 1;
        NextChar();
        ReadIdent();
        TokenText = "_" + TokenText;
        Token = tk::Introducer;
        return;
    }
    TCustomSQLParser::ReadToken();
    // In dialect 3 a double-quoted string is a quoted identifier. Its value becomes the token
    // text, and TokenQuoted keeps it from matching keywords. An empty "" stays a string.
    if (Token == tk::String && QuoteChar == '"' && ServerOptions.SQLDialect == 3 &&
        !StringValue.empty()) {
        Token = tk::Ident;
        TokenText = StringValue;
        TokenQuoted = true;
    }
}

// An exact code matches first. Otherwise an unquoted identifier whose text is a keyword still
// matches that keyword's code, so ACTIVE scanned as tk::Ident still satisfies
// IsToken(Kw("ACTIVE")). Quoted names never match.
bool TIbParser::IsToken(std::uint8_t code) const {
    if (Token == code)
        return true;
    if (Token != tk::Ident || TokenQuoted || code < kFirstKeywordCode)
        return false;
    // A keyword the server version reads as an identifier keeps its meaning
    // where the grammar expects it.
    return ReservedWords.Code(TokenText) == code;
}

bool TIbParser::IsName() const {
    // Any keyword token can serve as a name, because DDL often names objects with words that are
    // keywords elsewhere. Only an introducer is excluded.
    return Token == tk::Ident || (Token >= kFirstKeywordCode && Token != tk::Introducer);
}

// Identifiers keep their scanned text (quoted ones exactly as written), string tokens give their
// value, and keyword tokens are uppercased, so a keyword written as select yields SELECT.
std::string TIbParser::NameText() const {
    if (Token == tk::Ident)
        return TokenText;
    if (Token == tk::String)
        return StringValue;
    return UpperText(TokenText);
}

bool TIbParser::isWordOrKeyword(std::string_view word) const {
    // Compares uppercased text, so the word matches whether the scanner gave a keyword or an
    // identifier. It never matches a quoted identifier or a string literal with the same letters.
    return !TokenQuoted && Token != tk::String && UpperText(TokenText) == word;
}

std::string TIbParser::ReadName() {
    // When the token cannot be a name, Expect reports the error and the token is not consumed. The
    // empty result tells the caller that nothing was read.
    if (!IsName() && Token != tk::String) {
        Expect(tk::Ident);
        return {};
    }
    // The text is taken before NextToken, because NextToken replaces TokenText and StringValue.
    std::string name = NameText();
    NextToken();
    return name;
}

std::string TIbParser::QuoteIdent(const std::string& name) const {
    // Quoting follows the identifier rule for the current server version and dialect, the same
    // rule that decides reserved words in KeywordCode.
    return TIdentifierRule(ServerOptions.SQLServerVersion, ServerOptions.SQLDialect).Quote(name);
}

bool TIbParser::nestingTooDeep() {
    if (depth_ < kMaxDepth)
        return false;
    ParseError("Nesting too deep.");
    return true;
}

// ---------------------------------------------------------------------------
// Dependencies

void TIbParser::LinkObject(TDbObj* dependent, TDbObj* used, const std::string& fieldName) {
    // If either end is missing, no edge is made, so callers can pass a lookup result straight in.
    if (!dependent || !used)
        return;
    // A column of a table or view stands for itself, as AddDependency makes it.
    TDbObj* target = used;
    // When a column name is given on a table or view, the duplicate check is keyed on that column
    // object. AddDependency still receives the table or view together with the column name.
    if (!fieldName.empty() && (used->ObjType == ot::Table || used->ObjType == ot::View)) {
        TFldData* field = used->ObjType == ot::Table
                              ? static_cast<TTblData*>(used)->Fields.Find(fieldName)
                              : static_cast<TViwData*>(used)->Fields.Find(fieldName);
        if (!field)
            return; // a column that does not exist gives no edge
        target = field;
    }
    // edges_ holds each (dependent, target) pair already added, so repeated mentions of the same
    // object or column add only one edge.
    if (edges_.insert({dependent, target}).second)
        AddDependency(Schema, dependent, used, Line, Column - 1, fieldName);
    // A view that reads a table column also depends on every domain used by that table's columns.
    // viewDomainTables_ makes this happen once per view and table pair, however many of the
    // table's columns the view names.
    if (dependent->ObjType == ot::View && used->ObjType == ot::Table && !fieldName.empty() &&
        viewDomainTables_.insert({dependent, used}).second)
        for (const auto& f : static_cast<TTblData*>(used)->Fields)
            if (f->DataType == dt::UserDomain && Schema)
                if (TDmnData* domain = Schema->FindDomain(f->DomainName))
                    LinkObject(dependent, domain);
}

// kinds lists the types the name may have, in either numbering that want() accepts: the small
// server numbers or the ot:: codes.
void TIbParser::LinkDepend(TDbObj* dependent, const std::string& name,
                           std::initializer_list<int> kinds) {
    if (!dependent) {
        ParseError("\"Dependent\" db-object not assigned. (TCustomParser.LinkDepend(...))");
        return;
    }
    if (!Schema || name.empty())
        return;
    // InterBase system objects, whose names start with RDB$ in any case, give no edges.
    if (DatabaseType == TDatabaseType::dbInterBase && StartsWithNoCase(name, "RDB$"))
        return;
    // Codes outside 0..255 are dropped, so they never select a lookup.
    std::array<bool, 256> wanted{};
    for (int k : kinds)
        if (k >= 0 && k < 256)
            wanted[static_cast<std::size_t>(k)] = true;
    // A name equal to the dependent's own name is not looked up as the dependent's own type, so an
    // object is never linked to itself. A different type with the same name can still match.
    if (dependent->Name == name)
        wanted[dependent->ObjType] = false;
    // A lookup runs when either its server number or its kit code was asked for. A value of -1
    // means that numbering has no code for the kind.
    auto want = [&wanted](int server, int kit) {
        return (server >= 0 && wanted[static_cast<std::size_t>(server)]) ||
               (kit >= 0 && wanted[static_cast<std::size_t>(kit)]);
    };
    TDbObj* found = nullptr;
    // Lookups run in a fixed order and the first hit wins. For example, a name that is both a
    // table and a generator links to the table when both kinds are wanted.
    if (want(0, ot::Table))
        found = Schema->FindTable(name);
    if (!found && want(1, ot::View))
        found = Schema->FindView(name);
    if (!found && want(5, -1))
        found = Schema->FindProcedure(name);
    if (!found && want(2, -1))
        found = Schema->FindTrigger(name);
    if (!found && want(14, ot::Generator))
        found = Schema->FindGenerator(name);
    if (!found && want(10, ot::Index))
        found = Schema->FindIndex(name);
    if (!found && want(7, -1))
        found = Schema->FindException(name);
    if (!found && want(-1, ot::Domain))
        found = Schema->FindDomain(name);
    if (!found && want(15, ot::Function))
        found = Schema->FindFunction(name);
    if (!found && want(15, ot::StoredFunction))
        found = Schema->FindStoredFunction(name);
    if (!found && want(18, ot::Package))
        found = Schema->FindPackage(name);
    // Unlike the lookups above, a rule or default of that name replaces any earlier hit when those
    // kinds are wanted.
    if (want(-1, ot::Rule))
        if (TDbObj* rule = Schema->Rules.Find(name))
            found = rule;
    if (want(-1, ot::Default))
        if (TDbObj* def = Schema->Defaults.Find(name))
            found = def;
    // When nothing was found, the used object is null and LinkObject ignores it.
    LinkObject(dependent, found);
}

TDbObj* TIbParser::addParsed(std::unique_ptr<TDbObj> object) {
    // A null object gives null. With no schema, every object counts as refused.
    if (!object)
        return nullptr;
    TDbObj* stored = nullptr;
    // The false argument goes to AddObject unchanged; AddObject decides what it means.
    if (Schema)
        stored = Schema->AddObject(object, false);
    // When the schema did not take the object, this function still owns it. Its edges and the
    // parser's duplicate sets are cleared before it is freed, so nothing keeps a dangling pointer.
    // The caller gets null.
    if (!stored && object) {
        forgetObject(*object);
        object.reset();
    }
    return stored;
}

void TIbParser::forgetObject(TDbObj& object) {
    // Both steps are needed: forgetEdges fixes the lists of other objects, and forgetOwnedEdges
    // fixes the parser's own sets.
    forgetEdges(object);
    forgetOwnedEdges(object);
}

// Removes every pair in edges_ and viewDomainTables_ that names this object at either end. It then
// does the same for the object's columns or parameters, which LinkObject can store as targets.
void TIbParser::forgetOwnedEdges(TDbObj& object) {
    // The duplicate check of LinkObject must not keep pointers to freed objects.
    for (auto it = edges_.begin(); it != edges_.end();)
        it = (it->first == &object || it->second == &object) ? edges_.erase(it) : std::next(it);
    for (auto it = viewDomainTables_.begin(); it != viewDomainTables_.end();)
        it = (it->first == &object || it->second == &object) ? viewDomainTables_.erase(it)
                                                             : std::next(it);
    auto fields = [this](TFieldList& list) {
        for (const auto& f : list)
            forgetOwnedEdges(*f);
    };
    // Field objects become targets in edges_ when LinkObject resolves a column, so each owned
    // field is purged in the same way.
    if (object.ObjType == ot::Table)
        fields(static_cast<TTblData&>(object).Fields);
    else if (object.ObjType == ot::View)
        fields(static_cast<TViwData&>(object).Fields);
    else if (object.ObjType == ot::Procedure) {
        fields(static_cast<TPrcData&>(object).InParams);
        fields(static_cast<TPrcData&>(object).OutParams);
    } else if (object.ObjType == ot::StoredFunction) {
        fields(static_cast<TFncData&>(object).Arguments);
    }
}

// ---------------------------------------------------------------------------
// Data types and columns

namespace {
// Yaffil 1.x accepts these spellings, abbreviations included, where the scanner yields an
// identifier. Each maps to the keyword code of the type it spells: NUM to NUMERIC, INT to INTEGER,
// CHARACTER to CHAR.
std::uint8_t yaffilTypeWord(const std::string& word) {
    static const std::pair<const char*, std::uint8_t> words[] = {
        {"BIGINT", Kw("BIGINT")},     {"REAL", Kw("REAL")},          {"FLOAT", Kw("FLOAT")},
        {"NUMERIC", Kw("NUMERIC")},   {"NUM", Kw("NUMERIC")},        {"DECIMAL", Kw("DECIMAL")},
        {"DEC", Kw("DECIMAL")},       {"BLOB", Kw("BLOB")},          {"CHAR", Kw("CHAR")},
        {"CHARACTER", Kw("CHAR")},    {"INT", Kw("INTEGER")},        {"INTEGER", Kw("INTEGER")},
        {"SMALLINT", Kw("SMALLINT")}, {"CSTRING", Kw("CSTRING")},    {"TIME", Kw("TIME")},
        {"DATE", Kw("DATE")},         {"TIMESTAMP", Kw("TIMESTAMP")}};
    for (const auto& [w, code] : words)
        if (word == w)
            return code;
    // Zero means the word is not a type word; ParseType then keeps the token's own code.
    return 0;
}
} // namespace

void TIbParser::readLengthAndCharSet(TFldData& field) {
    // Called with the type word current. Without a length the type holds one character, so CHAR
    // alone gives FieldLength and CharLength 1, while VARCHAR(20) gives 20 for both.
    field.FieldLength = 1;
    field.CharLength = 1;
    NextToken();
    if (Token == tk::LParen) {
        NextAndExpect(tk::Integer);
        field.FieldLength = IntValue;
        field.CharLength = IntValue;
        NextAndExpect(tk::RParen);
        NextToken();
    }
    // Only CHARACTER SET or CHAR SET is read here. The two NextToken calls pass CHAR[ACTER] and
    // SET, leaving the set name current.
    if ((IsToken(Kw("CHAR")) || IsToken(Kw("CHARACTER"))) && peekIsSet()) {
        NextToken();
        NextToken();
        field.CharSet = UpperText(ReadName());
    } else {
        // With no explicit set, the column takes the database charset current at this point in the
        // script. A later SET NAMES therefore leaves columns already read unchanged.
        field.CharSet = ServerOptions.DBCharSet();
    }
}

bool TIbParser::peekIsSet() {
    // CHARACTER SET after a type; a CHARACTER without SET belongs elsewhere.
    const TScanPosition saved = SavePosition();
    NextToken();
    const bool set = Token == Kw("SET");
    RestorePosition(saved);
    return set;
}

bool TIbParser::peekIsName() {
    // The same save-and-restore lookahead as peekIsSet, testing whether the next token can serve
    // as a name.
    const TScanPosition saved = SavePosition();
    NextToken();
    const bool name = IsName();
    RestorePosition(saved);
    return name;
}

bool TIbParser::peekIsWord(std::string_view word) {
    // The same lookahead again, testing whether the next token is the given word as IsWord judges
    // it.
    const TScanPosition saved = SavePosition();
    NextToken();
    const bool found = IsWord(word);
    RestorePosition(saved);
    return found;
}

void TIbParser::readBlobOptions(TFldData& field) {
    // Called with BLOB current. The segment length is 80 unless SEGMENT SIZE gives another.
    field.SegmentLength = 80;
    NextToken();
    if (IsToken(Kw("SUB_TYPE"))) {
        NextToken();
        // The named subtypes map to 0, 1 and 2. A number may be given instead, with a leading
        // minus for negative subtypes, so SUB_TYPE -1 stores -1.
        if (IsWord("BINARY")) {
            field.SubType = 0;
            NextToken();
        } else if (IsWord("TEXT")) {
            field.SubType = 1;
            NextToken();
        } else if (IsWord("BLR")) {
            field.SubType = 2;
            NextToken();
        } else if (Token == tk::Integer || Token == tk::Minus) {
            const bool negative = Token == tk::Minus;
            if (negative)
                NextToken();
            field.SubType = negative ? -IntValue : IntValue;
            NextToken();
        } else {
            ParseError("Unknown blob-subtype.");
        }
    }
    if (IsToken(Kw("SEGMENT"))) {
        NextToken();
        // SIZE is optional, so SEGMENT 512 and SEGMENT SIZE 512 both store 512.
        if (IsToken(Kw("SIZE")))
            NextToken();
        Expect(tk::Integer);
        field.SegmentLength = IntValue;
        NextToken();
    }
    // Only text blobs (subtype 1) take a character set. Other subtypes keep whatever CharSet the
    // field already had.
    if (field.SubType == 1) {
        if ((IsToken(Kw("CHAR")) || IsToken(Kw("CHARACTER"))) && peekIsSet()) {
            NextToken();
            NextToken();
            field.CharSet = UpperText(ReadName());
        } else {
            field.CharSet = ServerOptions.DBCharSet();
        }
    }
    // The parenthesized short form goes to readIntegerPair, with the segment length as the first
    // target and the subtype as the second.
    if (Token == tk::LParen)
        readIntegerPair(field.SegmentLength, field.SubType);
}

void TIbParser::readDimensions(TFldData& field) {
    // Array bounds: [upper] or [lower:upper], separated by commas.
    NextToken();
    while (Token != tk::RBracket && Token != tk::Eof && Token != tk::Term) {
        std::int32_t lower = 1, upper = 0;
        // A negative bound arrives as a minus token followed by an integer.
        const bool negative = Token == tk::Minus;
        if (negative)
            NextToken();
        upper = negative ? -IntValue : IntValue;
        NextToken();
        if (Token == tk::Colon) {
            lower = upper;
            NextToken();
            const bool neg = Token == tk::Minus;
            if (neg)
                NextToken();
            upper = neg ? -IntValue : IntValue;
            NextToken();
        }
        // At most 16 dimensions are kept; any further ones are still read so parsing stays in
        // step.
        if (field.Dimensions.size() < 16)
            field.Dimensions.emplace_back(lower, upper);
        // Any token other than a comma or "]" stops the loop, and ExpectAndNext below then reports
        // the missing bracket.
        if (Token == tk::Comma)
            NextToken();
        else if (Token != tk::RBracket)
            break;
    }
    ExpectAndNext(tk::RBracket);
}

void TIbParser::ParseType(TFldData& field, TDmnData* domain) {
    // Called with the first word of the type current. domain is non-null only for CREATE DOMAIN,
    // which lets readColumnAttributes keep CHECK as the domain's own check text.
    std::uint8_t type = Token;
    // On Yaffil 1.x, type words can arrive as unquoted identifiers. NCHAR is read at once; other
    // recognised words are replaced by their keyword code, so the switch below handles them like
    // the keyword.
    if (Token == tk::Ident && !TokenQuoted &&
        ServerOptions.SQLServerVersion == TIBSQLServerVersionType::st_Yaffil_1x) {
        if (IsWord("NCHAR")) {
            field.DataType = dt::NChar;
            readLengthAndCharSet(field);
            // A type of 0 marks the type as fully read, and the switch does nothing for it.
            type = 0;
        } else if (std::uint8_t word = yaffilTypeWord(TokenText)) {
            type = word;
        }
    }
    // The types that are one word and nothing more.
    static const std::pair<std::uint8_t, std::uint8_t> oneWord[] = {
        {Kw("SMALLINT"), dt::SmallInt},
        {Kw("INTEGER"), dt::Integer},
        {Kw("BIGINT"), dt::BigInt},
        {Kw("FLOAT"), dt::Float},
        {Kw("REAL"), 6},
        {Kw("DATE"), dt::Date},
        {Kw("TIME"), dt::Time},
        {Kw("TIMESTAMP"), dt::TimeStamp},
        {Kw("BOOLEAN"), dt::Boolean}};
    // A one-word type consumes its word and sets type to 0. Only multiword types, domains and
    // computed columns reach the switch.
    for (const auto& [code, dataType] : oneWord)
        if (type == code) {
            field.DataType = dataType;
            NextToken();
            type = 0;
        }
    switch (type) {
    case 0:
        break;
    // An unquoted TYPE scanned as an identifier still tries TYPE OF. Failing that, any identifier
    // is taken as the name of a domain.
    case tk::Ident:
        if (!TokenQuoted && TokenText == "TYPE" && typeOf(field))
            break;
        field.DataType = dt::UserDomain;
        field.DomainName = TokenText;
        NextToken();
        break;
    // A string token, such as a double-quoted name outside dialect 3, names a domain by its value.
    case tk::String:
        field.DataType = dt::UserDomain;
        field.DomainName = StringValue;
        NextToken();
        break;
    case Kw("TYPE"):
        // When OF does not follow, typeOf leaves TYPE current and it is taken as a domain named
        // TYPE.
        if (!typeOf(field)) {
            field.DataType = dt::UserDomain;
            field.DomainName = UpperText(TokenText);
            NextToken();
        }
        break;
    case Kw("DOUBLE"):
        field.DataType = dt::DoublePrecision;
        NextToken();
        // DOUBLE without PRECISION is reported as an error, but the type stays DoublePrecision.
        if (IsToken(Kw("PRECISION")))
            NextToken();
        else
            Expect(Kw("PRECISION"));
        break;
    case Kw("NUMERIC"):
        field.DataType = dt::Numeric;
        ReadPrecision(field);
        break;
    case Kw("DECIMAL"):
        field.DataType = dt::Decimal;
        ReadPrecision(field);
        break;
    case Kw("CHAR"): {
        // CHARACTER VARYING and CHAR VARYING are VARCHAR.
        const TScanPosition saved = SavePosition();
        NextToken();
        if (IsToken(Kw("VARYING"))) {
            field.DataType = dt::VarChar;
        } else {
            RestorePosition(saved);
            field.DataType = dt::Char;
        }
        readLengthAndCharSet(field);
        break;
    }
    case Kw("VARCHAR"):
        field.DataType = dt::VarChar;
        readLengthAndCharSet(field);
        break;
    case Kw("CSTRING"):
        field.DataType = dt::CString;
        readLengthAndCharSet(field);
        break;
    case Kw("BLOB"):
        field.DataType = dt::Blob;
        readBlobOptions(field);
        break;
    case Kw("COMPUTED"):
        // COMPUTED [BY] (expr): Expect leaves the "(" current, which is where ReadSource starts
        // for a field, so the stored text keeps its outer parentheses.
        NextToken();
        if (IsToken(Kw("BY")))
            NextToken();
        Expect(tk::LParen);
        ReadSource(field);
        break;
    default:
        break;
    }
    // Array bounds follow the base type, as in INTEGER[10].
    if (Token == tk::LBracket)
        readDimensions(field);
    // Every type, domain references included, goes on to read DEFAULT, NOT NULL, COLLATE and the
    // other attributes.
    readColumnAttributes(field, domain);
}

// Called with TYPE current. It returns false with the position restored when OF does not follow,
// and true once TYPE OF has been read, whatever the lookup found.
bool TIbParser::typeOf(TFldData& field) {
    // TYPE OF domain and TYPE OF COLUMN table.column (Firebird 2.1 and later).
    const TScanPosition saved = SavePosition();
    NextToken();
    if (!IsToken(Kw("OF"))) {
        RestorePosition(saved);
        return false;
    }
    NextToken();
    // COLUMN may arrive as a keyword or as an identifier, depending on the version's reserved
    // words.
    if (IsWord("COLUMN") || Token == Kw("COLUMN")) {
        NextToken();
        const std::string table = ReadName();
        if (Token == tk::Dot) {
            NextToken();
            const std::string column = ReadName();
            // Only the data type and domain name are copied from the source column. When the
            // table, the column or the schema is missing, the field is left as it was.
            if (Schema)
                if (TFldData* source = Schema->FindTableField(table, column)) {
                    field.DataType = source->DataType;
                    field.DomainName = source->DomainName;
                }
        }
        return true;
    }
    // TYPE OF domain: the field refers to that domain just as a plain domain column would.
    field.DataType = dt::UserDomain;
    field.DomainName = ReadName();
    return true;
}

void TIbParser::readColumnAttributes(TFldData& field, TDmnData* domain) {
    // Attributes may come in any order. Each pass reads one attribute, and the loop returns at the
    // first token that starts none, leaving it current for the caller.
    for (int guard = 0; guard < 10000; ++guard) {
        // The start of the token is kept so the check at the end can tell whether this pass read
        // anything.
        const int before = TokenStart;
        if (Token == tk::Equal || IsToken(Kw("DEFAULT"))) {
            NextToken();
            // ReadDefault returns the default's source text; "=" is accepted in place of DEFAULT.
            field.DefaultSource = ReadDefault(field);
            // A column default equal to its domain's default (after NormalizedDefault on both) is
            // dropped, so the column counts as inheriting the domain's value. An empty normalized
            // default is never dropped.
            if (!field.DomainName.empty() && Schema)
                if (const TDmnData* d = Schema->FindDomain(field.DomainName)) {
                    const std::string own = NormalizedDefault(field.DefaultSource);
                    if (!own.empty() && own == NormalizedDefault(d->DomainField->DefaultSource))
                        field.DefaultSource.clear();
                }
        } else if (Token == Kw("NOT")) {
            // NOT must be followed by NULL. A bare NULL is accepted and changes nothing.
            NextAndExpect(Kw("NULL"));
            field.Nullable = false;
            NextToken();
        } else if (Token == Kw("NULL")) {
            NextToken();
        } else if (isWordOrKeyword("GENERATED")) {
            // GENERATED BY DEFAULT AS IDENTITY [(START WITH n)]
            field.Identity = true;
            while (Token != tk::Eof && Token != tk::Term && !isWordOrKeyword("IDENTITY"))
                NextToken();
            NextToken();
            if (Token == tk::LParen) {
                bool negative = false;
                // Inside the parentheses, a minus seen before the number negates it, so (START
                // WITH -5) stores -5. The value is taken from FloatValue.
                while (Token != tk::Eof && Token != tk::Term && Token != tk::RParen) {
                    if (Token == tk::Minus)
                        negative = true;
                    else if (Token == tk::Integer)
                        field.IdentityStart =
                            static_cast<std::int64_t>(FloatValue) * (negative ? -1 : 1);
                    NextToken();
                }
                if (Token == tk::RParen)
                    NextToken();
            }
        } else if (IsToken(Kw("COLLATE"))) {
            NextToken();
            // A quoted collation name keeps its case and an unquoted one is uppercased, so COLLATE
            // de_de gives DE_DE.
            const bool quoted = TokenQuoted || Token == tk::String;
            field.Collation = quoted ? ReadName() : UpperText(ReadName());
        } else if (IsToken(Kw("BY"))) {
            // BY DESCRIPTOR and BY VALUE are argument-passing modes of external functions. Any
            // other word is reported and passed.
            NextToken();
            if (IsToken(Kw("DESCRIPTOR")))
                field.ByDescriptor = true;
            else if (IsToken(Kw("VALUE")))
                field.ByValue = true;
            else
                ParseError("Must be: BY DESCRIPTOR / BY VALUE");
            NextToken();
        } else if (IsToken(Kw("CHECK")) && (domain || columnConstraints_)) {
            // In a domain, the check text stays on the field. In a table column, where the table
            // readers set columnConstraints_, it becomes a constraint of the column's table.
            // Elsewhere, such as in procedure parameters, CHECK ends the attributes.
            if (domain) {
                field.CheckSource = ReadParenthesized();
                NextToken();
            } else {
                parseConstraint(field.OwnerName, &field, {}, false);
            }
        } else if (IsToken(Kw("CONSTRAINT")) && (domain || columnConstraints_)) {
            NextToken();
            // The constraint name is read first. In a domain, only CHECK may follow it.
            std::string name = ReadName();
            if (domain) {
                if (IsToken(Kw("CHECK"))) {
                    field.CheckSource = ReadParenthesized();
                    NextToken();
                } else {
                    Expect(Kw("CHECK"));
                }
            } else {
                parseConstraint(field.OwnerName, &field, name, false);
            }
        } else if (columnConstraints_ && (IsToken(Kw("FOREIGN")) || IsToken(Kw("PRIMARY")) ||
                                          IsToken(Kw("UNIQUE")) || IsToken(Kw("REFERENCES")))) {
            // Column-level keys and references are taken only inside table definitions.
            parseConstraint(field.OwnerName, &field, {}, false);
        } else if (IsWord("GENERATED")) {
            readGenerated(field);
        } else {
            // A token that starts no attribute ends the attributes.
            return;
        }
        // A branch that consumed nothing, for example after an error, would otherwise repeat
        // forever; returning ends the attributes instead.
        if (TokenStart == before)
            return;
    }
}

void TIbParser::readGenerated(TFldData& field) {
    // GENERATED BY DEFAULT AS IDENTITY [(START WITH n)] and GENERATED ALWAYS
    // AS (expression), a computed column (Firebird 3).
    NextToken();
    if (IsWord("ALWAYS")) {
        NextToken();
        if (IsToken(Kw("AS")))
            NextToken();
        if (Token == tk::LParen)
            ReadSource(field);
        return;
    }
    if (IsToken(Kw("BY")))
        NextToken();
    if (IsToken(Kw("DEFAULT")))
        NextToken();
    if (IsToken(Kw("AS")))
        NextToken();
    if (IsWord("IDENTITY"))
        NextToken();
    if (Token == tk::LParen)
        skipParenthesized();
}

void TIbParser::skipParenthesized() {
    // Starts at the current token. From a "(", it reads through the matching ")", so (a, (b))
    // leaves the token after the last ")" current. From any other token it consumes just that one.
    // A terminator or the end of input stops it early.
    int level = 0;
    do {
        if (Token == tk::LParen)
            ++level;
        else if (Token == tk::RParen)
            --level;
        NextToken();
    } while (level > 0 && Token != tk::Eof && Token != tk::Term);
}

std::unique_ptr<TFldData> TIbParser::ParseColumn(TDbObj* table) {
    // Called with the column name current. With no name, an error is reported, null is returned
    // and nothing is consumed.
    if (!IsName()) {
        Expect(tk::Ident);
        return nullptr;
    }
    auto field = std::make_unique<TFldData>();
    field->Objs = Schema;
    field->Name = NameText();
    // table may be null, as when ALTER TABLE names a table the schema lacks; the field then has no
    // owner set here.
    if (table) {
        field->OwnerName = table->Name;
        field->Owner = table;
    }
    // CurrentField names the column being read; parseTable and parseAlterTable clear it when they
    // are done.
    CurrentField = field->Name;
    NextToken();
    ParseType(*field, nullptr);
    return field;
}

std::string TIbParser::ReadDefault(TFldData&) {
    // Called with the first token of the value current. It returns the source text from that token
    // up to the scanner position and leaves the following token current. The field argument is not
    // used.
    const int start = TokenStart;
    switch (Token) {
    case tk::Ident:
    case tk::Integer:
    case tk::Float:
    case tk::String:
    case Kw("CURRENT_DATE"):
    case Kw("NULL"):
    case Kw("USER"):
        break;
    // A sign joins the number after it, so DEFAULT -1 gives "-1".
    case tk::Minus:
    case tk::Plus:
        NextToken();
        break;
    // _NAME 'text': the introducer and its string form one default.
    case tk::Introducer:
        NextAndExpect(tk::String);
        break;
    case Kw("CURRENT_TIME"):
    case Kw("CURRENT_TIMESTAMP"):
        // CURRENT_TIME and CURRENT_TIMESTAMP may carry a precision in parentheses. It is read
        // character by character so that it becomes part of the text.
        SkipBlanks();
        if (Ch == '(')
            ReadParenthesized();
        break;
    default:
        ParseError("DEFAUT <value> error...");
        return {};
    }
    // Position - 1 is the scanner's current character, just past the last one read, so the slice
    // covers every token of the value.
    const int end = Position - 1;
    const std::string text = SourceText(start, end - start);
    // The next token is read only now, so the slice is cut before the scanner moves on.
    NextToken();
    return text;
}

void TIbParser::ReadSource(TDbObj& object) {
    // A field takes one parenthesized group from the current "(". Checks and unset constraints
    // first pass their current word, then take one parenthesized group. Every other object passes
    // its current word (AS, for instance) and takes everything up to the terminator. The slice is
    // trimmed into Source.
    if (object.ObjType != ot::Field)
        NextToken();
    const int start = TokenStart;
    if (object.ObjType == ot::Field || object.ObjType == ot::Check ||
        object.ObjType == ot::ConstraintUnset)
        skipParenthesized();
    else
        skipToTerminator();
    object.Source = TrimText(SourceText(start, TokenStart - start));
}

// ---------------------------------------------------------------------------
// Scripts

void TIbParser::ParseScript(const std::vector<std::string>& lines, TCustomObjs* container) {
    // Each script starts with AUTODDL on and dialect 1, whatever an earlier script set.
    AutoDDL = true;
    ServerOptions.SQLDialect = 1;
    TCustomSQLParser::ParseScript(lines, container);
    // The options the script set (dialect, server version, charset and database options) are
    // copied to the container, so it describes the database the script built.
    if (container) {
        container->ServerOptions.SQLDialect = ServerOptions.SQLDialect;
        container->ServerOptions.SQLServerVersion = ServerOptions.SQLServerVersion;
        container->ServerOptions.SetDBCharSet(ServerOptions.DBCharSet());
        container->ServerOptions.DatabaseOptions = ServerOptions.DatabaseOptions;
    }
}

void TIbParser::ParseStatements() {
    NextToken();
    while (Token != tk::Eof) {
        // Each pass reads one statement. StatementStart records where it began, for statement
        // texts such as the one parseGrant cuts.
        StatementStart = TokenStart;
        const int before = TokenStart;
        parseStatement();
        // Every statement moves on, whatever it met.
        if (TokenStart == before && Token != tk::Eof)
            NextToken();
    }
}

void TIbParser::skipToTerminator() {
    // Stops on the terminator without consuming it; expectTerminator passes it afterwards.
    while (Token != tk::Term && Token != tk::Eof)
        NextToken();
}

void TIbParser::expectTerminator() {
    ExpectAndNext(tk::Term);
}

void TIbParser::reportAndEnd(TStatementType kind, const std::string& name, const std::string& owner,
                             std::uint8_t operation, std::uint8_t objectType) {
    // The rest of the statement is skipped before it is reported, so every such statement ends at
    // its terminator, which is then consumed.
    skipToTerminator();
    ReportStatement(kind, name, owner, operation, objectType);
    expectTerminator();
}

void TIbParser::parseStatement() {
    // Dispatches on the first word. Each branch should leave the token after its statement
    // current; ParseStatements moves on by one token when a branch reads nothing.
    switch (Token) {
    case tk::Term:
        NextToken(); // an empty statement
        return;
    case Kw("CREATE"):
        parseCreate(false);
        return;
    case Kw("RECREATE"):
        parseCreate(true);
        return;
    case Kw("ALTER"):
        parseAlter();
        return;
    case Kw("DROP"):
        parseDrop();
        return;
    case Kw("DECLARE"):
        // DECLARE [EXTERNAL] FUNCTION is the only DECLARE form read. Any other is reported and
        // skipped to its terminator.
        NextToken();
        if (IsToken(Kw("EXTERNAL")))
            NextToken();
        if (IsToken(Kw("FUNCTION"))) {
            parseExternalFunction();
        } else {
            ParseError("Missing/unknown: DDL-statement: DECLARE");
            skipToTerminator();
        }
        return;
    case Kw("COMMIT"):
        NextToken();
        if (IsToken(Kw("WORK")))
            NextToken();
        // Committing is the executor's own business between statements; the
        // statement is kept so that a loaded script writes out as read.
        ReportStatement(TStatementType::Commit, "COMMIT WORK", {}, sop::Commit, sot::Other);
        expectTerminator();
        return;
    case Kw("GRANT"):
        parseGrant();
        return;
    case Kw("REVOKE"):
        // REVOKE is only reported, as a drop of grants; the schema's grants are not changed.
        reportAndEnd(TStatementType::Statement, {}, {}, sop::Drop, sot::Grant);
        return;
    case Kw("INSERT"):
    case Kw("UPDATE"):
    case Kw("DELETE"): {
        // The operation follows from the verb. INTO or FROM after it is passed, so the table name
        // is current.
        const std::uint8_t operation = Token == Kw("INSERT")   ? sop::Insert
                                       : Token == Kw("UPDATE") ? sop::Update
                                                               : sop::Delete;
        NextToken();
        if (Token == Kw("INTO") || Token == Kw("FROM"))
            NextToken();
        if (operation == sop::Update && IsToken(Kw("OR"))) {
            // UPDATE OR INSERT INTO t (Firebird 2.1 and later)
            NextToken();
            if (IsToken(Kw("INSERT")))
                NextToken();
            if (IsToken(Kw("INTO")))
                NextToken();
        }
        // The table name is taken without moving on; reportAndEnd then skips the rest of the
        // statement.
        const std::string name = IsName() || Token == tk::String ? NameText() : std::string();
        reportAndEnd(TStatementType::Statement, name, {}, operation, sot::Table);
        return;
    }
    case Kw("SET"):
        parseSet();
        return;
    case Kw("EXECUTE"):
        NextToken();
        if (IsWord("BLOCK")) {
            parseExecuteBlock();
        } else {
            // EXECUTE PROCEDURE and the like run as they are.
            reportAndEnd(TStatementType::Statement, {}, {}, sop::None, sot::Other);
        }
        return;
    case Kw("DESCRIBE"):
        parseDescribe();
        return;
    case tk::Ident:
        // These statements are recognised here by their text when the scanner gives them as
        // identifiers.
        if (IsWord("CONNECT")) {
            NextToken();
            if (IsToken(Kw("DATABASE")))
                NextToken();
            parseDatabaseClause(TStatementType::Connect);
        } else if (IsWord("RECONNECT")) {
            NextToken();
            ReportStatement(TStatementType::ReConnect, {}, {}, sop::None, sot::Other);
            expectTerminator();
        } else if (IsWord("COMMENT")) {
            parseCommentOn();
        } else if (IsToken(Kw("DESCRIBE"))) {
            parseDescribe();
        } else {
            // For an unknown statement, one token is passed and the next pass starts from there.
            ParseError("Unknown statement: " + CurrentTokenName());
            NextToken();
        }
        return;
    default:
        ParseError("Missing/unknown: DDL-statement: " + CurrentTokenName());
        NextToken();
        return;
    }
}

void TIbParser::parseDatabaseClause(TStatementType kind) {
    // Called with the database file current, which must be a string. Options follow in any order
    // until the terminator.
    if (Token != tk::String) {
        Expect(tk::String);
        skipToTerminator();
        expectTerminator();
        return;
    }
    ConnectionOptions.DatabaseName = StringValue;
    NotifyLog("Database connect: " + StringValue);
    NextToken();
    while (Token != tk::Term && Token != tk::Eof) {
        // PAGE_SIZE [=] n stores the page size among the database options.
        if (IsToken(Kw("PAGE_SIZE"))) {
            NextToken();
            if (Token == tk::Equal)
                NextToken();
            Expect(tk::Integer);
            ServerOptions.DatabaseOptions.PageSize = IntValue;
            NextToken();
        } else if (IsToken(Kw("DEFAULT"))) {
            NextToken();
            if (IsToken(Kw("CHAR")) || IsToken(Kw("CHARACTER")))
                NextToken();
            if (IsToken(Kw("SET")))
                NextToken();
            ServerOptions.SetDBCharSet(ReadName());
            // A default collation may follow (Firebird 2.5 and later).
            if (IsToken(Kw("COLLATE"))) {
                NextToken();
                ReadName();
            }
        } else if (IsToken(Kw("USER")) || IsToken(Kw("PASSWORD")) || IsToken(Kw("ROLE"))) {
            std::string& target = IsToken(Kw("USER"))       ? ConnectionOptions.UserName
                                  : IsToken(Kw("PASSWORD")) ? ConnectionOptions.Password
                                                            : ConnectionOptions.RoleName;
            NextToken();
            if (Token == tk::String || Token == tk::Ident) {
                target = Token == tk::String ? StringValue : TokenText;
                NextToken();
            } else {
                Expect(tk::String);
            }
        } else {
            // An unknown option ends option parsing, but the statement is still reported.
            ParseError("Unknown token in DB-declaration.");
            skipToTerminator();
            break;
        }
    }
    // CONNECT and CREATE DATABASE are both reported under the file name.
    ReportStatement(kind, ConnectionOptions.DatabaseName, {}, sop::ScriptSet, sot::Other);
    expectTerminator();
}

void TIbParser::unknownAfter(const char* identifierText, const char* otherText) {
    ParseError(Token == tk::Ident ? identifierText : otherText);
    skipToTerminator();
}

void TIbParser::parseCreate(bool recreate) {
    // Called with CREATE or RECREATE current. OR ALTER is read here and passed to the object
    // readers that use it.
    NextToken();
    bool orAlter = false;
    if (Token == Kw("OR")) {
        NextToken();
        if (Token == Kw("ALTER")) {
            orAlter = true;
            NextToken();
        }
    }
    (void)recreate;
    if (Token == Kw("DATABASE")) {
        NextToken();
        parseDatabaseClause(TStatementType::CreateDb);
    } else if (IsToken(Kw("GLOBAL"))) {
        // CREATE GLOBAL TEMPORARY TABLE: the table is marked temporary, and parseTable reads its
        // ON COMMIT clause.
        NextToken();
        if (IsToken(Kw("TEMPORARY")))
            NextToken();
        else
            Expect(Kw("TEMPORARY"));
        parseTable(true);
    } else if (Token == Kw("TABLE")) {
        parseTable(false);
    } else if (Token == Kw("UNIQUE") || Token == Kw("ASC") || Token == Kw("DESC") ||
               Token == Kw("INDEX")) {
        parseIndex();
    } else if (Token == Kw("DOMAIN")) {
        parseDomain();
    } else if (Token == Kw("EXCEPTION")) {
        parseException(orAlter);
    } else if (Token == Kw("GENERATOR") || IsWord("SEQUENCE")) {
        parseGenerator();
    } else if (IsToken(Kw("ROLE"))) {
        NextToken();
        // A role has only a name and is stored as soon as it is read.
        auto role = std::make_unique<TRolData>();
        role->Name = ReadName();
        const std::string name = role->Name;
        ReportStatement(TStatementType::Statement, name, {}, sop::Create, sot::Role);
        addParsed(std::move(role));
        expectTerminator();
    } else if (Token == Kw("PROCEDURE")) {
        parseProcedure(orAlter ? sop::Create : sop::Create, false);
    } else if (Token == Kw("FUNCTION")) {
        parseFunction(orAlter ? sop::Alter : sop::Create, orAlter);
    } else if (IsWord("PACKAGE")) {
        parsePackage(recreate ? sop::RestoreBody : sop::Create, false);
    } else if (Token == Kw("TRIGGER")) {
        parseTrigger(sop::Create, false);
    } else if (Token == Kw("VIEW")) {
        parseView();
    } else if (IsWord("COLLATION")) {
        parseCollation();
    } else {
        // unknownAfter skips to the terminator. The next pass of ParseStatements then consumes
        // that terminator as an empty statement.
        unknownAfter("Unknown CREATE statement.", "Unknown CREATE-statement");
    }
}

void TIbParser::parseAlter() {
    // Only ALTER INDEX, the procedural objects, exceptions and ALTER TABLE change the schema; the
    // other forms are reported under their name and skipped.
    NextToken();
    if (Token == Kw("INDEX")) {
        NextToken();
        const std::string name = ReadName();
        TIdxData* index = Schema ? Schema->FindIndex(name) : nullptr;
        // ACTIVE or INACTIVE changes the stored index in place when the schema has one of that
        // name; otherwise the statement is only reported.
        if (IsToken(Kw("ACTIVE")) || IsToken(Kw("INACTIVE"))) {
            const bool active = IsToken(Kw("ACTIVE"));
            if (index) {
                index->Active = active;
                NotifyLog("Alter index: " + index->GetCreateSQL());
            }
            NextToken();
        } else {
            ParseError("Must be: ACTIVE/INACTIVE (ALTER INDEX... declaration)");
        }
        reportAndEnd(TStatementType::Statement, name, {}, sop::Alter, sot::Index);
    } else if (Token == Kw("DOMAIN")) {
        NextToken();
        const std::string name = IsName() ? NameText() : std::string();
        reportAndEnd(TStatementType::Statement, name, {}, sop::Alter, sot::Domain);
    } else if (IsWord("SEQUENCE") || Token == Kw("GENERATOR")) {
        NextToken();
        const std::string name = IsName() ? NameText() : std::string();
        reportAndEnd(TStatementType::Statement, name, {}, sop::Alter, sot::Generator);
    } else if (Token == Kw("PROCEDURE")) {
        parseProcedure(sop::Alter, true);
    } else if (Token == Kw("FUNCTION")) {
        parseFunction(sop::Alter, true);
    } else if (IsWord("PACKAGE")) {
        parsePackage(sop::Alter, true);
    } else if (Token == Kw("TRIGGER")) {
        parseTrigger(sop::Alter, true);
    } else if (Token == Kw("TABLE")) {
        parseAlterTable();
    } else if (Token == Kw("DATABASE")) {
        reportAndEnd(TStatementType::Statement, "DATABASE", {}, sop::Alter, sot::Database);
    } else if (Token == Kw("EXCEPTION")) {
        parseException(true);
    } else if (Token == Kw("VIEW")) {
        NextToken();
        const std::string name = IsName() ? NameText() : std::string();
        reportAndEnd(TStatementType::Statement, name, {}, sop::Alter, sot::View);
    } else {
        unknownAfter("Unknown ALTER-statement.", "Unknown ALTER statement.");
    }
}

void TIbParser::parseDrop() {
    // No object is removed from the schema; each DROP is reported with its type and name. DROP
    // PACKAGE BODY is the only form that changes a stored object.
    NextToken();
    std::uint8_t type = sot::Other;
    if (Token == Kw("DOMAIN"))
        type = sot::Domain;
    else if (Token == Kw("EXCEPTION"))
        type = sot::Exception;
    else if (Token == Kw("EXTERNAL")) {
        // DROP EXTERNAL FUNCTION: EXTERNAL is passed here, and the shared NextToken below passes
        // FUNCTION.
        NextToken();
        type = sot::Function;
    } else if (Token == Kw("INDEX"))
        type = sot::Index;
    else if (Token == Kw("PROCEDURE"))
        type = sot::Procedure;
    else if (Token == Kw("FUNCTION"))
        type = sot::Function;
    else if (IsWord("PACKAGE")) {
        type = sot::Package;
        // DROP PACKAGE BODY name: the body goes, the header stays.
        NextToken();
        // BODY counts as the keyword only when a name follows it, so DROP PACKAGE BODY with
        // nothing after it drops a package named BODY.
        if (IsWord("BODY") && peekIsName()) {
            NextToken();
            const std::string name = NameText();
            // The header stays. Both the body and its extracted copy are emptied, so a later
            // comparison sees no body.
            if (TPkgData* package = Schema ? Schema->FindPackage(name) : nullptr) {
                package->Body.clear();
                package->ExtractedBody.clear();
            }
            reportAndEnd(TStatementType::Procedure, name, {}, sop::EmptyBody, type);
            return;
        }
        const std::string name = IsName() ? NameText() : std::string();
        reportAndEnd(TStatementType::Statement, name, {}, sop::Drop, type);
        return;
    } else if (IsToken(Kw("ROLE")))
        type = sot::Role;
    else if (Token == Kw("TABLE"))
        type = sot::Table;
    else if (Token == Kw("TRIGGER"))
        type = sot::Trigger;
    else if (Token == Kw("VIEW"))
        type = sot::View;
    else if (Token == Kw("GENERATOR") || IsWord("SEQUENCE"))
        type = sot::Generator;
    else if (IsWord("COLLATION"))
        type = sot::Collation;
    // An unknown type is reported, but the statement is still read and reported with type Other.
    if (type == sot::Other)
        ParseError("Unknown DROP statement");
    NextToken();
    const std::string name = IsName() || Token == tk::String ? NameText() : std::string();
    reportAndEnd(TStatementType::Statement, name, {}, sop::Drop, type);
}

// ---------------------------------------------------------------------------
// SET, descriptions and comments

void TIbParser::parseSet() {
    NextToken();
    // SET AUTODDL ON or OFF sets the script's AutoDDL flag.
    if (IsWord("AUTODDL")) {
        NextToken();
        if (IsToken(Kw("ON")))
            AutoDDL = true;
        else if (IsWord("OFF"))
            AutoDDL = false;
        else
            ParseError("Missing: ON/OFF in \"SET AUTODDL...\"");
        reportAndEnd(TStatementType::Set, {}, {}, sop::ScriptSet, sot::Other);
    } else if (IsWord("SQL")) {
        NextToken();
        MustBeWord("DIALECT");
        NextToken();
        if (Token == tk::Equal)
            NextToken();
        // Only 1, 2 and 3 are accepted as a dialect; any other integer leaves the dialect as it
        // was but still names the reported statement. From here on, the dialect decides how
        // double-quoted strings are read.
        Expect(tk::Integer);
        const std::int32_t dialect = IntValue;
        if (Token == tk::Integer && dialect >= 1 && dialect <= 3)
            ServerOptions.SQLDialect = dialect;
        reportAndEnd(TStatementType::SqlDialect, std::to_string(dialect), {}, sop::ScriptSet,
                     sot::Other);
    } else if (IsWord("TERM")) {
        parseSetTerm();
    } else if (IsToken(Kw("NAMES"))) {
        // SET NAMES changes the database charset, so later columns without CHARACTER SET take it.
        NextToken();
        const std::string name = UpperText(ReadName());
        ServerOptions.SetDBCharSet(name);
        reportAndEnd(TStatementType::SetNames, name, {}, sop::ScriptSet, sot::Other);
    } else if (IsToken(Kw("STATISTICS"))) {
        NextToken();
        if (IsToken(Kw("INDEX")))
            NextToken();
        const std::string name = IsName() ? NameText() : std::string();
        reportAndEnd(TStatementType::Statement, name, {}, sop::ScriptSet, sot::Index);
    } else if (IsToken(Kw("GENERATOR"))) {
        NextToken();
        const std::string name = ReadName();
        NotifyLog("Generator: " + name);
        if (IsToken(Kw("TO")))
            NextToken();
        bool negative = false;
        if (Token == tk::Minus) {
            negative = true;
            NextToken();
        }
        Expect(tk::Integer);
        if (Schema)
            if (TGnrData* generator = Schema->FindGenerator(name))
                generator->SystemName = std::to_string(negative ? -FloatValue : FloatValue);
        reportAndEnd(TStatementType::Statement, name, {}, sop::Alter, sot::Generator);
    } else {
        // Any other SET is reported as it stands and otherwise ignored.
        reportAndEnd(TStatementType::Set, {}, {}, sop::ScriptSet, sot::Other);
    }
}

// SET TERM new old: the new terminator runs up to a blank or the first character of the current
// one. With ; current, SET TERM ^ ; gives ^, and with ^ current, SET TERM ;^ gives ;.
void TIbParser::parseSetTerm() {
    // The new terminator is read as characters: it may be anything.
    SkipBlanks();
    const int start = Position - 1;
    const char first = Terminator.empty() ? 0 : Terminator[0];
    while (!AtEnd() && !isBlank(Ch) && Ch != first)
        NextChar();
    const std::string next = SourceText(start, Position - 1 - start);
    // This token is the old terminator, read as tk::Term because Terminator has not changed yet.
    NextToken();
    Expect(tk::Term);
    // The token after the old terminator is still read with it.
    if (Token == tk::Term)
        NextToken();
    // An empty text, as when the old terminator follows SET TERM directly, leaves the terminator
    // as it was.
    if (!next.empty())
        Terminator = next;
}

// Maps a described kind and name to the stored object; columns and parameters also need their
// owner's name. It returns null when there is no schema or nothing matches.
TDbObj* TIbParser::findDescribed(std::uint8_t type, const std::string& name,
                                 const std::string& owner) {
    if (!Schema)
        return nullptr;
    switch (type) {
    // A column is looked for in a table of the owner's name first, then in a view.
    case sot::Column:
        if (TFldData* f = Schema->FindTableField(owner, name))
            return f;
        return Schema->FindViewField(owner, name);
    // A parameter is looked for among procedure parameters first, then among stored function
    // arguments.
    case sot::Parameter:
        if (TFldData* p = Schema->FindProcedureParam(owner, name))
            return p;
        if (TFncData* f = Schema->FindStoredFunction(owner))
            return f->Arguments.Find(name);
        return nullptr;
    case sot::Package:
        return Schema->FindPackage(name);
    case sot::Domain:
        return Schema->FindDomain(name);
    case sot::Exception:
        return Schema->FindException(name);
    case sot::Function:
        if (TDbObj* f = Schema->FindFunction(name))
            return f;
        return Schema->FindStoredFunction(name);
    case sot::Generator:
        return Schema->FindGenerator(name);
    case sot::Index:
        return Schema->FindIndex(name);
    case sot::Procedure:
        return Schema->FindProcedure(name);
    case sot::Role:
        return Schema->FindRole(name);
    case sot::Table:
        return Schema->FindTable(name);
    case sot::Trigger:
        return Schema->FindTrigger(name);
    case sot::View:
        return Schema->FindView(name);
    default:
        return nullptr;
    }
}

void TIbParser::parseDescribe() {
    // DESCRIBE FIELD f TABLE|VIEW t 'text', DESCRIBE PARAMETER p [PROCEDURE] proc 'text', or
    // DESCRIBE kind name 'text'.
    NextToken();
    std::uint8_t type = sot::Other;
    std::string name, owner;
    bool known = true;
    if (IsWord("FIELD")) {
        NextToken();
        name = ReadName();
        if (Token == Kw("TABLE") || Token == Kw("VIEW")) {
            NextToken();
            owner = ReadName();
            type = sot::Column;
        } else {
            ParseError("Unknown DESCRIBE statement.");
            known = false;
        }
    } else if (IsToken(Kw("PARAMETER"))) {
        NextToken();
        name = ReadName();
        if (Token == Kw("PROCEDURE"))
            NextToken();
        owner = ReadName();
        type = sot::Parameter;
    } else {
        // A keyword not in this list leaves the kind Other without an error. findDescribed then
        // finds nothing, and only the reported statement keeps the text.
        if (Token == Kw("DOMAIN"))
            type = sot::Domain;
        else if (Token == Kw("EXCEPTION"))
            type = sot::Exception;
        else if (Token == Kw("FUNCTION"))
            type = sot::Function;
        else if (Token == Kw("GENERATOR") || IsWord("SEQUENCE"))
            type = sot::Generator;
        else if (Token == Kw("INDEX"))
            type = sot::Index;
        else if (Token == Kw("PROCEDURE"))
            type = sot::Procedure;
        else if (IsToken(Kw("ROLE")))
            type = sot::Role;
        else if (Token == Kw("TABLE"))
            type = sot::Table;
        else if (Token == Kw("TRIGGER"))
            type = sot::Trigger;
        else if (Token == Kw("VIEW"))
            type = sot::View;
        else if (Token == tk::Ident) {
            ParseError("Unknown DESCRIBE statement.");
            known = false;
        }
        NextToken();
        name = ReadName();
    }
    std::string text;
    // After an error in the kind, no text is looked for, and the statement is reported with an
    // empty description.
    if (known && Token == tk::String) {
        text = StringValue;
        NextToken();
    } else if (known) {
        Expect(tk::String);
    }
    // The stored object, when there is one, takes the text; an empty text clears its description.
    if (TDbObj* object = findDescribed(type, name, owner))
        object->Description = text;
    skipToTerminator();
    ReportStatement(TStatementType::Description, name, owner, sop::Description, type);
    // The description goes with the statement whether or not this script
    // created its object: most descriptions are of objects already there.
    if (LastStatement)
        LastStatement->Description = text;
    expectTerminator();
}

void TIbParser::parseCommentOn() {
    // COMMENT ON kind name IS 'text' | NULL. COLUMN and PARAMETER take owner.name.
    NextToken();
    if (IsToken(Kw("ON")))
        NextToken();
    std::uint8_t type = sot::Other;
    std::string name, owner;
    // Reads owner.name. Without a dot, the single name lands in owner and name stays empty, which
    // findDescribed matches to nothing.
    auto qualified = [this, &name, &owner] {
        owner = ReadName();
        if (Token == tk::Dot) {
            NextToken();
            name = ReadName();
        }
    };
    if (IsToken(Kw("ROLE")))
        type = sot::Role;
    else if (IsWord("SEQUENCE") || Token == Kw("GENERATOR"))
        type = sot::Generator;
    else if (IsToken(Kw("COLUMN")))
        type = sot::Column;
    else if (Token == Kw("DOMAIN"))
        type = sot::Domain;
    else if (Token == Kw("EXCEPTION"))
        type = sot::Exception;
    else if (Token == Kw("EXTERNAL")) {
        NextToken();
        type = sot::Function;
    } else if (Token == Kw("FUNCTION")) {
        type = sot::Function;
        // COMMENT ON FUNCTION PARAMETER function.argument
        if (peekIsWord("PARAMETER")) {
            NextToken();
            type = sot::Parameter;
        }
    } else if (IsWord("PACKAGE"))
        type = sot::Package;
    else if (Token == Kw("INDEX"))
        type = sot::Index;
    else if (IsToken(Kw("PARAMETER")))
        type = sot::Parameter;
    else if (Token == Kw("PROCEDURE"))
        type = sot::Procedure;
    else if (Token == Kw("TABLE"))
        type = sot::Table;
    else if (Token == Kw("TRIGGER"))
        type = sot::Trigger;
    else if (Token == Kw("VIEW"))
        type = sot::View;
    else if (IsWord("COLLATION"))
        type = sot::Collation;
    // Unknown kinds are skipped up to and including the terminator, with no statement reported.
    if (type == sot::Other) {
        ParseError("Unknown Comment-statement");
        skipToTerminator();
        expectTerminator();
        return;
    }
    NextToken();
    if (type == sot::Column || type == sot::Parameter)
        qualified();
    else
        name = ReadName();
    if (IsToken(Kw("IS")))
        NextToken();
    else
        Expect(Kw("IS"));
    std::string text;
    if (Token == tk::String) {
        text = StringValue;
        NextToken();
    } else if (Token == Kw("NULL")) {
        NextToken();
    } else {
        ParseError("Invalid comment text");
    }
    if (TDbObj* object = findDescribed(type, name, owner))
        object->Description = text;
    skipToTerminator();
    ReportStatement(TStatementType::Description, name, owner, sop::Description, type);
    if (LastStatement)
        LastStatement->Description = text;
    expectTerminator();
}

// ---------------------------------------------------------------------------
// Objects

void TIbParser::parseTable(bool temporary) {
    // Called with TABLE current.
    NextToken();
    auto table = std::make_unique<TTblData>();
    table->Objs = Schema;
    table->Name = ReadName();
    table->Temporary = temporary;
    NotifyLog("Table: " + table->Name);
    // EXTERNAL [FILE] 'path' comes before the column list.
    if (IsToken(Kw("EXTERNAL"))) {
        NextToken();
        if (IsToken(Kw("FILE")))
            NextToken();
        if (Token == tk::String) {
            table->ExternalFile = StringValue;
            NextToken();
        } else {
            Expect(tk::String);
        }
    }
    // Edges wait until the table is stored: a refused table is freed.
    pendingLinks_.clear();
    // pendingTable_ lets parseConstraint recognise constraints of this table while it is not yet
    // stored, and queue their edges in pendingLinks_ instead of linking them at once.
    pendingTable_ = table.get();
    Expect(tk::LParen);
    if (Token == tk::LParen) {
        NextToken();
        // Columns are numbered from 0 in the order written; constraints take no number.
        int order = 0;
        for (int guard = 0; guard < 100000 && Token != tk::Eof && Token != tk::Term; ++guard) {
            const int before = TokenStart;
            if (IsToken(Kw("CONSTRAINT"))) {
                NextToken();
                std::string name = ReadName();
                if (IsToken(Kw("PRIMARY")) || IsToken(Kw("UNIQUE")) || IsToken(Kw("FOREIGN")) ||
                    IsToken(Kw("CHECK")))
                    parseConstraint(table->Name, nullptr, name, false);
                else
                    ParseError("Missing: PRIMARY... or UNIQUE...");
            } else if (IsToken(Kw("PRIMARY")) || IsToken(Kw("UNIQUE")) || IsToken(Kw("FOREIGN")) ||
                       IsToken(Kw("CHECK"))) {
                // Unnamed table constraints, as Firebird takes them.
                parseConstraint(table->Name, nullptr, {}, false);
            } else if (IsName()) {
                // columnConstraints_ is on only while a column is read, so readColumnAttributes
                // turns CHECK, PRIMARY KEY, UNIQUE and REFERENCES into constraints of this table.
                columnConstraints_ = true;
                std::unique_ptr<TFldData> field = ParseColumn(table.get());
                columnConstraints_ = false;
                if (field) {
                    field->Order = order++;
                    TFldData* stored = table->Fields.Add(std::move(field));
                    // A column of a known domain gets its edge only after the table is stored.
                    if (Schema && !stored->DomainName.empty())
                        if (TDmnData* domain = Schema->FindDomain(stored->DomainName))
                            pendingLinks_.emplace_back(stored, domain);
                }
            } else {
                break;
            }
            // A comma leads to the next element. Without one, the list ends unless the element
            // consumed tokens and an identifier follows.
            if (Token == tk::Comma)
                NextToken();
            else if (TokenStart == before || Token != tk::Ident)
                break;
        }
        ExpectAndNext(tk::RParen);
    }
    // ON COMMIT DELETE ROWS gives TempKind 1 and PRESERVE ROWS gives 2; COMMIT and ROWS are
    // optional here.
    if (IsToken(Kw("ON"))) {
        NextToken();
        if (IsToken(Kw("COMMIT")))
            NextToken();
        if (IsToken(Kw("DELETE")))
            table->TempKind = 1;
        else if (IsToken(Kw("PRESERVE")))
            table->TempKind = 2;
        else
            ParseError("Must be: DELETE ROWS / PRESERVE ROWS.");
        NextToken();
        if (IsToken(Kw("ROWS")))
            NextToken();
    }
    skipToTerminator();
    const std::string name = table->Name;
    ReportStatement(TStatementType::Statement, name, {}, sop::Create, sot::Table);
    // Cleared before the table is handed over: addParsed frees a refused table, and it must not
    // stay reachable from here.
    pendingTable_ = nullptr;
    TTblData* stored = static_cast<TTblData*>(addParsed(std::move(table)));
    // Only a stored table gets the queued edges; for a refused one they are dropped with the list.
    if (stored)
        for (auto [dependent, used] : pendingLinks_)
            LinkObject(dependent, used);
    pendingLinks_.clear();
    CurrentField.clear();
    expectTerminator();
}

void TIbParser::parseIndex() {
    auto index = std::make_unique<TIdxData>();
    index->Objs = Schema;
    // Called with the first modifier or INDEX current. UNIQUE, ASC and DESC may come in any order
    // and repeat; ASC changes nothing.
    while (Token == Kw("UNIQUE") || Token == Kw("ASC") || Token == Kw("DESC")) {
        if (Token == Kw("UNIQUE"))
            index->Unique = true;
        if (Token == Kw("DESC"))
            index->Descending = true;
        NextToken();
    }
    if (Token == Kw("INDEX"))
        NextToken();
    else
        Expect(Kw("INDEX"));
    index->Name = ReadName();
    if (IsToken(Kw("ON")))
        NextToken();
    else
        Expect(Kw("ON"));
    index->RelationName = ReadName();
    // COMPUTED BY (expr) makes an expression index with the expression as its source. Without BY,
    // the text is cut starting from the "(".
    if (IsToken(Kw("COMPUTED"))) {
        NextToken();
        if (IsToken(Kw("BY"))) {
            index->Source = ReadParenthesized();
            NextToken();
        } else {
            // The current token is the "(": the text is cut from it.
            const int start = TokenStart;
            skipParenthesized();
            index->Source = TrimText(SourceText(start, TokenStart - start));
        }
    } else if (Token == tk::LParen) {
        NextToken();
        // For a plain index, each column name becomes a segment, and SegmentCount keeps their
        // number.
        for (const std::string& column : parseNameListAfterParen()) {
            auto segment = std::make_unique<TFldData>();
            segment->Name = column;
            index->Segments.Add(std::move(segment));
        }
        index->SegmentCount = static_cast<std::int32_t>(index->Segments.Count());
    } else {
        Expect(tk::LParen);
    }
    NotifyLog("Index: " + index->GetCreateSQL());
    skipToTerminator();
    const std::string name = index->Name;
    ReportStatement(TStatementType::Statement, name, {}, sop::Create, sot::Index);
    addParsed(std::move(index));
    expectTerminator();
}

std::vector<std::string> TIbParser::parseNameListAfterParen() {
    // Names separated by commas up to ")", which is read.
    std::vector<std::string> names;
    // Called after the "(". Names are collected until ")". A token that is neither a comma nor ")"
    // is reported and, if nothing was consumed, passed, so the caller never stalls.
    while (Token != tk::RParen && Token != tk::Eof && Token != tk::Term) {
        const int before = TokenStart;
        if (IsName() || Token == tk::String)
            names.push_back(ReadName());
        if (Token == tk::Comma)
            NextToken();
        else if (Token != tk::RParen) {
            Expect(tk::RParen);
            if (TokenStart == before)
                NextToken();
            break;
        }
    }
    if (Token == tk::RParen)
        NextToken();
    return names;
}

std::vector<std::string> TIbParser::parseNameList() {
    // Called with "(" current. Without it, an error is reported, an empty list is returned and
    // nothing is consumed.
    if (Token != tk::LParen) {
        Expect(tk::LParen);
        return {};
    }
    NextToken();
    return parseNameListAfterParen();
}

void TIbParser::parseDomain() {
    // Called with DOMAIN current.
    NextToken();
    auto domain = std::make_unique<TDmnData>();
    domain->Objs = Schema;
    domain->Name = ReadName();
    // The domain's field carries the type, default, check and collation, and is named after the
    // domain.
    domain->DomainField->Objs = Schema;
    domain->DomainField->Name = domain->Name;
    if (IsToken(Kw("AS")))
        NextToken();
    // Passing the domain lets CHECK and CONSTRAINT ... CHECK stay on the field instead of becoming
    // table constraints.
    ParseType(*domain->DomainField, domain.get());
    NotifyLog("Domain: " + domain->Name);
    skipToTerminator();
    const std::string name = domain->Name;
    ReportStatement(TStatementType::Statement, name, {}, sop::Create, sot::Domain);
    addParsed(std::move(domain));
    expectTerminator();
}

void TIbParser::parseException(bool alter) {
    // Called with EXCEPTION current. alter is set for ALTER EXCEPTION and for CREATE OR ALTER
    // EXCEPTION.
    NextToken();
    auto exception = std::make_unique<TExcData>();
    exception->Objs = Schema;
    exception->Name = ReadName();
    if (Token == tk::String) {
        exception->Message = StringValue;
        NextToken();
    } else {
        Expect(tk::String);
    }
    NotifyLog("Exception: " + exception->Name);
    skipToTerminator();
    const std::string name = exception->Name;
    ReportStatement(TStatementType::Statement, name, {}, alter ? sop::Alter : sop::Create,
                    sot::Exception);
    // Altering a stored exception only changes its message; the new object is freed, and addParsed
    // gets null and does nothing. With no stored exception of that name, the new one is added as
    // for CREATE.
    if (alter && Schema)
        if (TExcData* existing = Schema->FindException(name)) {
            existing->Message = exception->Message;
            exception.reset();
        }
    addParsed(std::move(exception));
    expectTerminator();
}

// CREATE COLLATION name FOR charset [FROM base | FROM EXTERNAL ('base')]
// [NO PAD | PAD SPACE] [CASE [IN]SENSITIVE] [ACCENT [IN]SENSITIVE] ['attributes'];
// a base named without EXTERNAL gives the attributes written only.
void TIbParser::parseCollation() {
    NextToken();
    auto collation = std::make_unique<TColData>();
    collation->Objs = Schema;
    collation->Name = ReadName();
    if (IsToken(Kw("FOR"))) {
        NextToken();
        collation->CharSet = UpperText(ReadName());
    } else {
        Expect(Kw("FOR"));
    }
    // Passes CASE or ACCENT, sets the bit only for INSENSITIVE, then passes that word too, so
    // SENSITIVE leaves the bit clear.
    auto flag = [&](std::int32_t bit) {
        NextToken();
        if (isWordOrKeyword("INSENSITIVE"))
            collation->Attributes |= bit;
        NextToken();
    };
    // Clauses may come in any order. Unknown tokens are passed one at a time up to the terminator,
    // so no skip is needed afterwards.
    while (Token != tk::Eof && Token != tk::Term) {
        if (IsToken(Kw("FROM"))) {
            NextToken();
            if (IsToken(Kw("EXTERNAL"))) {
                NextToken();
                if (Token == tk::LParen)
                    NextToken();
                // The external base may be a string or a name, with or without parentheses.
                collation->BaseCollation = Token == tk::String ? StringValue : NameText();
                NextToken();
                if (Token == tk::RParen)
                    NextToken();
            } else {
                collation->BaseCollation = ReadName();
            }
        } else if (isWordOrKeyword("PAD")) {
            // PAD SPACE sets the pad bit; both words are passed.
            collation->Attributes |= collattr::PadSpace;
            NextToken();
            NextToken();
        } else if (isWordOrKeyword("NO")) {
            // NO PAD passes its two words and leaves the pad bit clear.
            NextToken();
            NextToken();
        } else if (isWordOrKeyword("CASE")) {
            flag(collattr::CaseInsensitive);
        } else if (isWordOrKeyword("ACCENT")) {
            flag(collattr::AccentInsensitive);
        } else if (Token == tk::String) {
            // A string holds the specific attributes, converted by CollationSpecificAttributes.
            collation->SpecificAttributes = CollationSpecificAttributes(StringValue);
            NextToken();
        } else {
            NextToken();
        }
    }
    const std::string name = collation->Name;
    ReportStatement(TStatementType::Statement, name, {}, sop::Create, sot::Collation);
    addParsed(std::move(collation));
    expectTerminator();
}

void TIbParser::parseGenerator() {
    NextToken();
    auto generator = std::make_unique<TGnrData>();
    generator->Objs = Schema;
    generator->Name = ReadName();
    NotifyLog("Generator: " + generator->Name);
    // The rest of the statement, such as a START WITH clause, is skipped; only the name is kept.
    skipToTerminator();
    const std::string name = generator->Name;
    ReportStatement(TStatementType::Statement, name, {}, sop::Create, sot::Generator);
    addParsed(std::move(generator));
    expectTerminator();
}

void TIbParser::parseParams(TFieldList& list, TDbObj* owner) {
    // "(" parameters ")", the "(" current.
    NextToken();
    // Called with "(" current. Each parameter is read like a column with owner as its owner, and
    // an empty list () is accepted.
    for (int guard = 0; guard < 100000 && IsName(); ++guard) {
        std::unique_ptr<TFldData> param = ParseColumn(owner);
        if (param)
            list.Add(std::move(param));
        // A parameter not followed by a comma ends the list, and ")" must come next.
        if (Token != tk::Comma)
            break;
        NextToken();
    }
    ExpectAndNext(tk::RParen);
}

namespace {
// ALTER works on the object of that name when the schema has one; otherwise,
// and for CREATE, a new object is made.
template <class T> struct TargetObject {
    // Points at the schema's object when ALTER found one; this struct does not own it.
    T* existing = nullptr;
    // Holds a new object otherwise; exactly one of the two members is set.
    std::unique_ptr<T> created;
    T& object() { return existing ? *existing : *created; }
};
template <class T>
TargetObject<T> targetObject(TCustomObjs* schema, const std::string& name, bool alter,
                             T* (TCustomObjs::*find)(const std::string&) const) {
    TargetObject<T> target;
    // Only ALTER looks the name up. CREATE always makes a new object, even when the schema has one
    // of that name, and AddObject decides whether it is taken.
    target.existing = alter && schema ? (schema->*find)(name) : nullptr;
    if (!target.existing) {
        target.created = std::make_unique<T>();
        target.created->Objs = schema;
        target.created->Name = name;
    }
    return target;
}
} // namespace

std::string TIbParser::readObjectName() {
    // The name stays current: the rules read on from it.
    NextToken();
    const std::string name = IsName() || Token == tk::String ? NameText() : std::string();
    // A missing name is reported, but the empty name is still returned and used.
    if (name.empty())
        Expect(tk::Ident);
    return name;
}

void TIbParser::parseProcedure(std::uint8_t operation, bool alter) {
    // ALTER changes the stored procedure in place. CREATE, or ALTER of an unknown name, builds a
    // new procedure and hands it to the schema at the end.
    const std::string name = readObjectName();
    auto target = targetObject(Schema, name, alter, &TCustomObjs::FindProcedure);
    TPrcData* existing = target.existing;
    std::unique_ptr<TPrcData>& created = target.created;
    TPrcData& procedure = target.object();
    // The stored source is emptied so that it is rebuilt from this statement alone.
    if (existing)
        procedure.Source.clear();
    NotifyLog("Procedure: " + name);
    NextToken();
    // Parameters are always reread from the statement; the old ones first lose their edges and are
    // freed.
    clearFields(procedure.InParams);
    clearFields(procedure.OutParams);
    if (Token == tk::LParen)
        parseParams(procedure.InParams, &procedure);
    if (IsToken(Kw("RETURNS"))) {
        NextToken();
        if (Token == tk::LParen)
            parseParams(procedure.OutParams, &procedure);
        else
            Expect(tk::LParen);
    }
    // SQL SECURITY and external procedures of later servers: up to AS.
    while (!IsToken(Kw("AS")) && Token != tk::Term && Token != tk::Eof)
        NextToken();
    // The body, from AS to the terminator, becomes the source.
    if (IsToken(Kw("AS")))
        ReadSource(procedure);
    else
        Expect(Kw("AS"));
    skipToTerminator();
    ReportStatement(TStatementType::Procedure, name, {}, operation, sot::Procedure);
    // An altered procedure is already in the schema; only a new one is added.
    if (created)
        addParsed(std::move(created));
    expectTerminator();
}

// [CREATE OR] ALTER FUNCTION: arguments, RETURNS, DETERMINISTIC, then a
// body or an external engine's name.
void TIbParser::parseFunction(std::uint8_t operation, bool alter) {
    const std::string name = readObjectName();
    // As for procedures, ALTER reuses the stored function of that name and everything else builds
    // a new one. Arguments, return field, entry point and engine are all read again.
    auto target = targetObject(Schema, name, alter, &TCustomObjs::FindStoredFunction);
    TFncData& function = target.object();
    function.Source.clear();
    NotifyLog("Function: " + name);
    NextToken();
    clearFields(function.Arguments);
    if (Token == tk::LParen)
        parseParams(function.Arguments, &function);
    // The return field is built anew each time, replacing any earlier one.
    function.ReturnField = std::make_unique<TFldData>();
    TFldData& result = *function.ReturnField;
    result.Objs = Schema;
    result.Owner = &function;
    result.OwnerName = name;
    if (IsToken(Kw("RETURNS"))) {
        NextToken();
        ParseType(result, nullptr);
    } else {
        Expect(Kw("RETURNS"));
    }
    // DETERMINISTIC can arrive as an identifier.
    function.Deterministic = IsWord("DETERMINISTIC");
    if (function.Deterministic)
        NextToken();
    function.EntryPoint.clear();
    function.EngineName.clear();
    // EXTERNAL ... 'entry' ENGINE name: the first string is the entry point, and the word after
    // ENGINE is the engine's name.
    if (IsToken(Kw("EXTERNAL"))) {
        while (Token != tk::String && Token != tk::Term && Token != tk::Eof)
            NextToken();
        if (Token == tk::String) {
            function.EntryPoint = StringValue;
            NextToken();
        }
        if (IsWord("ENGINE")) {
            NextToken();
            function.EngineName = NameText();
            NextToken();
        }
    }
    while (!IsToken(Kw("AS")) && Token != tk::Term && Token != tk::Eof)
        NextToken();
    // A function with an engine may lack an AS body; one without an engine must have it.
    if (IsToken(Kw("AS")))
        ReadSource(function);
    else if (function.EngineName.empty())
        Expect(Kw("AS"));
    // A comparison run starts again from what was read.
    function.ExtractedSource = function.Source;
    skipToTerminator();
    ReportStatement(TStatementType::Procedure, name, {}, operation, sot::Function);
    if (target.created)
        addParsed(std::move(target.created));
    expectTerminator();
}

// CREATE / ALTER PACKAGE name AS header, CREATE / RECREATE PACKAGE BODY name
// AS body. A body's package is the one of that name, else a new one.
void TIbParser::parsePackage(std::uint8_t operation, bool alter) {
    // PACKAGE BODY name first arrives as a package named BODY, with the real name next. CREATE
    // PACKAGE BODY P AS ... gives body true and name P, while a BODY followed by AS or by no name
    // is a package named BODY.
    std::string name = readObjectName();
    NextToken();
    const bool body = name == "BODY" && IsName() && !IsToken(Kw("AS"));
    if (body) {
        name = NameText();
        NextToken();
    }
    // A body looks its package up by name even under CREATE or RECREATE, so it joins the stored
    // header when there is one.
    auto target = targetObject(Schema, name, alter || body, &TCustomObjs::FindPackage);
    TPkgData& package = target.object();
    NotifyLog("Package: " + name);
    if (!IsToken(Kw("AS"))) {
        Expect(Kw("AS"));
        skipToTerminator();
    } else if (body) {
        // The body is read for what it uses; the package keeps it as its body.
        ReadSource(package);
        package.Body = package.Source;
        package.Source.clear();
    } else {
        // The header is the text after AS up to the terminator, trimmed.
        NextToken();
        const int start = TokenStart;
        skipToTerminator();
        package.Header = TrimText(SourceText(start, TokenStart - start));
    }
    package.ExtractedBody = package.Body;
    skipToTerminator();
    ReportStatement(TStatementType::Procedure, name, {}, body ? sop::RestoreBody : operation,
                    sot::Package);
    if (target.created)
        addParsed(std::move(target.created));
    expectTerminator();
}

namespace {
// The Firebird trigger type of a BEFORE/AFTER and up to three events.
std::int32_t triggerType(bool after, const std::vector<int>& events) {
    // Builds the trigger type code: 1 for AFTER, plus each of up to three events (1 insert, 2
    // update, 3 delete) shifted left by 2i-1 bits for slot i, minus 1. BEFORE INSERT gives
    // 0+2-1=1, AFTER UPDATE gives 1+4-1=4, BEFORE INSERT OR UPDATE gives 0+2+16-1=17.
    std::int64_t type = after ? 1 : 0;
    for (std::size_t i = 0; i < events.size() && i < 3; ++i)
        type += static_cast<std::int64_t>(events[i]) << (2 * (i + 1) - 1);
    return static_cast<std::int32_t>(type - 1);
}
} // namespace

void TIbParser::parseTrigger(std::uint8_t operation, bool alter) {
    // ALTER TRIGGER changes the stored trigger in place; it may give any subset of the header
    // words and may leave out BEFORE or AFTER.
    const std::string name = readObjectName();
    auto target = targetObject(Schema, name, alter, &TCustomObjs::FindTrigger);
    TTrgData* existing = target.existing;
    std::unique_ptr<TTrgData>& created = target.created;
    TTrgData& trigger = target.object();
    NextToken();
    auto relation = [this, &trigger] { trigger.SetRelationName(ReadName()); };
    // CREATE TRIGGER name FOR table: only a new trigger takes its table this way.
    if (IsToken(Kw("FOR")) && !alter) {
        NextToken();
        relation();
    }
    bool timing = false, after = false;
    std::vector<int> events;
    for (int guard = 0;
         guard < 10000 && !IsToken(Kw("AS")) && Token != tk::Term && Token != tk::Eof; ++guard) {
        if (IsToken(Kw("ACTIVE")) || IsToken(Kw("INACTIVE"))) {
            trigger.Active = IsToken(Kw("ACTIVE"));
        } else if (IsToken(Kw("BEFORE")) || IsToken(Kw("AFTER"))) {
            timing = true;
            after = IsToken(Kw("AFTER"));
        } else if (IsToken(Kw("INSERT")) || IsToken(Kw("UPDATE")) || IsToken(Kw("DELETE"))) {
            // Events get the codes 1, 2 and 3 in the order written, and Events gets one bit per
            // event: 2 for insert, 4 for update, 8 for delete.
            const int event = IsToken(Kw("INSERT")) ? 1 : IsToken(Kw("UPDATE")) ? 2 : 3;
            events.push_back(event);
            trigger.Events |= static_cast<std::uint8_t>(2 << (event - 1));
        } else if (IsToken(Kw("POSITION"))) {
            NextToken();
            if (Token == tk::Integer)
                trigger.Sequence = IntValue;
            else
                Expect(tk::Integer);
        } else if (IsToken(Kw("ON"))) {
            // CREATE TRIGGER ... BEFORE INSERT ON table (Firebird 2.1 syntax);
            // ON CONNECT and the other database events name no table.
            NextToken();
            // ON CONNECT, ON DISCONNECT and ON TRANSACTION name no table. Any other identifier
            // after ON is the table; relation() consumes it, so continue skips the NextToken
            // below.
            if (Token == tk::Ident && !IsWord("CONNECT") && !IsWord("DISCONNECT") &&
                !IsWord("TRANSACTION"))
                relation();
            continue;
        }
        // OR between events, and the words of database and DDL triggers.
        NextToken();
    }
    if (timing) {
        // When is 1 for BEFORE and 2 for AFTER.
        trigger.When = after ? 2 : 1;
        trigger.TriggerType = triggerType(after, events);
    } else if (!alter) {
        ParseError("Missing: BEFORE / AFTER");
    }
    NotifyLog("Trigger: " + name);
    if (IsToken(Kw("AS")))
        ReadSource(trigger);
    skipToTerminator();
    ReportStatement(TStatementType::Trigger, name, {}, operation, sot::Trigger);
    // Read before the trigger is handed over, because addParsed may free a new trigger.
    TDbObj* relationObject = trigger.Relation;
    // An altered trigger is already stored and a new one is added. The edge to its table is made
    // only when the trigger was stored.
    TDbObj* stored = existing ? existing : addParsed(std::move(created));
    if (stored && relationObject)
        LinkObject(stored, relationObject);
    expectTerminator();
}

void TIbParser::parseView() {
    NextToken();
    auto view = std::make_unique<TViwData>();
    view->Objs = Schema;
    view->Name = ReadName();
    // An optional column list names the view's columns; no types are read for them.
    if (Token == tk::LParen) {
        for (const std::string& column : parseNameList()) {
            auto field = std::make_unique<TFldData>();
            field->Objs = Schema;
            field->Name = column;
            field->OwnerName = view->Name;
            field->Owner = view.get();
            view->Fields.Add(std::move(field));
        }
    }
    NotifyLog("View: " + view->Name);
    // The SELECT after AS, up to the terminator, becomes the view's source.
    if (IsToken(Kw("AS")))
        ReadSource(*view);
    else
        Expect(Kw("AS"));
    skipToTerminator();
    const std::string name = view->Name;
    ReportStatement(TStatementType::Statement, name, {}, sop::Create, sot::View);
    addParsed(std::move(view));
    expectTerminator();
}

bool TIbParser::isTypeWord() const {
    // True when the current token can start a type. This lets parseExternalFunction tell argument
    // types from the clauses after them; on Yaffil 1.x the identifier spellings count too.
    switch (Token) {
    case Kw("BLOB"):
    case Kw("CHAR"):
    case Kw("CSTRING"):
    case Kw("DATE"):
    case Kw("DECIMAL"):
    case Kw("DOUBLE"):
    case Kw("FLOAT"):
    case Kw("INTEGER"):
    case Kw("NUMERIC"):
    case Kw("REAL"):
    case Kw("SMALLINT"):
    case Kw("TIME"):
    case Kw("TIMESTAMP"):
    case Kw("VARCHAR"):
    case Kw("BIGINT"):
    case Kw("BOOLEAN"):
        return true;
    default:
        return ServerOptions.SQLServerVersion == TIBSQLServerVersionType::st_Yaffil_1x &&
               Token == tk::Ident && (IsWord("NCHAR") || yaffilTypeWord(TokenText));
    }
}

void TIbParser::parseExternalFunction() {
    // Called with FUNCTION current.
    NextToken();
    auto function = std::make_unique<TUdfData>();
    function->Objs = Schema;
    function->Name = ReadName();
    function->ReturnField->Objs = Schema;
    function->ReturnField->Owner = function.get();
    function->ReturnField->OwnerName = function->Name;
    // Argument types follow one another while the token starts a type; commas between them are
    // optional.
    for (int guard = 0; guard < 10000 && isTypeWord(); ++guard) {
        auto argument = std::make_unique<TFldData>();
        argument->Objs = Schema;
        argument->Owner = function.get();
        argument->OwnerName = function->Name;
        ParseType(*argument, nullptr);
        function->Arguments.Add(std::move(argument));
        if (Token == tk::Comma)
            NextToken();
    }
    if (IsToken(Kw("RETURNS"))) {
        NextToken();
        // RETURNS PARAMETER n means the result comes back in argument n, kept as
        // ReturnArgPosition. Otherwise the result type is read, with BY VALUE or BY DESCRIPTOR
        // among its attributes.
        if (IsToken(Kw("PARAMETER"))) {
            NextToken();
            Expect(tk::Integer);
            function->ReturnField->ReturnArgPosition = IntValue;
            NextToken();
        } else {
            ParseType(*function->ReturnField, nullptr);
        }
    } else {
        Expect(Kw("RETURNS"));
    }
    // FREE_IT, ENTRY_POINT 'x' and MODULE_NAME 'y' may come in any order; other tokens are passed.
    for (int guard = 0; guard < 10000 && Token != tk::Term && Token != tk::Eof; ++guard) {
        if (IsToken(Kw("FREE_IT"))) {
            function->FreeIt = true;
            NextToken();
        } else if (IsToken(Kw("ENTRY_POINT")) || IsToken(Kw("MODULE_NAME"))) {
            std::string& target =
                IsToken(Kw("ENTRY_POINT")) ? function->EntryPoint : function->ModuleName;
            NextToken();
            if (Token == tk::String) {
                target = StringValue;
                NextToken();
            } else {
                Expect(tk::String);
            }
        } else {
            NextToken();
        }
    }
    NotifyLog("External function: " + function->Name);
    const std::string name = function->Name;
    ReportStatement(TStatementType::Statement, name, {}, sop::Create, sot::Function);
    addParsed(std::move(function));
    expectTerminator();
}

void TIbParser::parseAlterTable() {
    // ALTER TABLE name clause, clause ...: only ADD of a column changes the schema, and only when
    // the table is stored. Each clause is reported on its own, with the table as owner.
    NextToken();
    const std::string tableName = ReadName();
    TTblData* table = Schema ? Schema->FindTable(tableName) : nullptr;
    for (int guard = 0; guard < 100000 && Token != tk::Term && Token != tk::Eof; ++guard) {
        const int before = TokenStart;
        if (Token == Kw("ADD")) {
            NextToken();
            if (IsToken(Kw("CONSTRAINT")) || IsToken(Kw("CHECK")) || IsToken(Kw("FOREIGN")) ||
                IsToken(Kw("PRIMARY")) || IsToken(Kw("UNIQUE"))) {
                std::string name;
                if (IsToken(Kw("CONSTRAINT"))) {
                    NextToken();
                    name = ReadName();
                }
                // ADD [CONSTRAINT name] constraint: passing report as true makes parseConstraint
                // report it itself.
                parseConstraint(tableName, nullptr, name, true);
            } else {
                // As in CREATE TABLE, column constraints become constraints of the table.
                columnConstraints_ = true;
                std::unique_ptr<TFldData> field = ParseColumn(table);
                columnConstraints_ = false;
                if (field) {
                    // For a table missing from the schema, the column keeps the table's name, is
                    // reported and is then freed.
                    if (!table)
                        field->OwnerName = tableName;
                    const std::string column = field->Name;
                    if (table) {
                        // A new column is numbered after the existing ones.
                        field->Order = static_cast<std::int32_t>(table->Fields.Count());
                        TFldData* stored = table->Fields.Add(std::move(field));
                        // Schema cannot be null here, because table was found in it.
                        if (!stored->DomainName.empty())
                            LinkObject(stored, Schema->FindDomain(stored->DomainName));
                    }
                    // Another clause after a column must start with a comma; otherwise the
                    // statement must end.
                    if (Token != tk::Comma)
                        Expect(tk::Term);
                    ReportStatement(TStatementType::Statement, column, tableName, sop::Create,
                                    sot::Column);
                }
                CurrentField.clear();
            }
        } else if (Token == Kw("ALTER")) {
            NextToken();
            if (IsToken(Kw("COLUMN")))
                NextToken();
            // ALTER [COLUMN] name ...: the name is reported and the rest of the statement is
            // skipped, so no clause after it is read.
            const std::string column = IsName() ? NameText() : std::string();
            skipToTerminator();
            ReportStatement(TStatementType::Statement, column, tableName, sop::Alter, sot::Column);
        } else if (Token == Kw("DROP")) {
            NextToken();
            if (IsToken(Kw("CONSTRAINT"))) {
                NextToken();
                const std::string name = ReadName();
                // The dropped constraint is reported with owner and name only; the schema keeps
                // its constraints.
                ReportStatement(TStatementType::Statement, name, tableName, sop::Drop, 13);
            } else if (IsName()) {
                const std::string column = ReadName();
                ReportStatement(TStatementType::Statement, column, tableName, sop::Drop,
                                sot::Column);
            } else {
                ParseError("Unknown ALTER TABLE <table-name> DROP statement");
                skipToTerminator();
            }
        } else {
            ParseError("Unknown symbol");
            skipToTerminator();
        }
        // After a clause, a comma leads to the next one. A clause that consumed nothing passes one
        // token, and anything else is skipped to the terminator.
        if (Token == tk::Comma)
            NextToken();
        else if (Token != tk::Term && TokenStart == before)
            NextToken();
        else if (Token != tk::Term)
            skipToTerminator();
    }
    expectTerminator();
}

void TIbParser::parseUsing(TCtrData& constraint) {
    // USING [ASC | DESC] INDEX name names the index behind a key; DESC marks that index
    // descending.
    if (!IsToken(Kw("USING")))
        return;
    NextToken();
    if (Token == Kw("ASC"))
        NextToken();
    else if (Token == Kw("DESC")) {
        constraint.DescIndex = true;
        NextToken();
    }
    if (Token == Kw("INDEX"))
        NextToken();
    else
        Expect(Kw("INDEX"));
    constraint.IndexName = ReadName();
}

namespace {
// Declared here because parseConstraint uses it before its definition below.
std::uint8_t readRule(TIbParser& parser, bool& ok);
}

TCtrData* TIbParser::parseConstraint(const std::string& table, TFldData* column, std::string name,
                                     bool report) {
    // Builds a constraint from the current CHECK, FOREIGN, REFERENCES, PRIMARY or UNIQUE. column
    // is set for column-level constraints, whose table and single column come from the field.
    // Returns the stored constraint, or null when none was stored.
    auto c = std::make_unique<TCtrData>();
    c->Objs = Schema;
    c->Name = std::move(name);
    c->RelationName = column ? column->OwnerName : table;
    if (column)
        c->Columns.push_back(column->Name);
    std::uint8_t objectType = sot::Other;
    // CHECK: ReadSource passes CHECK and takes the parenthesized condition.
    if (IsToken(Kw("CHECK"))) {
        c->SetConstraintType(3);
        ReadSource(*c);
        NotifyLog("Check: " + c->GetCreateSQL());
        objectType = sot::Check;
    } else if (IsToken(Kw("FOREIGN")) || IsToken(Kw("REFERENCES"))) {
        c->SetConstraintType(2);
        if (IsToken(Kw("FOREIGN"))) {
            NextToken();
            if (IsToken(Kw("KEY")))
                NextToken();
            else
                Expect(Kw("KEY"));
            // A column-level FOREIGN KEY without a list of its own keeps the column, while a
            // table-level one must list its columns.
            if (Token == tk::LParen || !column)
                c->Columns = parseNameList();
        }
        if (IsToken(Kw("REFERENCES")))
            NextToken();
        else
            Expect(Kw("REFERENCES"));
        c->RefRelationName = ReadName();
        if (Token == tk::LParen)
            c->RefColumns = parseNameList();
        // ON UPDATE and ON DELETE may each come, in either order, and a repeated one overwrites
        // the earlier rule. A rule that cannot be read stops the loop.
        for (int guard = 0; guard < 100 && IsToken(Kw("ON")); ++guard) {
            NextToken();
            const bool update = IsToken(Kw("UPDATE"));
            if (!update && !IsToken(Kw("DELETE"))) {
                ParseError("Missing: UPDATE/DELETE");
                break;
            }
            NextToken();
            bool ok = true;
            const std::uint8_t rule = readRule(*this, ok);
            if (!ok)
                break;
            (update ? c->UpdateRule : c->DeleteRule) = rule;
        }
        parseUsing(*c);
        NotifyLog("Foreign key 1: " + c->GetCreateSQL());
        // A foreign key with the same definition key as a stored one is warned about but still
        // stored.
        if (Schema && Schema->Constraints.Find(Schema->DefinitionKey(*c))) {
            ParseWarning("Duplicate Foreign Key:");
            ParseWarning(c->GetCreateSQL());
            ParseWarning("");
        }
        NotifyLog("Foreign key 2: " + c->GetCreateSQL());
        objectType = sot::ForeignKey;
    } else if (IsToken(Kw("PRIMARY"))) {
        c->SetConstraintType(0);
        NextToken();
        if (IsToken(Kw("KEY")))
            NextToken();
        else
            Expect(Kw("KEY"));
        if (Token == tk::LParen)
            c->Columns = parseNameList();
        parseUsing(*c);
        objectType = sot::PrimaryKey;
        // A second primary key on the same table becomes a unique constraint. The warnings show
        // the stored key and this key's SQL before and after the change.
        if (Schema)
            for (const auto& e : Schema->Constraints) {
                const TCtrData& other = *e.Obj;
                if (other.ConstraintType() == 0 && other.RelationName == c->RelationName) {
                    ParseWarning("Duplicate Primary Key, Table: " + QuoteIdent(c->RelationName) +
                                 " (convert to Unique)");
                    ParseWarning(other.GetCreateSQL());
                    ParseWarning(c->GetCreateSQL());
                    c->SetConstraintType(1);
                    ParseWarning(c->GetCreateSQL());
                    ParseWarning("");
                    break;
                }
            }
        NotifyLog("Primary key: " + c->GetCreateSQL());
    } else if (IsToken(Kw("UNIQUE"))) {
        c->SetConstraintType(1);
        NextToken();
        if (Token == tk::LParen)
            c->Columns = parseNameList();
        parseUsing(*c);
        NotifyLog("Unique: " + c->GetCreateSQL());
        objectType = sot::Unique;
    } else {
        Expect(Kw("CHECK"));
        return nullptr;
    }
    // Only ALTER TABLE ... ADD asks for a report; constraints inside CREATE TABLE belong to the
    // table's statement.
    if (report)
        ReportStatement(TStatementType::Statement, c->Name, c->RelationName, sop::Create,
                        objectType);
    // A primary key that turned into a unique constraint stays out.
    if (objectType == sot::PrimaryKey && c->ConstraintType() != 0)
        return nullptr;
    // The names are copied because c is handed over next.
    const std::string relation = c->RelationName, referenced = c->RefRelationName;
    TCtrData* stored = static_cast<TCtrData*>(addParsed(std::move(c)));
    if (!stored)
        return nullptr;
    // A constraint of the table being read waits until that table is stored. Otherwise it links to
    // the stored table, or to nothing when there is none.
    auto link = [this, stored](const std::string& tableName) {
        if (pendingTable_ && pendingTable_->Name == tableName)
            pendingLinks_.emplace_back(stored, pendingTable_);
        else if (Schema)
            LinkObject(stored, Schema->FindTable(tableName));
    };
    link(relation);
    // A foreign key also depends on the table it references.
    if (!referenced.empty())
        link(referenced);
    return stored;
}

namespace {
// Called with the word after ON UPDATE or ON DELETE current. NO ACTION gives 0, RESTRICT 1,
// CASCADE 2, SET DEFAULT 3 and SET NULL 4; on success the last word is passed.
std::uint8_t readRule(TIbParser& p, bool& ok) {
    std::uint8_t rule = 0;
    if (p.Token == Kw("NO")) {
        p.NextToken();
        // ACTION and CASCADE may arrive as keywords or as identifiers.
        if (!(p.Token == Kw("ACTION") || p.IsWord("ACTION"))) {
            p.ParseError("Must be: ACTION");
            // On failure, ok is cleared, 0 is returned and the offending token stays current.
            ok = false;
            return 0;
        }
    } else if (p.Token == Kw("CASCADE") || p.IsWord("CASCADE")) {
        rule = 2;
    } else if (p.Token == Kw("SET")) {
        p.NextToken();
        if (p.Token == Kw("DEFAULT"))
            rule = 3;
        else if (p.Token == Kw("NULL"))
            rule = 4;
        else {
            p.ParseError("Missing: DEFAULT/NULL");
            ok = false;
            return 0;
        }
    } else if (p.IsWord("RESTRICT")) {
        rule = 1;
    } else {
        p.ParseError("Unknown action into UPDATE/DELETE rule.");
        ok = false;
        return 0;
    }
    p.NextToken();
    return rule;
}
} // namespace

void TIbParser::parseGrant() {
    // GRANT privileges ON object TO grantees [WITH GRANT|ADMIN OPTION], or GRANT role TO grantees.
    // One grant object is made for each grantee and each privilege group.
    NextToken();
    // The statement start is kept so the grant's full text can be cut for every grant object.
    const int statementStart = StatementStart;
    // Privileges on the whole object go together; a privilege on columns
    // (UPDATE (a, b)) is a grant of its own.
    struct Group {
        std::uint64_t privileges = 0;
        std::vector<std::string> columns;
    };
    // groups[0] collects privileges on the whole object, and each column list adds a group.
    std::vector<Group> groups(1);
    std::string objectName;
    // Stays 13 when no privilege comes first, as in GRANT name TO ...; 13 is also the type given
    // below to grantees found as roles.
    int objectType = 13;
    auto isPrivilege = [this] {
        return Token == Kw("ALL") || Token == Kw("DELETE") || Token == Kw("EXECUTE") ||
               Token == Kw("INSERT") || Token == Kw("REFERENCES") || Token == Kw("SELECT") ||
               Token == Kw("UPDATE");
    };
    if (isPrivilege()) {
        for (int guard = 0; guard < 100 && isPrivilege(); ++guard) {
            if (Token == Kw("ALL")) {
                // ALL sets insert, update, delete, select and references, but not execute.
                // PRIVILEGES after it is optional.
                groups[0].privileges |=
                    priv::Insert | priv::Update | priv::Delete | priv::Select | priv::References;
                NextToken();
                if (IsToken(Kw("PRIVILEGES")))
                    NextToken();
            } else {
                const std::uint64_t bit = Token == Kw("DELETE")    ? priv::Delete
                                          : Token == Kw("EXECUTE") ? priv::Execute
                                          : Token == Kw("INSERT")  ? priv::Insert
                                          : Token == Kw("SELECT")  ? priv::Select
                                          : Token == Kw("UPDATE")  ? priv::Update
                                                                   : priv::References;
                NextToken();
                // A column list makes a group of its own. GRANT SELECT, UPDATE (A, B) ON T TO U1,
                // U2 gives the groups {SELECT} and {UPDATE on A, B}, and four grant objects.
                if (Token == tk::LParen)
                    groups.push_back({bit, parseNameList()});
                else
                    groups[0].privileges |= bit;
            }
            if (Token != tk::Comma)
                break;
            NextToken();
        }
        if (IsToken(Kw("ON")))
            NextToken();
        else
            Expect(Kw("ON"));
        // -2 means no object kind was written, so the schema decides: a table gives 0 and a view
        // gives 1. A system RDB$ name granted SELECT counts as a table, and anything else gives
        // -1.
        objectType = -2;
        if (Token == Kw("PROCEDURE"))
            objectType = 5;
        else if (Token == Kw("TABLE"))
            objectType = 0;
        else if (Token == Kw("TRIGGER"))
            objectType = 2;
        else if (Token == Kw("VIEW"))
            objectType = 1;
        if (objectType != -2)
            NextToken();
        objectName = ReadName();
        if (objectType == -2) {
            if (Schema && Schema->FindTable(objectName))
                objectType = 0;
            else if (Schema && Schema->FindView(objectName))
                objectType = 1;
            else if (StartsWithNoCase(objectName, "RDB$") && (groups[0].privileges & priv::Select))
                objectType = 0;
            else
                objectType = -1;
        }
    } else {
        objectName = ReadName();
    }
    if (IsToken(Kw("TO")))
        NextToken();
    else
        Expect(Kw("TO"));
    struct Grantee {
        std::string name;
        int type;
        TCmpObjType kind;
    };
    std::vector<Grantee> grantees;
    for (int guard = 0; guard < 100000; ++guard) {
        // Grantee kinds: PROCEDURE 5, TRIGGER 2, USER 8, VIEW 1. Without a kind word, the grantee
        // is a role (13) when the schema has that role, and a user (8) otherwise.
        int type = -1;
        if (Token == Kw("PROCEDURE"))
            type = 5;
        else if (Token == Kw("TRIGGER"))
            type = 2;
        else if (Token == Kw("USER"))
            type = 8;
        else if (Token == Kw("VIEW"))
            type = 1;
        TCmpObjType kind = TCmpObjType::coGrant;
        if (type != -1) {
            kind = type == 8 ? TCmpObjType::coUserGrant : TCmpObjType::coObjGrant;
            NextToken();
        }
        const std::string name = ReadName();
        if (type == -1)
            type = Schema && Schema->FindRole(name) ? 13 : 8;
        grantees.push_back({name, type, kind});
        if (Token != tk::Comma)
            break;
        NextToken();
    }
    int option = 0;
    if (Token == Kw("WITH")) {
        NextToken();
        // WITH GRANT OPTION and WITH ADMIN OPTION both set the option to 1.
        if (Token == Kw("GRANT") || Token == Kw("ADMIN") || IsWord("ADMIN"))
            option = 1;
        else
            ParseError("Must be: with GRANT/ADMIN option");
        NextToken();
        if (Token == Kw("OPTION"))
            NextToken();
    }
    skipToTerminator();
    // The text runs from the statement's start to its terminator and is the same for every grant
    // object built from it.
    const std::string text = TrimText(SourceText(statementStart, TokenStart - statementStart));
    ReportStatement(TStatementType::Statement, objectName, {}, sop::Create, sot::Grant);
    // The terminator is passed before the objects are built, since they use only values already
    // read.
    expectTerminator();
    for (const Grantee& grantee : grantees)
        for (const Group& group : groups) {
            // A group without privileges makes no grant, except in a role grant, where the empty
            // group 0 is the grant itself.
            if (objectType != 13 && !group.privileges)
                continue;
            auto grant = std::make_unique<TGntData>();
            grant->Objs = Schema;
            grant->GrantText = text;
            grant->Privileges = group.privileges;
            grant->Columns = group.columns;
            grant->ObjectName = objectName;
            grant->ObjectType = objectType;
            grant->Grantee = grantee.name;
            grant->GranteeType = grantee.type;
            grant->GrantKind = grantee.kind;
            grant->GrantOption = option;
            NotifyLog("Grant: " + grant->GetCreateSQL());
            // Without a schema, the grants are built and then freed.
            if (Schema)
                Schema->AddGrant(std::move(grant));
            // A role grant gives one object per grantee, from group 0 only.
            if (objectType == 13)
                break;
        }
}

void TIbParser::parseExecuteBlock() {
    // A block run as one statement (Firebird 2 and later).
    auto block = std::make_unique<TPrcData>();
    // The block is a temporary object that is never stored.
    block->Name = "EXECUTE BLOCK";
    NextToken();
    if (Token == tk::LParen)
        parseParams(block->InParams, block.get());
    if (IsToken(Kw("RETURNS"))) {
        NextToken();
        if (Token == tk::LParen)
            parseParams(block->OutParams, block.get());
    }
    if (IsToken(Kw("AS")))
        ReadSource(*block);
    skipToTerminator();
    // A block: written back between SET TERM lines like a procedure.
    ReportStatement(TStatementType::Procedure, {}, {}, sop::None, sot::Other);
    // The block and its parameters lose any edges they gained while being read; the unique_ptr
    // then frees them at the end of the function.
    forgetObject(*block);
    expectTerminator();
}

} // namespace velk::kit
