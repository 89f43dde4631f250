/*
 * Wraps one Firebird transaction handle: start opens it on the set database with a parameter block
 * built from the options, commit and rollback end it, and the destructor rolls back one still
 * open. A nonzero handle marks the transaction active; each call checks it first and clears it
 * once the server transaction ends.
 */
#include "FbTransaction.h"

#include "FbDatabase.h"
#include "FbError.h"

#include <vector>

namespace velk::fb {

Transaction::~Transaction() {
    if (handle_) {
        ISC_STATUS_ARRAY status;
        // The status is not read: a destructor has nowhere to report a failure.
        isc_rollback_transaction(status, &handle_);
    }
}

void Transaction::setDatabase(Database* database) {
    if (active())
        fail("Cannot change the database of an active transaction");
    database_ = database;
}

void Transaction::start() {
    if (handle_)
        return;
    if (!database_ || !database_->connected())
        fail("Database not connected");
    // Every transaction is read-write; isolation and then lock resolution are appended, e.g. the
    // defaults give version3, write, concurrency, nowait.
    std::vector<char> tpb{isc_tpb_version3, isc_tpb_write};
    switch (options_.isolation) {
    case Isolation::Concurrency:
        tpb.push_back(isc_tpb_concurrency);
        break;
    case Isolation::Consistency:
        tpb.push_back(isc_tpb_consistency);
        break;
    case Isolation::ReadCommitted:
        tpb.push_back(isc_tpb_read_committed);
        tpb.push_back(isc_tpb_rec_version);
        break;
    }
    tpb.push_back(options_.lockResolution == LockResolution::NoWait ? isc_tpb_nowait
                                                                    : isc_tpb_wait);
    ISC_STATUS_ARRAY status;
    isc_start_transaction(status, &handle_, 1, database_->handle(),
                          static_cast<unsigned short>(tpb.size()), tpb.data());
    if (status[0] == isc_arg_gds && status[1] != 0) {
        handle_ = 0;
        check(status);
    }
}

void Transaction::commit() {
    if (!handle_)
        return;
    ISC_STATUS_ARRAY status;
    isc_commit_transaction(status, &handle_);
    check(status);
    handle_ = 0;
}

void Transaction::rollback() {
    if (!handle_)
        return;
    ISC_STATUS_ARRAY status;
    isc_rollback_transaction(status, &handle_);
    // Cleared before check, so a failed rollback still leaves the transaction inactive.
    handle_ = 0;
    check(status);
}

} // namespace velk::fb
