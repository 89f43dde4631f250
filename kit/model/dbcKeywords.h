/*
 * Holds the SQL parser's keyword table and works out, at compile time, the one-byte token code of
 * each entry. KeywordCodes walks the table in order. A repeated word, or the second word of a
 * synonym pair, gets the code its earlier match already has, and every other word gets the next
 * free code from 30 upward, skipping 44. kKeywordCodes stores the result index by index beside the
 * table, and Kw looks a word up in both at compile time, so codes named in the parser follow the
 * table. Inserting or reordering entries shifts the codes of every later word.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>

namespace velk::kit {

// The SQL parser's keyword table: 192 entries; CURSOR, PAGE_SIZE, GLOBAL and
// RELEASE stand twice. The parser gives each word a token code computed here,
// and the identifier rule marks which of them a server version reserves.
inline constexpr std::string_view kKeywordTable[] = {"ACTION",       "ACTIVE",
                                                     "ADD",          "ADMIN",
                                                     "AFTER",        "ALL",
                                                     "ALTER",        "AND",
                                                     "ANY",          "AS",
                                                     "ASC",          "ASCENDING",
                                                     "AT",           "AUTO",
                                                     "AVG",          "BEFORE",
                                                     "BEGIN",        "BETWEEN",
                                                     "BIGINT",       "BLOB",
                                                     "BOOLEAN",      "BY",
                                                     "CACHE",        "CASCADE",
                                                     "CASE",         "CAST",
                                                     "CHAR",         "CHARACTER",
                                                     "CHECK",        "CHECK_POINT_LENGTH",
                                                     "CLOSE",        "COLLATE",
                                                     "COLUMN",       "COMMIT",
                                                     "COMPUTED",     "CONDITIONAL",
                                                     "CONSTRAINT",   "CONTAINING",
                                                     "COUNT",        "CREATE",
                                                     "CROSS",        "CSTRING",
                                                     "CURRENT",      "CURRENT_DATE",
                                                     "CURRENT_TIME", "CURRENT_TIMESTAMP",
                                                     "CURSOR",       "CURSOR",
                                                     "DATABASE",     "DATE",
                                                     "DEC",          "DECIMAL",
                                                     "DECLARE",      "DEFAULT",
                                                     "DELETE",       "DESC",
                                                     "DESCENDING",   "DESCRIBE",
                                                     "DESCRIPTOR",   "DISTINCT",
                                                     "DO",           "DOMAIN",
                                                     "DOUBLE",       "DROP",
                                                     "ELSE",         "END",
                                                     "ENTRY_POINT",  "ESCAPE",
                                                     "EXCEPTION",    "EXECUTE",
                                                     "EXISTS",       "EXIT",
                                                     "EXTERNAL",     "EXTRACT",
                                                     "FETCH",        "FILE",
                                                     "FILTER",       "FLOAT",
                                                     "FOR",          "FOREIGN",
                                                     "FREE_IT",      "FROM",
                                                     "FULL",         "FUNCTION",
                                                     "GDSCODE",      "GENERATOR",
                                                     "GEN_ID",       "GLOBAL",
                                                     "GLOBAL",       "GRANT",
                                                     "GROUP",        "HAVING",
                                                     "IF",           "IN",
                                                     "INACTIVE",     "INDEX",
                                                     "INNER",        "INSERT",
                                                     "INT",          "INTEGER",
                                                     "INTO",         "IS",
                                                     "JOIN",         "KEY",
                                                     "LEFT",         "LIKE",
                                                     "MAX",          "MERGE",
                                                     "MIN",          "MODULE_NAME",
                                                     "NAMES",        "NATIONAL",
                                                     "NATURAL",      "NO",
                                                     "NOT",          "NULL",
                                                     "NUMERIC",      "OF",
                                                     "ON",           "OPEN",
                                                     "OPTION",       "OR",
                                                     "ORDER",        "OUTER",
                                                     "PAGE_SIZE",    "PAGE_SIZE",
                                                     "PARAMETER",    "PASSWORD",
                                                     "PERCENT",      "PLAN",
                                                     "POSITION",     "POST_EVENT",
                                                     "PRECISION",    "PRESERVE",
                                                     "PRIMARY",      "PRIVILEGES",
                                                     "PROCEDURE",    "RDB$DB_KEY",
                                                     "REAL",         "RECREATE",
                                                     "REFERENCES",   "RELEASE",
                                                     "RELEASE",      "RETURNING_VALUES",
                                                     "RETURNS",      "REVOKE",
                                                     "RIGHT",        "ROLE",
                                                     "ROWS",         "SAVEPOINT",
                                                     "SEGMENT",      "SELECT",
                                                     "SET",          "SINGULAR",
                                                     "SIZE",         "SMALLINT",
                                                     "SOME",         "SORT",
                                                     "SQLCODE",      "STARTING",
                                                     "STATISTICS",   "SUB_TYPE",
                                                     "SUM",          "SUSPEND",
                                                     "TABLE",        "TEMPORARY",
                                                     "THEN",         "TIES",
                                                     "TIME",         "TIMESTAMP",
                                                     "TO",           "TRIGGER",
                                                     "TYPE",         "UNION",
                                                     "UNIQUE",       "UPDATE",
                                                     "UPPER",        "USER",
                                                     "USING",        "VALUE",
                                                     "VALUES",       "VARCHAR",
                                                     "VARIABLE",     "VARYING",
                                                     "VIEW",         "WHEN",
                                                     "WHERE",        "WHILE",
                                                     "WITH",         "WORK",
                                                     "YEAR",         "YEARDAY"};

// Words that read as one token: the second of each pair takes the first's code.
inline constexpr std::pair<std::string_view, std::string_view> kKeywordSynonyms[] = {
    {"ASC", "ASCENDING"},
    {"CHAR", "CHARACTER"},
    {"DEC", "DECIMAL"},
    {"DESC", "DESCENDING"},
    {"INT", "INTEGER"}};

// Codes 0 to 29 are the fixed tokens, 44 the character-set introducer.
inline constexpr std::uint8_t kFirstKeywordCode = 30;
// Reserved for the character-set introducer, so the counter in KeywordCodes jumps over it: AVG
// gets 43 and the next new word, BEFORE, gets 45.
inline constexpr std::uint8_t kIntroducerCode = 44;
// 192, repeats included; kKeywordCodes has the same length, so index i of both arrays refers to
// the same entry.
inline constexpr std::size_t kKeywordCount = std::size(kKeywordTable);

// The token code of every entry of kKeywordTable, in table order.
constexpr std::array<std::uint8_t, kKeywordCount> KeywordCodes() {
    // Starts as zeros. Code 0 also means that no code has been found yet, which cannot clash with
    // a real code because real codes start at 30.
    std::array<std::uint8_t, kKeywordCount> codes{};
    // Advances only for words that need a new code. 183 of the 192 entries do, so the last,
    // YEARDAY, gets 213, and every code fits in a byte.
    std::uint8_t next = kFirstKeywordCode;
    for (std::size_t i = 0; i < kKeywordCount; ++i) {
        const std::string_view word = kKeywordTable[i];
        std::uint8_t code = 0;
        // A word already seen reuses the earlier entry's code, so both CURSOR entries share one
        // code, as do both GLOBAL, PAGE_SIZE and RELEASE entries.
        for (std::size_t j = 0; j < i && !code; ++j)
            if (kKeywordTable[j] == word)
                code = codes[j];
        // The search for the first word runs only while code is still 0, and it finds that word
        // only if it stands earlier in the table. Each pair here does, such as ASC before
        // ASCENDING; otherwise the second word would get a fresh code of its own.
        for (const auto& [first, second] : kKeywordSynonyms)
            if (word == second)
                for (std::size_t j = 0; j < i && !code; ++j)
                    if (kKeywordTable[j] == first)
                        code = codes[j];
        // Example: ACTION through ASC take 30 to 40, ASCENDING reuses 40, and AT takes 41.
        if (!code) {
            if (next == kIntroducerCode)
                ++next;
            code = next++;
        }
        codes[i] = code;
    }
    return codes;
}

// Evaluated by the compiler; a change to the table or to the synonym list changes these codes
// without any edit here.
inline constexpr std::array<std::uint8_t, kKeywordCount> kKeywordCodes = KeywordCodes();

// The code of a word of the table; a word that is not there does not compile.
consteval std::uint8_t Kw(std::string_view word) {
    // Returns the first match's code, which a repeated word or a synonym shares with its later
    // entries, so Kw("ASCENDING") is 40, the same as Kw("ASC").
    for (std::size_t i = 0; i < kKeywordCount; ++i)
        if (kKeywordTable[i] == word)
            return kKeywordCodes[i];
    // Reaching a throw during a consteval call is not a constant expression, so a misspelt word is
    // a compile error rather than a value at run time.
    throw "not a keyword of the parser's table";
}

} // namespace velk::kit
