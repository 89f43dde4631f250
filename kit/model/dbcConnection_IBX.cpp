#include "dbcConnection_IBX.h"

#include "FbError.h"
#include "FbNamedParams.h"
#include "FbStatement.h"

#include "dbcText.h"

#include "TextCodec.h"

#include <map>
#include <stdexcept>

namespace velk::kit {

namespace {

// An attachment without a character set reads and writes as NONE does.
bool SameConnectionCharSet(const std::string& a, const std::string& b) {
    auto normal = [](const std::string& name) {
        return name.empty() ? std::string("NONE") : UpperText(name);
    };
    return normal(a) == normal(b);
}

bool IsUnicodeCharSet(const std::string& name) {
    const std::string upper = UpperText(name);
    return upper == "UTF8" || upper == "UNICODE_FSS";
}

} // namespace

// A forward-only query on the connection's attachment and transaction.
class TDBCIBXQuery : public TDBCQuery {
public:
    TDBCIBXQuery(fb::Database& database, fb::Transaction& transaction,
                 const TDBCCustomConnection& connection)
        : database_(database), statement_(database, transaction), connection_(connection) {}

    std::vector<std::string>& GetSQL() override {
        // The caller may change the text through this reference; Prepare and
        // Open compare against the prepared text.
        return lines_;
    }
    bool GetEof() const override { return eof_; }
    void SetParamCheck(bool value) override { paramCheck_ = value; }
    bool GetParamCheck() const override { return paramCheck_; }
    std::size_t FieldCount() const override { return fields_.size(); }
    TDBCField& Fields(std::size_t index) override {
        if (index >= fields_.size())
            throw std::out_of_range("Field index out of range");
        return *fields_[index];
    }
    void First() override {
        if (active_ && rowsRead_ > 1) {
            // Forward-only: going back means running the query again.
            Close();
            Open();
        }
    }
    void Last() override {
        while (active_ && !eof_)
            Next();
    }
    void Next() override {
        if (!active_ || eof_)
            return;
        if (statement_.fetch())
            ++rowsRead_;
        else
            eof_ = true;
    }
    TDBCField& FieldByName(const std::string& name) override {
        const auto it = fieldIndex_.find(UpperText(name));
        if (it == fieldIndex_.end())
            throw std::runtime_error("Field '" + name + "' not found");
        return *fields_[it->second];
    }
    void Open() override {
        Close();
        Prepare();
        applyParams();
        statement_.execute();
        active_ = true;
        rowsRead_ = 0;
        eof_ = true;
        if (statement_.isSelect() && statement_.fetch()) {
            eof_ = false;
            rowsRead_ = 1;
        }
    }
    void Close() override {
        if (active_)
            statement_.closeCursor();
        active_ = false;
        eof_ = true;
    }
    void ExecSQL() override {
        Close();
        Prepare();
        applyParams();
        statement_.execute();
        statement_.closeCursor();
    }
    TDBCParam& ParamByName(const std::string& name) override {
        Prepare();
        const auto it = params_.find(UpperText(name));
        if (it == params_.end())
            throw std::runtime_error("Parameter '" + name + "' not found");
        return it->second;
    }
    void Prepare() override {
        std::string text;
        for (const auto& line : lines_) {
            if (!text.empty())
                text += "\n";
            text += line;
        }
        if (statement_.prepared() && text == preparedText_ &&
            serial_ == database_.attachmentSerial())
            return;
        Close();
        fb::PositionalSql sql;
        if (paramCheck_)
            sql = fb::toPositional(text);
        else
            sql.sql = text;
        statement_.prepare(sql.sql);
        preparedText_ = text;
        serial_ = database_.attachmentSerial();
        if (text != paramsText_) {
            params_.clear();
            paramsText_ = text;
        }
        positions_.clear();
        for (const auto& n : sql.names) {
            positions_.push_back(UpperText(n));
            params_.try_emplace(UpperText(n));
        }
        fields_.clear();
        fieldIndex_.clear();
        // Metadata as a reader of the system tables takes it; the database's
        // character set is known once attached.
        const bool unicodeTexts = connection_.ReadUnicodeUnchanged &&
                                  IsUnicodeCharSet(connection_.EngineOptions.DBCharSet());
        for (std::size_t i = 0; i < statement_.columnCount(); ++i) {
            fields_.push_back(std::make_unique<Field>(statement_, i, unicodeTexts));
            // The first column of a name wins, as with duplicate names in a join.
            fieldIndex_.try_emplace(UpperText(TrimText(statement_.columnName(i))), i);
        }
    }

private:
    class Field : public TDBCField {
    public:
        Field(fb::Statement& statement, std::size_t index, bool unicodeTexts)
            : statement_(statement), index_(index), unicodeTexts_(unicodeTexts) {}
        std::string FieldName() const override { return statement_.columnName(index_); }
        bool IsNull() const override { return statement_.isNull(index_); }
        std::int64_t AsInteger() const override { return statement_.asInt64(index_); }
        std::string AsString() const override {
            std::string text = statement_.asText(index_);
            // A Unicode database may hold texts in the bytes of a client of
            // another character set (any text of a database restored from an
            // old server). They are read once as code page 1251, the code
            // page our clients write, so that every script and every
            // comparison sees the same UTF-8 text. Octets are bytes that
            // are kept as they are (exception messages, read so).
            if (unicodeTexts_ && !statement_.isOctets(index_) && !isValidUtf8(text))
                return decodeFileText(text);
            return text;
        }

    private:
        fb::Statement& statement_;
        std::size_t index_;
        bool unicodeTexts_;
    };

    class Param : public TDBCParam {
    public:
        void SetAsString(const std::string& value) override { value_ = value; }
        void Clear() override { value_.reset(); }
        const std::optional<std::string>& Value() const { return value_; }

    private:
        std::optional<std::string> value_;
    };

    void applyParams() {
        for (std::size_t i = 0; i < positions_.size() && i < statement_.paramCount(); ++i) {
            const auto& value = params_[positions_[i]].Value();
            if (value)
                statement_.setParamText(i, *value);
            else
                statement_.setParamNull(i);
        }
    }

    fb::Database& database_;
    fb::Statement statement_;
    std::vector<std::string> lines_;
    std::string preparedText_;
    std::string paramsText_;
    std::uint64_t serial_ = 0;
    const TDBCCustomConnection& connection_;
    bool paramCheck_ = true;
    bool active_ = false;
    bool eof_ = true;
    std::size_t rowsRead_ = 0;
    std::vector<std::unique_ptr<Field>> fields_;
    std::map<std::string, std::size_t> fieldIndex_;
    std::map<std::string, Param> params_;
    std::vector<std::string> positions_;
};

TDBCConnectionIBX::TDBCConnectionIBX()
    : transaction_(std::make_unique<fb::Transaction>(
          nullptr,
          fb::TransactionOptions{fb::Isolation::Concurrency, fb::LockResolution::NoWait})) {
    DatabaseType = TDatabaseType::dbInterBase;
    ConnectionType = 1;
    Setting1 = 2;
    Setting2 = 0;
}

TDBCConnectionIBX::~TDBCConnectionIBX() {
    closeTransactionQuietly();
}

void TDBCConnectionIBX::closeTransactionQuietly() {
    if (!transaction_->active())
        return;
    try {
        transaction_->commit();
    } catch (const std::exception&) {
        try {
            transaction_->rollback();
        } catch (const std::exception&) {
            transaction_->abandon();
        }
    }
}

void TDBCConnectionIBX::SetDatabase(fb::Database* database) {
    if (database == database_)
        return;
    if (transaction_->active())
        transaction_->commit();
    database_ = database;
    transaction_->setDatabase(database);
}

bool TDBCConnectionIBX::GetConnected() const {
    return database_ && database_->connected();
}

void TDBCConnectionIBX::DoBeforeConnect() {
    TDBCCustomConnection::DoBeforeConnect();
    if (!database_)
        return;
    ConnectionOptions.DatabaseName = database_->databaseName;
    ConnectionOptions.UserName = database_->params.userName;
    ConnectionOptions.Password = database_->params.password;
    ConnectionOptions.RoleName = database_->params.roleName;
    EngineOptions.SQLDialect = database_->sqlDialect;
    EngineOptions.SetDBCharSet(database_->params.lcCtype);
}

void TDBCConnectionIBX::SetConnected(bool value) {
    if (!database_)
        return;
    if (!value) {
        if (!database_->connected())
            return;
        DoBeforeDisconnect();
        std::exception_ptr failure;
        try {
            if (transaction_->active())
                transaction_->commit();
        } catch (const std::exception&) {
            failure = std::current_exception();
            closeTransactionQuietly();
        }
        try {
            database_->disconnect();
        } catch (const std::exception&) {
            if (!failure)
                failure = std::current_exception();
        }
        DoAfterDisconnect();
        if (failure)
            std::rethrow_exception(failure);
        return;
    }
    if (database_->connected())
        return;
    DoBeforeConnect();
    try {
        attach();
        transaction_->start();
    } catch (const std::exception& e) {
        ErrorMessage(e.what());
    }
    if (database_->connected())
        settle();
}

void TDBCConnectionIBX::attach() {
    // The database's own triggers must not run for the kit: an ON CONNECT
    // trigger that writes a table would hold locks that a DROP of that
    // table then waits for, and a failing one would refuse the attachment.
    database_->params.noDbTriggers = true;
    try {
        database_->connect();
    } catch (const fb::FbException& e) {
        if (e.error().gdsCode != isc_adm_task_denied)
            throw;
        // Only SYSDBA and the owner may attach so; another login works with
        // the triggers running, as any client of the database does.
        database_->params.noDbTriggers = false;
        database_->connect();
    }
}

void TDBCConnectionIBX::Reconnect() {
    if (!database_ || !database_->connected()) {
        SetConnected(true);
        return;
    }
    DoBeforeDisconnect();
    try {
        if (transaction_->active())
            transaction_->commit();
    } catch (const std::exception&) {
        closeTransactionQuietly();
        SetConnected(false);
        throw;
    }
    DoAfterDisconnect();
    DoBeforeConnect();
    try {
        // The new attachment comes before the old one goes: an embedded
        // database would otherwise be closed and opened again.
        database_->reattach(database_->params);
        transaction_->start();
    } catch (const std::exception& e) {
        ErrorMessage(e.what());
        closeTransactionQuietly();
        try {
            database_->disconnect();
        } catch (const std::exception&) {
            // Reported above; the attachment is unusable either way.
        }
        return;
    }
    settle();
}

void TDBCConnectionIBX::settle() {
    // When the database's own character set or dialect differs from the
    // attachment's, a second attachment with them replaces the first; a third
    // is never needed, so the loop is bounded.
    for (int round = 0;; ++round) {
        readDatabaseProperties();
        const std::string charSet = readDatabaseCharSet();
        const int dialect = EngineOptions.DatabaseOptions.DBSQLDialect;
        const bool attachedAsNone = SameConnectionCharSet(EngineOptions.DBCharSet(), "NONE");
        const bool same = (SameConnectionCharSet(charSet, EngineOptions.DBCharSet()) ||
                           (ReadUnicodeUnchanged && attachedAsNone && IsUnicodeCharSet(charSet))) &&
                          dialect == EngineOptions.SQLDialect;
        EngineOptions.SetDBCharSet(charSet);
        if (same || round == 2) {
            DoAfterConnect();
            return;
        }
        EngineOptions.SQLDialect = dialect;
        closeTransactionQuietly();
        fb::ConnectParams with = database_->params;
        with.lcCtype = charSet;
        try {
            database_->reattach(with);
            transaction_->start();
        } catch (const std::exception& e) {
            ErrorMessage(e.what());
            try {
                database_->disconnect();
            } catch (const std::exception&) {
                // Reported above; the attachment is unusable either way.
            }
            return;
        }
    }
}

void TDBCConnectionIBX::readDatabaseProperties() {
    TIBDatabaseOptions& p = EngineOptions.DatabaseOptions;
    const fb::Database& db = *database_;
    auto integer = [&db](char item) { return static_cast<int>(db.infoInteger(item).value_or(0)); };
    p.Version = db.infoVersion();
    p.ODSMajorVersion = integer(isc_info_ods_version);
    p.ODSMinorVersion = integer(isc_info_ods_minor_version);
    p.PageSize = integer(isc_info_page_size);
    p.ForcedWrites = integer(isc_info_forced_writes) != 0;
    p.SweepInterval = integer(isc_info_sweep_interval);
    p.ReadOnly = integer(isc_info_db_read_only) != 0;
    p.NumBuffers = integer(isc_info_num_buffers);
    const auto impl = db.infoBytes(isc_info_implementation);
    if (impl && impl->size() >= 3) {
        // Answer: count of pairs, then (implementation, class) per pair.
        p.Implementation = static_cast<unsigned char>((*impl)[1]);
        p.ImplementationClass = static_cast<unsigned char>((*impl)[2]);
    }
    p.DBSQLDialect = static_cast<int>(db.infoInteger(isc_info_db_sql_dialect).value_or(1));
    // The architecture the server runs in, as it reports it (Firebird 3 and later by the
    // ServerMode it was started with); an older server's SuperServer is not counted.
    p.SharedMetadataCache =
        p.ODSMajorVersion >= 12 && integer(isc_info_db_class) == isc_info_db_class_server_access;
}

std::string TDBCConnectionIBX::readDatabaseCharSet() {
    fb::Statement statement(*database_, *transaction_);
    statement.prepare("SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE");
    statement.execute();
    std::string name;
    if (statement.fetch())
        name = TrimText(statement.asText(0));
    statement.closeCursor();
    return name;
}

std::unique_ptr<TDBCQuery> TDBCConnectionIBX::CreateQuery() {
    if (!database_)
        return nullptr;
    return std::make_unique<TDBCIBXQuery>(*database_, *transaction_, *this);
}

void TDBCConnectionIBX::StartTransaction() {
    transaction_->start();
}
void TDBCConnectionIBX::Commit() {
    transaction_->commit();
}
void TDBCConnectionIBX::Rollback() {
    transaction_->rollback();
}
bool TDBCConnectionIBX::InTransaction() const {
    return transaction_->active();
}

bool TDBCConnectionIBX::CreateDatabase() {
    if (!database_) {
        ErrorMessage(std::string(ClassName()) + "(" + Name + "): Database not assigned.");
        return false;
    }
    try {
        if (database_->connected()) {
            closeTransactionQuietly();
            database_->disconnect();
        }
        database_->databaseName = ConnectionOptions.DatabaseName;
        database_->sqlDialect = EngineOptions.SQLDialect;
        database_->params = fb::ConnectParams{};
        fb::CreateParams create;
        create.userName = ConnectionOptions.UserName;
        create.password = ConnectionOptions.Password;
        create.pageSize = EngineOptions.DatabaseOptions.PageSize;
        create.charSet = EngineOptions.DBCharSet();
        database_->create(create);
        database_->params.userName = create.userName;
        database_->params.password = create.password;
        return true;
    } catch (const std::exception& e) {
        ErrorMessage(e.what());
        return false;
    }
}

void TDBCConnectionIBX::ReconnectWithCharSet(const std::string& charSet) {
    if (!database_)
        return;
    if (transaction_->active())
        transaction_->commit();
    fb::ConnectParams with = database_->params;
    if (!charSet.empty()) {
        with.userName = ConnectionOptions.UserName;
        with.password = ConnectionOptions.Password;
        with.roleName = ConnectionOptions.RoleName;
        with.lcCtype = charSet;
    }
    database_->reattach(with);
}

} // namespace velk::kit
