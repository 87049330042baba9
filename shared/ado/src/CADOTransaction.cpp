#include "ado/CADOTransaction.h"

namespace ado {

CADOTransaction::CADOTransaction(CADOConnection& connection) : connection_(connection) {
    if (!connection_.InTransaction()) {
        connection_.BeginTrans();
        owner_ = true;
    }
}

CADOTransaction::~CADOTransaction() {
    if (!owner_ || done_)
        return;
    try {
        if (connection_.IsOpen() && connection_.InTransaction())
            connection_.RollbackTrans();
    } catch (...) {
        // Nothing more can be done here; closing the connection rolls back.
    }
}

void CADOTransaction::Commit() {
    if (!owner_) {
        done_ = true;
        return;
    }
    connection_.CommitTrans();
    done_ = true;
}

} // namespace ado
