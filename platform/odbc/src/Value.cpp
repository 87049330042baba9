/*
 * Builds and compares the typed values and dates exchanged with the database, and the errors
 * raised about it. Each Value factory starts from a default Value, then sets the type tag and at
 * most one data member, which equality relies on. Dates carry their own null flag, which becomes a
 * Null value when wrapped.
 */
#include "platform/odbc/Value.h"

#include <ctime>

namespace platform::odbc {

// Clears the null flag but checks no ranges.
DateTime DateTime::Make(int y, int mo, int d, int h, int mi, int s) {
    DateTime t;
    t.year = y; t.month = mo; t.day = d; t.hour = h; t.minute = mi; t.second = s;
    t.null = false;
    return t;
}

DateTime DateTime::Now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // std::tm counts years from 1900 and months from 0, so 124 and 2 become 2024 and 3.
    return Make(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec);
}

// A null date gives an empty string, as does a result that does not fit the buffer, for which
// strftime returns 0.
std::string DateTime::Format(const std::string& format) const {
    if (null)
        return {};
    std::tm tm{};
    tm.tm_year = year - 1900; tm.tm_mon = month - 1; tm.tm_mday = day;
    tm.tm_hour = hour; tm.tm_min = minute; tm.tm_sec = second;
    tm.tm_isdst = -1;
    // mktime works on a copy because it may shift the fields, for instance 30 February into March;
    // only the two derived days are taken back.
    std::tm normalised = tm;
    std::mktime(&normalised); // fills the weekday and the day of the year
    tm.tm_wday = normalised.tm_wday;
    tm.tm_yday = normalised.tm_yday;
    char text[256];
    size_t n = std::strftime(text, sizeof text, format.c_str(), &tm);
    return std::string(text, n);
}

Value Value::Null() { Value v; v.type_ = FieldType::Null; return v; }
Value Value::Int16(std::int16_t x) { Value v; v.type_ = FieldType::Int16; v.integer_ = x; return v; }
Value Value::UInt8(std::uint8_t x) { Value v; v.type_ = FieldType::UInt8; v.integer_ = x; return v; }
Value Value::Int32(std::int32_t x) { Value v; v.type_ = FieldType::Int32; v.integer_ = x; return v; }
Value Value::UInt32(std::uint32_t x) { Value v; v.type_ = FieldType::UInt32; v.integer_ = x; return v; }
Value Value::Int64(std::int64_t x) { Value v; v.type_ = FieldType::Int64; v.integer_ = x; return v; }
Value Value::Float(float x) { Value v; v.type_ = FieldType::Float; v.real_ = x; return v; }
Value Value::Double(double x) { Value v; v.type_ = FieldType::Double; v.real_ = x; return v; }
// Shares integer_ with the integer types, so only the type tells true from 1.
Value Value::Boolean(bool x) { Value v; v.type_ = FieldType::Boolean; v.integer_ = x ? 1 : 0; return v; }
Value Value::Text(std::string x) { Value v; v.type_ = FieldType::Text; v.text_ = std::move(x); return v; }
Value Value::Date(const odbc::DateTime& x) {
    if (x.null)
        return Null();
    Value v; v.type_ = FieldType::Date; v.date_ = x; return v;
}
Value Value::Decimal(const odbc::Decimal& x) { Value v; v.type_ = FieldType::Decimal; v.decimal_ = x; return v; }
Value Value::Other() { Value v; v.type_ = FieldType::Other; return v; }

// Strict on type and form: Int16(5) differs from Int32(5), and a decimal 10 with scale 1 from 100
// with scale 2.
bool Value::operator==(const Value& o) const {
    return type_ == o.type_ && integer_ == o.integer_ && real_ == o.real_ && text_ == o.text_ &&
           date_ == o.date_ && decimal_.negative == o.decimal_.negative &&
           decimal_.unscaled == o.decimal_.unscaled && decimal_.scale == o.decimal_.scale;
}

Error::Error(std::uint32_t code, std::string source, std::string description)
    : code_(code), source_(std::move(source)), description_(std::move(description)) {}

// Returns the error for the caller to throw; `source` names the closed object.
Error ClosedObjectError(std::string source) {
    return Error(kObjectClosed, std::move(source), "Operation is not allowed when the object is closed.");
}

} // namespace platform::odbc
