// Stored geometry in the current frame, shutter regions, burn-in values and
// the derived and print copies checked with dcmdump and dciodvfy.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "image_files/ImageFixtures.h"
#include "dicom_peers/PeerProcess.h"
#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/DicomModelViews.h"
#include "acq/models/AnnModels.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "platform/Uid.h"
#include "testing/TempFolder.h"

namespace imageobject {
namespace {

using annotation::POINT;
using dicomkit::LDicomDS;
using dicomkit::Tag;

constexpr const char* kSopUid = "1.2.826.0.1.3680043.10.543.9.1";

class BurnIn : public ::testing::Test {
protected:
    void SetUp() override { test::UseFolders(folder / "images", folder / "spool"); }

    // A scanned 600 × 500 image written as the application writes scans,
    // in a patient, study and series, then read back from its file.
    CAImage& StoredScan(std::uint16_t bitsStored = 12, std::uint16_t value = 1000, const std::string& uid = kSopUid) {
        auto patient = std::make_unique<records::CPatient>();
        patient->SetPatientName("Doe^Rex");
        patient->SetPatientID("P7");
        patient->SetSex("M");
        patient->SetBirthDate("20140315");
        patient->SetSpecies("Canine");
        patient->SetBreed("Labrador Retriever");
        patient->SetNeuter("ALTERED");
        patient->SetClientFirstName("Ingrid");
        auto study = std::make_unique<records::CStudy>();
        study->SetStudyInstanceUID("1.2.826.0.1.3680043.10.543.9");
        study->SetStudyID("S7");
        study->SetAccessionNumber("A7");
        study->SetStudyDate("20240105");
        study->SetStudyTime("093000");
        auto series = std::make_unique<records::CSeries>();
        series->SetSeriesInstanceUID("1.2.826.0.1.3680043.10.543.9.2");
        series->SetModality("CR");
        series->SetSeriesNumber(1);
        series->SetProtocolName("CANINE_THORAX_LAT");
        // Rows come before columns, and the high bit is one below the stored bits: 12 stored bits
        // give 11.
        auto scan = std::make_unique<CAImage>(500, 600, 16, bitsStored, bitsStored - 1, "MONOCHROME2");
        scan->SetSOPInstanceUID(uid);
        scan->SetSOPClassUID("1.2.840.10008.5.1.4.1.1.1");
        scan->SetContentDate("20240105");
        scan->SetContentTime("093015");
        scan->SetImagerPixelSpacing("0.1\\0.1");
        // EXPECT rather than ASSERT, because ASSERT macros return without a value and this
        // function must return a reference.
        EXPECT_TRUE(scan->SetFileName(uid));
        // One value throughout, so a sample changed by the burn-in stands out.
        std::vector<std::uint16_t> samples(500 * 600, value);
        scan->LoadFromBuffer(samples.data());
        // Ownership moves down the tree one level at a time, and the returned raw pointers are
        // used to add the next level. The scan must be in its series before the save, since the
        // view finds series, study and patient through it.
        records::CStudy* studyRecord = patient->AddStudy(std::move(study));
        records::CSeries* seriesRecord = studyRecord->AddSeries(std::move(series));
        CAImage* scanned = static_cast<CAImage*>(seriesRecord->AddImage(std::move(scan)));
        DicomModelViews views;
        auto settings = CurrentImageEnvironment()->fileSettings;
        settings.imageStoragePath = folder / "images";
        settings.spoolerFolder = folder / "spool";
        EXPECT_EQ(dicomfiles::CLeadToolsUtil(settings, {}).SaveImageAsDicom(views.ImageView(*scanned), false), 1);
        // Drops the samples held in memory, so a test that needs them has to call Load() and gets
        // them from the file.
        scanned->Unload();
        // The returned reference lives inside this tree; a second StoredScan() in the same test
        // would replace it and end the first scan.
        patient_ = std::move(patient);
        return *scanned;
    }

    // Its presentation state: a LEFT marker and a rectangular shutter.
    void StoreState(CAImage& image) {
        image.Load();
        ASSERT_EQ(image.GetStatus(), kStatusReady);
        CImgAttb& set = image.CurrentAttributes;
        set.Annotations.push_back(std::make_unique<annotation::CAnnMarker>(annotation::Rect{50, 40, 80, 40}, "LEFT", 1));
        // Left, top, width and height: columns 10 to 509 and rows 20 to 419 stay visible. So (300,
        // 250) is inside, clear of the marker, and (5, 5) is outside, which the sample checks
        // below rely on.
        set.ShutterRect = {10, 20, 500, 400};
        set.Shutter.RectangleShutter = 1;
        // Displayed area corners count from 1 and include the last pixel, so these two cover the
        // whole 600 by 500 image.
        set.DisplayedArea.TopLeft = {1, 1};
        set.DisplayedArea.BottomRight = {600, 500};
        set.DisplayedArea.PresentationAspectRatio = {1000, 1000};
        ASSERT_EQ(image.PresentationState.Save(), 1);
        image.Unload();
    }

    // The instance UID named by the copy's Source Image Sequence.
    static std::string SourceOf(const LDicomDS& ds) {
        const auto sequence = ds.FindFirstElement(nullptr, Tag(0x0008, 0x2112), false);
        const auto item = sequence != nullptr ? ds.GetChildElement(sequence) : nullptr;
        if (item == nullptr) return "<none>";
        return ds.GetStringValue(ds.FindFirstElement(item, Tag(0x0008, 0x1155), false)).value_or("");
    }

    std::unique_ptr<records::CPatient> patient_;
    testing_support::TempFolder folder{"burnin"};
};

// Width and height are those of the frame after rotation. At 90 degrees the new x is 100 - 20 = 80
// and the new y is the old x, 10. A flip mirrors the stored x before the rotation, so at 90
// degrees with a flip y becomes 50 - 10 = 40 while x stays 80.
TEST_F(BurnIn, MapPointTurnsStoredPointsIntoTheCurrentFrame) {
    CAImage image;
    struct Case {
        int rotation, flip;
        POINT expected;
    };
    // (x, y) = (10, 20) in a frame of W 100, H 50.
    for (const Case& c : {Case{0, 0, {10, 20}}, Case{0, 1, {90, 20}}, Case{90, 0, {80, 10}}, Case{90, 1, {80, 40}},
                          Case{180, 0, {90, 30}}, Case{180, 1, {10, 30}}, Case{270, 0, {20, 40}},
                          Case{270, 1, {20, 10}}}) {
        image.CurrentAttributes.Rotation = static_cast<std::uint16_t>(c.rotation);
        image.CurrentAttributes.HorizontalFlip = c.flip;
        EXPECT_EQ(image.MapPoint(10, 20, 100, 50), c.expected) << c.rotation << " " << c.flip;
    }
}

TEST_F(BurnIn, ShutterRegionFollowsTheRotation) {
    CAImage& image = StoredScan();
    image.Load();
    image.CurrentAttributes.Rotation = 90;
    image.CurrentAttributes.Shutter.RectangleShutter = 1;
    image.CurrentAttributes.ShutterRect = {10, 20, 100, 50};
    QRegion region;
    ASSERT_EQ(image.BuildShutterRegion(region), 1);
    // The rectangle's centre is (10 + 50, 20 + 25) = (60, 45). After a quarter turn its 100 by 50
    // extent is 50 by 100, so the box starts 25 left of and 50 above the mapped centre.
    const POINT centre = image.MapPoint(60, 45, image.GetColumns(), image.GetRows());
    EXPECT_EQ(region.boundingRect(), QRect(centre.x - 25, centre.y - 50, 50, 100));

    image.CurrentAttributes.Shutter.RectangleShutter = 0;
    EXPECT_EQ(image.BuildShutterRegion(region), 0);
}

TEST_F(BurnIn, OverlayAndShutterValues) {
    CAImage& image = StoredScan();
    image.Load();
    QImage overlay(600, 500, QImage::Format_RGB888);
    // Pure green is the overlay's transparent colour; the pixel set to green 254 is one step off
    // and must already burn.
    overlay.fill(QColor(0, 255, 0));
    overlay.setPixelColor(0, 100, QColor(255, 0, 0));
    overlay.setPixelColor(1, 100, QColor(0, 254, 0));
    image.BurnIn(overlay, true, QRegion(0, 0, 300, 500), false);
    // Both burnt values fit 4094 - 16 * red: 4094 - 16 * 255 = 14 and 4094 - 0 = 4094.
    EXPECT_EQ(image.GetModalitySample(0, 100), 14);    // red 255 burns 14
    EXPECT_EQ(image.GetModalitySample(1, 100), 4094);  // not pure green: red 0 burns 4094
    EXPECT_EQ(image.GetModalitySample(2, 100), 1000);  // pure green is no overlay
    // The region covers columns 0 to 299, so column 400 is masked with the 12-bit maximum.
    EXPECT_EQ(image.GetModalitySample(400, 100), 4095);  // outside the shutter: white
}

TEST_F(BurnIn, SixteenBitImagesKeepTheirScale) {
    CAImage& image = StoredScan(16, 40000);
    image.Load();
    QImage overlay(600, 500, QImage::Format_RGB888);
    overlay.fill(QColor(0, 255, 0));
    overlay.setPixelColor(5, 5, QColor(0, 0, 0));
    image.BurnIn(overlay, true, QRegion(0, 0, 300, 500), false);
    EXPECT_EQ(image.GetModalitySample(10, 10), 40000);  // not limited to 4095
    // 4094 * 65535 / 4095 is 65518.996, and the expected value is truncated, not rounded.
    EXPECT_EQ(image.GetModalitySample(5, 5), 65518);    // 4094 of 4095 on the 16-bit scale
    EXPECT_EQ(image.GetModalitySample(400, 10), 65535);
}

TEST_F(BurnIn, DerivedCopiesOfAStoredImage) {
    CAImage& image = StoredScan();
    StoreState(image);
    ASSERT_EQ(image.CreateBurnedInCopy(0), 1);
    // StoreState() left the image unloaded, and making a copy must leave it that way.
    EXPECT_EQ(image.GetStatus(), kStatusNotLoaded);
    // Both kinds of copy take the derived UID as file stem and differ in the ending: ^a for 0, ^e
    // for 1.
    const auto copy = folder / "spool" / (image.GetDerivedSOPInstanceUID() + ".dcm!^a");
    ASSERT_TRUE(std::filesystem::exists(copy));
    ASSERT_EQ(image.CreateBurnedInCopy(1), 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "spool" / (image.GetDerivedSOPInstanceUID() + ".dcm!^e")));

    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(copy), dicomkit::kSuccess);
    dicomkit::KitImage pixels;
    ASSERT_EQ(ds.GetImage(pixels), dicomkit::kSuccess);
    auto sample = [&](int x, int y) {
        // Samples are 16 bits wide in rows of 600, so (5, 5) is index 5 * 600 + 5 = 3005.
        return reinterpret_cast<const std::uint16_t*>(pixels.samples.data())[y * 600 + x];
    };
    EXPECT_EQ(sample(300, 250), 1000);  // inside the shutter, no overlay
    EXPECT_EQ(sample(5, 5), 4095);      // outside the shutter
    EXPECT_EQ(pixels.photometric, "MONOCHROME2");
    // A new instance that names the scan as its source.
    const std::string copyUid = ds.GetStringValue(ds.FindFirstElement(nullptr, Tag(0x0008, 0x0018), false)).value_or("");
    EXPECT_NE(copyUid, kSopUid);
    // The derived UID names only the file; the instance inside carries another one.
    EXPECT_NE(copyUid, image.GetDerivedSOPInstanceUID());
    EXPECT_EQ(SourceOf(ds), kSopUid);

    const dicom_peers::ToolResult dump = dicom_peers::RunTool({"dcmdump", copy.string()});
    EXPECT_EQ(dump.status, 0) << dump.output;
    const dicom_peers::ToolResult verify = dicom_peers::RunTool({"dciodvfy", copy.string()});
    EXPECT_EQ(verify.output.find("Error"), std::string::npos) << verify.output;
}

TEST_F(BurnIn, AScanWithAFullLengthUidHasDerivedCopiesToo) {
    // The station's UIDs are 64 characters: "<uid>.1" is no UID, yet the
    // copy is written, under a UID of its own.
    const std::string full = "1.2.826.0.1.3680043.10.543." + std::string(37, '4');
    // 27 characters of prefix and 37 digits make 64, the longest UID DICOM allows; with ".1" added
    // it would be 66.
    ASSERT_EQ(full.size(), 64u);
    CAImage& image = StoredScan(12, 1000, full);
    StoreState(image);
    ASSERT_EQ(image.CreateBurnedInCopy(0), 1);
    ASSERT_EQ(image.CreateBurnedInCopy(1), 1);
    LDicomDS stored;
    // The overlong "<uid>.1" still serves as the file name, where the UID limit does not apply.
    ASSERT_EQ(stored.LoadDS(folder / "spool" / (full + ".1.dcm!^a")), dicomkit::kSuccess);
    LDicomDS exported;
    ASSERT_EQ(exported.LoadDS(folder / "spool" / (full + ".1.dcm!^e")), dicomkit::kSuccess);
    const auto uid = [](const LDicomDS& ds, std::uint32_t tag) {
        return ds.GetStringValue(ds.FindFirstElement(nullptr, tag, false)).value_or("");
    };
    EXPECT_TRUE(platform::IsValidUid(uid(stored, Tag(0x0008, 0x0018))));
    // The two copies are separate instances, yet both go into one series (0020,000E).
    EXPECT_NE(uid(stored, Tag(0x0008, 0x0018)), uid(exported, Tag(0x0008, 0x0018)));
    EXPECT_EQ(uid(stored, Tag(0x0020, 0x000E)), uid(exported, Tag(0x0020, 0x000E)));
    EXPECT_EQ(SourceOf(stored), full);
    EXPECT_EQ(SourceOf(exported), full);
    const dicom_peers::ToolResult verify =
        dicom_peers::RunTool({"dciodvfy", (folder / "spool" / (full + ".1.dcm!^a")).string()});
    EXPECT_EQ(verify.output.find("Error"), std::string::npos) << verify.output;
}

// What DCMTK's renderer makes of a file with a fixed window: the 8-bit
// picture a viewer at the other end shows.
std::string Rendered(const std::filesystem::path& file, const std::filesystem::path& picture) {
    // Centre 0 and width 4096 override whatever window the files carry, so that their own windows
    // cannot make the pictures differ. The range is -2048 to 2047, all of signed 12-bit; larger
    // unsigned values come out at the top grey level.
    const dicom_peers::ToolResult run =
        dicom_peers::RunTool({"dcm2pnm", "+Ww", "0", "4096", file.string(), picture.string()});
    if (run.status != 0) return "dcm2pnm failed: " + run.output;
    std::ifstream in(picture, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(BurnIn, CopiesShowTheSamePixelsAsTheOriginal) {
    // Stored bits at the top of their word (high bit 15) and signed samples
    // are legal layouts that images from elsewhere arrive in.
    struct Case {
        std::uint16_t highBit, pixelRepresentation;
    };
    for (const Case& c : {Case{11, 0}, Case{15, 0}, Case{11, 1}, Case{15, 1}}) {
        SCOPED_TRACE(testing::Message() << "high bit " << c.highBit << ", representation " << c.pixelRepresentation);
        test::ImageSpec spec;
        spec.highBit = c.highBit;
        spec.pixelRepresentation = c.pixelRepresentation;
        spec.pixels.resize(std::size_t{spec.rows} * spec.columns);
        for (std::size_t i = 0; i < spec.pixels.size(); ++i) {
            // Twelve-bit values, negative ones as twelve-bit two's complement
            // for the signed cases, moved up to the high bit.
            const int value = c.pixelRepresentation != 0 ? static_cast<int>(i % 3000) - 1500 : static_cast<int>(i % 4096);
            // The mask keeps the twelve-bit pattern and the shift moves it to the top of the word
            // when the high bit is 15. For example -1500 becomes 2596, and with high bit 15, 2596
            // << 4 = 41536.
            spec.pixels[i] = static_cast<std::uint16_t>((value & 0xFFF) << (c.highBit - 11));
        }
        const auto original = folder / "images" / "foreign.dcm";
        ASSERT_TRUE(test::WriteCrImage(original, spec));
        CAImage image(original.string());
        ASSERT_TRUE(image.ReadAttributes());
        ASSERT_EQ(image.CreateBurnedInCopy(0), 1);
        const auto copy = folder / "spool" / (image.GetDerivedSOPInstanceUID() + ".dcm!^a");
        const std::string expected = Rendered(original, folder / "original.pgm");
        // A picture holds one byte per pixel plus a header. Without this check two runs failing
        // with the same message would compare as equal.
        ASSERT_GT(expected.size(), std::size_t{spec.rows} * spec.columns);
        // Compared inside EXPECT_TRUE so that a mismatch does not print both pictures.
        EXPECT_TRUE(Rendered(copy, folder / "copy.pgm") == expected);
        // The pixel description holds together (the test file lacks other
        // attributes a full CR image has).
        const std::string verified = dicom_peers::RunTool({"dciodvfy", copy.string()}).output;
        for (const char* name : {"PixelValue", "PixelRepresentation", "HighBit", "BitsStored"})
            EXPECT_EQ(verified.find(name), std::string::npos) << verified;
        std::filesystem::remove(copy);
    }
}

TEST_F(BurnIn, CopyOfAnImageWithoutAWindowCarriesTheOneItIsShownWith) {
    // A stored scan has no window of its own and, never edited, no
    // presentation state: shown, it gets the histogram window; its copy
    // must not say width 0, which no viewer can apply.
    test::ImageSpec spec;
    spec.pixels = test::Hills(spec.columns, spec.rows);
    const auto file = folder / "images" / "plain.dcm";
    ASSERT_TRUE(test::WriteCrImage(file, spec));
    CAImage image(file.string());
    image.Load();
    ASSERT_EQ(image.GetStatus(), kStatusReady);
    const double centre = image.GetWindowCentre(), width = image.GetWindowWidth();
    ASSERT_GE(width, 1);
    image.Unload();

    ASSERT_EQ(image.CreateBurnedInCopy(0), 1);
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(folder / "spool" / (image.GetDerivedSOPInstanceUID() + ".dcm!^a")), dicomkit::kSuccess);
    const auto number = [&](std::uint32_t tag) {
        // A missing or unreadable number gives -1, which cannot match a width of at least 1.
        return ds.GetDoubleValue(ds.FindFirstElement(nullptr, tag, false)).value_or(-1);
    };
    EXPECT_EQ(number(Tag(0x0028, 0x1050)), centre);
    EXPECT_EQ(number(Tag(0x0028, 0x1051)), width);
}

TEST_F(BurnIn, ShownImageKeepsItsSamples) {
    CAImage& image = StoredScan();
    StoreState(image);
    image.Load();
    ASSERT_EQ(image.GetStatus(), kStatusReady);
    ASSERT_EQ(image.CreateBurnedInCopy(0), 1);
    // (5, 5) lies outside the shutter, where the copy gets 4095; the loaded image must still have
    // its stored 1000.
    EXPECT_EQ(image.GetModalitySample(5, 5), 1000);
    EXPECT_EQ(image.GetStatus(), kStatusReady);
}

TEST_F(BurnIn, PrintCopyAtFullSize) {
    CAImage& image = StoredScan();
    StoreState(image);
    image.Load();
    // Half size on display must not reach the print copy, which is checked for 600 columns, not
    // 300.
    image.ScaleTo(0.5);
    ASSERT_EQ(image.ExportBurnedIn(), 1);
    EXPECT_EQ(image.GetExportPath(), folder / "spool" / image.GetFileName());
    EXPECT_EQ(image.GetZoom(), 0.5);
    // At zoom 0.5, (150, 125) shows stored pixel (300, 250), inside the shutter and clear of the
    // marker.
    EXPECT_EQ(image.GetScaledSample(150, 125), 1000);  // the display was rebuilt untouched
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(image.GetExportPath()), dicomkit::kSuccess);
    EXPECT_EQ(ds.GetShortValue(ds.FindFirstElement(nullptr, Tag(0x0028, 0x0011), false)).value_or(0), 600);
    const dicom_peers::ToolResult verify = dicom_peers::RunTool({"dciodvfy", image.GetExportPath().string()});
    EXPECT_EQ(verify.output.find("Error"), std::string::npos) << verify.output;
}

}  // namespace
}  // namespace imageobject
