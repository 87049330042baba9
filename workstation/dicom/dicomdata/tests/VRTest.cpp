/*
 * Exercises a single DICOM element: how it stores and pads its value, and how it reads text,
 * binary numbers, tags and dates back out. Most tests build a VR from a tag and fill it through
 * SetString or the copying constructor. Values within an element are numbered from 1, and a read
 * outside the stored values reports failure through its return value. The later tests cover
 * replacing wildcards according to the character set, and recognising VRs and UIDs.
 */
#include "ws/dicomdata/VR.h"

#include "ws/foundation/DateTime.h"
#include "ws/foundation/DateTimeSegment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

using namespace ws;

namespace {
// Wraps n raw bytes in an element through the copying constructor, whose pointer parameter is not
// const, hence the cast. The caller must delete the result.
VR* Binary(const void* bytes, std::uint32_t n) {
    return new VR(0x0018, 0x1150, n, const_cast<void*>(bytes), true);
}
}  // namespace

TEST(VR, SetStringPadsToEvenAndAtLeastTwo) {
    VR v(0x0010, 0x0010, 0, false);
    // Even an empty string occupies two zero bytes, so the length is never 0 after SetString.
    v.SetString("");
    EXPECT_EQ(v.length, 2u);
    EXPECT_EQ(v.data[0], 0);
    EXPECT_EQ(v.data[1], 0);
    v.SetString("ABC");
    ASSERT_EQ(v.length, 4u);
    EXPECT_EQ(std::memcmp(v.data, "ABC\0", 4), 0);
    EXPECT_EQ(v.owns, 1);
}

TEST(VR, CopyingConstructorRoundsAndPads) {
    char bytes[3] = {'A', 'B', 'C'};
    VR v(0x0008, 0x0060, 3, bytes, true, 'C', 'S');
    EXPECT_EQ(v.length, 4u);
    EXPECT_EQ(v.data[3], 0);
    EXPECT_EQ(v.vr, vr::CS);
    // A null source is allowed: the length is still rounded up, 5 to 6, and without the two VR
    // letters the VR stays 0.
    VR zeroed(0x0008, 0x0060, 5, nullptr, true);
    EXPECT_EQ(zeroed.length, 6u);
    EXPECT_EQ(zeroed.vr, 0);
}

// A backslash separates values. Index 0 and an index past the last value give null, and text
// without a backslash is one value.
TEST(VR, MultiValueTable) {
    char buffer[16];
    struct Case {
        const char* text;
        int n;
        const char* expected;
    } cases[] = {{"1\\2\\3", 1, "1"}, {"1\\2\\3", 2, "2"}, {"1\\2\\3", 3, "3"},
                 {"1\\2\\3", 4, nullptr}, {"whole", 1, "whole"}, {"whole", 2, nullptr},
                 {"a", 0, nullptr}};
    for (const auto& c : cases) {
        char* got = GetMultiValue(c.text, std::strlen(c.text), buffer, sizeof buffer, c.n);
        if (!c.expected) EXPECT_EQ(got, nullptr) << c.text << " " << c.n;
        else EXPECT_STREQ(got, c.expected) << c.text << " " << c.n;
    }
    EXPECT_STREQ(GetMultiValue("abcdefgh", 8, buffer, 4, 1), "abc");  // cut, terminated
}

TEST(VR, TextNumbersByIndex) {
    VR v(0x0028, 0x0030, 0, false);
    v.SetString("0.139\\-2.5e-3");
    double d = 0;
    EXPECT_TRUE(v.GetDouble(d, 1));
    EXPECT_DOUBLE_EQ(d, 0.139);
    EXPECT_TRUE(v.GetDouble(d, 2));
    EXPECT_DOUBLE_EQ(d, -0.0025);
    // A failed read also resets the output: d held -0.0025 before this call.
    EXPECT_FALSE(v.GetDouble(d, 3));
    EXPECT_EQ(d, 0.0);
    // The leading space is padding that the number reader must skip.
    v.SetString(" 512\\12");
    int i = 0;
    EXPECT_TRUE(v.GetInt(i, 1));
    EXPECT_EQ(i, 512);
}

// Tiny and huge magnitudes are real values (doses, spacings in metres) and
// must not be read as 0.
TEST(VR, FloatsReadAsStoredWhateverTheirMagnitude) {
    const float values[] = {1e-12f, 3.5e11f, -1e-20f, 0.25f};
    for (float f : values) {
        VR* v = Binary(&f, 4);
        float out = 0;
        EXPECT_TRUE(v->GetFloat(out, 1));
        EXPECT_EQ(out, f);
        // A second float would start at byte 4, just past the value, so the read fails and zeroes
        // the output.
        EXPECT_FALSE(v->GetFloat(out, 2));
        EXPECT_EQ(out, 0.0f);
        delete v;
    }
    const double d = 2e-15;
    VR* v = Binary(&d, 8);
    double out = 0;
    EXPECT_TRUE(v->GetDoubleValue(out, 1));
    EXPECT_EQ(out, d);
    delete v;
}

TEST(VR, BinaryReadsStopAtTheEnd) {
    // Three little-endian 16-bit values, 0x10, 0x20 and 0x30; six bytes hold one and a half 32-bit
    // values or attribute tags, which tests a partial element at the end.
    const std::uint8_t bytes[6] = {0x10, 0x00, 0x20, 0x00, 0x30, 0x00};
    VR* v = Binary(bytes, 6);
    std::uint16_t u = 0;
    EXPECT_TRUE(v->GetUShort(u, 3));
    EXPECT_EQ(u, 0x30);
    EXPECT_FALSE(v->GetUShort(u, 4));
    EXPECT_FALSE(v->GetUShort(u, 0));
    std::uint32_t ul = 0;
    EXPECT_TRUE(v->GetUInt(ul, 1));
    // The second 32-bit value would need bytes 4 to 7, and only 4 and 5 exist.
    EXPECT_FALSE(v->GetUInt(ul, 2));
    std::uint16_t g = 0, e = 0;
    EXPECT_TRUE(v->GetAttributeTag(g, e, 1));
    EXPECT_EQ(g, 0x10);
    EXPECT_EQ(e, 0x20);
    EXPECT_FALSE(v->GetAttributeTag(g, e, 2));  // only one half present
    // Twice this index does not fit in a 32-bit int, so the bounds check must not wrap round to an
    // offset that looks valid.
    EXPECT_FALSE(v->GetUShort(u, std::numeric_limits<int>::max()));
    delete v;
}

TEST(VR, DatesAndRanges) {
    VR v(0x0008, 0x0020, 0, false);
    v.SetString("20240229");
    DateTime date;
    EXPECT_TRUE(v.GetDate(date));
    EXPECT_EQ(date.Year(), 2024);
    // Months count from 0, so February is 1.
    EXPECT_EQ(date.Month(), 1);
    DateTimeSegment range;
    EXPECT_TRUE(v.GetDateRange(range, DateTime::kDate));
    VR out(0x0008, 0x0020, 0, false);
    // A range read from a single date is written back as that one date, not as two joined by a
    // hyphen.
    EXPECT_TRUE(out.SetDateRange(range, DateTime::kDate));
    char text[32];
    EXPECT_STREQ(out.GetString(text, sizeof text), "20240229");
    VR tiny(0x0008, 0x0020, 1, nullptr, true);
    // The constructor rounds odd lengths up, so the length of 1 is forced here to get a value too
    // short for a date.
    tiny.length = 1;
    EXPECT_FALSE(tiny.GetDate(date));
}

// Wildcards become harmless only where they are characters: never inside a
// kanji of ISO 2022 IR 87 (森 is JIS 0x3F39), nor as the trail byte of a GBK
// character (0x5C), nor under a character set not known here.
TEST(VR, MakeTextSafeReadsTheCharacterSet) {
    // Where a byte stands for a character of its own, * becomes a space, ? a full stop and a
    // backslash a slash. Each replacement is one byte for one, so the text keeps its length.
    const struct {
        const char* characterSet;
        std::string text, safe;
    } cases[] = {
        {"", "A*B?C\\D", "A B.C/D"},
        {"ISO_IR 100", "M\xfcller*?", "M\xfcller ."},
        {"ISO_IR 192", "\xe6\xa3\xae*", "\xe6\xa3\xae "},
        {"\\ISO 2022 IR 87", "Mori^Taro=\x1b$B?9\x1b(B^*?", "Mori^Taro=\x1b$B?9\x1b(B^ ."},
        {"ISO 2022 IR 6\\ISO 2022 IR 87", "\x1b$B*\\?9\x1b(B?", "\x1b$B*\\?9\x1b(B."},
        {"ISO 2022 IR 87", "?9", "?9"},  // the two-byte set is the first: no escape needed
        {"\\ISO 2022 IR 159", "\x1b$(D*?\x1b(B*", "\x1b$(D*?\x1b(B "},
        {"\\ISO 2022 IR 149", "\x1b$)C\xb1\xe8*", "\x1b$)C\xb1\xe8 "},
        {"GBK", "\xd5\\*\x81\x30\x81\x30?", "\xd5\\ \x81\x30\x81\x30."},
        {"GB18030", "\xb9\\?", "\xb9\\."},
        {"ISO_IR 58", "*?", "*?"},  // not a character set this code knows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.characterSet);
        VR v(0x0010, 0x0010, static_cast<std::uint32_t>(c.text.size()), const_cast<char*>(c.text.data()), true);
        v.MakeTextSafe(c.characterSet);
        // Compares only the original bytes, because the constructor pads odd lengths: the first
        // case has 7 characters and is stored as 8.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(v.data), c.text.size()), c.safe);
    }
}

TEST(VR, BlankSafeKnownAndUID) {
    VR v(0x0010, 0x0010, 0, false);
    EXPECT_TRUE(v.IsBlank());
    v.SetString("  ");
    EXPECT_TRUE(v.IsBlank());
    v.SetString("A*B?C\\D");
    EXPECT_FALSE(v.IsBlank());
    // Without an argument the result matches that of an empty character set.
    v.MakeTextSafe();
    EXPECT_EQ(std::memcmp(v.data, "A B.C/D", 7), 0);
    v.vr = vr::PN;
    EXPECT_TRUE(v.IsKnownVR());
    v.vr = VRCode('O', 'D');  // a newer VR is known: unknown ones desynchronise a stream
    EXPECT_TRUE(v.IsKnownVR());
    v.vr = VRCode('X', 'X');
    EXPECT_FALSE(v.IsKnownVR());
    EXPECT_FALSE(v.IsUID());
    // No VR is set, so the tag alone marks this element as a UID.
    VR uid(0x0020, 0x000D, 0, false);
    EXPECT_TRUE(uid.IsUID());
    // Moved to a private group, the element is recognised by its UI VR instead.
    uid.group = 0x0009;
    uid.vr = vr::UI;
    EXPECT_TRUE(uid.IsUID());
}

TEST(VR, GetStringCutsAndNeedsAValue) {
    VR v(0x0010, 0x0010, 0, false);
    char text[4];
    // An element without a value gives null rather than an empty string.
    EXPECT_EQ(v.GetString(text, sizeof text), nullptr);
    v.SetString("LONGNAME");
    // The size here includes the terminator, unlike in RTC::Lookup: 4 bytes leave room for three
    // characters.
    EXPECT_STREQ(v.GetString(text, sizeof text), "LON");
    EXPECT_EQ(v.GetString(nullptr, 4), nullptr);
}
