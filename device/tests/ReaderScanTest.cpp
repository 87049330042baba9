// Scans, erases, parking and carousel detection against the emulated reader.

#include "vanto/DeviceStatus.h"
#include "testing/TempFolder.h"

#include "EngineFixture.h"
#include "TiffTools.h"

#include <filesystem>

namespace vanto {
namespace {

namespace fs = std::filesystem;
using testing::EngineTest;
using testing::kError;
using testing::kImageBuffer;
using testing::kImageFile;
using testing::kScanProgress;
using testing::kStateChange;
using testing::WaitUntil;
using emulated_reader::ReaderConfig;

// A small area of a type-258 carousel at 150 dpi: 22 X groups of 22 raw
// samples binned by 8 into 60 pixels, 76 lines.
constexpr int kX = 0, kY = 0, kWidth = 100, kHeight = 127, kDpi = 150;
// The 484 raw samples of a line give 60 pixels by whole division: 60 × 8 = 480, so the last four
// samples of each raw line belong to no pixel.
constexpr std::uint32_t kPixels = 60, kLines = 76, kRaw = 484;

class ScanTest : public EngineTest {
protected:
    // The directory is set before a test can start a scan, so image files land in the temporary
    // folder.
    void SetUp() override {
        ASSERT_EQ(engine->Tiff().SetImageDirectory(folder.string()), 0);
    }
    // The engine is a member of the base class and would outlive this class's members, which C++
    // destroys first. Resetting it here ends it while the temporary folder still exists.
    void TearDown() override { engine.reset(); }
    void SpinUp() {
        Plug();
        OpenToReady();
        ASSERT_EQ(engine->Spin(), 0);
        ASSERT_TRUE(WaitState(kSpinning));
    }
    // The phantom's raw samples binned as the engine bins them.
    std::vector<std::uint16_t> Expected() const {
        // The samples are those of the reader's last scan, so this is called after a scan has run.
        const auto raw = reader->LastScanSamples();
        std::vector<std::uint16_t> image(kPixels * kLines);
        for (std::uint32_t y = 0; y < kLines; ++y)
            for (std::uint32_t x = 0; x < kPixels; ++x) {
                std::uint32_t sum = 0;
                for (int k = 0; k < 8; ++k) sum += raw[y * kRaw + x * 8 + static_cast<std::uint32_t>(k)];
                // The division drops the fraction. Eight 16-bit samples sum to at most 524280,
                // which fits the 32-bit sum, and their mean fits 16 bits again.
                image[y * kPixels + x] = static_cast<std::uint16_t>(sum / 8);
            }
        return image;
    }
    // Declared before folder, which is initialised from it; members are built in the order of
    // their declaration.
    testing_support::TempFolder temp{"scan"};
    const fs::path folder = temp.Path();
};

TEST_F(ScanTest, ACompleteScanDeliversTheBinnedPhantomAsMemoryAndFile) {
    SpinUp();
    // Mode 3 asks for both forms of the image, which is why one block and one path are expected
    // below.
    ASSERT_EQ(engine->SetImageMode(3), 0);
    ASSERT_EQ(engine->ScanEx(kX, kY, kWidth, kHeight, kDpi, kDpi, 0), 0);
    // ScanEx returns while the scan is still running, and the image mode is locked until the scan
    // ends.
    EXPECT_EQ(engine->SetImageMode(1), status::kWrongState);
    // The file is awaited before the state, because the drive is in kSpinning before a scan as
    // well as after it; the state alone would not show that the scan is over.
    ASSERT_TRUE(WaitUntil([&] { return sink.Paths().size() == 1; }));
    ASSERT_TRUE(WaitState(kSpinning));

    const auto block = reader->LastScanBlock();
    // The block is five 16-bit words, low byte first, followed by the mode letter.
    ASSERT_EQ(block.size(), 11u);
    EXPECT_EQ(block[0] | block[1] << 8, 600) << "PMT calibration + offset 0";
    EXPECT_EQ(block[2] | block[3] << 8, static_cast<int>(kLines));
    EXPECT_EQ(block[4] | block[5] << 8, 1) << "X start + 1";
    EXPECT_EQ(block[6] | block[7] << 8, 22);
    // The Y end is the shifted start plus the Y count; 304 is four Y steps for each of the 76
    // lines.
    EXPECT_EQ(block[8] | block[9] << 8, 210 + 304);
    EXPECT_EQ(block[10], 't');
    EXPECT_EQ(reader->CountText("YRF7CF"), 1);
    // The position is sent as four hex digits: 210 is 0x00D2.
    EXPECT_EQ(reader->CountText("YM00D2"), 1) << "Y start 0 + 210";

    ASSERT_EQ(sink.Blocks().size(), 1u);
    const ImageBlock* image = sink.Blocks()[0];
    EXPECT_EQ(image->width, kPixels);
    EXPECT_EQ(image->height, kLines);
    // byteCount covers the pixels alone, two bytes each: 60 × 76 × 2 = 9120.
    EXPECT_EQ(image->byteCount, kPixels * kLines * 2);
    const auto expected = Expected();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image->pixels));
    const auto tiff = testing::ReadTiff(sink.Paths()[0]);
    EXPECT_EQ(tiff.bits, 16);
    EXPECT_EQ(tiff.height, kLines);
    EXPECT_EQ(tiff.pixels, expected);
    const auto progress = sink.Values(kScanProgress);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    // Equal neighbours pass this check, so a repeated percentage is allowed but a falling one is
    // not.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(engine->SysInfo().numberOfScans, 1001) << "re-read at the scan's end";
}

TEST_F(ScanTest, AReaderThatStopsSendingGives4138APartialImageAndStopsTheDrive) {
    SpinUp();
    ASSERT_EQ(engine->SetImageMode(3), 0);
    // A raw line is 484 × 2 = 968 bytes, so the reader falls silent after 19360 + 484 bytes, in
    // the middle of the 21st line.
    reader->StopImageAfterBytes(20 * kRaw * 2 + kRaw);  // 20.5 raw lines
    ASSERT_EQ(engine->ScanEx(kX, kY, kWidth, kHeight, kDpi, kDpi, 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return sink.Has(kError, status::kNoImageData); }));
    ASSERT_TRUE(WaitState(kReady)) << "spinning, then Stop, then at rest";
    // The final state alone would not show that the drive was stopped on the way, so the recorded
    // state changes are searched for kStopping.
    const auto states = sink.Values(kStateChange);
    EXPECT_NE(std::find(states.begin(), states.end(), kStopping), states.end());

    ASSERT_EQ(sink.Blocks().size(), 1u);
    const ImageBlock* image = sink.Blocks()[0];
    EXPECT_EQ(image->height, kLines) << "a partial memory image keeps its full size";
    const auto expected = Expected();
    // Only the 20 finished lines are compared, 20 × 60 = 1200 pixels.
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 20 * kPixels, image->pixels));
    EXPECT_TRUE(std::all_of(image->pixels + 20 * kPixels, image->pixels + kLines * kPixels,
                            [](std::uint16_t p) { return p == 0; }));
    ASSERT_EQ(sink.Paths().size(), 1u);
    const std::string info = testing::TiffInfo(sink.Paths()[0]);
    // Unlike the memory image, the file is cut to the lines that were completed.
    EXPECT_NE(info.find("Image Length: 20"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
}

// A slower clock: a reader's stall must not reach the no-data time-out
// (5000 ms) before the test acts. TearDown ends the engine before the clock.
class SlowScanTest : public ScanTest {
protected:
    void SetUp() override {
        // The replacement engine must exist before the base SetUp runs, which sets the image
        // directory on whatever engine is current.
        engine = std::make_unique<CReaderEngine>(kit, slow);
        ScanTest::SetUp();
    }
    // At five times real speed the 5000 ms time-out leaves the test about one real second to call
    // Stop.
    ScaledClock slow{5.0};
};

TEST_F(SlowScanTest, StopDuringAScanDeliversThePartialImage) {
    SpinUp();
    reader->StopImageAfterBytes(20 * kRaw * 2);  // 20 raw lines, then silence
    ASSERT_EQ(engine->ScanEx(kX, kY, kWidth, kHeight, kDpi, kDpi, 0), 0);
    ASSERT_TRUE(WaitUntil([&] {
        const auto p = sink.Values(kScanProgress);
        // Progress of 20 × 100 / 76 = 26 percent shows that all 20 lines have been taken in;
        // stopping sooner could deliver fewer. The check for an empty list guards the call of
        // back().
        return !p.empty() && p.back() >= 20 * 100 / static_cast<int>(kLines);
    }));
    ASSERT_EQ(engine->Stop(), 0);
    // There is no wait before this check, because the block must already be there when Stop
    // returns.
    ASSERT_EQ(sink.Blocks().size(), 1u) << "delivered by Stop itself";
    EXPECT_FALSE(sink.Has(kError, status::kNoImageData));
    const ImageBlock* image = sink.Blocks()[0];
    EXPECT_EQ(image->height, kLines);
    const auto expected = Expected();
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 20 * kPixels, image->pixels));
    ASSERT_TRUE(WaitState(kReady));
}

// Motions the reader refuses or cannot finish: an erase without an eraser,
// a carousel that stays unknown for all 30 questions.
TEST_F(ScanTest, EraseWithoutAnEraserAndACarouselThatStaysUnknown) {
    ReaderConfig noEraser;
    noEraser.eraser = 0;
    Plug(noEraser);
    OpenToReady();
    ASSERT_EQ(engine->Spin(), 0);
    ASSERT_TRUE(WaitState(kSpinning));
    EXPECT_EQ(engine->Erase(), status::kNoEraser);
    EXPECT_EQ(reader->CountText("YM0000"), 0) << "the axis never moved to the eraser";
    ASSERT_EQ(engine->Stop(), 0);
    ASSERT_TRUE(WaitState(kReady));

    // The canned answer covers 1000 questions, far more than the 31 that detection asks, so no
    // real answer can slip in.
    reader->ReplyTextVerbatim("TY", 1000, "TY00FF");
    // Spinning up may already have asked this question, so the count is taken as a difference from
    // here.
    const int questions = reader->CountText("TY0000");
    std::int32_t type = 0;
    // A type that stays unknown is a result and not a failure: the call returns 0 and the event is
    // still sent.
    EXPECT_EQ(engine->Carousel(type), 0);
    EXPECT_EQ(type, kCarouselUnknown);
    EXPECT_EQ(reader->CountText("TY0000") - questions, 31) << "one question, then 30 more";
    EXPECT_TRUE(WaitUntil([&] { return sink.Has(testing::kCarouselType, kCarouselUnknown); }));
}

TEST_F(ScanTest, ImageModeZeroScansAndDeliversNothing) {
    SpinUp();
    ASSERT_EQ(engine->SetImageMode(0), 0);
    ASSERT_EQ(engine->ScanEx(kX, kY, kWidth, kHeight, kDpi, kDpi, 0), 0);
    // With neither a block nor a file to wait for, progress 100 is the sign that the scan has run
    // to its end.
    ASSERT_TRUE(WaitUntil([&] { return sink.Has(kScanProgress, 100); }));
    ASSERT_TRUE(WaitState(kSpinning));
    EXPECT_TRUE(sink.Blocks().empty());
    EXPECT_TRUE(sink.Paths().empty());
    EXPECT_EQ(engine->SetImageMode(4), status::kArgumentOutOfRange);
}

TEST_F(ScanTest, ScanCallsCheckStateCarouselAndSpeedTable) {
    Plug();
    OpenToReady();
    EXPECT_EQ(engine->Scan(kX, kY, kWidth, kHeight, kDpi), status::kWrongState);
    // The reader is at rest here too, yet the missing table is what gets reported: ScanSC looks
    // for the table before it looks at the state.
    EXPECT_EQ(engine->ScanSC(kX, kY, kWidth, kHeight, kDpi, 0), status::kNoSpeedTable);
    ASSERT_EQ(engine->Spin(), 0);
    ASSERT_TRUE(WaitState(kSpinning));
    EXPECT_EQ(engine->ScanEx(kX, kY, kWidth, kHeight, kDpi, kDpi, 151), status::kArgumentOutOfRange) << "PMT 751";
    std::string output;
    // Type 88 with "2" switches the accepted carousels to family 2, so the same Scan now fails on
    // the carousel and no longer on the state.
    EXPECT_EQ(engine->IOCommand(&sink, 88, "2", output), 0);
    EXPECT_EQ(engine->Scan(kX, kY, kWidth, kHeight, kDpi), status::kCarouselNotValid) << "258 is not a family-2 type";
}

TEST_F(ScanTest, AStoredSpeedTableIsInTheReaderAndDrivesTheNextScan) {
    SpinUp();
    ASSERT_EQ(engine->SysInfoSCTable(), 0);
    // A preset text shows that type 92 leaves the output alone.
    std::string output = "unchanged";
    ASSERT_EQ(engine->IOCommand(&sink, 92, "226,251,270,312,339,360,428,121726224005", output), 0);
    EXPECT_EQ(output, "unchanged");
    // Values, "12", the date-time digits, then 1786 = 35 × '0' (1680) + the
    // digit sum 106, then "0" up to 63 characters; one byte per digit.
    const std::string layout = "226251270312339360428" "12" "121726224005" "1786" + std::string(24, '0');
    std::array<std::uint8_t, 63> expected{};
    // The reader receives digit values 0 to 9, although the checksum is summed over the character
    // codes.
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::uint8_t>(layout[i] - '0');
    EXPECT_EQ(reader->SpeedStore(), expected);
    EXPECT_EQ(engine->SysInfoSCTable(), 1);

    // The last argument is a zero-based index into the seven stored values; 6 picks 428.
    ASSERT_EQ(engine->ScanSC(kX, kY, kWidth, kHeight, kDpi, 6), 0);
    ASSERT_TRUE(WaitUntil([&] { return sink.Blocks().size() == 1; }));
    ASSERT_TRUE(WaitState(kSpinning));
    const auto block = reader->LastScanBlock();
    ASSERT_EQ(block.size(), 11u);
    EXPECT_EQ(block[0] | block[1] << 8, 428) << "PMT calibration 600 + offset (428 - 600)";
}

TEST_F(ScanTest, EraseRunsForTheEraseTimeThenSpins) {
    SpinUp();
    ASSERT_EQ(engine->SetEraseTime(1000), 0);
    EXPECT_EQ(engine->SetEraseTime(1800001), status::kArgumentOutOfRange);
    ASSERT_EQ(engine->Erase(), 0);
    // The state is read without waiting, so Erase must have changed it before it returns.
    EXPECT_EQ(engine->State(), kErasing);
    ASSERT_TRUE(WaitUntil([&] { return sink.Has(testing::kEraseProgress, 100); }));
    ASSERT_TRUE(WaitState(kSpinning));
    EXPECT_EQ(reader->CountOpcode(6), 1);
    EXPECT_EQ(reader->CountOpcode(7), 1);
    EXPECT_EQ(reader->CountText("YM0000"), 1);
}

TEST_F(ScanTest, StopEndsARunningEraseAndComesToRest) {
    SpinUp();
    // The longest time allowed keeps the erase from ending by itself before Stop is called.
    ASSERT_EQ(engine->SetEraseTime(1800000), 0);
    ASSERT_EQ(engine->Erase(), 0);
    // Erase returns early, so the test waits until opcode 6 has gone out; only then is there a
    // running erase to stop.
    ASSERT_TRUE(WaitUntil([&] { return reader->CountOpcode(6) == 1; }));
    ASSERT_EQ(engine->Stop(), 0);
    EXPECT_EQ(reader->CountOpcode(7), 1);
    ASSERT_TRUE(WaitState(kReady));
}

// A reader that answers every drive or axis question with "ER": Stop
// used to ask again for ever while holding the command lock.
TEST_F(ScanTest, StopGivesUpWhenTheReaderAnswersOnlyErrors) {
    for (const char* prefix : {"YX", "TX"}) {
        SCOPED_TRACE(prefix);
        SpinUp();
        // A count of 1 << 30 means that in practice the errors never run out; only Stop's own
        // limit can end its questions.
        reader->ReplyTextError(prefix, 1 << 30, 0x35);
        EXPECT_EQ(engine->Stop(), status::kStopTimeout);
        EXPECT_TRUE(sink.Has(kError, 0x35));
        engine->Close();
        ASSERT_TRUE(WaitState(kDisconnected));
        // The order matters: the engine gives up its session before the reader is unplugged, and
        // pending callbacks finish before the next pass plugs in again.
        ASSERT_TRUE(WaitUntil([&] { return kit.OpenSessions() == 0; }));
        kit.Unplug(reader);
        ASSERT_TRUE(kit.WaitCallbacksIdle(std::chrono::seconds(10)));
    }
}

TEST_F(ScanTest, ParkFromRestMovesToTheParkPosition) {
    Plug();
    OpenToReady();
    // Opening may have initialised the axis, so only a rise above this count would mean that Park
    // did it again.
    const int inits = reader->CountText("YI0000");
    ASSERT_EQ(engine->Park(), 0);
    EXPECT_EQ(reader->CountText("YM073A"), 1);
    EXPECT_EQ(reader->CountText("YI0000"), inits) << "axis already initialised";
    ASSERT_TRUE(WaitState(kReady));
    EXPECT_EQ(engine->Spin(), 0);
}

// The axis never finishes its initialisation: Park used to poll it for
// ever while holding the command lock; now it gives up after the parking
// time-out and sends the reader back to rest.
TEST_F(ScanTest, ParkGivesUpAfterTheParkingTimeout) {
    Plug();
    OpenToReady();
    // The canned answer serves one question only; each later one sees the forced status 5, which
    // Park does not take as finished.
    reader->ReplyTextVerbatim("YX", 1, "YX0000");
    reader->ForceAxisStatus(5);
    // Opening sends opcode 3 as well, so the return to rest is shown by a rise above this count.
    const int toReady = reader->CountOpcode(3);
    EXPECT_EQ(engine->Park(), status::kParkTimeout);
    EXPECT_EQ(reader->CountText("YI0000") >= 1, true);
    EXPECT_EQ(reader->CountText("YM073A"), 0);
    EXPECT_GT(reader->CountOpcode(3), toReady);
    EXPECT_EQ(engine->State(), kReady);
}

TEST_F(ScanTest, CarouselDetectionReportsTheTypeFound) {
    Plug();
    OpenToReady();
    std::int32_t type = 0;
    ASSERT_EQ(engine->Carousel(type), 0);
    EXPECT_EQ(type, 258);
    EXPECT_TRUE(WaitUntil([&] { return sink.Has(testing::kCarouselType, 258); }));
    EXPECT_EQ(reader->CountText("TQ0000"), 1);
    ASSERT_TRUE(WaitState(kReady));
    // The new code takes effect at the next detection, which Spin starts. Spin itself still
    // returns 0 and the mismatch arrives later as an error event.
    reader->SetCarouselCode(1);  // a family-2 code
    ASSERT_EQ(engine->Spin(), 0);
    ASSERT_TRUE(WaitUntil([&] { return sink.Has(kError, status::kCarouselNotValid); }));
}

}  // namespace
}  // namespace vanto
