#pragma once
// The ADO names of the values that cross between the wrapper and the
// database (platform/odbc's value, date, decimal and error), ADO's own
// result codes, and the parameters of commands and procedures.

#include "platform/odbc/Value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ado {

// Result codes kept and shown as the wrapper's error codes (HRESULT values).
using platform::odbc::kE_FAIL;
using platform::odbc::kE_INVALIDARG;
using platform::odbc::kE_POINTER;
using platform::odbc::kS_OK;
// ADO's own codes for "no current record" and "item not found in collection".
constexpr std::uint32_t kAdErrNoCurrentRecord = 0x800A0BCD;
constexpr std::uint32_t kAdErrItemNotFound = 0x800A0CC1;

using platform::odbc::FieldType;
using CADODateTime = platform::odbc::DateTime;
using CADODecimal = platform::odbc::Decimal;
using CADOValue = platform::odbc::Value;
// The failure that the non-reporting operations let through to the caller.
using CADOException = platform::odbc::Error;

// ADO parameter types and directions, with their ADO values.
constexpr int adInteger = 3;
constexpr int adVarChar = 200;
constexpr int adParamInput = 1;
constexpr int adParamOutput = 2;
constexpr int adParamReturnValue = 4;

struct CADOParameter {
    std::string name;
    int type = adVarChar;
    int direction = adParamInput;
    long size = 0;
    CADOValue value;
};

using CADOParameters = std::vector<CADOParameter>;

// One condition of a find or a filter: a column, a comparison and a value.
// Values are compared as values, never pasted into criteria text.
struct CADOCriterion {
    enum class Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };
    std::string column;
    Op op = Op::Equal;
    CADOValue value;
};

} // namespace ado
