/*
 * Checks the UID grammar and the UIDs that CUidSource makes: their length, prefix and uniqueness,
 * and the fallback for a root it refuses. The clock stands still throughout, so time cannot be
 * what keeps two UIDs apart.
 */
#include "dicomutil/CUidSource.h"
#include "platform/Uid.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace {

using dicomutil::CUidSource;

// Both controllers of the collision test start in the same microsecond.
class FixedClock final : public dicomutil::IClock {
public:
    dicomutil::LocalDateTime LocalNow() const override { return {2024, 1, 1, 12, 0, 0}; }
    std::uint64_t MicrosecondsSinceEpoch() const override { return 1'704'110'400'000'000ull; }
};

TEST(IsValidUid, Grammar) {
    struct Case {
        std::string text;
        bool valid;
    };
    // Exactly 64 characters, the longest valid UID; the case with one more digit must fail.
    const std::string sixtyFour = "1." + std::string(62, '9');
    for (const Case& c : {Case{"1.2.840.10008.1.2.1", true}, Case{"0", true}, Case{sixtyFour, true},
                          Case{sixtyFour + "9", false}, Case{"", false}, Case{".1", false}, Case{"1.", false},
                          Case{"1..2", false}, Case{"..", false}, Case{"1.2/3", false}, Case{"1.2a", false},
                          Case{"../etc", false}, Case{"1 2", false}}) {
        EXPECT_EQ(platform::IsValidUid(c.text), c.valid) << c.text;
    }
}

TEST(CUidSource, TwoControllersStartedTogetherNeverCollide) {
    FixedClock clock;
    // The longest root leaves the fewest digits of our own: the hardest case.
    const std::string root = "1.2.826.0.1.3680043.10.1234.5678.9012.345678901";
    // With 47 characters for the root and one for the dot, 16 of the 64 are left for generated
    // digits.
    ASSERT_EQ(root.size(), dicomutil::kMaxUidRootLength);
    CUidSource first(root, clock);
    CUidSource second(root, clock);
    ASSERT_TRUE(first.UsesConfiguredRoot());
    std::unordered_set<std::string> seen;
    for (int i = 0; i < 100000; ++i) {
        // The sources take turns and share one set, so a repeat within a source and one between
        // the two are both caught.
        for (CUidSource* source : {&first, &second}) {
            const std::string uid = source->MakeUID();
            ASSERT_LE(uid.size(), platform::kMaxUidLength) << uid;
            ASSERT_TRUE(platform::IsValidUid(uid)) << uid;
            ASSERT_EQ(uid.compare(0, root.size() + 1, root + "."), 0) << uid;
            ASSERT_TRUE(seen.insert(uid).second) << "repeated " << uid;
        }
    }
}

TEST(CUidSource, ShortRootUsesUpToThirtyEightDigits) {
    FixedClock clock;
    CUidSource source("1.2.3", clock);
    const std::string uid = source.MakeUID();
    // 44 characters in all, well below 64: here the digit count sets the size, not the UID limit.
    EXPECT_EQ(uid.size(), 5u + 1u + 38u);
    // Index 6 is the first generated digit, after "1.2.3."; a UID component of several digits must
    // not start with zero.
    EXPECT_NE(uid[6], '0');
}

TEST(CUidSource, RefusedRootFallsBackToUuidForm) {
    FixedClock clock;
    // The last root is well formed but has 48 characters, one above the limit.
    for (const std::string& root : {std::string(""), std::string("1.2.x"), std::string("1." + std::string(46, '1'))}) {
        CUidSource source(root, clock);
        EXPECT_FALSE(source.UsesConfiguredRoot()) << root;
        std::unordered_set<std::string> seen;
        for (int i = 0; i < 1000; ++i) {
            const std::string uid = source.MakeUID();
            // "2.25." is the standard prefix for UIDs derived from a UUID, which needs no
            // registered root.
            ASSERT_EQ(uid.rfind("2.25.", 0), 0u) << uid;
            ASSERT_TRUE(platform::IsValidUid(uid)) << uid;
            ASSERT_TRUE(seen.insert(uid).second) << uid;
        }
    }
}

}  // namespace
