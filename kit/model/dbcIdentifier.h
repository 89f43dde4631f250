#pragma once

#include "dbcDBOptions.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velk::kit {

// The one place that decides how an InterBase/Firebird identifier is written.
// Dialect and server version come from the caller's options.
class TIdentifierRule {
public:
    TIdentifierRule(TIBSQLServerVersionType version, int dialect)
        : version_(version), dialect_(dialect) {}

    bool NeedsQuotes(const std::string& name) const;
    // The name in double quotes when it needs them, else unchanged.
    std::string Quote(const std::string& name) const;

private:
    TIBSQLServerVersionType version_;
    int dialect_;
};

// Words that force quoting for a server version (compared upper-cased).
const std::set<std::string, std::less<>>& ReservedWords(TIBSQLServerVersionType version);

// The parser's keyword table: 192 entries, four words twice.
const std::vector<std::string_view>& KeywordTable();

} // namespace velk::kit
