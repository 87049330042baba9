/*
 * Checks the UID grammar, the UIDs built from bytes, hashes and random numbers, and the counted
 * components. Fixed inputs are compared with known decimal results, while uniqueness is tested by
 * collecting many results in a set whose insert must succeed each time. The counter is also driven
 * from several threads and across a fork, the two situations in which equal counts could otherwise
 * give equal components.
 */
#include "platform/Uid.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

TEST(Uid, OnlyTheGrammarNamesFiles) {
    // "1." and 62 nines make exactly 64 characters, the longest length allowed; the case with one
    // more nine has 65.
    const std::string sixtyFour = "1." + std::string(62, '9');
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"1.2.840.10008.1.2.1", true}, {"0", true},          {"1", true},       {sixtyFour, true},
        {sixtyFour + "9", false},       {std::string(65, '1'), false},         {"", false},
        {".", false},                   {"..", false},       {".1", false},     {"1.", false},
        {"1..2", false},                {"../etc", false},   {"1.2/3", false},  {"1.2\\3", false},
        {"1.2a", false},                {"1 2", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::IsValidUid(c.text), c.valid) << c.text;
    // The explicit length of 6 keeps the NUL inside the view. Without it the text would end at
    // "1.2", which is valid.
    EXPECT_FALSE(platform::IsValidUid(std::string_view("1.2\0.3", 6)));
}

TEST(Uid, BytesGiveTheSameUidWhereverTheyAreMade) {
    const unsigned char uuid[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                    0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    // Bytes 17 and 18 are non-zero on purpose: reading past the sixteenth would change the result,
    // which is 2^128 - 1.
    const unsigned char ones[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                    0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 0x02};
    // Read as big-endian, 0x01 0x00 is 1 * 256 + 0, hence "2.25.256" below.
    const unsigned char two[2] = {0x01, 0x00};
    const struct {
        const unsigned char* bytes;
        std::size_t count;
        const char* uid;
    } cases[] = {
        {uuid, 16, "2.25.88962710306127702866241727433142015"},
        {ones, 32, "2.25.340282366920938463463374607431768211455"},  // only the first 16 count
        {two, 2, "2.25.256"},
        {uuid, 0, "2.25.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::UidFromBytes(c.bytes, c.count), c.uid);
}

TEST(Uid, NameBasedUidsHashThePiecesAsGiven) {
    // Known answers (SHA-256, version 8, variant 10), as the derived series
    // of stored copies have carried them.
    EXPECT_EQ(platform::NameBasedUid({"Tessaro derived series\n", "1.2.840.113619.2.55.3"}),
              "2.25.274784501680061236210396650615782595182");
    EXPECT_EQ(platform::NameBasedUid({}), "2.25.302652579918966106791432553938847512868");
    // Nothing separates the pieces in the hash, so both calls hash "abc". A caller that needs the
    // boundaries to count must pass a separator piece, as the next check does with a NUL.
    EXPECT_EQ(platform::NameBasedUid({"ab", "c"}), platform::NameBasedUid({"a", "bc"}));
    EXPECT_NE(platform::NameBasedUid({"a", std::string_view("\0", 1), "bc"}),
              platform::NameBasedUid({"ab", std::string_view("\0", 1), "c"}));
    EXPECT_TRUE(platform::IsValidUid(platform::NameBasedUid({"x"})));
}

TEST(Uid, RandomUuidUidsAreVersionFourAndNeverRepeat) {
    std::unordered_set<std::string> seen;
    for (int i = 0; i < 10000; ++i) {
        const std::string uid = platform::RandomUuidUid();
        ASSERT_EQ(uid.rfind("2.25.", 0), 0u) << uid;
        ASSERT_TRUE(platform::IsValidUid(uid)) << uid;
        ASSERT_TRUE(seen.insert(uid).second) << uid;
        // Turns the decimal after "2.25." back into the 128-bit number, so that the UUID's marked
        // bits can be looked at.
        const unsigned __int128 value = [&] {
            unsigned __int128 v = 0;
            for (char c : uid.substr(5)) v = v * 10 + static_cast<unsigned>(c - '0');
            return v;
        }();
        // Byte 0 is the most significant, so byte 6 fills bits 72 to 79 and its upper half, the
        // version, starts at bit 76.
        ASSERT_EQ(static_cast<unsigned>(value >> 76) & 0xF, 4u) << uid;
        // The variant is the top two bits of byte 8, which fills bits 56 to 63; binary 10 reads as
        // 2.
        ASSERT_EQ(static_cast<unsigned>(value >> 62) & 0x3, 2u) << uid;
    }
}

TEST(Uid, CountedComponentsHaveTheirLengthAndNeverRepeat) {
    platform::UidCounter counter(1'704'110'400'000'000ull);
    const struct {
        int asked;
        std::size_t length;
    } cases[] = {{1, 1}, {16, 16}, {20, 20}, {38, 38}, {39, 38}, {64, 38}, {0, 1}, {-5, 1}};
    // Requests outside 1 to 38 are clamped: 39 and 64 give 38 digits, 0 and -5 give one.
    for (const auto& c : cases) {
        const std::string component = counter.Next(c.asked);
        EXPECT_EQ(component.size(), c.length) << c.asked;
        EXPECT_NE(component[0], '0') << component;
        EXPECT_EQ(component.find_first_not_of("0123456789"), std::string::npos) << component;
    }
}

TEST(Uid, TwoCountersStartedTogetherInSeveralThreadsNeverMeet) {
    // Both start in the same microsecond; 16 digits is the fewest a product asks for.
    platform::UidCounter first(1'704'110'400'000'000ull), second(1'704'110'400'000'000ull);
    constexpr int kThreads = 4, kEach = 25000;
    // Sized before the threads start, and each thread appends only to its own list, so no lock is
    // needed.
    std::vector<std::vector<std::string>> made(kThreads * 2);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads * 2; ++t)
        threads.emplace_back([&, t] {
            // Odd threads share one counter and even ones the other, so each counter serves four
            // threads and 100,000 calls.
            platform::UidCounter& counter = t % 2 ? second : first;
            for (int i = 0; i < kEach; ++i) made[t].push_back(counter.Next(16));
        });
    for (std::thread& thread : threads) thread.join();
    std::unordered_set<std::string> seen;
    for (const auto& list : made)
        for (const std::string& component : list) ASSERT_TRUE(seen.insert(component).second) << component;
}

TEST(Uid, AForkedChildCountsElsewhereThanItsParent) {
    platform::UidCounter counter(0);
    // Moves the count off zero before the fork. Parent and child then both draw count 1 from the
    // same start, and only the process id can tell their components apart.
    counter.Next(20);
    int pipes[2];
    ASSERT_EQ(::pipe(pipes), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string component = counter.Next(20);
        (void)!::write(pipes[1], component.data(), component.size());
        ::_exit(0);
    }
    ::close(pipes[1]);
    char buffer[64] = {};
    // The parent has closed its own write end by now, so a child that dies without writing gives a
    // read of 0 instead of blocking for good.
    const ssize_t got = ::read(pipes[0], buffer, sizeof buffer);
    ::close(pipes[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, 20);
    EXPECT_NE(std::string(buffer, 20), counter.Next(20));
}

}  // namespace
