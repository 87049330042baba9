#pragma once
// The connection object that a CADODatabase owns and its recordsets and
// commands share (the stand-in of the ADO Connection): platform/odbc's
// connection, reporting its errors as "CADOConnection".

#include "ado/CADOValue.h"
#include "platform/odbc/Connection.h"

#include <memory>

namespace ado {

using platform::odbc::Engine;
using CADOColumn = platform::odbc::Column;
using CADOResult = platform::odbc::Result;

class CADOConnection final : public platform::odbc::Connection {
public:
    CADOConnection() : Connection("CADOConnection") {}
};

using CADOConnectionPtr = std::shared_ptr<CADOConnection>;

using platform::odbc::IsPlainIdentifier;

} // namespace ado
