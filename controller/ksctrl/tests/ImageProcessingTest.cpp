// The image pipeline on its own, with the real image libraries from the
// build's output folder (or none), real raw data files in a temporary
// storage folder and a recording owner.

#include "CImageProcessing.h"
#include "RecordingImageOwner.h"
#include "TestImageBlock.h"

#include "phantom/Phantom.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace ksctrl::test {
namespace {

namespace fs = std::filesystem;
using platform::com::SafeArray;
using platform::com::Variant;

// A device-server image block (C heap, as the pipeline frees it) with a phantom plate.
vanto::ImageBlock* PhantomBlock(int width, int height, std::uint64_t seed = 1, double exposure = 42000.0) {
    phantom::PlateSpec spec;
    spec.width = width;
    spec.height = height;
    spec.seed = seed;
    spec.directExposure = exposure;
    const std::vector<std::uint16_t> plate = phantom::MakePlate(spec);
    return ImageBlockOf(plate.data(), width, height);
}

vanto::ImageBlock* ConstantBlock(int width, int height, std::uint16_t value) {
    return UniformImageBlock(width, height, value);
}

class ImageProcessingTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner.parameters.examProtocol = "Chest_PA_Adult";
        owner.parameters.plateType = 257;
    }
    // After the raw file's writer is done with what is queued.
    fs::path Temp() const {
        raw.Flush();
        return storage.Path() / "Image_Data_Corrected.tmp";
    }

    testing_support::TempFolder storage{"ksimage"};
    RecordingImageOwner owner;
    rawdata::CRawDataFile raw{storage.Path()};
    CImageProcessing pipeline{owner, raw};  // the libraries beside this test
};

TEST_F(ImageProcessingTest, SinglePlateIsEnhancedMeasuredAndAnnouncedOnce) {
    EXPECT_EQ(pipeline.TakePlate(PhantomBlock(1201, 801)), PlateOutcome::Finished);
    const auto image = pipeline.Finished();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->columns, 1200);
    EXPECT_EQ(image->rows, 800);
    EXPECT_LE(*std::max_element(image->pixels.begin(), image->pixels.end()), 4095);
    EXPECT_GT(std::stoi(image->exposureIndexText), 0);
    EXPECT_EQ(pipeline.RecordedExposureIndex(), image->exposureIndexText);
    EXPECT_EQ(owner.Count(SCAN_FINISHED), 1);
    EXPECT_EQ(owner.posted.back().state, SCAN_FINISHED);
    EXPECT_EQ(fs::file_size(Temp()), 1200u * 800u * 2u);
    EXPECT_TRUE(owner.messages.empty());
    // Progress 71 … 85 and 100, in order, before the announcement.
    std::vector<int> progress;
    for (const PostedScan& p : owner.posted)
        if (p.state == SCAN_IN_PROGRESS) progress.push_back(p.percentage);
    ASSERT_EQ(progress.size(), 16u);
    EXPECT_EQ(progress.front(), 71);
    EXPECT_EQ(progress[14], 85);
    EXPECT_EQ(progress.back(), 100);
}

// A protocol the exam file does not hold is still processed (the scan is
// never lost), and the log and the client are told that it got neutral
// processing instead of its exam's.
TEST_F(ImageProcessingTest, AnExamNotInTheFileIsProcessedNeutrallyAndSaysSo) {
    owner.parameters.examProtocol = "Nosuch_Exam";
    EXPECT_EQ(pipeline.TakePlate(PhantomBlock(1201, 801)), PlateOutcome::Finished);
    ASSERT_TRUE(pipeline.Finished());
    const std::string text = "Exam \"Nosuch_Exam\" is not in the exam file: the image is processed with neutral parameters.";
    EXPECT_EQ(owner.notes, std::vector<std::string>{"notify: " + text});
    EXPECT_EQ(owner.logged, std::vector<std::string>{text});
    owner.notes.clear();
    owner.parameters.examProtocol = "Chest_PA_Adult";
    EXPECT_EQ(pipeline.TakePlate(PhantomBlock(1201, 801)), PlateOutcome::Finished);
    EXPECT_TRUE(owner.notes.empty());
}

TEST_F(ImageProcessingTest, BypassMapsWithoutRawFileOrEnhancement) {
    owner.parameters.bypass = true;
    std::ofstream(Temp()) << "left by an earlier plate";
    pipeline.TakePlate(ConstantBlock(4, 2, 65535));
    const auto image = pipeline.Finished();
    EXPECT_EQ(image->exposureIndexText, "1000");
    EXPECT_EQ(std::vector<std::uint16_t>(image->pixels.begin(), image->pixels.end()), std::vector<std::uint16_t>(8, 4095));
    EXPECT_FALSE(fs::exists(Temp()));
    EXPECT_EQ(owner.Count(SCAN_FINISHED), 1);
}

TEST_F(ImageProcessingTest, CombinationPlateKeepsItsValuesAndGetsNoExposureIndex) {
    owner.parameters.plateType = 0x111;
    pipeline.TakePlate(ConstantBlock(64, 32, 30000));
    const auto image = pipeline.Finished();
    EXPECT_EQ(image->exposureIndexText, "0000");
    EXPECT_EQ(std::vector<std::uint16_t>(image->pixels.begin(), image->pixels.end()),
              std::vector<std::uint16_t>(64 * 32, 30000));
    EXPECT_TRUE(fs::exists(Temp()));
    EXPECT_TRUE(owner.messages.empty());
}

// An exam that turns its image upright turns the plate as read, before the
// raw data is kept: the image, its raw data (which reprocessing reads with
// the image's size) and its size all stand upright. A pair is not turned.
TEST_F(ImageProcessingTest, AnExamsUprightTurnTurnsThePlateAndItsRawData) {
    const int width = 600, height = 400;
    phantom::PlateSpec spec;
    spec.width = width;
    spec.height = height;
    const std::vector<std::uint16_t> plate = phantom::MakePlate(spec);
    owner.parameters.uprightTurn = 90;
    EXPECT_EQ(pipeline.TakePlate(ImageBlockOf(plate.data(), width, height)), PlateOutcome::Finished);
    const auto image = pipeline.Finished();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->columns, height);
    EXPECT_EQ(image->rows, width);
    std::ifstream in(Temp(), std::ios::binary);
    std::vector<std::uint16_t> raw(plate.size());
    in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size() * 2));
    ASSERT_TRUE(in);
    // Clockwise: the plate's row r is the turned image's column height - 1 - r.
    for (const auto& [r, c] : {std::pair{0, 0}, std::pair{0, width - 1}, std::pair{height - 1, 0}, std::pair{123, 456}})
        EXPECT_EQ(raw[static_cast<std::size_t>(c) * height + (height - 1 - r)],
                  plate[static_cast<std::size_t>(r) * width + c])
            << r << "," << c;

    owner.parameters.stitch = true;
    EXPECT_EQ(pipeline.TakePlate(ImageBlockOf(plate.data(), width, height)), PlateOutcome::FirstPlate);
    EXPECT_EQ(pipeline.TakePlate(ImageBlockOf(plate.data(), width, height)), PlateOutcome::Finished);
    EXPECT_EQ(pipeline.Finished()->columns, width);
}

TEST_F(ImageProcessingTest, TwoPlatesGiveOneImageOfTwiceTheRowsAndOneRawFile) {
    owner.parameters.stitch = true;
    EXPECT_EQ(pipeline.TakePlate(PhantomBlock(600, 400, 1)), PlateOutcome::FirstPlate);
    EXPECT_TRUE(owner.secondPlate);
    EXPECT_EQ(owner.Count(SCAN_FINISHED), 0);
    EXPECT_EQ(pipeline.TakePlate(PhantomBlock(600, 400, 2)), PlateOutcome::Finished);
    EXPECT_FALSE(owner.secondPlate);
    EXPECT_EQ(owner.platesDone, 2);
    EXPECT_EQ(owner.Count(SCAN_FINISHED), 1);
    const auto image = pipeline.Finished();
    EXPECT_EQ(image->rows, 800);
    EXPECT_EQ(image->columns, 600);
    EXPECT_LE(*std::max_element(image->pixels.begin(), image->pixels.end()), 4095);
    EXPECT_EQ(fs::file_size(Temp()), 600u * 800u * 2u);
    EXPECT_FALSE(fs::exists(storage.Path() / "1_Image_Data_Corrected.tmp"));
}

// Every join used to open "Mosaicor.txt" beside the library, in what is an
// installation's read-only library folder; the stitching log is kept only
// while the controller's log is on, and in the storage folder.
TEST_F(ImageProcessingTest, TheStitchingLogIsKeptOnlyWhileLoggingAndInTheStorageFolder) {
    const fs::path besideLibrary = imaging::DefaultLibraryFolder() / "Mosaicor.txt";
    fs::remove(besideLibrary);
    owner.parameters.stitch = true;
    for (const bool logs : {false, true}) {
        owner.libraryLogs = logs;
        pipeline.TakePlate(PhantomBlock(600, 400, 1));
        pipeline.TakePlate(PhantomBlock(600, 400, 2));
        EXPECT_EQ(fs::exists(storage.Path() / "Mosaicor.txt"), logs);
    }
    EXPECT_FALSE(fs::exists(besideLibrary));
}

// Fault mended: the first plate's usage record carried the previous image's
// exposure index.
TEST_F(ImageProcessingTest, FirstPlateOfAPairIsRecordedWithItsOwnExposureIndex) {
    pipeline.TakePlate(PhantomBlock(600, 400, 3, 60000.0));
    const std::string previous = pipeline.RecordedExposureIndex();
    owner.parameters.stitch = true;
    pipeline.TakePlate(PhantomBlock(600, 400, 4, 8000.0));
    const std::string first = pipeline.RecordedExposureIndex();
    EXPECT_NE(first, previous);
    EXPECT_GT(std::stoi(first), 0);
    // The pair's image gets the mean of both plates.
    pipeline.TakePlate(PhantomBlock(600, 400, 5, 8000.0));
    EXPECT_EQ(pipeline.Finished()->exposureIndexText, pipeline.RecordedExposureIndex());
}

TEST_F(ImageProcessingTest, PairDroppedAfterItsFirstPlateStartsAgain) {
    owner.parameters.stitch = true;
    pipeline.TakePlate(PhantomBlock(600, 400, 1));
    owner.secondPlate = false;  // SetScanParam discarded the first plate
    EXPECT_EQ(pipeline.TakePlate(PhantomBlock(600, 400, 2)), PlateOutcome::FirstPlate);
    EXPECT_EQ(owner.Count(SCAN_FINISHED), 0);
}

TEST(ImageProcessingWithoutLibraries, MessagesGoToTheOwner) {
    testing_support::TempFolder storage{"ksimage"}, empty{"kslibs"};
    RecordingImageOwner owner;
    rawdata::CRawDataFile raw{storage.Path()};
    CImageProcessing pipeline{owner, raw, empty.Path()};
    pipeline.TakePlate(ConstantBlock(4, 2, 65535));
    const auto pixels = pipeline.Finished()->pixels;
    EXPECT_EQ(std::vector<std::uint16_t>(pixels.begin(), pixels.end()), std::vector<std::uint16_t>(8, 4095));  // square-root mapping
    EXPECT_EQ(pipeline.Finished()->exposureIndexText, "0");
    EXPECT_EQ(owner.messages, (std::vector<int>{379, 378}));
}

// Fault mended: the pair's buffer outlived its pair, so a first plate
// smaller than its second left part of an earlier pair's plate (another
// patient's image, perhaps) in the joined image. The part the first plate
// does not fill is now black.
TEST(ImageProcessingWithoutLibraries, APairsFirstPlateOfAnotherSizeTakesNothingFromAnEarlierPair) {
    testing_support::TempFolder storage{"ksimage"}, empty{"kslibs"};
    RecordingImageOwner owner;
    owner.parameters.stitch = true;
    rawdata::CRawDataFile raw{storage.Path()};
    CImageProcessing pipeline{owner, raw, empty.Path()};
    EXPECT_EQ(pipeline.TakePlate(ConstantBlock(600, 400, 65535)), PlateOutcome::FirstPlate);
    EXPECT_EQ(pipeline.TakePlate(ConstantBlock(600, 400, 65535)), PlateOutcome::Finished);
    EXPECT_EQ(pipeline.TakePlate(ConstantBlock(600, 200, 0)), PlateOutcome::FirstPlate);
    EXPECT_EQ(pipeline.TakePlate(ConstantBlock(600, 400, 0)), PlateOutcome::Finished);
    const auto image = pipeline.Finished();
    ASSERT_EQ(image->rows, 800);
    EXPECT_EQ(*std::max_element(image->pixels.begin(), image->pixels.end()), 0);
}

TEST_F(ImageProcessingTest, ReprocessingCutsAndEnhancesTheRegion) {
    pipeline.TakePlate(PhantomBlock(600, 400));
    ASSERT_TRUE(raw.GiveFinalName("1.2.3.4"));
    Variant out;
    EXPECT_EQ(pipeline.Reprocess("Chest_PA_Adult", "1.2.3.4", 600, 400, 100, 50, 300, 200, &out), 1);
    const auto* bytes = out.If<SafeArray<std::uint8_t>>();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->Count(), 2u * 300u * 200u);
    EXPECT_EQ(bytes->LowerBound(), 0);
}

// Fault mended: the region was not checked against the image.
TEST_F(ImageProcessingTest, ReprocessingRefusesBadNamesAndRegionsBeforeAnyFile) {
    pipeline.TakePlate(PhantomBlock(600, 400));
    ASSERT_TRUE(raw.GiveFinalName("1.2.3.4"));
    fs::create_directories(storage.Path() / "sub");
    fs::copy_file(storage.Path() / "1.2.3.4.dat", storage.Path() / "sub/x.dat");
    struct Case {
        const char* uid;
        std::int32_t left, top, w, h;
    } cases[] = {{"sub/x", 0, 0, 10, 10},      {"../1.2.3.4", 0, 0, 10, 10}, {"..", 0, 0, 10, 10},
                 {"1.2.3.4", 550, 0, 100, 10}, {"1.2.3.4", 0, 390, 10, 20},  {"1.2.3.4", -5, 0, 10, 10},
                 {"1.2.3.4", 0, 0, 0, 10}};
    for (const Case& c : cases) {
        Variant out;
        EXPECT_EQ(pipeline.Reprocess("Chest_PA_Adult", c.uid, 600, 400, c.left, c.top, c.w, c.h, &out), 0) << c.uid;
        EXPECT_EQ(out.Type(), platform::com::VT_EMPTY) << c.uid;
    }
    Variant out;
    EXPECT_EQ(pipeline.Reprocess("Chest_PA_Adult", "9.9.9", 600, 400, 0, 0, 10, 10, &out), 0);  // no such file
}

}  // namespace
}  // namespace ksctrl::test

namespace ksctrl::test {
namespace {

// Gain and speed class calibration: scans of uniformly exposed plates go to
// the calculator under the wizard's image index instead of the pipeline.
class CalibrationScans : public ImageProcessingTest {
protected:
    void SetUp() override {
        ImageProcessingTest::SetUp();
        owner.parameters.calibrating = true;
        pipeline.ResetCalibration();
        pipeline.SetCalibrationExposure(1.0);
    }
    PlateOutcome Scan(int index, std::uint16_t value) {
        owner.parameters.calibrationImage = index;
        return pipeline.TakePlate(ConstantBlock(401, 113, value));  // trimmed to the 400 × 112 area
    }
};

TEST_F(CalibrationScans, ThreeScansPassKeepTheTableAndPublishNoImage) {
    EXPECT_EQ(pipeline.CalibrationResult(), 65535) << "no result before the third scan";
    EXPECT_EQ(Scan(0, 10000), PlateOutcome::Calibration);
    EXPECT_EQ(Scan(1, 20000), PlateOutcome::Calibration);
    EXPECT_EQ(pipeline.CalibrationResult(), 65535);
    EXPECT_EQ(Scan(2, 40000), PlateOutcome::Calibration);
    EXPECT_EQ(pipeline.CalibrationResult(), 0);
    const auto table = pipeline.AcceptedSpeedClasses();
    ASSERT_TRUE(table.has_value());
    // Speed class 800 at 1 mR: 475 V × (12662.24 / 20000)^(log 1.375 / log 4).
    EXPECT_EQ((*table)[6].speedClass, 6);
    EXPECT_NEAR((*table)[6].voltage, 428, 1);
    EXPECT_EQ(owner.Count(SCAN_FINISHED), 3);
    EXPECT_EQ(pipeline.Finished(), nullptr) << "a calibration scan is no clinical image";
    EXPECT_FALSE(fs::exists(Temp()));
}

TEST_F(CalibrationScans, FailedVerificationKeepsNoTable) {
    Scan(0, 10000);
    Scan(1, 40000);
    Scan(2, 20000);
    EXPECT_EQ(pipeline.CalibrationResult(), 150);
    EXPECT_FALSE(pipeline.AcceptedSpeedClasses().has_value());
}

TEST_F(CalibrationScans, IndexOutsideTheThreeScansIsRefusedWithoutScanDone) {
    EXPECT_EQ(Scan(3, 10000), PlateOutcome::CalibrationRefused);
    EXPECT_EQ(owner.Count(SCAN_FINISHED), 0);
    EXPECT_EQ(pipeline.CalibrationResult(), 65535);
}

TEST_F(CalibrationScans, ScansOfAnAbandonedRunAreNotMixedIntoTheNextOne) {
    Scan(0, 10000);
    Scan(1, 20000);
    pipeline.ResetCalibration();  // the wizard was cancelled and opened again
    Scan(2, 40000);
    EXPECT_EQ(pipeline.CalibrationResult(), 65535) << "only one scan of the new run is in";
}

}  // namespace
}  // namespace ksctrl::test
