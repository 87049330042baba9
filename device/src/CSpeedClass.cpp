/*
 * Checks, builds and converts tables of seven values held as digit texts. For a new table,
 * ParseSpeedClassEntry reads the comma-separated form, BuildReaderLayout adds the checksum and
 * ToStoreBytes packs the digits. On the way back FromStoreBytes yields a text that a CSpeedClass
 * takes and Validate checks, filling the fields the getters return.
 */
#include "CSpeedClass.h"

#include "ScanGeometry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace vanto {

namespace {
constexpr std::size_t kValueDigits = 3;
constexpr std::size_t kChecksumDigits = 4;
constexpr std::size_t kDateTimeDigits = 12;  // MMDDYYhhmmss
constexpr std::int32_t kMinimumTwoDigitField = 10;
constexpr char kReaderTwoDigitField[] = "12";  // the reader layout always carries 12
}  // namespace

// atoi stops at the first non-digit, so "0x7" reads as 0, and the position still moves by the full
// width.
std::int32_t CSpeedClass::ReadDecimal(std::size_t width) {
    const std::string field = text_.substr(position_, width);
    position_ += width;
    return std::atoi(field.c_str());
}

bool CSpeedClass::ChecksumMatches() const {
    long sum = 0;
    for (std::size_t i = 0; i < checksumPosition_; ++i) sum += static_cast<unsigned char>(text_[i]);
    return sum == std::atoi(text_.substr(checksumPosition_, kChecksumDigits).c_str());
}

void CSpeedClass::ReadDateTime() {
    const std::string date = text_.substr(position_, 6);
    const std::string time = text_.substr(position_ + 6, 6);
    position_ += kDateTimeDigits;
    rawDateTime_ = date + time;
    // For example "010224093000" becomes "01/02/24 09:30:00".
    dateTimeText_ = date.substr(0, 2) + "/" + date.substr(2, 2) + "/" + date.substr(4, 2) + " " +
                    time.substr(0, 2) + ":" + time.substr(2, 2) + ":" + time.substr(4, 2);
}

int CSpeedClass::Validate() {
    position_ = 0;
    // The length check comes first because the substr calls below rely on it: even the OEM layout
    // ends at position 42. A failure here or in the checksum leaves the fields of an earlier call
    // untouched.
    if (text_.size() < kMinimumLength) return -1;
    if (!ChecksumMatches()) return -2;
    for (std::int32_t& value : values_) value = ReadDecimal(kValueDigits);
    twoDigitField_ = ReadDecimal(2);
    if (twoDigitField_ < kMinimumTwoDigitField) return -4;
    if (const int rc = ReadVariantField()) return rc;
    ReadDateTime();
    return 0;
}

int COemSpeeds::ReadVariantField() {
    fourDigitField_ = ReadDecimal(4);
    return 0;
}

std::string BuildReaderLayout(const std::array<std::int32_t, CSpeedClass::kClasses>& values,
                              const std::string& rawDateTime) {
    std::string text;
    char digits[16];
    for (std::int32_t value : values) {
        // %03d pads but does not cut, so values must lie between 0 and 999 or the later fields
        // shift.
        std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(value));
        text += digits;
    }
    text += kReaderTwoDigitField;
    text += rawDateTime;
    long sum = 0;
    for (char c : text) sum += static_cast<unsigned char>(c);
    // Thirty-five digits sum to between 1680 (all '0') and 1995 (all '9'), so the checksum takes
    // exactly four characters.
    text += std::to_string(sum);
    text.resize(CSpeedClass::kMinimumLength, '0');
    return text;
}

namespace {
bool AllDigits(std::string_view field) {
    return std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> SplitAtCommas(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        // Empty fields are kept, so "5,,7" gives three.
        const std::size_t comma = text.find(',');
        fields.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return fields;
        text.remove_prefix(comma + 1);
    }
}

// A value goes into three digits of the layout and must stay scannable.
bool ValidValueField(std::string_view field) {
    if (field.empty() || field.size() > kValueDigits || !AllDigits(field)) return false;
    // The copy supplies the terminating null that atoi needs and a string_view lacks.
    return std::atoi(std::string(field).c_str()) <= kMaxScanPmt;
}
}  // namespace

bool ParseSpeedClassEntry(const std::string& text, SpeedClassEntry& entry) {
    const std::vector<std::string_view> fields = SplitAtCommas(text);
    if (fields.size() != CSpeedClass::kClasses + 1) return false;
    const std::string_view dateTime = fields.back();
    if (dateTime.size() != kDateTimeDigits || !AllDigits(dateTime)) return false;
    SpeedClassEntry read;
    for (std::size_t i = 0; i < read.values.size(); ++i) {
        if (!ValidValueField(fields[i])) return false;
        read.values[i] = std::atoi(std::string(fields[i]).c_str());
    }
    read.rawDateTime = dateTime;
    entry = std::move(read);
    return true;
}

std::array<std::uint8_t, 63> ToStoreBytes(const std::string& readerLayout) {
    std::array<std::uint8_t, 63> bytes{};
    for (std::size_t i = 0; i < bytes.size() && i < readerLayout.size(); ++i) {
        const char c = readerLayout[i];
        bytes[i] = (c >= '0' && c <= '9') ? static_cast<std::uint8_t>(c - '0') : 0;
    }
    return bytes;
}

std::string FromStoreBytes(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    // A byte above 9 adds more than one character and shifts everything after it: 1 and 12 give
    // "112".
    for (std::size_t i = 0; i < count; ++i) text += std::to_string(bytes[i]);
    return text;
}

}  // namespace vanto
