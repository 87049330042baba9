#include "imaging/CImageLibraries.h"
#include "testing/BuildPaths.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "imaging/CQuillon.h"
#include "phantom/Phantom.h"
#include "platform/SharedLibrary.h"

namespace fs = std::filesystem;
using namespace imaging;

namespace {

// The stand-ins of the image libraries, beside the test in folders of their own.
std::filesystem::path FakeLibraryFolder() { return testing_support::ProgramPath("ks-fake-libs"); }

class RecordingMessages final : public IControllerMessages {
public:
    // Returns at once and keeps the ids in order, so a test can check both which strings were
    // shown and that none was.
    void ShowMessage(int stringId) override { shown.push_back(stringId); }
    std::vector<int> shown;
};

class WithoutLibraries : public ::testing::Test {
protected:
    testing_support::TempFolder folder_{"imaging-"};
    // Initialised from folder_, so it has to stay declared after it.
    const fs::path empty_ = folder_.Path();
};

TEST_F(WithoutLibraries, EnhancementFallsBackToSquareRootMapping) {
    const std::vector<std::uint16_t> in{0, 1, 16, 1024, 32768, 65535};
    // Filled with 0xFFFF, a value the mapping cannot produce, so a sample left unwritten would be
    // noticed.
    std::vector<std::uint16_t> out(in.size(), 0xFFFF);
    const QuillonParams params{2.5f, 1.5f, 3.0f, 0.1f, 3.2f, 0.0f, 1};
    EXPECT_EQ(CImageLibraries(empty_).Enhance(in.data(), out.data(), &params, 3, 2), kEnhanceLibraryMissing);
    // The scale is about 15.996: 1 gives 16, 16 has root 4 and gives 64, and 32768 has root 181.02
    // and gives 2895.7, stored as 2896. The 3 by 2 size covers all six samples.
    EXPECT_EQ(out, (std::vector<std::uint16_t>{0, 16, 64, 512, 2896, 4095}));
    EXPECT_EQ(CImageLibraries::MessageForEnhanceResult(kEnhanceLibraryMissing, false), strings::kQuillonMissing);
    // The reprocessing flag changes the string for a missing library; the checks below cover a
    // failure and a success without it.
    EXPECT_EQ(CImageLibraries::MessageForEnhanceResult(kEnhanceLibraryMissing, true),
              strings::kQuillonMissingReprocess);
    EXPECT_EQ(CImageLibraries::MessageForEnhanceResult(kEnhanceFailed, false), strings::kEnhanceOutOfMemory);
    EXPECT_EQ(CImageLibraries::MessageForEnhanceResult(kEnhanced, false), 0);
}

TEST_F(WithoutLibraries, PlatesStayUnjoinedAndTheOperatorIsTold) {
    std::vector<std::uint16_t> samples(2 * 4 * 3);
    // Numbers the samples from 1, so any that moved or were overwritten would differ from the
    // copy.
    std::iota(samples.begin(), samples.end(), 1);
    const auto before = samples;
    RecordingMessages messages;
    // Two plates of 3 rows stay unjoined, so the count is 2·3 = 6.
    EXPECT_EQ(CImageLibraries(empty_).Stitch(samples.data(), 4, 3, 6, 1, &messages), 6);
    EXPECT_EQ(samples, before);
    EXPECT_EQ(messages.shown, std::vector<int>{strings::kMosaicorMissing});
}

// Samples of 1000 are given, so the 0 comes from the missing library and not from an empty plate.
TEST_F(WithoutLibraries, ExposureIndexIsZero) {
    const std::vector<std::uint16_t> samples(16, 1000);
    const ExposureIndex e = CImageLibraries(empty_).ComputeExposureIndex(samples.data(), 4, 4, 6);
    EXPECT_FALSE(e.libraryLoaded);
    EXPECT_EQ(e.value, 0);
}

class FakeLibraries : public ::testing::Test {
protected:
    // Opening both libraries here keeps them loaded between the calls under test. Without these
    // handles the unload at the end of each call could discard the recorded values before they are
    // read.
    void SetUp() override {
        ASSERT_TRUE(quillon_.Open(FakeLibraryFolder() / "libQuillon.so")) << quillon_.Error();
        ASSERT_TRUE(mosaicor_.Open(FakeLibraryFolder() / "libMosaicor.so")) << mosaicor_.Error();
        ASSERT_TRUE(quillon_.Bind(lastInit_, "FakeQuillonLastInit"));
        ASSERT_TRUE(quillon_.Bind(lastParams_, "FakeQuillonLastParams"));
        ASSERT_TRUE(quillon_.Bind(lastMode_, "FakeQuillonLastOutputMode"));
        ASSERT_TRUE(quillon_.Bind(setStatus_, "FakeQuillonSetGetImageStatus"));
        ASSERT_TRUE(quillon_.Bind(openInstances_, "FakeQuillonOpenInstances"));
        ASSERT_TRUE(quillon_.Bind(logNameGiven_, "FakeQuillonLogNameGiven"));
        // The thread count is taken rather than just read: the next test expects -1 when no call
        // was made since the last reading.
        ASSERT_TRUE(quillon_.Bind(takeThreads_, "FakeQuillonTakeThreadCount"));
        ASSERT_TRUE(mosaicor_.Bind(setResult_, "FakeMosaicorSetResult"));
    }
    platform::SharedLibrary quillon_, mosaicor_;
    void (*lastInit_)(std::int32_t*) = nullptr;
    QuillonParams (*lastParams_)() = nullptr;
    std::int32_t (*lastMode_)() = nullptr;
    void (*setStatus_)(std::int32_t) = nullptr;
    int (*openInstances_)() = nullptr;
    bool (*logNameGiven_)() = nullptr;
    std::int32_t (*takeThreads_)() = nullptr;
    // The odd one out: it is bound from the stitching library, the pointers above from the
    // enhancement library.
    void (*setResult_)(std::int32_t, std::int32_t) = nullptr;
};

TEST_F(FakeLibraries, EnhancementPassesTheControllersOptionsAndTheExamBlock) {
    // One buffer serves as input and output, so the value checked at the end has replaced a 1600.
    std::vector<std::uint16_t> samples(6 * 4, 1600);
    const QuillonParams params{2.5f, 1.5f, 3.0f, 0.1f, 3.2f, 0.0f, 1};
    EXPECT_EQ(CImageLibraries(FakeLibraryFolder()).Enhance(samples.data(), samples.data(), &params, 6, 4), kEnhanced);
    std::int32_t init[7];
    lastInit_(init);
    // Width, height and 16 bits come first, then the four fixed options in the order in which Init
    // takes them.
    EXPECT_EQ(std::vector<std::int32_t>(init, init + 7), (std::vector<std::int32_t>{6, 4, 16, 1, 1, 1, 2}));
    const QuillonParams seen = lastParams_();
    EXPECT_EQ(seen.con, 2.5f);
    EXPECT_EQ(seen.uex, 3.2f);
    EXPECT_EQ(seen.lutMode, 1);
    EXPECT_EQ(lastMode_(), QUILLON_OUTPUT_DISPLAY);
    // Enhance passes a null log name to Create.
    EXPECT_FALSE(logNameGiven_());
    // No instance may remain open, although the library itself is still loaded through the
    // fixture.
    EXPECT_EQ(openInstances_(), 0);
    EXPECT_EQ(samples[0], 100);
}

// The controller's thread count reaches the library; without one the
// library keeps its own default (the call is not made).
TEST_F(FakeLibraries, EnhancementThreadsReachTheLibrary) {
    std::vector<std::uint16_t> samples(4, 1600);
    CImageLibraries libraries(FakeLibraryFolder());
    // Clears a count an earlier call may have left, so the -1 below belongs to the run without
    // threads.
    takeThreads_();
    libraries.Enhance(samples.data(), samples.data(), nullptr, 2, 2);
    EXPECT_EQ(takeThreads_(), -1);
    libraries.Enhance(samples.data(), samples.data(), nullptr, 2, 2, 6);
    EXPECT_EQ(takeThreads_(), 6);
    EXPECT_EQ(openInstances_(), 0);
}

TEST_F(FakeLibraries, ProtocolWithoutDefinitionEnhancesWithTheNeutralBlock) {
    std::vector<std::uint16_t> samples(4, 1600);
    EXPECT_EQ(CImageLibraries(FakeLibraryFolder()).Enhance(samples.data(), samples.data(), nullptr, 2, 2), kEnhanced);
    const QuillonParams seen = lastParams_();
    // The exam block was null, so zeros here show that SetParams put the neutral block in its
    // place.
    EXPECT_EQ(seen.con, 0.0f);
    EXPECT_EQ(seen.edg, 0.0f);
    EXPECT_EQ(seen.lat, 0.0f);
    EXPECT_EQ(seen.lutMode, 0);
}

TEST_F(FakeLibraries, FailingEnhancementIsReported) {
    // Makes GetImage return a nonzero status, which Enhance must report as kEnhanceFailed instead
    // of falling back to the square-root mapping.
    setStatus_(0x600);
    std::vector<std::uint16_t> samples(4, 1600);
    EXPECT_EQ(CImageLibraries(FakeLibraryFolder()).Enhance(samples.data(), samples.data(), nullptr, 2, 2), kEnhanceFailed);
    // The instance has to be closed after a failure as well.
    EXPECT_EQ(openInstances_(), 0);
    setStatus_(0);
}

TEST_F(FakeLibraries, JoinedImageIsPaddedWithItsMean) {
    // Plates of 1600 rows joined into 3000: rows 3000 … 3199 take the mean.
    const int width = 4, rows = 1600;
    // Status 0 with 3000 rows, which lies within the 3200 rows of both plates and is therefore
    // accepted.
    setResult_(0, 3000);
    std::vector<std::uint16_t> samples(2 * width * rows);
    // The first plate is all 100 and the second all 301, which makes the mean easy to work out and
    // different from both.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = i < samples.size() / 2 ? 100 : 301;
    RecordingMessages messages;
    EXPECT_EQ(CImageLibraries(FakeLibraryFolder()).Stitch(samples.data(), width, rows, 6, 1, &messages), 3000);
    EXPECT_TRUE(messages.shown.empty());
    // 1600 rows of 100 and 1400 of 301: mean 193.8 rounds to 194.
    EXPECT_EQ(samples[3000 * width - 1], 301);
    for (std::size_t i = 3000 * width; i < samples.size(); ++i) ASSERT_EQ(samples[i], 194) << i;
}

TEST_F(FakeLibraries, FailedJoinLeavesThePlatesWithoutMessage) {
    // Unlike a missing library, a join that fails is not shown to the operator, so the list of
    // messages must stay empty.
    setResult_(-1, 0);
    std::vector<std::uint16_t> samples(2 * 4 * 3);
    std::iota(samples.begin(), samples.end(), 1);
    const auto before = samples;
    RecordingMessages messages;
    EXPECT_EQ(CImageLibraries(FakeLibraryFolder()).Stitch(samples.data(), 4, 3, 6, 1, &messages), 6);
    EXPECT_EQ(samples, before);
    // From the plates where they are: the output holds them as they came.
    std::vector<std::uint16_t> output(samples.size(), 0);
    // A plate is 4 · 3 = 12 samples, so plate B starts at offset 12. The output begins as zeros
    // and must end as a copy of both plates.
    EXPECT_EQ(CImageLibraries(FakeLibraryFolder())
                  .Stitch(samples.data(), samples.data() + 12, output.data(), 4, 3, 6, 1, &messages),
              6);
    EXPECT_EQ(output, before);
    EXPECT_TRUE(messages.shown.empty());
}

TEST(RealLibraries, EnhanceAndMeasureAPhantomPlate) {
#ifndef KS_REAL_LIBS
    GTEST_SKIP() << "the image libraries are not part of this build";
#endif
    const phantom::PlateSpec shape{.width = 1260, .height = 1566, .pixelsPerMm = 6, .seed = 3};
    auto plate = phantom::MakePlate(shape);
    const CImageLibraries libraries;
    // Measured before the enhancement, which overwrites the same buffer with display values.
    const ExposureIndex e = libraries.ComputeExposureIndex(plate.data(), shape.width, shape.height, 6);
    EXPECT_TRUE(e.libraryLoaded);
    EXPECT_GT(e.value, 0);
    const QuillonParams params{10.0f, 2.0f, 2.0f, 0.1f, 3.2f, 0.0f, 1};
    ASSERT_EQ(libraries.Enhance(plate.data(), plate.data(), &params, shape.width, shape.height), kEnhanced);
    // Display values must fit 12 bits, and the check below rules out an image that is entirely 0.
    EXPECT_LE(*std::max_element(plate.begin(), plate.end()), 4095);
    EXPECT_GT(*std::max_element(plate.begin(), plate.end()), 0);
}

}  // namespace
