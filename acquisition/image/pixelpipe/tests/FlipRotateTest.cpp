// Flips and quarter turns in place.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PipelineTestSupport.h"
#include "acq/pixelpipe/DiFlipTemplate.h"
#include "acq/pixelpipe/DiRotateTemplate.h"

namespace pixelpipe {
namespace {

using Samples = std::vector<std::uint16_t>;

// One turn and the samples it must leave, row by row in the turned image's own width.
struct TurnCase {
    const char* what;
    int columns, rows;
    bool horizontal, vertical;
    int degrees;  // 0: flip only
    Samples expected;
};

// The image has rows 1 2 3 and 4 5 6. Turned by 90 it is two wide and three high, with rows 4 1, 5
// 2 and 6 3, so the turn is clockwise.
TEST(FlipRotate, TurnsOfThreeByTwo) {
    const Samples image = {1, 2, 3, 4, 5, 6};
    const std::vector<TurnCase> cases = {
        {"horizontal", 3, 2, true, false, 0, {3, 2, 1, 6, 5, 4}},
        {"vertical", 3, 2, false, true, 0, {4, 5, 6, 1, 2, 3}},
        {"both flips", 3, 2, true, true, 0, {6, 5, 4, 3, 2, 1}},
        {"neither", 3, 2, false, false, 0, {1, 2, 3, 4, 5, 6}},
        {"90", 3, 2, false, false, 90, {4, 1, 5, 2, 6, 3}},
        {"180", 3, 2, false, false, 180, {6, 5, 4, 3, 2, 1}},
        {"270", 3, 2, false, false, 270, {3, 6, 2, 5, 1, 4}},
        {"45 does nothing", 3, 2, false, false, 45, {1, 2, 3, 4, 5, 6}},
    };
    for (const TurnCase& c : cases) {
        // Built anew for each case, because the turns overwrite their stage.
        std::unique_ptr<DiMonoPixel> stage = test::MakeStage(image, 12, 16);
        if (c.degrees == 0) FlipStage(stage.get(), 3, 2, c.horizontal, c.vertical);
        else RotateStage(stage.get(), 3, 2, c.degrees);
        EXPECT_EQ(test::SamplesOf<std::uint16_t>(*stage), c.expected) << c.what;
    }
}

// In a 3 × 3 image the middle column, then the middle row, has no partner to swap with. The second
// flip starts from the result of the first, so the two together reverse the whole image.
TEST(FlipRotate, OddSizesKeepTheirMiddle) {
    std::unique_ptr<DiMonoPixel> stage = test::MakeStage<std::uint16_t>({1, 2, 3, 4, 5, 6, 7, 8, 9}, 12, 16);
    FlipStage(stage.get(), 3, 3, true, false);
    EXPECT_EQ(test::SamplesOf<std::uint16_t>(*stage), (Samples{3, 2, 1, 6, 5, 4, 9, 8, 7}));
    FlipStage(stage.get(), 3, 3, false, true);
    EXPECT_EQ(test::SamplesOf<std::uint16_t>(*stage), (Samples{9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

// Six samples fit neither 2 × 2 nor 4 × 2. In the last call the source size fits, but a quarter
// turn of 3 × 2 needs a 2 × 3 target, so it must be refused as well.
TEST(FlipRotate, MismatchedCountLeavesSamplesAlone) {
    std::unique_ptr<DiMonoPixel> stage = test::MakeStage<std::uint16_t>({1, 2, 3, 4, 5, 6}, 12, 16);
    FlipStage(stage.get(), 2, 2, true, true);
    RotateStage(stage.get(), 4, 2, 90);
    DiRotateTemplate<std::uint16_t> wrongTarget(static_cast<DiMonoPixelTemplate<std::uint16_t>*>(stage.get()), 3, 2,
                                                3, 2, 1, 90);
    EXPECT_EQ(test::SamplesOf<std::uint16_t>(*stage), (Samples{1, 2, 3, 4, 5, 6}));
}

// Reversing the buffer as a whole would start with 8, and reversing a frame twice would bring back
// 1 2 3 4; the expected list rules out both.
TEST(FlipRotate, TwoFramesAreEachReversedOnce) {
    std::unique_ptr<DiMonoPixel> stage = test::MakeStage<std::uint16_t>({1, 2, 3, 4, 5, 6, 7, 8}, 12, 16);
    DiFlipTemplate<std::uint16_t> flip(static_cast<DiMonoPixelTemplate<std::uint16_t>*>(stage.get()), 2, 2, 2, true,
                                       true);
    EXPECT_EQ(test::SamplesOf<std::uint16_t>(*stage), (Samples{4, 3, 2, 1, 8, 7, 6, 5}));
}

using LargeTurns = test::WorkerCounts;
// One worker takes the undivided path, eight the split one; both must give the same image.
INSTANTIATE_TEST_SUITE_P(Workers, LargeTurns, ::testing::Values(1, 8));

// A plate-sized image through the tiled and split paths against the plain
// definition of each turn.
TEST_P(LargeTurns, MatchThePlainDefinition) {
    // Both sides are odd, so tiles or parts of an even size leave incomplete ones at the edges.
    const int columns = 1031, rows = 777;
    const Samples image = test::Noise<std::uint16_t>(std::size_t{columns} * rows, 0, 4095);
    auto at = [&](int x, int y) { return image[std::size_t(y) * columns + x]; };
    for (int degrees : {90, 180, 270}) {
        std::unique_ptr<DiMonoPixel> stage = test::MakeStage(image, 12, 16);
        RotateStage(stage.get(), columns, rows, degrees);
        const Samples turned = test::SamplesOf<std::uint16_t>(*stage);
        // Only the quarter turns swap the sides.
        const int tw = degrees == 180 ? columns : rows, th = degrees == 180 ? rows : columns;
        bool same = true;
        for (int y = 0; y < th && same; ++y)
            for (int x = 0; x < tw && same; ++x) {
                // Looks up which source sample belongs at x, y. The target's top left comes from
                // the source's bottom left at 90, top right at 270 and bottom right at 180.
                const std::uint16_t want = degrees == 90    ? at(y, rows - 1 - x)
                                           : degrees == 270 ? at(columns - 1 - y, x)
                                                            : at(columns - 1 - x, rows - 1 - y);
                same = turned[std::size_t(y) * tw + x] == want;
            }
        // Checked once per angle, so that a fault gives one message instead of one for each of
        // some 800,000 samples.
        EXPECT_TRUE(same) << degrees;
    }
    // The two flips together equal a half turn, so a further half turn must restore the image.
    std::unique_ptr<DiMonoPixel> stage = test::MakeStage(image, 12, 16);
    FlipStage(stage.get(), columns, rows, true, false);
    FlipStage(stage.get(), columns, rows, false, true);
    RotateStage(stage.get(), columns, rows, 180);
    EXPECT_EQ(test::SamplesOf<std::uint16_t>(*stage), image);
}

}  // namespace
}  // namespace pixelpipe
