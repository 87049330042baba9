#include "platform/odbc/Transaction.h"

namespace platform::odbc {

Transaction::Transaction(Connection& connection) : connection_(connection) {
    if (!connection_.InTransaction()) {
        connection_.BeginTrans();
        owner_ = true;
    }
}

Transaction::~Transaction() {
    if (!owner_ || done_)
        return;
    try {
        if (connection_.IsOpen() && connection_.InTransaction())
            connection_.RollbackTrans();
    } catch (...) {
        // Nothing more can be done here; closing the connection rolls back.
    }
}

void Transaction::Commit() {
    if (!owner_) {
        done_ = true;
        return;
    }
    connection_.CommitTrans();
    done_ = true;
}

} // namespace platform::odbc
