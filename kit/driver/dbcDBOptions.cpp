/*
 * Resets the connection and server option records, collects warning and error messages, and builds
 * the texts a script opens with: a comment describing the database, a CONNECT statement with
 * quoted login strings, SET NAMES and SET SQL DIALECT. Each statement builder returns an empty
 * string when its options have nothing to say, so callers can skip an empty result. Append copies
 * the other manager's entries rather than moving them, so both managers keep their own messages.
 */
#include "dbcDBOptions.h"

#include "TextCodec.h"

#include <algorithm>
#include <cstdio>

namespace velk::kit {

void TConnectionOptions::Clear() {
    DatabaseName.clear();
    UserName.clear();
    Password.clear();
    RoleName.clear();
    Extra1.clear();
    Extra2.clear();
    Extra3.clear();
}

void TIBServerOptions::SetDBCharSet(const std::string& value) {
    // Because the value is stored upper-cased, the comparison with NONE in SetNamesStatement does
    // not depend on case: none and None are stored as NONE and yield no statement.
    dbCharSet_ = upperAscii(value);
}

void TIBServerOptions::Reset() {
    SQLDialect = 3;
    dbCharSet_.clear();
    DatabaseOptions.Clear();
    // ModifySystemTables, GenerateCOMMIT and AllowDataTypeConversion are the
    // caller's choices and survive a reset.
    TIBCompareOptions& o = IBCompareOptions;
    o.UseRECONNECT = true;
    o.DbCharsetCompare = false;
    o.FldCharsetCompare = false;
    o.UpdateDescriptionMode = TUpdateDescriptionType::udSysTables;
    o.UpdateFieldPosition = true;
    o.ExtractOnlyComparedObjects = true;
    o.IgnoreIBEObjects = true;
}

void TMsgManager::Add(const std::string& text, int kind, int code) {
    auto m = std::make_unique<TMsgData>();
    m->Text = text;
    m->Kind = kind;
    m->Code = code;
    items_.push_back(std::move(m));
}

void TMsgManager::AddAt(const std::string& text, const std::string& scriptName, int kind, int line,
                        int column) {
    auto m = std::make_unique<TMsgData>();
    m->Text = text;
    m->ScriptName = scriptName;
    m->Kind = kind;
    m->Line = line;
    m->Column = column;
    items_.push_back(std::move(m));
}

void TMsgManager::AddCoded(const std::string& text, int code, int kind, int line, int column) {
    auto m = std::make_unique<TMsgData>();
    m->Text = text;
    m->Code = code;
    m->Kind = kind;
    m->Line = line;
    m->Column = column;
    items_.push_back(std::move(m));
}

bool TMsgManager::HasKind(int kind) const {
    return std::any_of(items_.begin(), items_.end(),
                       [kind](const auto& m) { return m->Kind == kind; });
}

void TMsgManager::Append(const TMsgManager* other) {
    // The self check stops the loop from pushing into the same vector it is walking.
    if (!other || other == this)
        return;
    // Each entry is copied, so the other manager can be cleared or destroyed afterwards without
    // touching these.
    for (const auto& m : other->items_)
        items_.push_back(std::make_unique<TMsgData>(*m));
}

std::string DatabaseDescription(const TIBDatabaseOptions& d) {
    std::string text;
    if (!d.Version.empty())
        text += "   Server version: " + d.Version + " \r\n";
    if (d.ODSMajorVersion > 0) {
        // Example: 2048 buffers of 8192-byte pages give 2048 * 8192 / 1024 = 16384 Kb. The product
        // is taken in long long so that large caches do not overflow int.
        const long long cacheKb = static_cast<long long>(d.NumBuffers) * d.PageSize / 1024;
        char buffer[512];
        std::snprintf(buffer, sizeof buffer,
                      "   SQLDialect: %d. ODS: %d.%d. Forced writes: %s. Sweep inteval: "
                      "%d.\r\n   Page size: %d. Cache pages: %d (%lld Kb). Read-only: %s. ",
                      d.DBSQLDialect, d.ODSMajorVersion, d.ODSMinorVersion,
                      d.ForcedWrites ? "On" : "Off", d.SweepInterval, d.PageSize, d.NumBuffers,
                      cacheKb, d.ReadOnly ? "True" : "False");
        text += buffer;
    }
    // The text is empty only when there is no version and no on-disk structure, and then no
    // comment is produced.
    if (text.empty())
        return text;
    return "/*" + text.substr(2) + "*/";
}

std::string QuoteLiteral(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        // Each quote is doubled after it is copied, so it's becomes 'it''s'.
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

std::string ConnectStatement(const TConnectionOptions& c) {
    // Without a database name no statement is produced, even when a user or password is set.
    if (c.DatabaseName.empty())
        return {};
    std::string text = "CONNECT " + QuoteLiteral(c.DatabaseName);
    if (!c.UserName.empty())
        text += " USER " + QuoteLiteral(c.UserName);
    if (!c.Password.empty())
        text += " PASSWORD " + QuoteLiteral(c.Password);
    if (!c.RoleName.empty())
        text += " ROLE " + QuoteLiteral(c.RoleName);
    return text;
}

std::string SetNamesStatement(const TIBServerOptions& server) {
    // NONE means no character set, so neither it nor an empty value yields a statement.
    if (server.DBCharSet().empty() || server.DBCharSet() == "NONE")
        return {};
    return "SET NAMES " + server.DBCharSet();
}

std::string DialectStatement(const TIBServerOptions& server) {
    // Only dialect 3 is announced; dialects 1 and 2 yield an empty string.
    return server.SQLDialect == 3 ? "SET SQL DIALECT 3" : std::string();
}

} // namespace velk::kit
