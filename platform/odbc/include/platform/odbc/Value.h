#pragma once
// Values that cross between a program and its database: a small variant
// with the field types the readers distinguish, the date value, and the
// failure that the connection reports (code, source, description, as a COM
// error carries them).

#include <cstdint>
#include <exception>
#include <string>

namespace platform::odbc {

// Result codes kept and shown as error codes (HRESULT values).
constexpr std::uint32_t kS_OK = 0x00000000;
constexpr std::uint32_t kE_POINTER = 0x80004003;    // no object to work on
constexpr std::uint32_t kE_FAIL = 0x80004005;       // the driver reported a failure
constexpr std::uint32_t kE_INVALIDARG = 0x80070057; // unusable argument (name, type)
// Automation's codes for a value of the wrong type and one out of range.
constexpr std::uint32_t kTypeMismatch = 0x80020005;
constexpr std::uint32_t kOverflow = 0x8002000A;
// ADO's code for an operation on a closed object.
constexpr std::uint32_t kObjectClosed = 0x800A0E78;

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
struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool null = true;

    static DateTime Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);
    static DateTime Now(); // local time, fraction dropped
    bool IsNull() const { return null; }
    // strftime-style codes; the empty text for the null date.
    std::string Format(const std::string& format) const;
    bool operator==(const DateTime&) const = default;
    auto operator<=>(const DateTime&) const = default;
};

// A decimal as the server sent it: sign, digits without the point, scale.
struct Decimal {
    bool negative = false;
    std::uint64_t unscaled = 0;
    int scale = 0;
};

class Value {
public:
    Value() = default; // Empty
    static Value Null();
    static Value Int16(std::int16_t v);
    static Value UInt8(std::uint8_t v);
    static Value Int32(std::int32_t v);
    static Value UInt32(std::uint32_t v);
    static Value Int64(std::int64_t v);
    static Value Float(float v);
    static Value Double(double v);
    static Value Boolean(bool v);
    static Value Text(std::string v);
    static Value Date(const odbc::DateTime& v);
    static Value Decimal(const odbc::Decimal& v);
    static Value Other();

    FieldType Type() const { return type_; }
    bool IsNullOrEmpty() const { return type_ == FieldType::Null || type_ == FieldType::Empty; }
    std::int64_t Integer() const { return integer_; } // integer types and Boolean (1/0)
    double Real() const { return real_; }
    const std::string& String() const { return text_; }
    const odbc::DateTime& DateTime() const { return date_; }
    const odbc::Decimal& DecimalValue() const { return decimal_; }

    bool operator==(const Value& other) const;

private:
    FieldType type_ = FieldType::Empty;
    std::int64_t integer_ = 0;
    double real_ = 0;
    std::string text_;
    odbc::DateTime date_;
    odbc::Decimal decimal_;
};

// The failure the connection lets through to its caller (the stand-in of a
// COM error: code, source, description).
class Error : public std::exception {
public:
    Error(std::uint32_t code, std::string source, std::string description);
    std::uint32_t Code() const { return code_; }
    const std::string& Source() const { return source_; }
    const std::string& Description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::uint32_t code_;
    std::string source_;
    std::string description_;
};

// The error of an operation on the closed object `source`.
Error ClosedObjectError(std::string source);

} // namespace platform::odbc
