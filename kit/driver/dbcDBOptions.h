#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velk::kit {

enum class TDBCProtocol { ptTCP, ptSPX, ptNamedPipe, ptLocal };

class TConnectionOptions {
public:
    std::string DatabaseName; // InterBase: server name, colon, file path
    std::string UserName;
    std::string Password;
    std::string RoleName;
    int Port = 0;
    std::string HostName;
    bool UseWindowsAuthentication = false;
    std::string ConnectionString;
    TDBCProtocol Protocol = TDBCProtocol::ptTCP;
    // Kept with the login strings and cleared with them.
    std::string Extra1, Extra2, Extra3;

    // Empties the login strings; host, port, switch, protocol and
    // connection string stay.
    void Clear();
};

// In the kit's order: the steps compare versions by it.
enum class TIBSQLServerVersionType {
    st_InterBase_4x,
    st_InterBase_5x,
    st_InterBase_6x,
    st_FireBird_1x,
    st_Yaffil_1x,
    st_FireBird_15,
    st_InterBase_7x,
    st_FireBird_2x,
    st_InterBase_8x,
    // Firebird 3 and later: the Firebird 2.x language plus its new reserved
    // words; chosen for targets with on-disk structure 12 or above.
    st_FireBird_3x
};

using TIBSQLDialectType = int; // 1 to 3

enum class TUpdateDescriptionType { udSysTables, udDescribe, udComment };

struct TIBCompareOptions {
    bool DbCharsetCompare = false;
    bool FldCharsetCompare = false;
    TUpdateDescriptionType UpdateDescriptionMode = TUpdateDescriptionType::udSysTables;
    bool ModifySystemTables = false;
    bool GenerateCOMMIT = false;
    bool UseRECONNECT = true;
    bool AllowDataTypeConversion = false;
    bool UpdateFieldPosition = true;
    bool ExtractOnlyComparedObjects = true;
    bool IgnoreIBEObjects = true;
};

// What a connection learned about its database.
struct TIBDatabaseOptions {
    std::string Version;
    int ODSMajorVersion = 0;
    int ODSMinorVersion = 0;
    int PageSize = 0;
    bool ForcedWrites = false;
    int SweepInterval = 0;
    bool ReadOnly = false;
    int NumBuffers = 0;
    int Implementation = 0;
    int ImplementationClass = 0;
    int DBSQLDialect = 0;
    // One metadata cache serves every attachment (Firebird 3 and later as SuperServer or
    // embedded in that mode): a committed change of metadata is seen by the attachment's
    // next transaction, where a Classic attachment keeps its own cache until it attaches
    // again.
    bool SharedMetadataCache = false;

    void Clear() { *this = TIBDatabaseOptions(); }
};

class TIBServerOptions {
public:
    TIBSQLServerVersionType SQLServerVersion = TIBSQLServerVersionType::st_FireBird_15;
    TIBSQLDialectType SQLDialect = 3;
    TIBCompareOptions IBCompareOptions;
    TIBDatabaseOptions DatabaseOptions;

    const std::string& DBCharSet() const { return dbCharSet_; }
    void SetDBCharSet(const std::string& value); // stored in upper case

    // The executor's reset: see the .cpp for what survives it.
    void Reset();

private:
    std::string dbCharSet_;
};

// The comparer's, the executor's and the connection's options are the same
// options: one type, so that they are assigned whole and never sliced.
using TIBComparerOptions = TIBServerOptions;
using TIBSQLExecOptions = TIBServerOptions;
using TIBEngineOptions = TIBServerOptions;

struct TScriptOptions {
    bool GenerateScript = true;
    bool Connect = true;
    bool SQLDialect = true;
    bool DBCharSet = true;
    bool LocalSQL = false;
    std::string FloatFormat;
    std::string DateFormat;
    std::string TimeFormat;
    std::string DateTimeFormat;
};

enum TMsgKind : int { mkWarning = 1, mkError = 2 };

struct TMsgData {
    std::string Text;
    int Kind = mkWarning;
    std::string ScriptName;
    int Column = 0; // 0-based
    int Line = 0;   // 1-based
    int Code = 0;
};

class TMsgManager {
public:
    void Clear() { items_.clear(); }
    void Add(const std::string& text, int kind, int code = 0);
    void AddAt(const std::string& text, const std::string& scriptName, int kind, int line,
               int column);
    void AddCoded(const std::string& text, int code, int kind, int line, int column);
    bool HasKind(int kind) const;
    bool HasErrors() const { return HasKind(mkError); }
    void Append(const TMsgManager* other);

    std::size_t Count() const { return items_.size(); }
    const TMsgData& Item(std::size_t index) const { return *items_[index]; }

private:
    std::vector<std::unique_ptr<TMsgData>> items_;
};

// A text in single quotes with every inner single quote doubled.
std::string QuoteLiteral(const std::string& value);

// Texts built from the options that go into scripts.
std::string DatabaseDescription(const TIBDatabaseOptions& database);
std::string ConnectStatement(const TConnectionOptions& connection);
std::string SetNamesStatement(const TIBServerOptions& server);
std::string DialectStatement(const TIBServerOptions& server);

} // namespace velk::kit
