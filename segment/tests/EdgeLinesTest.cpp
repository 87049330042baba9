// Hand-worked cases of the strip walk and of the side-line fit.
#include "EdgeLines.h"
#include "ReferenceMask.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using maskwell::EdgeRecord;

std::vector<double> Field(int size, int from, int to) {
    std::vector<double> p(size, 0.0);
    for (int i = from; i <= to; ++i) p[i] = 1.0;
    return p;
}

TEST(EdgeLines, MedianIndexIsWhereTheRunningSumPassesHalf) {
    const std::vector<double> even{1, 1, 1, 1}, front{5, 0, 0, 1}, none{0, 0, 0};
    EXPECT_EQ(maskwell::MedianIndex(even.data(), 4), 2);  // 3 > 2, but 2 is not
    EXPECT_EQ(maskwell::MedianIndex(front.data(), 4), 0);
    EXPECT_EQ(maskwell::MedianIndex(none.data(), 3), 0);
}

TEST(EdgeLines, LowWalkStopsWhenTheStepGrows) {
    // Field 4..15: median 10, then 7 (step 3), 5 (2), 4 (1); the part left of
    // 4 is empty, its median 0 would be a step of 4 > 1.
    const auto p = Field(16, 4, 15);
    const int median = maskwell::MedianIndex(p.data(), 16);
    ASSERT_EQ(median, 10);
    EXPECT_EQ(maskwell::WalkToLowEdge(p.data(), median), 4);
    EXPECT_EQ(maskwell::WalkToLowEdge(p.data(), 0), 0);
}

TEST(EdgeLines, HighWalkStopsOnAZeroStepOrTheLastIndex) {
    // Field 4..11: median 8; right part 8..15 -> 10 (step 2), 11 (1), then 0.
    const auto inner = Field(16, 4, 11);
    EXPECT_EQ(maskwell::WalkToHighEdge(inner.data(), 16, 8), 11);
    // Field 4..15 from 10: 13 (3), 14 (1), 15 (1), the last index.
    const auto toEnd = Field(16, 4, 15);
    EXPECT_EQ(maskwell::WalkToHighEdge(toEnd.data(), 16, 10), 15);
}

// Integer sums over a power-of-two span: the walks on the running integer sums
// reach the indices of the walks on the double profile, from every start.
TEST(EdgeLines, ExactWalksMatchTheDoubleWalks) {
    std::mt19937 engine(3);
    for (int span : {1, 128, 512}) {
        for (int shape = 0; shape < 4; ++shape) {
            const int count = 300 + 37 * shape;
            std::vector<std::uint32_t> sums(count);
            for (int i = 0; i < count; ++i) {
                const bool field = i > 40 * shape && i < count - 25 * shape;
                sums[i] = shape == 3 ? 0u : (field ? 60000u : 900u) * span + engine() % (span * 97);
            }
            std::vector<double> profile(count);
            std::vector<std::uint64_t> running(count);
            std::uint64_t total = 0;
            for (int i = 0; i < count; ++i) {
                profile[i] = static_cast<double>(sums[i]) / span;
                running[i] = total += sums[i];
            }
            EXPECT_EQ(maskwell::MedianIndexExact(running.data(), 0, count),
                      maskwell::MedianIndex(profile.data(), count));
            for (int start = 0; start < count; ++start) {
                ASSERT_EQ(maskwell::WalkToLowEdgeExact(running.data(), start),
                          maskwell::WalkToLowEdge(profile.data(), start))
                    << span << " " << shape << " " << start;
                ASSERT_EQ(maskwell::WalkToHighEdgeExact(running.data(), count, start),
                          maskwell::WalkToHighEdge(profile.data(), count, start))
                    << span << " " << shape << " " << start;
            }
        }
    }
}

TEST(EdgeLines, SnapMovesToTheOutermostMarkedIndex) {
    const std::vector<double> marker{0, 0, 9, 9, 9, 0};
    EXPECT_EQ(maskwell::SnapLowEdge(marker.data(), 4, 5.0), 2);
    EXPECT_EQ(maskwell::SnapHighEdge(marker.data(), 6, 2, 5.0), 4);
    EXPECT_EQ(maskwell::SnapLowEdge(marker.data(), 2, 5.0), 2);   // nothing left of it
    EXPECT_EQ(maskwell::SnapHighEdge(marker.data(), 6, 4, 5.0), 4);
    EXPECT_EQ(maskwell::SnapLowEdge(marker.data(), 4, 9.0), 4);   // must exceed
}

TEST(EdgeLines, FitDropsTheOutlierAndFitsTheRest) {
    std::vector<EdgeRecord> r{{100, 0}, {101, 10}, {102, 20}, {103, 30}, {160, 40}};
    const auto line = maskwell::FitSide(r, {5.0, false});
    ASSERT_TRUE(line.valid);
    EXPECT_NEAR(line.slope, 0.1, 1e-12);
    EXPECT_NEAR(line.offset, 100.0, 1e-9);
    EXPECT_TRUE(r[4].excluded);
    EXPECT_FALSE(r[0].excluded || r[1].excluded || r[2].excluded || r[3].excluded);
}

TEST(EdgeLines, NearBorderRecordsComeBackWhenTheFirstFitFails) {
    // Only one record is away from the border: the first fit has one usable
    // record and fails, the second takes all four.
    std::vector<EdgeRecord> r{{10, 0, true}, {12, 20, true}, {14, 40, true}, {16, 60, false}};
    const auto line = maskwell::FitSide(r, {5.0, true});
    ASSERT_TRUE(line.valid);
    EXPECT_NEAR(line.slope, 0.1, 1e-12);
    EXPECT_NEAR(line.offset, 10.0, 1e-9);
}

TEST(EdgeLines, NearBorderRecordsStayOutWhileOthersFit) {
    std::vector<EdgeRecord> r{{3, 0, true}, {50, 20, false}, {50, 40, false}, {50, 60, false}};
    const auto line = maskwell::FitSide(r, {5.0, true});
    ASSERT_TRUE(line.valid);
    EXPECT_DOUBLE_EQ(line.slope, 0.0);
    EXPECT_DOUBLE_EQ(line.offset, 50.0);
    EXPECT_FALSE(r[0].excluded);  // left out, not excluded
}

TEST(EdgeLines, WithoutAgreementTheFirstTwoRecordsDecide) {
    // Pairs (0,1) and (1,2) are steeper than 1; (0,2) has no record near it.
    std::vector<EdgeRecord> r{{10, 0}, {50, 10}, {0, 20}};
    const auto line = maskwell::FitSide(r, {1.0, false});
    ASSERT_TRUE(line.valid);
    EXPECT_DOUBLE_EQ(line.slope, 4.0);
    EXPECT_DOUBLE_EQ(line.offset, 10.0);
    EXPECT_TRUE(r[2].excluded);
}

// The fit against the literal one (every pair, every other record counted)
// on record sets where the shortcuts matter: clean lines, outliers, clusters
// at the border, pairs with one centre (no slope), equal counts between
// pairs, and sets of every size around the vector steps.
TEST(EdgeLines, FitIsTheLiteralFitToTheBit) {
    std::mt19937 random(7301);
    int cases = 0;
    for (int size = 0; size <= 61; ++size) {
        for (int kind = 0; kind < 6; ++kind) {
            std::uniform_int_distribution<int> noise(-kind * 6, kind * 6), coin(0, 9);
            std::vector<EdgeRecord> records;
            const double slope = (kind % 3 - 1) * 0.07;
            for (int i = 0; i < size; ++i) {
                EdgeRecord r;
                r.centre = kind == 5 ? 128 * (i / 2) : 128 * i + 64;  // kind 5: centres in pairs
                // kind 4: a gentle bow, so that the pairs' counts differ by one or two
                r.edge = static_cast<int>(640 + slope * r.centre) + (kind == 4 ? (i * (size - i)) / 8 : noise(random));
                if (coin(random) == 0) r.edge = coin(random) < 5 ? 0 : 4343;  // at the border
                r.nearBorder = r.edge < 256 || r.edge > 4087;
                records.push_back(r);
            }
            for (const double tolerance : {1.0, 16.0, 64.0}) {
                for (const bool excludeNear : {false, true}) {
                    std::vector<EdgeRecord> mine = records, literal = records;
                    const maskwell::FitRules rules{tolerance, excludeNear};
                    const maskwell::EdgeLine a = maskwell::FitSide(mine, rules);
                    const maskwell::EdgeLine b = reference::FitSide(literal, rules);
                    ASSERT_EQ(a.valid, b.valid) << size << " " << kind << " " << tolerance;
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.slope), std::bit_cast<std::uint64_t>(b.slope))
                        << size << " " << kind << " " << tolerance;
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.offset), std::bit_cast<std::uint64_t>(b.offset))
                        << size << " " << kind << " " << tolerance;
                    for (int i = 0; i < size; ++i) EXPECT_EQ(mine[i].excluded, literal[i].excluded);
                    ++cases;
                }
            }
        }
    }
    EXPECT_EQ(cases, 62 * 6 * 6);
}

TEST(EdgeLines, TooFewRecordsTrimNothing) {
    std::vector<EdgeRecord> one{{10, 0}}, none;
    EXPECT_FALSE(maskwell::FitSide(one, {5.0, false}).valid);
    EXPECT_FALSE(maskwell::FitSide(none, {5.0, false}).valid);
}

}  // namespace
