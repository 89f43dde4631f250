#pragma once

#include "dbcClasses.h"
#include "dbcDBOptions.h"
#include "dbcKit.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velk::kit {

// A column of the current row. A null reads as 0 or as an empty text.
class TDBCField {
public:
    virtual ~TDBCField() = default;
    virtual std::string FieldName() const = 0;
    virtual bool IsNull() const = 0;
    virtual std::int64_t AsInteger() const = 0;
    virtual std::string AsString() const = 0;
    std::optional<std::string> AsVariant() const {
        if (IsNull())
            return std::nullopt;
        return AsString();
    }
};

class TDBCParam {
public:
    virtual ~TDBCParam() = default;
    virtual void SetAsString(const std::string& value) = 0;
    virtual void Clear() = 0; // null
};

// A forward-only query. Errors are thrown (std::exception) to the caller.
class TDBCQuery : public TKitComponent {
public:
    virtual std::vector<std::string>& GetSQL() = 0; // lines of the query text
    virtual bool GetEof() const = 0;
    virtual void SetParamCheck(bool value) = 0; // off: ":NAME" stays in the text
    virtual bool GetParamCheck() const = 0;
    virtual std::size_t FieldCount() const = 0;
    virtual TDBCField& Fields(std::size_t index) = 0;
    virtual void First() = 0;
    virtual void Last() = 0;
    virtual void Next() = 0;
    virtual TDBCField& FieldByName(const std::string& name) = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void ExecSQL() = 0;
    virtual TDBCParam& ParamByName(const std::string& name) = 0;
    virtual void Prepare() = 0;

    // Replaces the text by these lines.
    void SetSQL(std::vector<std::string> lines) { GetSQL() = std::move(lines); }
};

class TDBCCustomConnection : public TKitComponent {
public:
    TDBCCustomConnection();
    ~TDBCCustomConnection() override;

    TDatabaseType DatabaseType = TDatabaseType::dbAbstract;
    std::uint8_t ConnectionType = 0; // 0: not specified
    std::uint8_t Setting1 = 0;
    std::int16_t Setting2 = 0;
    TConnectionOptions ConnectionOptions;
    TIBEngineOptions EngineOptions;

    TNotifyEvent OnBeforeConnect;
    TNotifyEvent OnAfterConnect;
    TNotifyEvent OnBeforeDisconnect;
    TNotifyEvent OnAfterDisconnect;
    TErrorMessageEvent OnErrorMessage;
    // Set by readers of the system tables only: a database whose own set is
    // Unicode is then read on an attachment without a character set, where
    // its Unicode metadata arrives unchanged instead of passing through a
    // conversion for every text.
    bool ReadUnicodeUnchanged = false;

    virtual void SetDatabaseType(TDatabaseType type) { DatabaseType = type; }
    virtual void SetConnectionType(std::uint8_t value) { ConnectionType = value; }
    virtual bool GetConnected() const { return false; }
    virtual void SetConnected(bool) {}
    // A fresh attachment in place of the present one (or a first one).
    virtual void Reconnect() {
        SetConnected(false);
        SetConnected(true);
    }
    virtual void DoBeforeConnect();
    virtual void DoBeforeDisconnect();
    virtual void DoAfterConnect();
    virtual void DoAfterDisconnect();
    virtual std::unique_ptr<TDBCQuery> CreateQuery() { return nullptr; }
    virtual void StartTransaction() {}
    virtual void Commit() {}
    virtual void Rollback() {}
    virtual bool InTransaction() const { return false; }
    virtual bool CreateDatabase();
    virtual void ReconnectWithCharSet(const std::string&) {}
    virtual void ErrorMessage(const std::string& text);
    virtual const char* ClassName() const { return "TDBCCustomConnection"; }
    // The database's own triggers fire for this attachment: the login may
    // not attach without them.
    virtual bool DatabaseTriggersRun() const { return false; }
};

} // namespace velk::kit
