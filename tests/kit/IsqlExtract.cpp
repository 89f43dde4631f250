/*
 * Parses a schema script produced by isql's extract mode into an IsqlSchema for tests to compare.
 * statements() cuts the script into statements at the current terminator, follows SET TERM changes
 * and skips quoted text and comments. ReadIsqlExtract then matches each statement against anchored
 * regexes; the first one that matches fills its map or list, and text passes through NormalizeSql
 * so blank runs do not matter. Some records are completed by later statements: a domain by its
 * ALTER DOMAIN check, a column by an ALTER TABLE computed clause, and a procedure header by its
 * ALTER PROCEDURE body. For this to work, the creating statement must come first.
 */
#include "IsqlExtract.h"

#include <cctype>
#include <regex>

namespace {

// Returns an empty string for empty or all-blank input. Otherwise strips spaces, tabs, CR and LF
// from both ends.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Strips quotes only when both ends are double quotes; a lone quote is kept as is.
std::string unquote(std::string s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    return s;
}

// Statements split by the current terminator, outside quotes and comments.
std::vector<std::string> statements(const std::string& script) {
    std::vector<std::string> out;
    std::string terminator = ";";
    std::string current;
    std::size_t i = 0;
    while (i < script.size()) {
        const char c = script[i];
        // Quoted text is copied verbatim up to the matching quote, so terminators and comment
        // markers inside a string never split it. An unclosed quote runs to the end of the script.
        if (c == '\'' || c == '"') {
            const std::size_t end = script.find(c, i + 1);
            const std::size_t stop = end == std::string::npos ? script.size() : end + 1;
            current.append(script, i, stop - i);
            i = stop;
            continue;
        }
        // Comments before a statement are dropped because the regexes below are anchored at the
        // statement's start.
        if (script.compare(i, 2, "/*") == 0) {
            const std::size_t end = script.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? script.size() : end + 2;
            // Comments between statements carry nothing; inside bodies they stay.
            if (!trim(current).empty())
                current.append(script, i, stop - i);
            i = stop;
            continue;
        }
        // After "SET TERM ^ ;" the terminator is "^", so semicolons inside procedure and trigger
        // bodies stay in the current statement.
        if (script.compare(i, terminator.size(), terminator) == 0) {
            const std::string statement = trim(current);
            current.clear();
            i += terminator.size();
            // The SET TERM statement itself ends with the old terminator. "SET TERM ^ ;" yields
            // "SET TERM ^" and switches to "^"; "SET TERM ; ^" switches back.
            static const std::regex setTerm(R"(^SET TERM\s+(\S+)\s*$)", std::regex::icase);
            std::smatch m;
            if (std::regex_match(statement, m, setTerm))
                terminator = m[1];
            else if (!statement.empty())
                out.push_back(statement);
            continue;
        }
        // Text after the last terminator is never pushed.
        current += c;
        ++i;
    }
    return out;
}

// Splits at commas outside parentheses and quotes.
std::vector<std::string> topLevelItems(const std::string& text) {
    std::vector<std::string> items;
    int depth = 0;
    char quote = 0;
    std::string current;
    for (char c : text) {
        // Inside quotes nothing is special, so a comma in DEFAULT 'a,b' does not split.
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            items.push_back(trim(current));
            current.clear();
            continue;
        }
        current += c;
    }
    // Only a blank trailing item is skipped; empty items between two commas are kept as "".
    if (!trim(current).empty())
        items.push_back(trim(current));
    return items;
}

// Text inside the parentheses that open at position open.
std::string parenthesised(const std::string& text, std::size_t open, std::size_t* end = nullptr) {
    // Position open must hold '('. The matching ')' is found by depth counting; for "(A INT)
    // RETURNS (B INT)" at 0 this gives "A INT" and *end = 6. With no match it returns empty and
    // leaves *end unchanged.
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')' && --depth == 0) {
            if (end)
                *end = i;
            return text.substr(open + 1, i - open - 1);
        }
    }
    return {};
}

IsqlColumn parseColumn(const std::string& item) {
    // Name is a quoted identifier or the first word; the type part is lazy so an optional COMPUTED
    // BY tail is split off. If the item does not match, name and type stay empty.
    static const std::regex column(R"(^("[^"]+"|\S+)\s+(.*?)(?:\s+COMPUTED BY\s*(.*))?$)");
    IsqlColumn c;
    std::smatch m;
    std::string rest;
    if (std::regex_match(item, m, column)) {
        c.name = unquote(m[1]);
        rest = m[2];
        c.computed = m[3];
    }
    // The item is already normalised, so single spaces apply. NOT NULL is checked at the very end,
    // so it is removed before DEFAULT is split off. Example: "INTEGER DEFAULT 0 NOT NULL" gives
    // notNull, default "0", type "INTEGER".
    if (rest.size() >= 9 && rest.compare(rest.size() - 9, 9, " NOT NULL") == 0) {
        c.notNull = true;
        rest.erase(rest.size() - 9);
    }
    const auto def = rest.find(" DEFAULT ");
    if (def != std::string::npos) {
        c.defaultValue = trim(rest.substr(def + 9));
        rest.erase(def);
    }
    c.type = unquote(trim(rest));
    // A computed column's character set is the expression's, not a property.
    const auto charSet = c.type.find(" CHARACTER SET ");
    if (!c.computed.empty() && charSet != std::string::npos)
        c.type.erase(charSet);
    return c;
}

std::vector<std::string> parameters(const std::string& list) {
    std::vector<std::string> out;
    for (const auto& item : topLevelItems(list))
        out.push_back(NormalizeSql(item));
    return out;
}

} // namespace

// Whitespace runs become one space. No space is left at either end, before "(" or ")", or after
// "(". Example: " NUMERIC (10,  2 )" gives "NUMERIC(10, 2)".
std::string NormalizeSql(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        // The cast keeps isspace defined for bytes above 127 where char is signed.
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = true;
            continue;
        }
        if (space && !out.empty() && c != '(' && c != ')' && out.back() != '(')
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

IsqlSchema ReadIsqlExtract(const std::string& script) {
    IsqlSchema s;
    std::smatch m;
    const auto flags = std::regex::ECMAScript;
    static const std::regex generator(R"(^CREATE (?:GENERATOR|SEQUENCE) (\S+)$)", flags);
    // [\s\S] is used because ECMAScript's "." does not match newlines and statements span lines.
    static const std::regex domain(R"(^CREATE DOMAIN (\S+) AS ([\s\S]*)$)", flags);
    static const std::regex domainCheck(
        R"(^ALTER DOMAIN (\S+) ADD CONSTRAINT\s+CHECK\s*([\s\S]*)$)");
    static const std::regex table(R"(^CREATE (?:GLOBAL TEMPORARY )?TABLE (\S+) \(([\s\S]*)$)");
    static const std::regex index(
        R"(^CREATE (UNIQUE )?(DESCENDING |ASCENDING )?INDEX (\S+) ON (\S+)\s*([\s\S]*)$)");
    static const std::regex alterAdd(R"(^ALTER TABLE (\S+) ADD\s+([\s\S]*)$)");
    static const std::regex computed(
        R"(^ALTER TABLE (\S+)\s+ALTER (\S+) TYPE [\s\S]*? COMPUTED BY\s*([\s\S]*)$)");
    static const std::regex view(R"(^CREATE VIEW (\S+) \(([^)]*)\) AS\s*([\s\S]*)$)");
    static const std::regex exception(R"(^CREATE EXCEPTION (\S+) '([\s\S]*)'$)");
    static const std::regex procHeader(R"(^CREATE OR ALTER PROCEDURE (\S+)\s*([\s\S]*)$)");
    static const std::regex procBody(R"(^ALTER PROCEDURE (\S+)[\s\S]*?\nAS\s*\n([\s\S]*)$)");
    static const std::regex trigger(
        R"(^CREATE TRIGGER (\S+) FOR (\S+)\s*\n([^\n]*)\n(AS[\s\S]*)$)");
    static const std::regex role(R"(^CREATE ROLE (\S+)$)");

    for (const std::string& st : statements(script)) {
        if (std::regex_match(st, m, generator)) {
            s.generators.push_back(unquote(m[1]));
        } else if (std::regex_match(st, m, domain)) {
            IsqlSchema::Domain d;
            std::string rest = NormalizeSql(m[2]);
            if (rest.size() >= 9 && rest.compare(rest.size() - 9, 9, " NOT NULL") == 0) {
                d.notNull = true;
                rest.erase(rest.size() - 9);
            }
            const auto def = rest.find(" DEFAULT ");
            if (def != std::string::npos) {
                d.defaultValue = rest.substr(def + 9);
                rest.erase(def);
            }
            d.type = rest;
            // The whole Domain is assigned here, so its CREATE must come before the ALTER DOMAIN
            // that adds a check; otherwise that check is replaced.
            s.domains[unquote(m[1])] = d;
        } else if (std::regex_match(st, m, domainCheck)) {
            s.domains[unquote(m[1])].check = NormalizeSql(m[2]);
        } else if (std::regex_match(st, m, table)) {
            const std::string name = unquote(m[1]);
            std::string body = m[2];
            // Cutting at the last ")" drops the list's closing parenthesis. If there is none,
            // rfind gives npos and the whole body is kept.
            body = body.substr(0, body.rfind(')'));
            auto& columns = s.tables[name];
            for (const auto& item : topLevelItems(body)) {
                const std::string n = NormalizeSql(item);
                // Table-level constraints are stored in "ALTER TABLE T ADD ..." form, so they
                // compare equal to constraints added by separate statements.
                if (n.rfind("PRIMARY KEY", 0) == 0 || n.rfind("UNIQUE", 0) == 0 ||
                    n.rfind("CONSTRAINT", 0) == 0 || n.rfind("FOREIGN KEY", 0) == 0 ||
                    n.rfind("CHECK", 0) == 0)
                    s.constraints.push_back("ALTER TABLE " + name + " ADD " + n);
                else
                    columns.push_back(parseColumn(n));
            }
        } else if (std::regex_match(st, m, index)) {
            const std::string segments = NormalizeSql(m[5]);
            // "CREATE UNIQUE DESCENDING INDEX IX ON T (A, B)" gives "UNIQUE DESCENDING T(A, B)".
            // ASCENDING is dropped because it is the default order.
            s.indices[unquote(m[3])] = std::string(m[1]) +
                                       (std::string(m[2]) == "DESCENDING " ? "DESCENDING " : "") +
                                       unquote(m[4]) + segments;
        } else if (std::regex_match(st, m, computed)) {
            // Only fills columns already read from the table's CREATE; for an unknown table,
            // operator[] adds an empty entry and nothing is set.
            for (auto& c : s.tables[unquote(m[1])])
                if (c.name == unquote(m[2]))
                    c.computed = NormalizeSql(m[3]);
        } else if (std::regex_match(st, m, alterAdd)) {
            s.constraints.push_back("ALTER TABLE " + unquote(m[1]) + " ADD " + NormalizeSql(m[2]));
        } else if (std::regex_match(st, m, view)) {
            // The view's column list is matched but not kept; only the select text is stored.
            s.views[unquote(m[1])] = NormalizeSql(m[3]);
        } else if (std::regex_match(st, m, exception)) {
            // The exception message is kept verbatim, without normalising.
            s.exceptions[unquote(m[1])] = m[2];
        } else if (std::regex_match(st, m, procHeader)) {
            IsqlSchema::Procedure& p = s.procedures[unquote(m[1])];
            const std::string rest = m[2];
            std::size_t end = 0;
            std::size_t returns = rest.find("RETURNS (");
            if (!rest.empty() && rest[0] == '(') {
                // When there are input parameters, RETURNS is searched only after their closing
                // parenthesis; returns + 8 skips "RETURNS " to land on its "(".
                p.in = parameters(parenthesised(rest, 0, &end));
                returns = rest.find("RETURNS (", end);
            }
            if (returns != std::string::npos)
                p.out = parameters(parenthesised(rest, returns + 8));
        } else if (std::regex_match(st, m, procBody)) {
            s.procedures[unquote(m[1])].body = NormalizeSql(m[2]);
        } else if (std::regex_match(st, m, trigger)) {
            // The first line after the relation becomes the header and the text from AS onward the
            // body.
            s.triggers[unquote(m[1])] =
                IsqlSchema::Trigger{unquote(m[2]), NormalizeSql(m[3]), NormalizeSql(m[4])};
        } else if (std::regex_match(st, m, role)) {
            s.roles.push_back(unquote(m[1]));
        } else if (st.rfind("GRANT ", 0) == 0) {
            // GRANT statements are kept whole; statements matching nothing above are ignored.
            s.grants.push_back(NormalizeSql(st));
        }
    }
    return s;
}
