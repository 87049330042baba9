#pragma once
// A transaction for the length of a scope (platform/odbc): everything run on
// the connection between construction and Commit takes effect together;
// leaving the scope without Commit rolls it back; a guard inside an open
// transaction joins it.

#include "ado/CADOConnection.h"
#include "platform/odbc/Transaction.h"

namespace ado {

using CADOTransaction = platform::odbc::Transaction;

} // namespace ado
