#pragma once

#include <ibase.h>

namespace velk::fb {

class Database;

enum class Isolation { Concurrency, ReadCommitted, Consistency };
enum class LockResolution { NoWait, Wait };

struct TransactionOptions {
    Isolation isolation = Isolation::Concurrency;
    LockResolution lockResolution = LockResolution::NoWait;
};

// One transaction on one database. Rolled back when destroyed while active.
class Transaction {
public:
    explicit Transaction(Database* database = nullptr, TransactionOptions options = {})
        : database_(database), options_(options) {}
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void setDatabase(Database* database);
    Database* database() const { return database_; }

    void start();
    void commit();
    void rollback();
    bool active() const { return handle_ != 0; }
    // Forgets the handle without a server call; for a lost attachment.
    void abandon() { handle_ = 0; }

    isc_tr_handle* handle() { return &handle_; }

private:
    Database* database_;
    TransactionOptions options_;
    isc_tr_handle handle_ = 0;
};

} // namespace velk::fb
