#pragma once

#include "dbcDBEngine.h"

#include "FbDatabase.h"
#include "FbTransaction.h"

#include <memory>

namespace velk::kit {

// The InterBase/Firebird connection on our fbclient layer. Database is the
// caller's attachment object (name, login parameters, dialect); it must outlive
// the connection or be unset first.
class TDBCConnectionIBX : public TDBCCustomConnection {
public:
    TDBCConnectionIBX();
    ~TDBCConnectionIBX() override;

    fb::Database* Database() const { return database_; }
    void SetDatabase(fb::Database* database);

    bool GetConnected() const override;
    void SetConnected(bool value) override;
    void Reconnect() override;
    void DoBeforeConnect() override;
    std::unique_ptr<TDBCQuery> CreateQuery() override;
    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override;
    bool CreateDatabase() override;
    void ReconnectWithCharSet(const std::string& charSet) override;
    const char* ClassName() const override { return "TDBCConnectionIBX"; }
    bool DatabaseTriggersRun() const override {
        return database_ && database_->connected() && !database_->params.noDbTriggers;
    }

    fb::Transaction& Transaction() { return *transaction_; }

private:
    // Attaches without database triggers where the login may.
    void attach();
    // Reads the database's properties on a fresh attachment and attaches
    // again when its character set or dialect differ from the attachment's.
    void settle();
    void readDatabaseProperties();
    std::string readDatabaseCharSet();
    void closeTransactionQuietly();

    fb::Database* database_ = nullptr;
    std::unique_ptr<fb::Transaction> transaction_;
};

} // namespace velk::kit
