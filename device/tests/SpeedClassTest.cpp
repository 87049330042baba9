// Speed-class tables in the OEM layout and the reader's layout.

#include "CSpeedClass.h"

#include <gtest/gtest.h>

namespace vanto {
namespace {

// Appends the sum of the body's character codes in decimal and fills up with '0'. The 39 digits of
// kOemBody add up to 81, so the sum is 39 * 48 + 81 = 1953; it starts at index 39 and 20 filler
// zeros follow.
std::string WithChecksum(const std::string& body, std::size_t padTo = 63) {
    int sum = 0;
    for (char c : body) sum += static_cast<unsigned char>(c);
    std::string text = body + std::to_string(sum);
    text.resize(padTo, '0');
    return text;
}

// Values 650 … 350, two-digit field 12, four-digit field 42, 31 Jan 2024 10:15:00.
const std::string kOemBody = "650600550500450400350" "12" "0042" "240131" "101500";

TEST(SpeedClass, ValidOemTableGivesItsFields) {
    COemSpeeds table(WithChecksum(kOemBody));
    ASSERT_EQ(table.Validate(), 0);
    EXPECT_EQ(table.GetValues(), (std::array<std::int32_t, 7>{650, 600, 550, 500, 450, 400, 350}));
    EXPECT_EQ(table.GetTwoDigitField(), 12);
    EXPECT_EQ(table.GetFourDigitField(), 42);
    EXPECT_EQ(table.GetRawDateTime(), "240131101500");
    EXPECT_EQ(table.GetDateTimeText(), "24/01/31 10:15:00");
}

TEST(SpeedClass, RefusedTables) {
    struct Case {
        const char* what;
        std::string text;
        int expected;
    };
    std::string changedDigit = WithChecksum(kOemBody);
    changedDigit[1] = '6';  // 660 instead of 650, checksum untouched
    // The checksum is computed after this change and therefore matches, which leaves only the
    // field's value to refuse: -4 and not -2.
    std::string lowField = kOemBody;
    lowField.replace(21, 2, "09");
    const Case cases[] = {
        {"62 characters", WithChecksum(kOemBody, 62), -1},
        {"changed value digit", changedDigit, -2},
        {"two-digit field 09", WithChecksum(lowField), -4},
        {"empty text", "", -1},
    };
    for (const Case& c : cases) {
        COemSpeeds table(c.text);
        EXPECT_EQ(table.Validate(), c.expected) << c.what;
    }
}

// Only the seven values and the date are handed over, so the four-digit field is dropped and the
// date moves from index 27 to 23. The "12" at index 21 is supplied by BuildReaderLayout, not
// copied from the table.
TEST(SpeedClass, OemTableBecomesTheReaderLayoutAndStoreBytes) {
    COemSpeeds oem(WithChecksum(kOemBody));
    ASSERT_EQ(oem.Validate(), 0);
    const std::string layout = BuildReaderLayout(oem.GetValues(), oem.GetRawDateTime());
    ASSERT_EQ(layout.size(), 63u);
    EXPECT_EQ(layout.substr(0, 23), "650600550500450400350" "12");
    EXPECT_EQ(layout.substr(23, 12), "240131101500");
    EXPECT_EQ(layout.substr(39), std::string(24, '0'));
    // Store bytes are digit values, not character codes: "650600" becomes 6, 5, 0, 6, 0, 0.
    const auto bytes = ToStoreBytes(layout);
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 6)),
              (std::vector<std::uint8_t>{6, 5, 0, 6, 0, 0}));
    // The store's bytes read back as a valid reader-layout table.
    COptSpeeds fromStore(FromStoreBytes(bytes.data(), bytes.size()));
    ASSERT_EQ(fromStore.Validate(), 0);
    EXPECT_EQ(fromStore.GetValues(), oem.GetValues());
    EXPECT_EQ(fromStore.GetRawDateTime(), "240131101500");
}

// The checksum includes the 'x', so validation passes and the odd character shows only in the
// parsed value.
TEST(SpeedClass, DecimalFieldsReadLikeAtoi) {
    std::string body = kOemBody;
    body.replace(3, 3, "6x0");  // leading digits only: 6
    COemSpeeds table(WithChecksum(body));
    ASSERT_EQ(table.Validate(), 0);
    EXPECT_EQ(table.GetValues()[1], 6);
}

}  // namespace
}  // namespace vanto
