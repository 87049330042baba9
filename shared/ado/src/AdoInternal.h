#pragma once
// Helpers shared by the wrapper's classes: error blocks and the texts of the
// application's string table that the wrapper shows, and named-statement
// execution.

#include "ado/CADOConnection.h"

#include <cstdint>
#include <string>

namespace ado::detail {

// ADO's code for an operation on a closed object.
constexpr std::uint32_t kAdErrObjectClosed = platform::odbc::kObjectClosed;
// Automation's codes for a value of the wrong type and one out of range.
constexpr std::uint32_t kDispTypeMismatch = platform::odbc::kTypeMismatch;
constexpr std::uint32_t kDispOverflow = platform::odbc::kOverflow;

// String-table entries the wrapper reads.
constexpr int IDS_OPEN_TABLE_FAILED = 5087;
constexpr int IDS_OPEN_CONNECTION_FAILED = 5152;
constexpr int IDS_RECORDSET_FAILED = 5154;
constexpr int IDS_COMMAND_FAILED = 5155;
constexpr int IDS_DATABASE_BLOCK = 5261;
constexpr int IDS_CONNECTION_STRING_PREFIX = 5262;
constexpr int IDS_ERROR_CODE_FORMAT = 5263;
constexpr int IDS_RECORDSET_BLOCK = 5264;
constexpr int IDS_QUERY_PREFIX = 5265;
// The built-in text of an entry; the empty text for an unknown one.
const char* ResString(int id);

// Title of the database error dialog and of the wrapper's message boxes.
inline constexpr const char* kDatabaseErrorTitle = "Tessaro: Database Error";
inline constexpr const char* kMessageTitle = "Tessaro";

// The system's text for a code, or the fallbacks of the error block.
std::string CodeMeaning(std::uint32_t code);
// The command's block format (it has no string-table entry of its own).
inline constexpr const char* kCommandBlockFormat =
    "CADOCommand Error\n\tCode = %08lx\n\tCode meaning = %s\n\tSource = %s\n\tDescription = %s\n";
// The block in `format` (code, meaning, source and description, in order).
std::string ErrorBlock(const char* format, const CADOException& error);
// "main text\n\nError Code:xxxxxxxx".
std::string OperatorText(int mainTextId, std::uint32_t code);

CADOException ClosedObject(const char* source);

// Runs a named statement with the parameters bound by name; the first value
// of the first row goes to `returnValue` when the parameters have a
// return-value entry.
CADOResult RunNamedStatement(CADOConnection& connection, const std::string& name,
                             const CADOParameters& parameters, CADOValue& returnValue);

// The input values of the parameters, in order.
std::vector<CADOValue> InputValues(const CADOParameters& parameters);

bool EqualsNoCase(const std::string& a, const std::string& b);

} // namespace ado::detail
