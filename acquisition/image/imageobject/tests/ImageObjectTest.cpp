// The image object: names and attributes, loading, windows, zoom, flips and
// turns.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <tuple>
#include <vector>

#include "image_files/ImageFixtures.h"
#include "logger/CLogger.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/Orientation.h"
#include "acq/imageobject/WindowLimits.h"
#include "acq/pixelpipe/PixelPipeline.h"
#include "testing/TempFolder.h"

namespace imageobject {
namespace {

// Drives CAImage through DICOM files that the tests write themselves, and compares status,
// attributes, window, zoom and orientation with values worked out in the test. The fixture points
// the shared folders at a temporary folder; Write puts a generated image there, and a CAImage made
// from the bare file name finds it when Load or ReadAttributes runs. The file therefore has to be
// written before the image is loaded. The setters can be tried without any file, and one test
// feeds samples from memory instead. The flip and turn test rests on Code and DisplayedAt, which
// work out independently where each file sample should appear.
class ImageObject : public ::testing::Test {
protected:
    // Runs after the folder member is built and before the test body, so a bare file name already
    // resolves inside the temporary folder when a test makes its first CAImage.
    void SetUp() override { test::UseFolders(folder / "images", folder / "spool"); }
    std::filesystem::path Storage() const { return folder / "images"; }
    // A failed write is reported with EXPECT_TRUE because the fatal ASSERT macros cannot be used
    // in a function that returns a value; the test goes on and fails again at its own load check.
    std::filesystem::path Write(const test::ImageSpec& spec, const std::string& name = "image.dcm") {
        const auto path = Storage() / name;
        EXPECT_TRUE(test::WriteCrImage(path, spec));
        return path;
    }
    testing_support::TempFolder folder{"imageobject"};
};

TEST_F(ImageObject, NamesAndPaths) {
    // A bare name is placed in the storage folder, while a name that brings a real directory keeps
    // it.
    EXPECT_EQ(CAImage("ABC.dcm").GetFilePath(), Storage() / "ABC.dcm");
    CAImage withPath("/data/img/ABC.dcm");
    EXPECT_EQ(withPath.GetFileName(), "ABC.dcm");
    EXPECT_EQ(withPath.GetFilePath(), "/data/img/ABC.dcm");
    // A leading separator alone still names a file in the storage folder.
    EXPECT_EQ(CAImage("/ABC.dcm").GetFilePath(), Storage() / "ABC.dcm");
    // A name made only of dots refers to a folder, not a file, so the file name is left empty.
    EXPECT_TRUE(CAImage("..").GetFileName().empty());

    CAImage image;
    // The UID is given without an extension and ".dcm" is added to it.
    EXPECT_TRUE(image.SetFileName("1.2.3"));
    EXPECT_EQ(image.GetFilePath(), Storage() / "1.2.3.dcm");
    // A "UID" from outside that is not one names no file.
    EXPECT_FALSE(image.SetFileName("../../etc/passwd"));
    // A refused name changes nothing: the file name accepted before it is still in force.
    EXPECT_EQ(image.GetFileName(), "1.2.3.dcm");
}

TEST_F(ImageObject, IdentityRules) {
    CAImage image;
    image.SetSOPInstanceUID("1.2.3");
    EXPECT_EQ(image.GetDerivedSOPInstanceUID(), "1.2.3.1");
    image.SetSOPInstanceUID("1.2.3.1");
    EXPECT_EQ(image.GetDerivedSOPInstanceUID(), "1.2.3.1");
    EXPECT_EQ(image.GetOriginalSOPInstanceUID(), "1.2.3");

    // A plate counts as full size only when its ID and its cassette size belong together: 289 with
    // 30CMX40CM, and 0257 with 14INX17IN. A swapped pair, a size in lower case and empty texts all
    // give 0.
    const std::tuple<const char*, const char*, int> plates[] = {
        {"289", "30CMX40CM", 1}, {"289", "14INX17IN", 0}, {"0257", "14INX17IN", 1},
        {"289", "30cmx40cm", 0}, {"257", "30CMX40CM", 0}, {"", "", 0}};
    for (const auto& [plate, cassette, full] : plates) {
        image.SetPlateID(plate);
        image.SetCassetteSize(cassette);
        EXPECT_EQ(image.IsFullSizePlate(), full) << plate << " " << cassette;
    }

    image.SetContentDate("20240105");
    // The text is remembered instead of spelled out, so the check below holds whatever form the
    // date is shown in.
    const std::string shown = image.GetContentDateText();
    // Seven digits are not a whole date, so the text shown for the earlier one must stay.
    image.SetContentDate("2024010");
    EXPECT_EQ(image.GetContentDateText(), shown);
    // Four digits are too few for the HH:MM:SS form and are shown as they stand; with six digits
    // the colons are put in and the fraction is dropped, so 093015.5 becomes 09:30:15.
    image.SetContentTime("0930");
    EXPECT_EQ(image.GetContentTimeText(), "0930");
    image.SetContentTime("093015.5");
    EXPECT_EQ(image.GetContentTimeText(), "09:30:15");
    image.SetImagerPixelSpacing("0.1\\0.125");
    EXPECT_EQ(image.GetImagerPixelSpacing(), (std::array<double, 2>{0.1, 0.125}));
}

// Lengths are measured by the plate's pitch: Imager Pixel Spacing, else
// Pixel Spacing (a file of another maker may name only that one); one
// value is a square pitch; none leaves the image uncalibrated.
TEST_F(ImageObject, ThePitchComesFromImagerPixelSpacingElsePixelSpacing) {
    // In the first row both spacings are present and differ, which proves that the imager's one
    // wins; in the third only the other is there to fall back on.
    struct Case {
        const char* imager;
        const char* pixel;
        std::array<double, 2> expected;
    } cases[] = {
        {"0.1\\0.125", "0.2\\0.2", {0.1, 0.125}},
        {"0.1\\0.15", "", {0.1, 0.15}},
        {"", "0.15\\0.15", {0.15, 0.15}},
        {"0.2", "", {0.2, 0.2}},
        {"", "", {0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.imager) + " / " + c.pixel);
        test::ImageSpec spec;
        spec.pixelSpacing = c.imager;
        spec.calibratedSpacing = c.pixel;
        // The same file name is written again on each turn, so this has to come before the new
        // CAImage loads it.
        Write(spec);
        CAImage image("image.dcm");
        image.Load();
        ASSERT_EQ(image.GetStatus(), kStatusReady);
        // The doubles are compared exactly: the parsed text must give the same value as the
        // literal in the table.
        EXPECT_EQ(image.GetImagerPixelSpacing(), c.expected);
    }
    // This image is not loaded, which shows that the setter itself applies the rule of one value
    // for a square pitch.
    CAImage scanned("x.dcm");
    scanned.SetImagerPixelSpacing("0.1");
    EXPECT_EQ(scanned.GetImagerPixelSpacing(), (std::array<double, 2>{0.1, 0.1}));
}

TEST_F(ImageObject, LoadsWithTheHistogramWindowWhenTheFileHasNone) {
    test::ImageSpec spec;
    spec.rows = 200;
    spec.columns = 160;
    Write(spec);
    CAImage image("image.dcm");
    image.Load();
    ASSERT_EQ(image.GetStatus(), kStatusReady);
    double centre = 0, width = 0;
    // The expected window is asked of the loaded image's own modality stage, so the test needs no
    // knowledge of the generated samples. The checks below then require the load to have used
    // exactly that result.
    ASSERT_EQ(image.GetModalityStage()->HistogramWindow(0.005, centre, width), 1);
    EXPECT_EQ(image.GetWindowCentre(), centre);
    EXPECT_EQ(image.GetWindowWidth(), width);
    EXPECT_EQ(image.GetOriginalWidth(), width);
    // Loading picks the zoom itself: at 0.5 the 160 columns and 200 rows become the 80 by 100
    // bitmap checked below.
    EXPECT_EQ(image.GetZoom(), 0.5);
    EXPECT_EQ(image.GetDisplayWidth(), 80);
    EXPECT_EQ(image.GetDisplayBitmap().size(), QSize(80, 100));
    // The thumbnail is square although the image is not.
    EXPECT_EQ(image.GetThumbnail().size(), QSize(48, 48));
    EXPECT_GT(image.GetMeanSample(), 0);
    EXPECT_EQ(image.GetSOPInstanceUID(), spec.sopUid);

    // A positive width below 1 is raised to 1 and the centre is taken.
    image.SetWindow(100, 0.5);
    EXPECT_EQ(image.GetWindowWidth(), 1);
    // A width of 0 refuses the whole call, so the centre stays at 100 instead of moving to 300.
    image.SetWindow(300, 0);
    EXPECT_EQ(image.GetWindowCentre(), 100);
    // The arguments are added to the current window: 100 + 10 gives 110, and 1 − 50 would give
    // −49, which is raised to the lowest width, 1.
    image.ChangeWindow(10, -50);
    EXPECT_EQ(image.GetWindowCentre(), 110);
    EXPECT_EQ(image.GetWindowWidth(), 1);

    // Unloading drops the bitmap but keeps the attributes, so the image can still be identified.
    image.Unload();
    EXPECT_EQ(image.GetStatus(), kStatusNotLoaded);
    EXPECT_TRUE(image.GetDisplayBitmap().isNull());
    EXPECT_EQ(image.GetSOPInstanceUID(), spec.sopUid);
}

TEST_F(ImageObject, AFilesHugeWindowIsClampedBeforeAnyCast) {
    test::ImageSpec spec;
    // Converting a double to an int that cannot hold it is undefined in C++, so a value like 1e30
    // must be cut to the limit on its way in.
    spec.windowCentre = 1e30;
    spec.windowWidth = 1e30;
    Write(spec);
    CAImage image("image.dcm");
    image.Load();
    ASSERT_EQ(image.GetStatus(), kStatusReady);
    EXPECT_EQ(image.GetWindowCentre(), kWindowLimit);
    EXPECT_EQ(image.GetWindowWidth(), kWindowLimit);
    // The setter keeps the same limits as the load; the centre is cut on the negative side too.
    image.SetWindow(-1e300, 1e300);
    EXPECT_EQ(image.GetWindowCentre(), -kWindowLimit);
    EXPECT_EQ(image.GetWindowWidth(), kWindowLimit);
}

TEST_F(ImageObject, RefusesWhatItCannotShow) {
    test::ImageSpec shortSpec;
    shortSpec.truncateTo = 100;
    Write(shortSpec, "short.dcm");
    CAImage shortImage("short.dcm");
    shortImage.Load();
    EXPECT_EQ(shortImage.GetStatus(), kStatusUnreadable);
    // A refused file leaves no stage behind, so callers have to check the status or the pointer
    // before using it.
    EXPECT_EQ(shortImage.GetModalityStage(), nullptr);

    CAImage missing("missing.dcm");
    missing.Load();
    EXPECT_EQ(missing.GetStatus(), kStatusUnreadable);
}

// A file's attributes as the reader takes them: times zero-padded with
// their fraction, and the pixel description as the file names it.
TEST_F(ImageObject, ReadsTheContentTimeZeroPaddedWithItsFraction) {
    // A time stored without a fraction reads back with ".0", while a stored fraction is filled up
    // to six digits.
    const std::pair<const char*, const char*> times[] = {{"090503", "090503.0"}, {"235959.5", "235959.500000"}};
    for (const auto& [stored, read] : times) {
        const auto path = Write({});
        dicomkit::LDicomDS ds;
        ASSERT_EQ(ds.LoadDS(path), dicomkit::kSuccess);
        // The element is changed in place and the file saved again, so the reader meets exactly
        // this text.
        ds.SetStringValue(ds.FindFirstElement(nullptr, dicomkit::Tag(0x0008, 0x0033), false), stored);
        ASSERT_EQ(ds.SaveDS(path), dicomkit::kSuccess);
        CAImage image("image.dcm");
        // ReadAttributes is enough here; the pixels need not be loaded.
        ASSERT_TRUE(image.ReadAttributes());
        EXPECT_EQ(image.GetContentTime(), read);
    }
}

// The stages are sized from the attributes and hold one grey sample per
// pixel of at most 16 bits; files that would not fit are refused, before a
// byte is copied (the cases run under ASan in the sanitizer preset).
TEST_F(ImageObject, ColourAndDeepSamplesAreRefusedAndAFailedLoadIsLogged) {
    using dicomkit::Tag;
    struct Case {
        const char* what;
        std::uint16_t samplesPerPixel, bitsAllocated;
        int status;
    };
    const Case cases[] = {
        {"RGB, 8 bits", 3, 8, kStatusUnsupported},
        {"grey, 32 bits", 1, 32, kStatusUnsupported},
        {"grey, 8 bits", 1, 8, kStatusReady},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = Write({});
        dicomkit::LDicomDS ds;
        ASSERT_EQ(ds.LoadDS(path), dicomkit::kSuccess);
        // The pixel data is as long as the changed description says, so a refusal comes from the
        // format and not from missing bytes. For 64 × 48 pixels that is 9216 bytes in RGB, 12288
        // at 32 bits and 3072 at 8 bits.
        const std::size_t bytes = std::size_t{64} * 48 * c.samplesPerPixel * (c.bitsAllocated / 8);
        // The values are written as 16-bit words, hence half as many entries as bytes: 4608, 6144
        // and 1536.
        std::vector<std::uint16_t> pixels(bytes / 2);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint16_t>(i * 7919);
        ASSERT_EQ(ds.SetShortValue(ds.FindFirstElement(nullptr, dicomkit::kTagPixelData, false), pixels),
                  dicomkit::kSuccess);
        // Overwrites elements that the generated file already has; an element it lacks has to be
        // inserted first, as for the colour case below.
        auto put = [&](std::uint32_t tag, std::uint16_t value) {
            ds.SetShortValue(ds.FindFirstElement(nullptr, tag, false), std::vector<std::uint16_t>{value});
        };
        put(Tag(0x0028, 0x0002), c.samplesPerPixel);
        put(Tag(0x0028, 0x0100), c.bitsAllocated);
        // Bits Stored and High Bit must agree with Bits Allocated, the high bit being one less
        // than the bits stored, or the file would contradict itself.
        put(Tag(0x0028, 0x0101), static_cast<std::uint16_t>(c.bitsAllocated > 16 ? 32 : 8));
        put(Tag(0x0028, 0x0102), static_cast<std::uint16_t>(c.bitsAllocated > 16 ? 31 : 7));
        // Colour files also need a matching Photometric Interpretation and a Planar Configuration,
        // where 0 means that the three samples of a pixel lie side by side.
        if (c.samplesPerPixel == 3) {
            ds.SetStringValue(ds.FindFirstElement(nullptr, Tag(0x0028, 0x0004), false), "RGB");
            ds.SetShortValue(ds.InsertElement(nullptr, Tag(0x0028, 0x0006), dicomkit::vr::US),
                             std::vector<std::uint16_t>{0});
        }
        ASSERT_EQ(ds.SaveDS(path), dicomkit::kSuccess);
        CAImage image("image.dcm");
        image.Load();
        EXPECT_EQ(image.GetStatus(), c.status);
        if (c.status != kStatusReady) {
            EXPECT_EQ(image.GetModalityStage(), nullptr);
        }
    }

    logger::CLogger log(folder / "Tessaro.log");
    // The current environment is copied and only its log is replaced, so the folders chosen in
    // SetUp stay in force.
    ImageEnvironment environment = *CurrentImageEnvironment();
    environment.log = &log;
    SetImageEnvironment(environment);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // image reads it.
    std::ofstream(Storage() / "text.dcm") << "not a DICOM file";
    CAImage text("text.dcm");
    EXPECT_FALSE(text.ReadAttributes());
    EXPECT_EQ(text.GetStatus(), kStatusUnreadable);
    // The log is read while the logger is still open, so the message has to be in the file by the
    // time ReadAttributes returns.
    std::ifstream in(folder / "Tessaro.log");
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("LoadDS return error:4 [" + (Storage() / "text.dcm").string() + "]"), std::string::npos)
        << logged;
}

TEST_F(ImageObject, PolarityFollowsTheInterpretationAndTheInversion) {
    test::ImageSpec spec;
    spec.photometric = "MONOCHROME1";
    // All samples are 0 and the window reaches from about 0 to 4096, so each pixel sits at the
    // dark end. MONOCHROME1 shows its lowest value as white, hence index 255, and the inversion
    // turns that into 0.
    spec.pixels.assign(std::size_t{spec.rows} * spec.columns, 0);
    spec.windowCentre = 2048;
    spec.windowWidth = 4096;
    Write(spec);
    CAImage image("image.dcm");
    image.Load();
    ASSERT_EQ(image.GetStatus(), kStatusReady);
    EXPECT_EQ(image.GetDisplayBitmap().pixelIndex(0, 0), 255);
    image.ToggleInvert(true);
    EXPECT_EQ(image.GetDisplayBitmap().pixelIndex(0, 0), 0);
}

TEST_F(ImageObject, FitNeverEnlargesAndSizesAreTruncated) {
    test::ImageSpec spec;
    spec.rows = 2500;
    spec.columns = 2000;
    spec.pixels.assign(std::size_t{spec.rows} * spec.columns, 100);
    spec.windowCentre = 100;
    spec.windowWidth = 200;
    Write(spec);
    CAImage image("image.dcm");
    image.Load();
    // Fitting 2000 × 2500 into 4000 × 4000 would allow a zoom of 1.6, but the result stops at 1.0.
    image.FitTo(4000, 4000);
    EXPECT_EQ(image.GetZoom(), 1.0);
    image.ScaleTo(0.3333);
    EXPECT_EQ(image.GetDisplayWidth(), 666);  // 2000 × 0.3333, truncated
    // 2500 × 0.3333 is 833.25, cut to 833.
    EXPECT_EQ(image.GetDisplayHeight(), 833);
}

// A sample that tells where it came from: its row and column.
std::uint16_t Code(int x, int y) { return static_cast<std::uint16_t>(y * 16 + x); }

// Where the file's sample (x, y) lies on the screen at zoom 1: both corners
// of its pixel through the display mapping (mirror first, then the net
// angle; corner coordinates, no −1), the smaller of each pair.
std::pair<int, int> DisplayedAt(int x, int y, int width, int height, DisplayOrientation o) {
    // Width and height are those of the image as it now stands, already swapped after a turn of 90
    // or 270. Take sample (4, 0) of a 5 × 3 file turned by 90, so width 3 and height 5: its
    // corners (4, 0) and (5, 1) map to (3, 4) and (2, 5), and the smaller values give (2, 4). The
    // top right sample has moved to the bottom right.
    auto corner = [&](int cx, int cy) -> std::pair<int, int> {
        switch (o.angle) {
            case 0: return {o.mirror ? width - cx : cx, cy};
            case 90: return {width - cy, o.mirror ? height - cx : cx};
            case 180: return {o.mirror ? cx : width - cx, height - cy};
            default: return {cy, o.mirror ? cx : height - cx};
        }
    };
    // A flip or turn can reverse either axis, so the corner that was top left may end up on
    // another side of the pixel; taking the minimum finds the top left again.
    const auto [ax, ay] = corner(x, y);
    const auto [bx, by] = corner(x + 1, y + 1);
    return {std::min(ax, bx), std::min(ay, by)};
}

TEST_F(ImageObject, EverySequenceOfFlipsAndTurnsKeepsItsMeaning) {
    test::ImageSpec spec;
    spec.rows = 3;
    spec.columns = 5;
    spec.windowCentre = 50;
    spec.windowWidth = 100;
    // Five columns fit below the factor 16 in Code, so all fifteen samples differ and a misplaced
    // one cannot pass for its neighbour.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) spec.pixels.push_back(Code(x, y));
    Write(spec);
    CAImage image("image.dcm");
    image.Load();
    ASSERT_EQ(image.GetStatus(), kStatusReady);
    image.ScaleTo(1.0);

    // Operations: 0 horizontal flip, 1 vertical flip, 2/3/4 turns of 90/180/270.
    auto apply = [&](int op) {
        if (op == 0) image.Flip(true, false, false);
        else if (op == 1) image.Flip(false, true, false);
        else image.Rotate(static_cast<unsigned>((op - 1) * 90), false);
    };
    int sequences = 0;
    for (int length = 1; length <= 4; ++length) {
        // Becomes 5 to the power of length, the number of sequences of that length.
        int total = 1;
        for (int i = 0; i < length; ++i) total *= 5;
        for (int n = 0; n < total; ++n) {
            // Loading again brings the image back to the file's own orientation, so sequences do
            // not build on each other. The zoom is set again because a load chooses its own.
            image.Load();
            image.ScaleTo(1.0);
            // The number n is read in base 5, lowest digit first. With length 2, n = 7 gives 2 and
            // then 1: a turn of 90, then a vertical flip.
            for (int i = 0, m = n; i < length; ++i, m /= 5) apply(m % 5);
            // The state names a row of the orientation table, and that row
            // says where every file sample now lies.
            const auto o =
                LookupOrientation(image.GetFlipState(), image.GetAppliedRotation(), image.GetOrientation());
            ASSERT_TRUE(o.has_value()) << "state " << image.GetFlipState() << "/" << image.GetAppliedRotation() << "/"
                                       << image.GetOrientation() << " after sequence " << n;
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x) {
                    const auto [dx, dy] = DisplayedAt(x, y, image.GetColumns(), image.GetRows(), *o);
                    ASSERT_EQ(image.GetModalitySample(dx, dy), Code(x, y))
                        << "sample " << x << "," << y << " after sequence " << n << " of length " << length;
                }
            ++sequences;
        }
    }
    // Confirms that the loops covered all 780 sequences.
    EXPECT_EQ(sequences, 5 + 25 + 125 + 625);
}

TEST_F(ImageObject, OrientationRulesOfTheTable) {
    test::ImageSpec spec;
    spec.windowCentre = 2048;
    spec.windowWidth = 4096;
    Write(spec);
    CAImage image("image.dcm");
    image.Load();
    // The same flip twice cancels out and must return to the starting state, not to some
    // equivalent one.
    image.Flip(true, false, false);
    image.Flip(true, false, false);
    EXPECT_EQ(image.GetFlipState(), 0);
    EXPECT_EQ(image.GetOrientation(), 0);
    // Flipping both ways equals half a turn, so the turn of 180 below brings the state, the
    // rotation and the orientation back to 0.
    image.Flip(true, true, false);
    EXPECT_EQ(image.GetFlipState(), 3);
    EXPECT_EQ(image.GetOrientation(), 2);
    image.Rotate(180, false);
    EXPECT_EQ(image.GetFlipState(), 0);
    EXPECT_EQ(image.GetAppliedRotation(), 0);
    EXPECT_EQ(image.GetOrientation(), 0);
}

TEST_F(ImageObject, ScannedSamplesLoadFromABuffer) {
    // Rows come before columns here: 40 rows and 30 columns at zoom 0.5 give the bitmap 15 wide
    // and 20 high checked below. The buffer comes without a length, so it has to hold rows ×
    // columns samples.
    CAImage image(40, 30, 16, 12, 11, "MONOCHROME2");
    std::vector<std::uint16_t> samples(40 * 30);
    // The modulus keeps values within 12 bits; with 1200 samples it does not wrap, so the highest
    // is 1199.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i % 4096);
    image.LoadFromBuffer(samples.data());
    ASSERT_EQ(image.GetStatus(), kStatusReady);
    EXPECT_GE(image.GetWindowWidth(), 1);
    EXPECT_EQ(image.GetMaxSample(), 1199);
    EXPECT_EQ(image.GetDisplayBitmap().size(), QSize(15, 20));

    // With no rows the load is refused even though the buffer itself is good.
    CAImage empty(0, 30, 16, 12, 11, "MONOCHROME2");
    empty.LoadFromBuffer(samples.data());
    EXPECT_EQ(empty.GetStatus(), kStatusUnreadable);
}

TEST_F(ImageObject, RegionStatisticsOfTheModalityStage) {
    test::ImageSpec spec;
    spec.rows = 2;
    spec.columns = 3;
    spec.pixels = {10, 20, 30, 40, 50, 60};
    spec.windowCentre = 30;
    spec.windowWidth = 60;
    Write(spec);
    CAImage image("image.dcm");
    image.Load();
    RegionStatistics r;
    // The right and bottom edges are exclusive: columns 1 and 2 of rows 0 and 1 hold 20, 30, 50
    // and 60, whose mean is 40.
    ASSERT_TRUE(image.GetRegionStatistics(1, 0, 3, 2, r));
    EXPECT_EQ(r.lowest, 20);
    EXPECT_EQ(r.highest, 60);
    EXPECT_DOUBLE_EQ(r.mean, 40);
    EXPECT_EQ(image.GetModalitySample(2, 1), 60);
    // Column 3 lies just outside the image and reads as 0 instead of failing.
    EXPECT_EQ(image.GetModalitySample(3, 1), 0);
}

}  // namespace
}  // namespace imageobject
