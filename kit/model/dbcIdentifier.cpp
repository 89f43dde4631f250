/*
 * Decides whether an InterBase/Firebird identifier must be written in double quotes, and holds the
 * reserved-word set for each server version. Every version's set starts from the Firebird 2 list
 * and applies the removal and addition lists below, except InterBase 8, which instead takes the
 * union with the parser's keyword table. ReservedWords builds all the sets once, on its first
 * call, and hands out references to them. TIdentifierRule::NeedsQuotes checks the dialect, then
 * the characters, then its version's set, and Quote wraps and escapes a name only when that check
 * says so.
 */
#include "dbcIdentifier.h"
#include "dbcKeywords.h"

#include <array>
#include <cctype>

namespace velk::kit {

namespace {

using WordSet = std::set<std::string, std::less<>>;
using V = TIBSQLServerVersionType;

// Reserved words of st_FireBird_2x; the other versions are described as
// differences from this set.
constexpr std::string_view kFireBird2x[] = {"ACTIVE",
                                            "ADD",
                                            "ADMIN",
                                            "AFTER",
                                            "ALL",
                                            "ALTER",
                                            "AND",
                                            "ANY",
                                            "AS",
                                            "ASC",
                                            "ASCENDING",
                                            "AT",
                                            "AUTO",
                                            "AVG",
                                            "BEFORE",
                                            "BEGIN",
                                            "BETWEEN",
                                            "BIGINT",
                                            "BIT_LENGTH",
                                            "BLOB",
                                            "BOTH",
                                            "BY",
                                            "CASE",
                                            "CAST",
                                            "CHAR",
                                            "CHARACTER",
                                            "CHARACTER_LENGTH",
                                            "CHAR_LENGTH",
                                            "CHECK",
                                            "CLOSE",
                                            "COLLATE",
                                            "COLUMN",
                                            "COMMIT",
                                            "COMPUTED",
                                            "CONDITIONAL",
                                            "CONSTRAINT",
                                            "CONTAINING",
                                            "COUNT",
                                            "CREATE",
                                            "CROSS",
                                            "CSTRING",
                                            "CURRENT",
                                            "CURRENT_CONNECTION",
                                            "CURRENT_DATE",
                                            "CURRENT_ROLE",
                                            "CURRENT_TIME",
                                            "CURRENT_TIMESTAMP",
                                            "CURRENT_TRANSACTION",
                                            "CURRENT_USER",
                                            "CURSOR",
                                            "DATABASE",
                                            "DATE",
                                            "DAY",
                                            "DEBUG",
                                            "DEC",
                                            "DECIMAL",
                                            "DECLARE",
                                            "DEFAULT",
                                            "DELETE",
                                            "DESC",
                                            "DESCENDING",
                                            "DISTINCT",
                                            "DO",
                                            "DOMAIN",
                                            "DOUBLE",
                                            "DROP",
                                            "ELSE",
                                            "END",
                                            "ENTRY_POINT",
                                            "ESCAPE",
                                            "EXCEPTION",
                                            "EXECUTE",
                                            "EXISTS",
                                            "EXIT",
                                            "EXTERNAL",
                                            "EXTRACT",
                                            "FETCH",
                                            "FILE",
                                            "FILTER",
                                            "FLOAT",
                                            "FOR",
                                            "FOREIGN",
                                            "FROM",
                                            "FULL",
                                            "FUNCTION",
                                            "GDSCODE",
                                            "GENERATOR",
                                            "GEN_ID",
                                            "GRANT",
                                            "GROUP",
                                            "HAVING",
                                            "HOUR",
                                            "IF",
                                            "IN",
                                            "INACTIVE",
                                            "INDEX",
                                            "INNER",
                                            "INPUT_TYPE",
                                            "INSERT",
                                            "INT",
                                            "INTEGER",
                                            "INTO",
                                            "IS",
                                            "ISOLATION",
                                            "JOIN",
                                            "KEY",
                                            "LEADING",
                                            "LEFT",
                                            "LENGTH",
                                            "LEVEL",
                                            "LIKE",
                                            "LONG",
                                            "LOWER",
                                            "MANUAL",
                                            "MAX",
                                            "MERGE",
                                            "MESSAGE",
                                            "MIN",
                                            "MINUTE",
                                            "MODULE_NAME",
                                            "MONTH",
                                            "NAMES",
                                            "NATIONAL",
                                            "NATURAL",
                                            "NO",
                                            "NOT",
                                            "NULL",
                                            "NUMERIC",
                                            "OCTET_LENGTH",
                                            "OF",
                                            "ON",
                                            "ONLY",
                                            "OPEN",
                                            "OPTION",
                                            "OR",
                                            "ORDER",
                                            "OUTER",
                                            "OUTPUT_TYPE",
                                            "OVERFLOW",
                                            "PAGE",
                                            "PAGES",
                                            "PAGE_SIZE",
                                            "PARAMETER",
                                            "PASSWORD",
                                            "PLAN",
                                            "POSITION",
                                            "POST_EVENT",
                                            "PRECISION",
                                            "PRIMARY",
                                            "PRIVILEGES",
                                            "PROCEDURE",
                                            "PROTECTED",
                                            "RDB$DB_KEY",
                                            "READ",
                                            "REAL",
                                            "RECORD_VERSION",
                                            "RECREATE",
                                            "REFERENCES",
                                            "RELEASE",
                                            "RESERV",
                                            "RESERVING",
                                            "RETAIN",
                                            "RETURNING_VALUES",
                                            "RETURNS",
                                            "REVOKE",
                                            "RIGHT",
                                            "ROLLBACK",
                                            "ROWS",
                                            "ROW_COUNT",
                                            "SAVEPOINT",
                                            "SCHEMA",
                                            "SECOND",
                                            "SEGMENT",
                                            "SELECT",
                                            "SET",
                                            "SHADOW",
                                            "SHARED",
                                            "SINGULAR",
                                            "SIZE",
                                            "SMALLINT",
                                            "SNAPSHOT",
                                            "SOME",
                                            "SORT",
                                            "SQLCODE",
                                            "STABILITY",
                                            "STARTING",
                                            "STARTS",
                                            "STATISTICS",
                                            "SUB_TYPE",
                                            "SUM",
                                            "SUSPEND",
                                            "TABLE",
                                            "THEN",
                                            "TIME",
                                            "TIMESTAMP",
                                            "TO",
                                            "TRAILING",
                                            "TRANSACTION",
                                            "TRIGGER",
                                            "UNION",
                                            "UNIQUE",
                                            "UPDATE",
                                            "UPPER",
                                            "USER",
                                            "USING",
                                            "VALUE",
                                            "VALUES",
                                            "VARCHAR",
                                            "VARIABLE",
                                            "VARYING",
                                            "VIEW",
                                            "WAIT",
                                            "WHEN",
                                            "WHERE",
                                            "WHILE",
                                            "WITH",
                                            "WORK",
                                            "WRITE",
                                            "YEAR",
                                            "YEARDAY"};

using Words = std::vector<std::string_view>;

// Words of InterBase 4 missing from the Firebird 2 set.
const Words kNotIn4x = {"ADMIN",
                        "BIGINT",
                        "BIT_LENGTH",
                        "BOTH",
                        "CASE",
                        "CHARACTER_LENGTH",
                        "CHAR_LENGTH",
                        "CLOSE",
                        "COLUMN",
                        "CROSS",
                        "CURRENT_CONNECTION",
                        "CURRENT_DATE",
                        "CURRENT_ROLE",
                        "CURRENT_TIME",
                        "CURRENT_TIMESTAMP",
                        "CURRENT_TRANSACTION",
                        "CURRENT_USER",
                        "DAY",
                        "EXTRACT",
                        "FETCH",
                        "HOUR",
                        "LEADING",
                        "LOWER",
                        "MINUTE",
                        "MONTH",
                        "OCTET_LENGTH",
                        "OPEN",
                        "RECREATE",
                        "RELEASE",
                        "ROWS",
                        "ROW_COUNT",
                        "SAVEPOINT",
                        "SECOND",
                        "TIME",
                        "TIMESTAMP",
                        "TRAILING",
                        "USING",
                        "YEAR",
                        "YEARDAY"};
// Words InterBase 4 reserves that the Firebird 2 list lacks; the branches for InterBase 4 to 7 and
// Firebird 1.x and 1.5 add all of them, while the Yaffil branch takes only CACHE and
// CHECK_POINT_LENGTH through its own list.
const Words kAdded4x = {"BASE_NAME",       "CACHE",           "CHECK_POINT_LENGTH",
                        "LOGFILE",         "LOG_BUFFER_SIZE", "MAXIMUM_SEGMENT",
                        "NUM_LOG_BUFFERS", "RAW_PARTITIONS"};
// Added on top of kAdded4x by the InterBase 5, 6 and 7 and Firebird 1.x and 1.5 branches, so ROLE
// and CASCADE stay reserved from InterBase 5 on in those branches.
const Words kAdded5x = {"ACTION", "CASCADE", "FREE_IT", "RESTRICT", "ROLE"};
// Removed from the base for InterBase 6 and Firebird 1.x; the Firebird 1.x branch then puts
// CURRENT_ROLE, CURRENT_USER and RECREATE back, so those three are reserved there but not in
// InterBase 6.
const Words kNotIn6x = {"BIGINT",
                        "BIT_LENGTH",
                        "BOTH",
                        "CASE",
                        "CHARACTER_LENGTH",
                        "CHAR_LENGTH",
                        "CLOSE",
                        "CROSS",
                        "CURRENT_CONNECTION",
                        "CURRENT_ROLE",
                        "CURRENT_TRANSACTION",
                        "CURRENT_USER",
                        "FETCH",
                        "LEADING",
                        "LOWER",
                        "OCTET_LENGTH",
                        "OPEN",
                        "RECREATE",
                        "RELEASE",
                        "ROWS",
                        "ROW_COUNT",
                        "SAVEPOINT",
                        "TRAILING",
                        "USING"};
// Added by the InterBase 6 and 7 and Firebird 1.x and 1.5 branches, so TYPE and WEEKDAY are quoted
// on those servers but not on InterBase 4 or 5.
const Words kAdded6x = {"TYPE", "WEEKDAY"};
// Only the Firebird 1.x branch adds these; the Firebird 1.5 branch does not, so a column named
// SKIP is quoted for Firebird 1.x and written bare for Firebird 1.5.
const Words kAddedFB1x = {"BREAK", "DESCRIPTOR", "FIRST", "SKIP", "SUBSTRING"};
// A shorter removal list than kNotIn6x: Firebird 1.5 keeps words such as BIGINT, CASE, RECREATE
// and SAVEPOINT reserved that InterBase 6 lets go.
const Words kNotInFB15 = {"BIT_LENGTH", "BOTH",  "CHARACTER_LENGTH", "CHAR_LENGTH", "CLOSE",
                          "CROSS",      "FETCH", "LEADING",          "LOWER",       "OCTET_LENGTH",
                          "OPEN",       "ROWS",  "TRAILING",         "USING"};
// Unlike kNotIn6x, this leaves CASE, ROWS, SAVEPOINT and RELEASE in the set for InterBase 7.
const Words kNotIn7x = {"BIGINT",       "BIT_LENGTH",
                        "BOTH",         "CHARACTER_LENGTH",
                        "CHAR_LENGTH",  "CLOSE",
                        "CROSS",        "CURRENT_CONNECTION",
                        "CURRENT_ROLE", "CURRENT_TRANSACTION",
                        "CURRENT_USER", "FETCH",
                        "LEADING",      "LOWER",
                        "OCTET_LENGTH", "OPEN",
                        "RECREATE",     "ROW_COUNT",
                        "TRAILING",     "USING"};
// Added only by the InterBase 7 branch; BOOLEAN, FALSE, GLOBAL, TRUE and UNKNOWN also appear in
// kAddedFB3x, so those five are reserved for both InterBase 7 and Firebird 3.
const Words kAdded7x = {"BOOLEAN",  "COALESCE",  "FALSE", "GLOBAL", "NULLIF", "PERCENT",
                        "PRESERVE", "TEMPORARY", "TIES",  "TRUE",   "UNKNOWN"};
// Removed for Yaffil after kNotIn4x, so Yaffil's set lacks both lists: CASE goes with the first,
// ROLLBACK and TRANSACTION with this one.
const Words kNotInYaffil = {
    "DEBUG",     "INPUT_TYPE", "ISOLATION",   "LENGTH",         "LEVEL",    "LONG",
    "MANUAL",    "MESSAGE",    "ONLY",        "OUTPUT_TYPE",    "OVERFLOW", "PAGE",
    "PAGES",     "PROTECTED",  "READ",        "RECORD_VERSION", "RESERV",   "RESERVING",
    "RETAIN",    "ROLLBACK",   "SCHEMA",      "SHADOW",         "SHARED",   "SNAPSHOT",
    "STABILITY", "STARTS",     "TRANSACTION", "WAIT",           "WRITE"};
// Yaffil's additions take part of kAdded4x and all of kAdded5x but RESTRICT, instead of adding
// those lists whole.
const Words kAddedYaffil = {"ACTION", "CACHE", "CASCADE", "CHECK_POINT_LENGTH", "FREE_IT", "ROLE"};

// Reserved by Firebird 3 beyond Firebird 2.5.
const Words kAddedFB3x = {
    "BOOLEAN",     "CONNECT",       "CORR",       "COVAR_POP",   "COVAR_SAMP",
    "DELETING",    "DETERMINISTIC", "DISCONNECT", "FALSE",       "GLOBAL",
    "INSENSITIVE", "INSERTING",     "OFFSET",     "OVER",        "RDB$RECORD_VERSION",
    "RECURSIVE",   "REGR_AVGX",     "REGR_AVGY",  "REGR_COUNT",  "REGR_INTERCEPT",
    "REGR_R2",     "REGR_SLOPE",    "REGR_SXX",   "REGR_SXY",    "REGR_SYY",
    "RETURN",      "ROW",           "SCROLL",     "SENSITIVE",   "SIMILAR",
    "SQLSTATE",    "START",         "STDDEV_POP", "STDDEV_SAMP", "TRIM",
    "TRUE",        "UNKNOWN",       "UPDATING",   "VAR_POP",     "VAR_SAMP"};

// Erases each listed word; a word the set does not hold is a no-op, so a list may name words that
// an earlier step has already removed.
void remove(WordSet& set, const Words& words) {
    for (auto w : words)
        set.erase(std::string(w));
}
// Inserts each listed word; the set keeps one copy of each, so adding a word already present
// changes nothing.
void add(WordSet& set, const Words& words) {
    for (auto w : words)
        set.emplace(w);
}

// Returns a fresh copy of the Firebird 2 list with the version's differences applied. In every
// branch removals run before additions, so a word both removed and added, like ADMIN for InterBase
// 5, ends up reserved; with the order swapped it would be dropped.
WordSet build(V version) {
    WordSet set(std::begin(kFireBird2x), std::end(kFireBird2x));
    // There is no default case, so an enumerator not listed here gets the Firebird 2 list
    // unchanged.
    switch (version) {
    case V::st_FireBird_2x:
        break;
    // Firebird 3 is the Firebird 2 list plus its own additions; nothing is removed.
    case V::st_FireBird_3x:
        add(set, kAddedFB3x);
        break;
    // InterBase 8 takes the union of the Firebird 2 list and the parser's keyword table. Words
    // such as BOOLEAN, DESCRIBE or TEMPORARY become reserved, and the table's four repeated
    // entries collapse to one each.
    case V::st_InterBase_8x:
        for (auto w : kKeywordTable)
            set.emplace(w);
        break;
    // Example: CASE is removed here and CACHE is added, so under InterBase 4 in dialect 3 a column
    // named CASE is written bare and one named CACHE is quoted.
    case V::st_InterBase_4x:
        remove(set, kNotIn4x);
        add(set, kAdded4x);
        break;
    // Same removal as InterBase 4, then ADMIN is restored before the version 4 and 5 additions.
    case V::st_InterBase_5x:
        remove(set, kNotIn4x);
        add(set, {"ADMIN"});
        add(set, kAdded4x);
        add(set, kAdded5x);
        break;
    case V::st_InterBase_6x:
        remove(set, kNotIn6x);
        add(set, kAdded4x);
        add(set, kAdded5x);
        add(set, kAdded6x);
        break;
    // Starts from the InterBase 6 removal, restores three words, then adds every list up to and
    // including its own.
    case V::st_FireBird_1x:
        remove(set, kNotIn6x);
        add(set, {"CURRENT_ROLE", "CURRENT_USER", "RECREATE"});
        add(set, kAdded4x);
        add(set, kAdded5x);
        add(set, kAdded6x);
        add(set, kAddedFB1x);
        break;
    case V::st_FireBird_15:
        remove(set, kNotInFB15);
        add(set, kAdded4x);
        add(set, kAdded5x);
        add(set, kAdded6x);
        break;
    case V::st_InterBase_7x:
        remove(set, kNotIn7x);
        add(set, kAdded4x);
        add(set, kAdded5x);
        add(set, kAdded6x);
        add(set, kAdded7x);
        break;
    // Yaffil removes two lists, then restores ADMIN and adds its own mixed list; it never adds
    // kAdded4x or kAdded5x whole.
    case V::st_Yaffil_1x:
        remove(set, kNotIn4x);
        remove(set, kNotInYaffil);
        add(set, {"ADMIN"});
        add(set, kAddedYaffil);
        break;
    }
    return set;
}

// The characters that may start an unquoted dialect 3 name as this check sees it: upper-case ASCII
// letters, underscore and dollar sign. Lower-case letters and any byte outside ASCII fail, so they
// force quotes.
bool isUpperStart(char c) {
    return (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
// Later characters may also be ASCII digits, so MY$TABLE_1 passes while 1ST fails at its first
// character.
bool isUpperPart(char c) {
    return isUpperStart(c) || (c >= '0' && c <= '9');
}

} // namespace

// Returns a reference into a static table, so callers may keep it for the rest of the run. The
// transparent comparator lets lookups take a string_view as well as a std::string.
const std::set<std::string, std::less<>>& ReservedWords(TIBSQLServerVersionType version) {
    // One slot per enumerator value from 0 through st_FireBird_3x; the casts and the indexing rely
    // on the enumerators running from 0 without gaps, with st_FireBird_3x as the last.
    constexpr std::size_t kVersions = static_cast<std::size_t>(V::st_FireBird_3x) + 1;
    // The initializer of this function-local static runs once, on the first call, and the language
    // makes concurrent first calls wait for it. Every version's set is built then, not only the
    // one asked for.
    static const std::array<WordSet, kVersions> sets = [] {
        std::array<WordSet, kVersions> all;
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = build(static_cast<V>(i));
        return all;
    }();
    return sets[static_cast<std::size_t>(version)];
}

// Copies the constexpr array into a vector once, keeping the table's order and its four repeated
// words; unlike the sets from ReservedWords, nothing is deduplicated.
const std::vector<std::string_view>& KeywordTable() {
    static const std::vector<std::string_view> table(std::begin(kKeywordTable),
                                                     std::end(kKeywordTable));
    return table;
}

// Example in dialect 3 for Firebird 2: Name fails at its lower-case a, 2X fails at its digit
// start, ORDER passes the character checks but is reserved, and CUSTOMER_ID needs no quotes.
bool TIdentifierRule::NeedsQuotes(const std::string& name) const {
    // Outside dialect 3 every name returns false, and so does the empty name, so Quote hands both
    // back unchanged.
    if (dialect_ != 3 || name.empty())
        return false;
    if (!isUpperStart(name[0]))
        return true;
    // Scans from the second character on, because the first has already passed the stricter start
    // test.
    for (std::size_t i = 1; i < name.size(); ++i)
        if (!isUpperPart(name[i]))
            return true;
    // Only upper-case letters remain, so the name is its own upper-case form.
    return ReservedWords(version_).count(name) > 0;
}

// Example in dialect 3: a"b becomes "a""b" and Order becomes "Order", while CUSTOMER comes back as
// it was.
std::string TIdentifierRule::Quote(const std::string& name) const {
    if (!NeedsQuotes(name))
        return name;
    // An embedded double quote is doubled, or the identifier would end early.
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

} // namespace velk::kit
