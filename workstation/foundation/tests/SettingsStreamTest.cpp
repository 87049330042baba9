/*
 * Pins down the byte layout of the settings records and the rule that a refused load leaves the
 * stream where it was. The same Serialize functions write when their flag is false and load when
 * it is true, so a test puts bytes into a StreamFile, rewinds it and loads them back. The tests go
 * from single values to texts and their scrambling, whose seed is state shared by all callers, and
 * end with whole user records. A user record may hold a clear password, which is hashed during the
 * load, or a hash, which is kept.
 */
#include "platform/PasswordHash.h"
#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/UserStreamRecord.h"

#include "StreamFile.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Bytes = std::vector<unsigned char>;

TEST(SettingsStream, RecordBytesOfKnownRecords) {
    struct Case {
        const char* what;
        std::function<bool(std::FILE*)> write;
        Bytes expected;
    };
    // A record is a tag byte and then its value, low byte first: 258 is 0x0102 and gives 2, 1, 0,
    // 0. A bool has the same tag and the same four bytes as a long. A text has its length in
    // decimal digits between two equal tags. Scrambling adds one byte, so even an empty scrambled
    // text has the count 1. Changing an expected row means that settings already stored no longer
    // load.
    const Case cases[] = {
        {"int 5", [](std::FILE* f) { std::int32_t v = 5; return ws::SerializeInt(f, v, false); },
         {212, 5, 0, 0, 0}},
        {"long -2", [](std::FILE* f) { std::int32_t v = -2; return ws::SerializeLong(f, v, false); },
         {210, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"bool true", [](std::FILE* f) { bool v = true; return ws::SerializeBool(f, v, false); },
         {210, 1, 0, 0, 0}},
        {"bool false", [](std::FILE* f) { bool v = false; return ws::SerializeBool(f, v, false); },
         {210, 0, 0, 0, 0}},
        {"char 7", [](std::FILE* f) { std::uint8_t v = 7; return ws::SerializeChar(f, v, false); },
         {211, 7}},
        {"unsigned 258",
         [](std::FILE* f) { std::uint32_t v = 258; return ws::SerializeUnsigned(f, v, false); },
         {213, 2, 1, 0, 0}},
        {"double 1.0", [](std::FILE* f) { double v = 1.0; return ws::SerializeDouble(f, v, false); },
         {201, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"text abc",
         [](std::FILE* f) { std::string t = "abc"; return ws::SerializeText(f, t, false); },
         {221, '3', 221, 'a', 'b', 'c'}},
        {"empty text", [](std::FILE* f) { std::string t; return ws::SerializeText(f, t, false); },
         {221, '0', 221}},
        {"scrambled empty text",
         [](std::FILE* f) { std::string t; return ws::SerializeText(f, t, false, true); },
         {222, '1', 222, 1}},
    };
    for (const Case& c : cases) {
        StreamFile f;
        ASSERT_TRUE(c.write(f)) << c.what;
        EXPECT_EQ(f.Bytes(), c.expected) << c.what;
    }
}

// The stream holds tag 212 while the unsigned and text readers look for other tags. Each must go
// back to position 0, otherwise the int reader that follows would start in the middle of the
// record.
TEST(SettingsStream, WrongTagLeavesTheStreamForTheNextReader) {
    StreamFile f;
    std::int32_t five = 5;
    ws::SerializeInt(f, five, false);
    f.Rewind();
    std::uint32_t u = 0;
    EXPECT_FALSE(ws::SerializeUnsigned(f, u, true));
    EXPECT_EQ(f.Position(), 0);
    std::string text;
    EXPECT_FALSE(ws::SerializeText(f, text, true));
    EXPECT_EQ(f.Position(), 0);
    std::int32_t v = 0;
    EXPECT_TRUE(ws::SerializeInt(f, v, true));
    EXPECT_EQ(v, 5);
    EXPECT_FALSE(ws::SerializeInt(f, v, true));  // end of stream
    EXPECT_FALSE(ws::SerializeInt(nullptr, v, true));
}

TEST(SettingsStream, BoolLoadsTrueOnlyForOne) {
    for (auto [stored, expected] : {std::pair{1, true}, {0, false}, {2, false}}) {
        StreamFile f;
        f.Write(Bytes{210, static_cast<unsigned char>(stored), 0, 0, 0});
        f.Rewind();
        // Starts as the opposite of the expected value, so a load that leaves the variable alone
        // cannot pass.
        bool b = !expected;
        ASSERT_TRUE(ws::SerializeBool(f, b, true));
        EXPECT_EQ(b, expected) << stored;
    }
}

TEST(SettingsStream, EnumChangesOnlyWhenTheLoadSucceeds) {
    enum class Colour { Red = 1, Blue = 7 };
    StreamFile f;
    Colour c = Colour::Blue;
    ws::SerializeEnum(f, c, false);
    f.Rewind();
    Colour read = Colour::Red;
    ASSERT_TRUE(ws::SerializeEnum(f, read, true));
    EXPECT_EQ(read, Colour::Blue);
    // The only record has been consumed, so this load meets the end of the stream and must leave
    // the earlier value in place.
    EXPECT_FALSE(ws::SerializeEnum(f, read, true));
    EXPECT_EQ(read, Colour::Blue);
}

TEST(SettingsStream, TextsRoundTripPlainAndScrambled) {
    for (std::size_t n : {0, 1, 2, 21, 175, 300}) {
        for (bool scrambled : {false, true}) {
            std::string text;
            for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>(' ' + (i * 7) % 90));
            StreamFile f;
            ASSERT_TRUE(ws::SerializeText(f, text, false, scrambled));
            std::string header = std::to_string(scrambled ? n + 1 : n);
            // Two tags, the digits of the count, then the characters. For n = 21 that is 2 + 2 +
            // 21 = 25 bytes plain and 26 scrambled, as the count and the data both include the
            // extra byte.
            EXPECT_EQ(f.Bytes().size(), 2 + header.size() + (scrambled ? n + 1 : n));
            f.Rewind();
            std::string back = "junk";
            // The load is not told whether the text was scrambled; the tag, 221 or 222, decides.
            // The old content "junk" must be replaced even when n is 0.
            ASSERT_TRUE(ws::SerializeText(f, back, true));
            EXPECT_EQ(back, text) << n << " scrambled " << scrambled;
        }
    }
}

// The writer gives an empty scrambled text the count 1, so tag 222 with the count 0 has to be
// planted by hand. It must still load as empty.
TEST(SettingsStream, ZeroCountLoadsEmptyWhateverTheTag) {
    for (unsigned char tag : {221, 222}) {
        StreamFile f;
        f.Write(Bytes{tag, '0', tag});
        f.Rewind();
        std::string text = "old";
        ASSERT_TRUE(ws::SerializeText(f, text, true));
        EXPECT_TRUE(text.empty());
    }
}

// A damaged or hostile file must fail cleanly, never read past its bound.
TEST(SettingsStream, BadTextHeadersFailAndLeaveTheStream) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t maxLength;
    };
    // Each row breaks one rule of the header. The bound applies to the text itself: a plain count
    // of 23 is over 22, and 24 scrambled bytes stand for 23 characters, which is also one too
    // many. A count must also fit what the file still holds: 999 is refused when two bytes follow.
    const Case cases[] = {
        {"count above the caller's bound", {221, '2', '3', 221, 'a'}, 22},
        {"count larger than the file", {221, '9', '9', '9', 221, 'a', 'b'}, ws::kMaxStreamText},
        {"count with too many digits", {221, '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', 221}, ws::kMaxStreamText},
        {"count above 1 MiB", {221, '2', '0', '0', '0', '0', '0', '0', 221}, ws::kMaxStreamText},
        {"header cut short", {221, '5'}, ws::kMaxStreamText},
        {"no digits", {221, 221, 'a'}, ws::kMaxStreamText},
        {"trailing tag differs", {221, '1', 222, 'a'}, ws::kMaxStreamText},
        {"negative count", {221, '-', '1', 221}, ws::kMaxStreamText},
        {"scrambled above the bound", {222, '2', '4', 222}, 22},
    };
    for (const Case& c : cases) {
        StreamFile f;
        f.Write(c.bytes);
        f.Rewind();
        std::string text = "kept";
        EXPECT_FALSE(ws::SerializeText(f, text, true, false, c.maxLength)) << c.what;
        // The position must be back at 0 although the reader had to consume part of the header to
        // find the error.
        EXPECT_EQ(f.Position(), 0) << c.what;
    }
}

TEST(ScrambleText, RoundTripsAndNeverWritesAZeroByte) {
    for (std::size_t n = 0; n < 600; ++n) {
        std::string text;
        // The characters run from 1 to 255 and never include zero. As 37 and 255 have no common
        // factor, 255 characters in a row take every one of these values, so the longer texts try
        // each of them.
        for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>(1 + (i * 37 + n) % 255));
        std::string encoded = ws::ScrambleText(text, true);
        ASSERT_EQ(encoded.size(), n + 1);
        ASSERT_EQ(encoded.find('\0'), std::string::npos) << n;
        ASSERT_EQ(ws::ScrambleText(encoded, false), text) << n;
    }
}

TEST(ScrambleText, ReaderNeedsTheWritersSeed) {
    std::uint8_t seed = ws::ScrambleSeed();
    std::string encoded = ws::ScrambleText("password", true);
    // The cast lets a seed of 255 wrap to 0. The old seed has to be set again before the last
    // check, and the tests that run later in this process use it too.
    ws::SetScrambleSeed(static_cast<std::uint8_t>(seed + 1));
    EXPECT_NE(ws::ScrambleText(encoded, false), "password");
    ws::SetScrambleSeed(seed);
    EXPECT_EQ(ws::ScrambleText(encoded, false), "password");
}

// Writes a user record as the old program did, with the password in the clear
// (scrambled).
void WriteLegacyUser(std::FILE* f, std::string login, std::string password, bool extraText) {
    std::uint32_t rights = 24, logins = 3, archives = 1;
    ws::DateTime first, last;
    first.Set(2020, 0, 0, 8, 0, 0);
    last.Set(2021, 5, 9, 17, 30, 0);
    ws::SerializeText(f, login, false, true);
    ws::SerializeText(f, password, false, true);
    ws::SerializeUnsigned(f, rights, false);
    ws::SerializeUnsigned(f, logins, false);
    first.Serialize(f, false);
    last.Serialize(f, false);
    // The order of the records here is the order in which UserStreamRecord loads them. These nine
    // texts become its personal entries.
    for (int i = 0; i < 9; ++i) {
        std::string t = "text" + std::to_string(i);
        ws::SerializeText(f, t, false);
    }
    // An optional tenth text ahead of the physician record. The load must give the same user with
    // it or without it.
    if (extraText) {
        std::string t = "ignored";
        ws::SerializeText(f, t, false);
    }
    std::uint8_t physician = 2;
    ws::SerializeChar(f, physician, false);
    // The number of archive names that follow, so it has to match the single name written below.
    ws::SerializeUnsigned(f, archives, false);
    std::string archive = "PACS1";
    ws::SerializeText(f, archive, false);
}

TEST(UserStreamRecord, LegacyClearPasswordIsHashedOnLoad) {
    for (bool extraText : {false, true}) {
        StreamFile f;
        WriteLegacyUser(f, "admin1", "secret12", extraText);
        f.Rewind();
        ws::UserStreamRecord user;
        ASSERT_TRUE(user.Serialize(f, true)) << extraText;
        EXPECT_EQ(user.login, "admin1");
        EXPECT_TRUE(user.passwordUpgraded);
        EXPECT_TRUE(platform::IsPasswordHash(user.passwordHash));
        EXPECT_TRUE(platform::VerifyPassword(user.passwordHash, "secret12"));
        EXPECT_EQ(user.rights, 24u);
        EXPECT_EQ(user.loginCount, 3u);
        // The first login was written with hour 8 and the last with hour 17, so swapped dates
        // would show here.
        EXPECT_EQ(user.lastLogin.Hour(), 17);
        // The last of the nine texts, which shows that none was lost or shifted, with or without
        // the extra one.
        EXPECT_EQ(user.personal[ws::UserStreamRecord::kInstitution], "text8");
        EXPECT_EQ(user.physicianType, 2);
        EXPECT_EQ(user.archives, std::vector<std::string>{"PACS1"});
    }
}

TEST(UserStreamRecord, StoredRecordKeepsOnlyTheHash) {
    ws::UserStreamRecord user;
    user.login = "doctor";
    user.passwordHash = platform::HashPassword("pw12345");
    user.archives = {"A", "B"};
    StreamFile f;
    ASSERT_TRUE(user.Serialize(f, false));
    Bytes bytes = f.Bytes();
    std::string raw(bytes.begin(), bytes.end());
    EXPECT_EQ(raw.find("pw12345"), std::string::npos);
    f.Rewind();
    ws::UserStreamRecord back;
    ASSERT_TRUE(back.Serialize(f, true));
    EXPECT_FALSE(back.passwordUpgraded);
    // A stored hash must come back unchanged. Hashing it again on load would give a different
    // string, and the password would no longer verify.
    EXPECT_EQ(back.passwordHash, user.passwordHash);
    EXPECT_TRUE(platform::VerifyPassword(back.passwordHash, "pw12345"));
    EXPECT_EQ(back.archives, user.archives);
}

TEST(UserStreamRecord, OversizeLoginOrPasswordIsRefused) {
    struct Case {
        std::string login, password;
    };
    // The records are well formed apart from the length of one field, so the length alone causes
    // the refusal.
    for (const Case& c : {Case{std::string(22, 'a'), "secret"}, Case{"admin", std::string(22, 'p')},
                          Case{"admin", std::string(200, 'p')}}) {
        StreamFile f;
        WriteLegacyUser(f, c.login, c.password, false);
        f.Rewind();
        ws::UserStreamRecord user;
        EXPECT_FALSE(user.Serialize(f, true)) << c.login.size() << "/" << c.password.size();
    }
}

}  // namespace
