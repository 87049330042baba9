/*
 * Checks that encoded layouts read back unchanged, that damaged bytes are refused with an empty
 * result, and that filtering keeps only what a bar can show.
 */
#include "ws/toolbar/ToolBarLayout.h"

#include <gtest/gtest.h>

#include <string>

namespace ws {
namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(ToolBarLayoutTest, SavedLayoutsReadBack) {
    // The last layout holds -1 and the largest int, which pass through unsigned values on the way.
    for (const std::vector<int>& layout :
         {std::vector<int>{}, std::vector<int>{32830, 0, 32838}, std::vector<int>{0, 0, -1, 2147483647}}) {
        const std::vector<std::uint8_t> bytes = EncodeToolBarLayout(layout);
        std::vector<int> read;
        ASSERT_TRUE(DecodeToolBarLayout(bytes.data(), bytes.size(), read));
        EXPECT_EQ(read, layout);
    }
}

TEST(ToolBarLayoutTest, AnythingElseIsRefused) {
    const std::vector<std::uint8_t> good = EncodeToolBarLayout({32830, 0});
    std::vector<std::uint8_t> tooMany = Bytes({'I', 'E', 'T', 'B', 1, 0, 0, 0, 1, 1, 0, 0});  // 257 entries
    // Gives the data the full length for 257 entries, so only the limit can refuse it.
    tooMany.resize(12 + 4 * 257);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"header only, short", Bytes({'I', 'E', 'T', 'B', 1, 0, 0})},
        {"another mark", Bytes({'T', 'B', 'A', 'R', 1, 0, 0, 0, 0, 0, 0, 0})},
        {"another version", Bytes({'I', 'E', 'T', 'B', 2, 0, 0, 0, 0, 0, 0, 0})},
        {"a count past the data", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"bytes after the data", [&] { auto b = good; b.push_back(0); return b; }()},
        {"more entries than a bar has", tooMany},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so the test sees that a refusal empties it.
        std::vector<int> read{1, 2, 3};
        EXPECT_FALSE(DecodeToolBarLayout(c.bytes.data(), c.bytes.size(), read)) << c.what;
        EXPECT_TRUE(read.empty()) << c.what;
    }
    std::vector<int> read;
    // The size would be enough for a header, which leaves the null pointer as the reason.
    EXPECT_FALSE(DecodeToolBarLayout(nullptr, 12, read));
}

TEST(ToolBarLayoutTest, UsableLayoutKeepsKnownCommandsOnceAndEverySeparator) {
    const std::vector<int> known = {10, 20, 30};
    // 99 and -4 are unknown and the second 30 is a repeat; all three separators stay.
    EXPECT_EQ(UsableLayout({30, 0, 99, 10, 30, 0, 0, -4}, known), (std::vector<int>{30, 0, 10, 0, 0}));
    EXPECT_EQ(UsableLayout({}, known), std::vector<int>{});
}

}  // namespace
}  // namespace ws
