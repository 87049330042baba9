/*
 * Parses a fixed-width text of decimal fields and rebuilds it in the reader layout. Validate
 * checks length and checksum, then moves position_ through the three-digit values, a two-digit
 * field, the subclass's variant field and twelve date and time characters. COemSpeeds has four
 * digits as variant field; BuildReaderLayout leaves them out and computes a new checksum. The last
 * two functions convert between digit characters and bytes holding their values.
 */
#include "vanto/CSpeedClass.h"

#include <cstdio>
#include <cstdlib>

namespace vanto {

namespace {
constexpr std::size_t kValueDigits = 3;
constexpr std::size_t kChecksumDigits = 4;
constexpr std::int32_t kMinimumTwoDigitField = 10;
constexpr char kReaderTwoDigitField[] = "12";  // the reader layout always carries 12
}  // namespace

// Each read starts where the previous one ended. substr throws when position_ lies past the end,
// so the length has to be checked before the first read.
std::int32_t CSpeedClass::ReadDecimal(std::size_t width) {
    const std::string field = text_.substr(position_, width);
    position_ += width;
    return std::atoi(field.c_str());
}

bool CSpeedClass::ChecksumMatches() const {
    long sum = 0;
    // Character codes are added, not digit values: "12" contributes 49 + 50 = 99.
    for (std::size_t i = 0; i < checksumPosition_; ++i) sum += static_cast<unsigned char>(text_[i]);
    return sum == std::atoi(text_.substr(checksumPosition_, kChecksumDigits).c_str());
}

void CSpeedClass::ReadDateTime() {
    const std::string date = text_.substr(position_, 6);
    const std::string time = text_.substr(position_ + 6, 6);
    position_ += 12;
    rawDateTime_ = date + time;
    // Example: 240601 and 123015 become 24/06/01 12:30:15.
    dateTimeText_ = date.substr(0, 2) + "/" + date.substr(2, 2) + "/" + date.substr(4, 2) + " " +
                    time.substr(0, 2) + ":" + time.substr(2, 2) + ":" + time.substr(4, 2);
}

// Returns 0 when all fields were read, -1 for a text that is too short, -2 for a wrong checksum,
// -4 for a two-digit field below 10, or the nonzero result of ReadVariantField.
int CSpeedClass::Validate() {
    position_ = 0;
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

std::string COemSpeeds::BuildReaderLayout() const {
    std::string text;
    char digits[16];
    for (std::int32_t value : GetValues()) {
        std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(value));
        text += digits;
    }
    text += kReaderTwoDigitField;
    text += GetRawDateTime();
    long sum = 0;
    for (char c : text) sum += static_cast<unsigned char>(c);
    text += std::to_string(sum);
    // Gives the layout its fixed length; missing characters are filled with '0' after the
    // checksum.
    text.resize(kMinimumLength, '0');
    return text;
}

std::array<std::uint8_t, 63> ToStoreBytes(const std::string& readerLayout) {
    std::array<std::uint8_t, 63> bytes{};
    for (std::size_t i = 0; i < bytes.size() && i < readerLayout.size(); ++i) {
        const char c = readerLayout[i];
        // The digit '7' is stored as 7; other characters, and positions past the end of a shorter
        // text, give 0.
        bytes[i] = (c >= '0' && c <= '9') ? static_cast<std::uint8_t>(c - '0') : 0;
    }
    return bytes;
}

std::string FromStoreBytes(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    // A byte above 9 adds more than one character, so the result has count characters only for
    // single digits.
    for (std::size_t i = 0; i < count; ++i) text += std::to_string(bytes[i]);
    return text;
}

}  // namespace vanto
