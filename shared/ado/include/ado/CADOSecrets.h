#pragma once
// Passwords never reach a log line, a stored error text or a message shown:
// every such text goes through ScrubSecrets (platform/odbc) first.

#include "platform/odbc/Secrets.h"

namespace ado {

using platform::odbc::ConnectionSecrets;
using platform::odbc::QuoteConnectionValue;
using platform::odbc::ScrubSecrets;

} // namespace ado
