// Windowed 8-bit output: the linear window, the full-range mapping, both
// polarities, the table and the direct form.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PipelineTestSupport.h"
#include "acq/pixelpipe/DiMonoOutputPixelTemplate.h"

namespace pixelpipe {
namespace {

// A 12-bit stage holding `probes` first and then enough filler to choose the
// table form (more than 3 × 4096 samples) or not.
std::unique_ptr<DiMonoPixel> TwelveBitStage(const std::vector<std::uint16_t>& probes, bool tableForm) {
    std::vector<std::uint16_t> samples = probes;
    samples.resize(tableForm ? 20000 : probes.size(), 0);
    return test::MakeStage(samples, 12, 16);
}

std::vector<int> Output(const DiMonoOutputPixel& out, std::size_t count) {
    const std::uint8_t* p = out.GetOutput();
    return {p, p + count};
}

struct WindowCase {
    const char* what;
    double centre, width;
    std::uint8_t low, high;
    std::vector<std::uint16_t> samples;
    std::vector<int> expected;
};

class Window : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(TableAndDirect, Window, ::testing::Bool());

TEST_P(Window, MapsSamplesAsTheLinearWindow) {
    const std::vector<WindowCase> cases = {
        {"centre 2048 width 4096", 2048, 4096, 0, 255, {0, 1024, 2048, 3072, 4095}, {0, 63, 127, 191, 255}},
        {"inverted", 2048, 4096, 255, 0, {0, 2048, 4095}, {255, 127, 0}},
        // Width 1: a step at C − 0.5.
        {"width 1", 1000, 1, 0, 255, {999, 1000, 1001}, {0, 255, 255}},
        {"narrow window", 1000, 101, 0, 255, {949, 950, 1000, 1050, 1051}, {0, 1, 128, 255, 255}},
        // Width below 1 at construction: the whole 12-bit range, sample / 16.
        {"full range", 0, 0, 0, 255, {0, 16, 2048, 4095}, {0, 1, 128, 255}},
        {"full range inverted", 0, 0.5, 255, 0, {0, 2048, 4095}, {255, 128, 1}},
    };
    for (const WindowCase& c : cases) {
        std::unique_ptr<DiMonoPixel> stage = TwelveBitStage(c.samples, GetParam());
        std::unique_ptr<DiMonoOutputPixel> out =
            CreateOutputStage(stage.get(), stage.get(), c.centre, c.width, c.low, c.high,
                              static_cast<std::uint32_t>(stage->GetSampleCount()), 1);
        ASSERT_NE(out->GetOutput(), nullptr) << c.what;
        EXPECT_EQ(Output(*out, c.samples.size()), c.expected) << c.what;
    }
}

TEST_P(Window, RewindowAlwaysUsesTheWindow) {
    std::unique_ptr<DiMonoPixel> stage = TwelveBitStage({0, 99, 100, 101, 4095}, GetParam());
    const auto count = stage->GetSampleCount();
    std::unique_ptr<DiMonoOutputPixel> out = CreateOutputStage(stage.get(), stage.get(), 0, 0, 0, 255, count, 1);
    const std::uint8_t* first = out->GetOutput();
    // Width 0.5: w is negative, so left lies right of right: samples up to
    // left give low, all others high.
    out->Rewindow(stage.get(), 100, 0.5, 0, 255, 0);
    EXPECT_EQ(out->GetOutput(), first);  // the same array, nothing allocated
    EXPECT_EQ(Output(*out, 5), (std::vector<int>{0, 0, 255, 255, 255}));
}

TEST(WindowOutput, SignedTwelveBitUsesAnOffsetTable) {
    std::vector<std::int16_t> samples(20000, 0);
    samples[0] = -2048;
    samples[1] = 2047;
    samples[2] = -1;
    std::unique_ptr<DiMonoPixel> stage = test::MakeStage(samples, 12, 16);
    std::unique_ptr<DiMonoOutputPixel> out = CreateOutputStage(stage.get(), stage.get(), 0, 4096, 0, 255, 20000, 1);
    EXPECT_EQ(Output(*out, 4), (std::vector<int>{0, 255, 127, 127}));
}

TEST(WindowOutput, BytesBeyondTheSourceAreZero) {
    std::unique_ptr<DiMonoPixel> stage = test::MakeStage<std::uint16_t>({4095, 4095, 4095}, 12, 16);
    std::unique_ptr<DiMonoOutputPixel> out = CreateOutputStage(stage.get(), stage.get(), 2048, 4096, 0, 255, 5, 1);
    EXPECT_EQ(Output(*out, 5), (std::vector<int>{255, 255, 255, 0, 0}));
}

TEST(WindowOutput, SampleOutsideTheRangeIsMappedNotLookedUpPastTheTable) {
    // Samples handed in without bit extraction: 5000 in a 12-bit buffer.
    std::vector<std::uint16_t> samples(20000, 1000);
    samples[0] = 5000;
    auto input = test::MakeInput(samples, 16, 12, 11);
    std::unique_ptr<DiMonoPixel> stage = CreateModalityStage(input.get());
    DiMonoOutputPixelTemplate<std::uint16_t, std::uint32_t> out(nullptr, stage.get(), 2048, 4096, 0, 255, 20000, 1,
                                                                0);
    EXPECT_EQ(out.GetOutput()[0], 255);
}

TEST(WindowOutput, WritesIntoAGivenBuffer) {
    std::unique_ptr<DiMonoPixel> stage = test::MakeStage<std::uint8_t>({0, 128, 255}, 8);
    std::uint8_t buffer[3] = {9, 9, 9};
    {
        DiMonoOutputPixelTemplate<std::uint8_t, std::uint32_t> out(buffer, stage.get(), 128, 256, 255, 0, 3, 1, 0);
        EXPECT_EQ(out.GetOutput(), buffer);
    }
    EXPECT_EQ(buffer[0], 255);
    EXPECT_EQ(buffer[2], 0);
}

}  // namespace
}  // namespace pixelpipe
