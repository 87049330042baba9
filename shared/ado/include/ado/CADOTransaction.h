#pragma once
// A transaction for the length of a scope: everything run on the connection
// between construction and Commit takes effect together; leaving the scope
// without Commit (a failure, an exception) rolls it back. Inside a
// transaction that is already open the guard joins it: the outer guard
// commits or rolls back.

#include "ado/CADOConnection.h"

namespace ado {

class CADOTransaction {
public:
    // Throws CADOException when the transaction cannot start.
    explicit CADOTransaction(CADOConnection& connection);
    ~CADOTransaction();
    CADOTransaction(const CADOTransaction&) = delete;
    CADOTransaction& operator=(const CADOTransaction&) = delete;

    // Throws CADOException when the commit fails; the destructor then rolls
    // back.
    void Commit();

private:
    CADOConnection& connection_;
    bool owner_ = false;
    bool done_ = false;
};

} // namespace ado
