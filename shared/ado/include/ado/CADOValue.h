#pragma once
// Values that cross between the wrapper and the database: a small variant
// with the field types the readers of CADORecordset distinguish, the date
// value, the failure object that plays the part of a COM error, and the
// parameters of commands and procedures.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace ado {

// Result codes kept and shown as the wrapper's error codes (HRESULT values).
constexpr std::uint32_t kS_OK = 0x00000000;
constexpr std::uint32_t kE_POINTER = 0x80004003;    // no object to work on
constexpr std::uint32_t kE_FAIL = 0x80004005;       // the driver reported a failure
constexpr std::uint32_t kE_INVALIDARG = 0x80070057; // unusable argument (name, type)
// ADO's own codes for "no current record" and "item not found in collection".
constexpr std::uint32_t kAdErrNoCurrentRecord = 0x800A0BCD;
constexpr std::uint32_t kAdErrItemNotFound = 0x800A0CC1;

enum class FieldType {
    Empty,
    Null,
    Int16,
    UInt8,
    Int32,
    UInt32,
    Int64,
    Float,
    Double,
    Date,
    Text,
    Boolean,
    Decimal,
    Currency,
    Other, // binary and anything else the readers do not turn into text
};

// A calendar date and time with whole seconds, or the null date.
struct CADODateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool null = true;

    static CADODateTime Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);
    static CADODateTime Now(); // local time, fraction dropped
    bool IsNull() const { return null; }
    // strftime-style codes; the empty text for the null date.
    std::string Format(const std::string& format) const;
    bool operator==(const CADODateTime&) const = default;
    auto operator<=>(const CADODateTime&) const = default;
};

// A decimal as the server sent it: sign, digits without the point, scale.
struct CADODecimal {
    bool negative = false;
    std::uint64_t unscaled = 0;
    int scale = 0;
};

class CADOValue {
public:
    CADOValue() = default; // Empty
    static CADOValue Null();
    static CADOValue Int16(std::int16_t v);
    static CADOValue UInt8(std::uint8_t v);
    static CADOValue Int32(std::int32_t v);
    static CADOValue UInt32(std::uint32_t v);
    static CADOValue Int64(std::int64_t v);
    static CADOValue Float(float v);
    static CADOValue Double(double v);
    static CADOValue Boolean(bool v);
    static CADOValue Text(std::string v);
    static CADOValue Date(const CADODateTime& v);
    static CADOValue Decimal(const CADODecimal& v);
    static CADOValue Other();

    FieldType Type() const { return type_; }
    bool IsNullOrEmpty() const { return type_ == FieldType::Null || type_ == FieldType::Empty; }
    std::int64_t Integer() const { return integer_; } // integer types and Boolean (1/0)
    double Real() const { return real_; }
    const std::string& String() const { return text_; }
    const CADODateTime& DateTime() const { return date_; }
    const CADODecimal& DecimalValue() const { return decimal_; }

    bool operator==(const CADOValue& other) const;

private:
    FieldType type_ = FieldType::Empty;
    std::int64_t integer_ = 0;
    double real_ = 0;
    std::string text_;
    CADODateTime date_;
    CADODecimal decimal_;
};

// The failure that the non-reporting operations let through to the caller
// (the stand-in of a COM error: code, source, description).
class CADOException : public std::exception {
public:
    CADOException(std::uint32_t code, std::string source, std::string description);
    std::uint32_t Code() const { return code_; }
    const std::string& Source() const { return source_; }
    const std::string& Description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::uint32_t code_;
    std::string source_;
    std::string description_;
};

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
