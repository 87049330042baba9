#pragma once
// Speed-class tables: seven PMT values, a two-digit field, a date and time
// and a checksum, as a digit text in one of two layouts. COemSpeeds reads
// the layout kept in the reader's OEM text (with a four-digit field),
// COptSpeeds the layout of the reader's own 63-byte store.

#include <array>
#include <cstdint>
#include <string>

namespace vanto {

class CSpeedClass {
public:
    static constexpr int kClasses = 7;
    static constexpr std::size_t kMinimumLength = 63;

    virtual ~CSpeedClass() = default;

    // 0, or -1 text too short, -2 checksum wrong, -4 two-digit field below 10,
    // or what the layout's own field reports.
    int Validate();
    const std::array<std::int32_t, kClasses>& GetValues() const { return values_; }
    const std::string& GetRawDateTime() const { return rawDateTime_; }
    const std::string& GetDateTimeText() const { return dateTimeText_; }
    std::int32_t GetTwoDigitField() const { return twoDigitField_; }

protected:
    CSpeedClass(std::string text, std::size_t checksumPosition)
        : text_(std::move(text)), checksumPosition_(checksumPosition) {}
    virtual int ReadVariantField() = 0;
    // The next `width` characters as the C library's atoi reads them.
    std::int32_t ReadDecimal(std::size_t width);

private:
    bool ChecksumMatches() const;
    void ReadDateTime();

    std::string text_;
    std::size_t position_ = 0;
    std::size_t checksumPosition_;
    std::array<std::int32_t, kClasses> values_{};
    std::int32_t twoDigitField_ = 0;
    std::string dateTimeText_;
    std::string rawDateTime_;
};

// Layout in the OEM text: values, two-digit field, four-digit field, date,
// time, checksum of positions 0-38 at 39-42.
class COemSpeeds final : public CSpeedClass {
public:
    static constexpr std::size_t kChecksumPosition = 39;
    explicit COemSpeeds(std::string text) : CSpeedClass(std::move(text), kChecksumPosition) {}
    std::int32_t GetFourDigitField() const { return fourDigitField_; }

protected:
    int ReadVariantField() override;

private:
    std::int32_t fourDigitField_ = 0;
};

// Layout of the reader's store: values, two-digit field, date, time,
// checksum of positions 0-34 at 35-38, "0" up to 63 characters.
class COptSpeeds final : public CSpeedClass {
public:
    static constexpr std::size_t kChecksumPosition = 35;
    explicit COptSpeeds(std::string text) : CSpeedClass(std::move(text), kChecksumPosition) {}

protected:
    int ReadVariantField() override { return 0; }
};

// The reader layout of seven values and the twelve raw date-time digits:
// the values with three digits each, "12", the date-time digits, the
// decimal sum of the character codes so far, "0" up to 63 characters.
std::string BuildReaderLayout(const std::array<std::int32_t, CSpeedClass::kClasses>& values,
                              const std::string& rawDateTime);

// A table handed over after a calibration: seven PMT values and the twelve
// date-time digits "MMDDYYhhmmss" of the calibration.
struct SpeedClassEntry {
    std::array<std::int32_t, CSpeedClass::kClasses> values{};
    std::string rawDateTime;
};

// Reads "v0,v1,...,v6,MMDDYYhhmmss": exactly eight fields, each value one
// to three decimal digits and at most the scan limit 750, the date-time
// exactly twelve decimal digits. False (entry untouched) on anything else.
bool ParseSpeedClassEntry(const std::string& text, SpeedClassEntry& entry);

// The reader store holds one byte per character: the digit's value (a
// non-digit becomes 0).
std::array<std::uint8_t, 63> ToStoreBytes(const std::string& readerLayout);
// The store's bytes written back as "%d" each and concatenated.
std::string FromStoreBytes(const std::uint8_t* bytes, std::size_t count);

}  // namespace vanto
