/*
 * Rewrites SQL text so that each :NAME placeholder becomes ?, scanning one character at a time and
 * copying string literals, quoted identifiers, line comments and block comments through unchanged,
 * so a colon inside them is never taken for a parameter. Names are collected in order of
 * appearance, and a name used twice yields two entries.
 */
#include "FbNamedParams.h"

namespace velk::fb {

namespace {
bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}
} // namespace

PositionalSql toPositional(const std::string& sql) {
    PositionalSql result;
    result.sql.reserve(sql.size());
    const std::size_t n = sql.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A doubled quote inside stays part of the literal.
            std::size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unterminated literal runs to the end of the text; 'it''s' is copied as one piece,
            // because the doubled quote does not end it.
            const std::size_t stop = j < n ? j + 1 : n;
            result.sql.append(sql, i, stop - i);
            i = stop;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            std::size_t j = sql.find('\n', i);
            j = j == std::string::npos ? n : j;
            result.sql.append(sql, i, j - i);
            i = j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            std::size_t j = sql.find("*/", i + 2);
            j = j == std::string::npos ? n : j + 2;
            result.sql.append(sql, i, j - i);
            i = j;
        } else if (c == ':' && i + 1 < n && isNameChar(sql[i + 1])) {
            std::size_t j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            result.names.push_back(sql.substr(i + 1, j - i - 1));
            result.sql += '?';
            i = j;
        } else {
            result.sql += c;
            ++i;
        }
    }
    return result;
}

} // namespace velk::fb
