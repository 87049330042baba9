#pragma once
// A transaction for the length of a scope: everything run on the connection
// between construction and Commit takes effect together; leaving the scope
// without Commit (a failure, an exception) rolls it back. Inside a
// transaction that is already open the guard joins it: the outer guard
// commits or rolls back.

#include "platform/odbc/Connection.h"

namespace platform::odbc {

class Transaction {
public:
    // Throws Error when the transaction cannot start.
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Throws Error when the commit fails; the destructor then rolls back.
    void Commit();

private:
    Connection& connection_;
    bool owner_ = false;
    bool done_ = false;
};

} // namespace platform::odbc
