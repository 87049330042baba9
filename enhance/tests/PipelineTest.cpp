#include "Process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "TestInstance.h"
#include "VectorMath.h"
#include "phantom/Phantom.h"

using quillon::testing::ExamParams;
using quillon::testing::Instance;
using quillon::testing::NoEnhancement;

namespace {

std::vector<std::uint16_t> Plate(int w, int h, std::uint64_t seed = 5) {
    return phantom::MakePlate({.width = w, .height = h, .pixelsPerMm = 6, .seed = seed});
}

std::uint64_t Fnv1a(const std::vector<std::uint16_t>& v) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint16_t s : v) {
        h = (h ^ (s & 0xFF)) * 1099511628211ull;
        h = (h ^ (s >> 8)) * 1099511628211ull;
    }
    return h;
}

TEST(Pipeline, PreviewIsTheScaledSquareRoot) {
    struct Case {
        std::uint16_t in, out;
    };
    const Case cases[] = {{65535, 4095}, {0, 0}, {4, 32}, {1, 16}, {100, 160}, {65534, 4095}, {16384, 2048}};
    std::vector<std::uint16_t> in;
    for (Case c : cases) {
        EXPECT_EQ(quillon::PreviewValue(c.in), c.out) << c.in;
        in.push_back(c.in);
    }
    Instance q;
    q.Init(static_cast<int>(in.size()), 1);
    ASSERT_EQ(q.SetParams(NoEnhancement()), 0);
    auto out = q.Run(in, QUILLON_OUTPUT_PREVIEW);
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], cases[i].out);
}

TEST(Pipeline, FormatSwapsInvertsAndScalesToSixteenBits) {
    struct Case {
        std::uint16_t raw;
        int bits, polarity, byteOrder;
        float expected;
    };
    const Case cases[] = {
        {0, 12, 2, 1, 65520.0f},      // inverted 12-bit code 0 -> 4095 x 16
        {4095, 12, 2, 1, 0.0f},
        {100, 12, 1, 1, 1600.0f},
        {0x3412, 16, 1, 2, 4660.0f},  // byte order 2: 0x1234
        {0x0100, 16, 2, 2, 65534.0f}, // swapped to 1, then inverted
        {5000, 12, 2, 1, 1034096.0f}, // beyond the 12-bit maximum: (4095 - 5000) mod 65536, times 16
        {1, 1, 1, 1, 32768.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quillon::FormatSample(c.raw, c.bits, c.polarity, c.byteOrder), c.expected) << c.raw;
}

TEST(Pipeline, OverscanNeedsAPlateSizeAndFailsBeforeThePyramid) {
    const auto plate = Plate(2000, 2500);
    {
        Instance q;
        q.Init(2000, 2500, /*overscanMode=*/1);
        ASSERT_EQ(q.SetParams(ExamParams()), 0);
        int status = 0;
        auto out = q.Run(plate, 2, &status);
        EXPECT_EQ(status, QUILLON_ERR_PLATE_SIZE);
        EXPECT_EQ(out[2000 * 1250 + 1000], quillon::PreviewValue(plate[2000 * 1250 + 1000]));
        // Working image, mask and gradient image at most: no pyramid layer was made.
        EXPECT_LE(q->heap->BytesHeld(), 3u * 2000 * 2500 * sizeof(float) + (1u << 20));
    }
    Instance q;
    q.Init(2000, 2500, /*overscanMode=*/2);
    ASSERT_EQ(q.SetParams(ExamParams()), 0);
    int status = -1;
    q.Run(plate, 2, &status);
    EXPECT_EQ(status, 0);
}

TEST(Pipeline, OverscanMaskMarksTheUnreadEdgesAndCorners) {
    const int w = 1260, h = 1566;
    auto plate = Plate(w, h);
    std::vector<float> image(plate.size());
    for (std::size_t i = 0; i < plate.size(); ++i) image[i] = 4095.0f * std::sqrt(plate[i] / 65535.0f);
    Instance q;
    std::vector<float> mask(image.size(), -1.0f);
    ASSERT_EQ(quillon::BuildOverscanMask(*q, image.data(), w, h, mask.data()), 0);
    auto at = [&](int x, int y) { return mask[static_cast<std::size_t>(y) * w + x]; };
    // The phantom's unread strip is 6 pixels wide on every side; the centre is plate.
    EXPECT_EQ(at(0, h / 2), 1.0f);
    EXPECT_EQ(at(w - 1, h / 2), 1.0f);
    EXPECT_EQ(at(w / 2, 0), 1.0f);
    EXPECT_EQ(at(w / 2, h - 1), 1.0f);
    EXPECT_EQ(at(w / 2, h / 2), 0.0f);
    EXPECT_EQ(at(100, h / 2), 0.0f);
    for (float m : mask) EXPECT_TRUE(m == 0.0f || m == 0.5f || m == 1.0f);
    EXPECT_EQ(quillon::BuildOverscanMask(*q, image.data(), 1259, 1566, mask.data()), QUILLON_ERR_PLATE_SIZE);
}

TEST(Pipeline, RepeatedRunsAndThreadCountsGiveTheSameOutput) {
    const int w = 2172, h = 2590;
    const auto plate = Plate(w, h, 11);
    for (int mode : {2, 3}) {
        std::vector<std::uint16_t> results[3];
        float windows[3], levels[3];
        int threads[3] = {1, 8, 8};
        Instance reused;
        reused.Init(w, h, 1);
        ASSERT_EQ(reused.SetParams(ExamParams(0.3f)), 0);
        for (int k = 0; k < 3; ++k) {
            reused.Threads(threads[k]);  // the third run reuses the instance of the second
            results[k] = reused.Run(plate, mode);
            QuillonGetWindowAndLevel(reused.get(), &windows[k], &levels[k]);
        }
        EXPECT_EQ(results[0], results[1]) << "1 and 8 threads, mode " << mode;
        EXPECT_EQ(results[1], results[2]) << "second run, mode " << mode;
        EXPECT_EQ(windows[0], windows[2]);
        EXPECT_EQ(levels[0], levels[2]);
    }
}

TEST(Pipeline, OneBufferForInputAndOutputProcessesThePreview) {
    const int w = 1260, h = 1566;
    const auto plate = Plate(w, h);
    Instance q;
    q.Init(w, h);
    ASSERT_EQ(q.SetParams(ExamParams()), 0);
    auto inPlace = plate;
    ASSERT_EQ(QuillonGetImage(q.get(), inPlace.data(), inPlace.data(), 2), 0);
    std::vector<std::uint16_t> preview(plate.size());
    for (std::size_t i = 0; i < plate.size(); ++i) preview[i] = quillon::PreviewValue(plate[i]);
    EXPECT_EQ(inPlace, q.Run(preview, 2));
    EXPECT_NE(inPlace, q.Run(plate, 2));
}

TEST(Pipeline, WindowEndsAreClampedToTheUsefulRange) {
    const int w = 1260, h = 1566;
    Instance q;
    q.Init(w, h);
    // lex pushes the lower end below 0.1 decade, uex the upper above 3.2.
    ASSERT_EQ(q.SetParams(QuillonParams{10, 2, 2, -5.0f, 3.0f, 0, 1}), 0);
    q.Run(Plate(w, h), 2);
    float window = 0, level = 0;
    QuillonGetWindowAndLevel(q.get(), &window, &level);
    EXPECT_FLOAT_EQ(window, 3.1f);
    EXPECT_FLOAT_EQ(level, 1.65f);
}

// Found automatically, a window whose ends meet or cross (a flat plate at
// the edge of the useful range) gives the whole useful range, never a
// two-level image with a negative window.
TEST(Pipeline, AnAutomaticWindowWithCrossedEndsShowsTheUsefulRange) {
    const int w = 1260, h = 1566;
    Instance q;
    q.Init(w, h);
    ASSERT_EQ(q.SetParams(ExamParams()), 0);
    // A flat plate this bright puts the lower end above the upper limit.
    const auto out = q.Run(std::vector<std::uint16_t>(static_cast<std::size_t>(w) * h, 50000), 2);
    float window = -1, level = 0;
    QuillonGetWindowAndLevel(q.get(), &window, &level);
    EXPECT_FLOAT_EQ(window, 3.1f);
    EXPECT_FLOAT_EQ(level, 1.65f);
    EXPECT_NE(out.front(), 0);  // inside the range shown, not one end of a step
    EXPECT_NE(out.front(), 4095);
}

TEST(Pipeline, AFixedWindowOfZeroGivesAStepNotADivisionByZero) {
    const int w = 1260, h = 1566;
    Instance q;
    q.Init(w, h);
    ASSERT_EQ(q.SetParams(ExamParams(0.0f, 0)), 0);
    ASSERT_EQ(QuillonSetWindowAndLevel(q.get(), 0.0f, 2.0f), 0);
    auto out = q.Run(Plate(w, h), 2);
    int low = 0, high = 0;
    for (std::uint16_t v : out) {
        ASSERT_TRUE(v == 0 || v == 4095) << v;
        (v == 0 ? low : high)++;
    }
    EXPECT_GT(low, 0);
    EXPECT_GT(high, 0);
    // Lower end above the upper: the same step at the lower end.
    ASSERT_EQ(QuillonSetWindowAndLevel(q.get(), -0.5f, 2.0f), 0);
    for (std::uint16_t v : q.Run(Plate(w, h), 2)) ASSERT_TRUE(v == 0 || v == 4095) << v;
}

// Outputs of the whole pipeline, pinned: any change to an arithmetic step
// shows here. Regenerate only for an intended change of the processing.
TEST(Pipeline, GoldenOutputs) {
    struct Case {
        const char* name;
        int mode, overscan;
        QuillonParams params;
        bool sameBuffer;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"preview", 1, 2, NoEnhancement(), false, 0xbb0870089b477e07ull},
        {"plain display", 2, 2, NoEnhancement(), false, 0x70745b7b0d5b4d09ull},
        {"exam display", 2, 2, ExamParams(), false, 0x16d4a95f35b3afeaull},
        {"exam display, overscan", 2, 1, ExamParams(), false, 0x8bb19e74b0b8aa55ull},
        {"exam log, overscan", 3, 1, ExamParams(), false, 0x93e9c9a9d7092221ull},
        {"flat areas, latitude curve", 2, 1, ExamParams(0.3f, 2), false, 0x5a712bc89a155ed6ull},
        {"strong, contrast curve", 2, 2, QuillonParams{20, 10, 10, 0, 4, 0.5f, 3}, false, 0x9ec389756383650eull},
        {"controller call, one buffer", 2, 2, ExamParams(), true, 0xad3ba42e6601b415ull},
    };
    const int w = 1260, h = 1566;
    const auto plate = Plate(w, h, 21);
    // The same bits with the C library's scalar calls as with the vector
    // forms of every width (on a processor without AVX-512 the first two runs
    // are the same).
    using quillon::VectorLevel;
    for (VectorLevel level : {VectorLevel::kAvx512, VectorLevel::kAvx2, VectorLevel::kScalar}) {
    quillon::LimitVectorMath(level);
    const char* width = level == VectorLevel::kAvx512 ? "" : level == VectorLevel::kAvx2 ? ", AVX2" : ", scalar";
    for (const Case& c : cases) {
        Instance q;
        q.Init(w, h, c.overscan);
        ASSERT_EQ(q.SetParams(c.params), 0);
        std::vector<std::uint16_t> out;
        if (c.sameBuffer) {
            out = plate;
            ASSERT_EQ(QuillonGetImage(q.get(), out.data(), out.data(), c.mode), 0);
        } else {
            out = q.Run(plate, c.mode);
        }
        EXPECT_EQ(Fnv1a(out), c.hash) << c.name << width << ": 0x" << std::hex << Fnv1a(out)
                                      << "ull";
    }
    }
    quillon::LimitVectorMath(VectorLevel::kAvx512);
}

}  // namespace
