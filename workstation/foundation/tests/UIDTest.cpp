/*
 * Checks how UIDs are generated, derived from text, extended, cleaned and validated, with 64
 * characters as the upper length throughout. Generation and derivation from text use a root kept
 * by the library between calls, so the UIDTest fixture sets it again before each of its tests. The
 * plain UID tests pass their whole input as arguments and set no root. Results are compared with
 * worked literals or passed to the platform's validity check.
 */
#include "ws/foundation/UID.h"

#include "platform/Uid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// A registered-looking root of 27 characters.
constexpr const char* kRoot = "1.2.826.0.1.3680043.10.543.";

class UIDTest : public ::testing::Test {
protected:
    // The fatal assertion keeps the test body from running when the root is refused, as its
    // expectations count on the 27 characters of kRoot.
    void SetUp() override { ASSERT_TRUE(ws::SetUIDRoot(kRoot)); }
};

TEST_F(UIDTest, GenerateUnderTheRoot) {
    const std::size_t r = std::string(kRoot).size();
    // The lengths run from the bare root to far past the limit. For 27 there is no room for
    // digits, so the result may grow to the root plus kUniqueUIDDigits; a request for 200 is held
    // to 64 or to that same sum, whichever is larger.
    for (std::size_t length : {r, r + 5, r + 20, r + 30, std::size_t{64}, std::size_t{200}}) {
        std::string uid = ws::GenerateUID(length);
        EXPECT_EQ(uid.rfind(kRoot, 0), 0u) << length;
        EXPECT_TRUE(platform::IsValidUid(uid)) << uid;
        EXPECT_LE(uid.size(), std::max(std::min(length, std::size_t{64}), r + ws::kUniqueUIDDigits));
        EXPECT_GE(uid.size(), r + 15) << "too few digits to be unique: " << uid;
    }
    // A length shorter than the root drops the root: 26 gives exactly 26 digits with no dot, and
    // the first is not zero.
    std::string digits = ws::GenerateUID(r - 1);
    EXPECT_EQ(digits.size(), r - 1);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_NE(digits[0], '0');
}

TEST_F(UIDTest, AMillionNewUIDsAreDistinctAndShortEnough) {
    constexpr int kCount = 1000000;
    // Hashes take less memory than a million strings. Equal UIDs have equal hashes, so a repeat is
    // sure to be found; with a 64-bit size_t the odds of two different UIDs sharing a hash are
    // about 3 in 100 million.
    std::vector<std::size_t> hashes;
    hashes.reserve(kCount);
    std::size_t longest = 0;
    for (int i = 0; i < kCount; ++i) {
        std::string uid = ws::GenerateUID(i % 2 ? 40 : 64);
        longest = std::max(longest, uid.size());
        hashes.push_back(std::hash<std::string>{}(uid));
    }
    EXPECT_LE(longest, ws::kMaxUIDLength);
    // Sorting puts equal hashes side by side, which adjacent_find needs.
    std::sort(hashes.begin(), hashes.end());
    EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end());
}

TEST_F(UIDTest, RootSettingIsChecked) {
    // In turn: empty, no dot at the end, a dot in front, an empty component, a letter, and a
    // well-formed root of 48 characters that would leave just 16 of the 64 for digits.
    for (const char* bad : {"", "1.2", ".1.2.", "1..2.", "1.2a.", "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19."}) {
        EXPECT_FALSE(ws::SetUIDRoot(bad)) << bad;
    }
    // A refused root leaves the previous one in force.
    EXPECT_EQ(ws::UIDRoot(), kRoot);
}

TEST_F(UIDTest, MakeFromTextIsStable) {
    // Spaces are skipped, so both spellings give one UID. A is 65 and gives 5, C is 67 and gives
    // 7, and the digit 1 is 49 and gives 9.
    std::string a = ws::MakeUIDFromText("ACC 12345");
    EXPECT_EQ(a, ws::MakeUIDFromText("ACC12345"));
    EXPECT_EQ(a, std::string(kRoot) + "57790123");  // character codes modulo 10
    std::string long_ = ws::MakeUIDFromText(std::string(100, 'x').c_str());
    // The 27 characters of the root leave room for 37 of the 100 digits.
    EXPECT_EQ(long_.size(), 64u);
    // The bytes have to be taken as unsigned: 195 gives 5 and 169 gives 9, while a signed char
    // would make them negative.
    EXPECT_EQ(ws::MakeUIDFromText("\xC3\xA9").substr(27), "59");  // bytes 195 and 169
    EXPECT_TRUE(platform::IsValidUid(ws::MakeUIDFromText(nullptr)));
}

TEST(UID, PrependComponent) {
    // The new component and its dot take 11 characters, and 11 + 60 would pass 64. The old UID
    // loses its first 8 characters, and 11 + 52 gives 63. The letters of the component come out as
    // digits.
    std::string old(60, '1');
    old[1] = '.';
    std::string uid = old;
    ws::PrependUIDComponent(uid, "drsmith123");
    EXPECT_EQ(uid.size(), 63u);
    EXPECT_EQ(uid.substr(11), old.substr(8));
    EXPECT_EQ(uid[10], '.');
    EXPECT_EQ(uid.find_first_not_of("0123456789."), std::string::npos);
    std::string unchanged = "1.2";
    ws::PrependUIDComponent(unchanged, "");
    EXPECT_EQ(unchanged, "1.2");
    std::string replaced = "1.2";
    // A component that fills the limit by itself is cut to 64 and nothing of the old UID remains.
    ws::PrependUIDComponent(replaced, std::string(70, '7').c_str());
    EXPECT_EQ(replaced, std::string(64, '7'));
}

TEST(UID, MakeDigits) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"1.2.840.10008", "1.2.840.10008"},
        {"a", "8"},        // first of a component: 97 % 9 + 1
        {"ab.a", "85.8"},  // then the running sum (97 + 98) % 10; a dot restarts it
        {"1a", "17"},      // after a digit: 97 % 10
    };
    for (const Case& c : cases) {
        std::string uid = c.in;
        ws::MakeUIDDigits(uid);
        EXPECT_EQ(uid, c.out) << c.in;
    }
    // A replaced first character is never a zero.
    for (int c = 1; c < 256; ++c) {
        // Dots and digits are kept as they are, so they are left out. Any other first character
        // goes through % 9 + 1, which yields 1 to 9.
        if (c == '.' || (c >= '0' && c <= '9')) continue;
        std::string uid(1, static_cast<char>(c));
        ws::MakeUIDDigits(uid);
        EXPECT_NE(uid[0], '0') << c;
    }
}

TEST(UID, AppendSuffix) {
    struct Case {
        std::string uid;
        unsigned n;
        std::string expected;
    };
    // A suffix of 0 is written as 1. The UID of 61 characters grows to 63; the one of 62, which
    // would reach 64, is returned unchanged.
    const Case cases[] = {
        {"1.2.3", 0, "1.2.3.1"},
        {"1.2.3", 9999, "1.2.3.9999"},
        {std::string(62, '1'), 1, std::string(62, '1')},
        {std::string(61, '1'), 1, std::string(61, '1') + ".1"},
    };
    for (const Case& c : cases) {
        std::string uid = c.uid;
        ws::AppendUIDSuffix(uid, c.n);
        EXPECT_EQ(uid, c.expected);
    }
}

TEST(UID, LoosePatternAndCopy) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Text without a dot is kept. Otherwise the third component from the end stays, or the first
    // when there are just two, and a star stands for what is cut off on either side.
    for (const Case& c : {Case{"12345", "12345"}, Case{"1.2", "1*"}, Case{"1.2.3", "1*"},
                          Case{"1.2.3.4", "*2*"}, Case{"1.22.333.4444.5", "*333*"}}) {
        std::string t = c.in;
        ws::UIDToLoosePattern(t);
        EXPECT_EQ(t, c.out) << c.in;
    }
    EXPECT_EQ(ws::CopyUID(std::string(80, '1').c_str()).size(), 64u);
    EXPECT_EQ(ws::CopyUID(nullptr), "");
}

TEST(UID, OnlyValidUIDsMayNameFiles) {
    for (const char* good : {"1", "1.2.840.10008.5.1.4.1.1.1"}) EXPECT_TRUE(platform::IsValidUid(good)) << good;
    // Beyond malformed numbers the list holds names with a meaning in a path, such as ".." and
    // "1.2/3", and a UID one character over the limit.
    for (std::string bad : {std::string(""), std::string("."), std::string(".."), std::string("1..2"),
                            std::string("1.2."), std::string("../etc"), std::string("1.2/3"),
                            std::string(65, '1')}) {
        EXPECT_FALSE(platform::IsValidUid(bad)) << bad;
    }
}

}  // namespace
