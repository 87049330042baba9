// The field search against the form it replaced (tests/legacy, kept while
// the search is rebuilt): every intermediate the tests inspect, the mask,
// the masked sum and count, on seeded plates of every kind and size.
#include "FieldMask.h"
#include "RandomPlates.h"
#include "legacy/FieldMask.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The bits are compared, not the values, so 0.0 and -0.0 count as different and a NaN equals the
// same NaN. Slope and offset must agree even where both lines are invalid.
bool SameLine(const maskwell::EdgeLine& a, const maskwell_legacy::EdgeLine& b) {
    return a.valid == b.valid && std::memcmp(&a.slope, &b.slope, sizeof(double)) == 0 &&
           std::memcmp(&a.offset, &b.offset, sizeof(double)) == 0;
}

// The element types may differ between the two searches. Empty rows get no special case: both
// searches must store them with the same lo and hi.
template <typename A, typename B>
bool SameRows(const std::vector<A>& a, const std::vector<B>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].lo != b[i].lo || a[i].hi != b[i].hi) return false;
    return true;
}

void Compare(const randomplates::Plate& p, const maskwell::SampleLoops& loops, const char* set) {
    const auto& img = p.image;
    SCOPED_TRACE(p.name + " " + set);
    maskwell_legacy::FieldMask old;
    ASSERT_TRUE(old.Compute(img.pixels.data(), img.width, img.height, p.pixelsPerMm, p.flag));
    maskwell::FieldMask now(loops);
    ASSERT_TRUE(now.Compute(img.pixels.data(), img.width, img.height, p.pixelsPerMm, p.flag));
    EXPECT_EQ(now.Threshold16(), old.Threshold16());
    EXPECT_TRUE(SameRows(now.MarkerRows(), old.MarkerRows()));
    EXPECT_TRUE(SameRows(now.HullRows(), old.HullRows()));
    EXPECT_TRUE(SameLine(now.Lines().left, old.Lines().left));
    EXPECT_TRUE(SameLine(now.Lines().right, old.Lines().right));
    EXPECT_TRUE(SameLine(now.Lines().top, old.Lines().top));
    EXPECT_TRUE(SameLine(now.Lines().bottom, old.Lines().bottom));
    // The two buffers start with different values, so a sample that both Fill calls left unwritten
    // would show as 7 against 9. The sums and counts below start apart for the same reason.
    std::vector<std::uint16_t> a(img.pixels.size(), 7), b(img.pixels.size(), 9);
    now.Fill(a.data());
    old.Fill(b.data());
    EXPECT_TRUE(a == b);
    std::uint64_t s1 = 1, c1 = 1, s2 = 2, c2 = 2;
    now.Accumulate(s1, c1);
    old.Accumulate(s2, c2);
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(c1, c2);
}

void CompareBothSets(const randomplates::Plate& p) {
    Compare(p, maskwell::PlainSampleLoops(), "plain");
    // The set is null on a processor without AVX2, where only the plain loops are compared.
    if (const maskwell::SampleLoops* avx2 = maskwell::Avx2SampleLoops()) Compare(p, *avx2, "avx2");
}

TEST(Differential, RandomPlates) {
    // Seeds run from 0 to count - 1, so a larger count repeats the same plates before it adds new
    // ones.
    const int count = std::getenv("MASKWELL_DIFF_PLATES") ? std::atoi(std::getenv("MASKWELL_DIFF_PLATES")) : 400;
    for (int seed = 0; seed < count; ++seed) {
        CompareBothSets(randomplates::Make(static_cast<std::uint32_t>(seed)));
        // A failed ASSERT leaves only Compare, so the loop has to ask for failures itself to stop
        // at the first differing seed.
        if (::testing::Test::HasFailure()) {
            std::printf("first difference at seed %d\n", seed);
            return;
        }
    }
}

TEST(Differential, LargePlates) {
    for (std::uint32_t seed = 0; seed < 6; ++seed) {
        CompareBothSets(randomplates::Make(seed, true));
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
