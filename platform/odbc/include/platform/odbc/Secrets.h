#pragma once
// Passwords never reach a log line, a stored error text or a message shown:
// every such text goes through ScrubSecrets first. Connection strings are
// built with QuoteConnectionValue, so a value can never add keys.

#include <string>
#include <string_view>
#include <vector>

namespace platform::odbc {

// Replaces the value of every "PWD=" and "Password=" key (any case, value up
// to the next ';' or a {braced} value) with "****", and every occurrence of
// the given secret values themselves.
std::string ScrubSecrets(std::string_view text, const std::vector<std::string>& secrets = {});

// The value as it may stand in an ODBC connection string: wrapped in braces
// (with '}' doubled) when it holds ';', braces, '=' or outer blanks, so that a
// value can never add keys of its own.
std::string QuoteConnectionValue(std::string_view value);

// The secret values (PWD=, Password=) that stand in a connection string.
std::vector<std::string> ConnectionSecrets(std::string_view connectionString);

} // namespace platform::odbc
