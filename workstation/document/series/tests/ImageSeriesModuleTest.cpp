// The image series module on its own: the window, rescale and pixel-range
// elements it writes back, the window it reads, and what it keeps of a
// file (every other element, an empty Pixel Data).

#include "SeriesFixtures.h"

#include "testing/TempFolder.h"
#include "ws/dicomcodec/RawPixelDecoder.h"
#include "ws/series/DModule_ImageSeries.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using seriestest::Matrix;

// Takes the decoder's samples without looking at them, and writes a fixed
// pixel element.
class CountingSeries : public ws::DModule_ImageSeries {
public:
    // False until a load, so the write test runs Write on a series with no pixels loaded.
    bool IsPresent() const override { return loads > 0; }
    bool LoadFrames(ws::RawPixelDecoder& decoder, const ws::DICOMRecord*) override {
        ++loads;
        frames = decoder.frames;
        return true;
    }
    // Leaves both elements as they come and reports success; the write test then expects
    // (7FE0,0010) in the output but no (7FE0,000F).
    bool SavePixelData(ws::VR&, ws::VR*) override { return true; }
    int loads = 0;
    int frames = 0;
};

// 0xFFFF stands for a missing or unreadable element; no case expects that value, so it cannot pass
// for a real one.
std::uint16_t UShortOf(ws::DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
    std::uint16_t v = 0;
    const ws::VR* element = ds.Find(g, e);
    return element && element->GetUShort(v, 1) ? v : 0xFFFF;
}

double DoubleOf(ws::DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
    double v = 0;
    const ws::VR* element = ds.Find(g, e);
    return element && element->GetDouble(v, 1) ? v : -12345.0;
}

// Each case writes a fresh series into an empty data set and checks which elements appear. A width
// of -1, a slope of 0 and the two kUnset values mean not set, and the two window elements, like
// the two rescale elements, must appear or be absent together.
TEST(ImageSeriesModule, WindowRescaleAndPixelRangeAreWrittenOnlyWhenSet) {
    struct Case {
        const char* name;
        double width, centre, slope;
        int smallest, largest;
        bool window, rescale, range;
        int writtenSmallest, writtenLargest;
    };
    // 12 stored bits allow 0 to 4095. Smallest 5 above largest 3 keeps the 5 and writes 4095 as
    // the largest; a smallest of 4094 is written as 0; -20 is raised to 0 while its largest of
    // 1000 stays.
    const Case cases[] = {
        {"nothing set", -1, -1, 0, ws::kUnsetSmallestPixel, ws::kUnsetLargestPixel, false, false, false, 0, 0},
        {"window and rescale", 400, 40, 1, ws::kUnsetSmallestPixel, ws::kUnsetLargestPixel, true, true, false, 0, 0},
        {"smallest above largest", -1, -1, 0, 5, 3, false, false, true, 5, 4095},
        {"smallest near the top", -1, -1, 0, 4094, 4095, false, false, true, 0, 4095},
        {"negative smallest", -1, -1, 0, -20, 1000, false, false, true, 0, 1000},
    };
    for (const Case& c : cases) {
        CountingSeries series;
        series.bitsStored = 12, series.bitsAllocated = 16, series.highBit = 11;
        series.windowWidth = c.width, series.windowCenter = c.centre;
        // The intercept is -1024 in every case, also where no rescale is expected, so the slope
        // alone decides whether the pair is written.
        series.rescaleSlope = c.slope, series.rescaleIntercept = -1024;
        series.smallestPixel = c.smallest, series.largestPixel = c.largest;
        ws::DICOMDataObject out;
        ASSERT_TRUE(series.Write(out)) << c.name;
        EXPECT_EQ(out.Find(0x0028, 0x1051) != nullptr, c.window) << c.name;
        EXPECT_EQ(out.Find(0x0028, 0x1050) != nullptr, c.window) << c.name;
        EXPECT_EQ(out.Find(0x0028, 0x1053) != nullptr, c.rescale) << c.name;
        EXPECT_EQ(out.Find(0x0028, 0x1052) != nullptr, c.rescale) << c.name;
        ASSERT_EQ(out.Find(0x0028, 0x0106) != nullptr, c.range) << c.name;
        if (c.range) {
            EXPECT_EQ(UShortOf(out, 0x0028, 0x0106), c.writtenSmallest) << c.name;
            EXPECT_EQ(UShortOf(out, 0x0028, 0x0107), c.writtenLargest) << c.name;
        }
        if (c.rescale) {
            EXPECT_DOUBLE_EQ(DoubleOf(out, 0x0028, 0x1052), -1024.0);
        }
        EXPECT_EQ(UShortOf(out, 0x0028, 0x0101), 12);
        // One sample per pixel: no Planar Configuration (only colour has one).
        EXPECT_EQ(out.Find(0x0028, 0x0006), nullptr);
        EXPECT_NE(out.Find(0x7FE0, 0x0010), nullptr);
        EXPECT_EQ(out.Find(0x7FE0, 0x000F), nullptr);
    }
}

// Each case writes a file of 3 frames and reads it into a new series. A centre of 100 with width 0
// must leave both values at -1: the window is taken as a pair or not at all.
TEST(ImageSeriesModule, ReadKeepsEveryOtherElementAndTakesAPositiveWindowOnly) {
    testing_support::TempFolder dir("imageseries");
    struct Case {
        const char* name;
        std::vector<std::string> window;
        double width, centre;
    };
    const Case cases[] = {
        {"no window", {}, -1.0, -1.0},
        {"width 0", {"(0028,1050) DS 100", "(0028,1051) DS 0"}, -1.0, -1.0},
        {"a window", {"(0028,1050) DS 100", "(0028,1051) DS 300"}, 300.0, 100.0},
    };
    for (const Case& c : cases) {
        Matrix m;
        m.rows = 6, m.columns = 6, m.frames = 3;
        m.extra = c.window;
        // A marker that must turn up in remaining, and also stay in ds, because Read is called
        // with true as its last argument.
        m.extra.push_back("(0008,103e) LO KEPT");
        m.Fill([](int f, int r, int col, int) { return f * 100 + r * 6 + col; });
        const auto path = dir / "m.dcm";
        ASSERT_TRUE(seriestest::WriteMatrix(path, m));
        CountingSeries series;
        ws::DICOMDataObject ds;
        ASSERT_TRUE(ds.LoadFile(path.c_str(), false));
        ASSERT_TRUE(series.Read(ds, path.c_str(), true)) << c.name;
        EXPECT_EQ(series.loads, 1);
        EXPECT_EQ(series.frames, 3);
        EXPECT_EQ(series.numberOfFrames, 3);
        EXPECT_EQ(series.rows, 6);
        EXPECT_DOUBLE_EQ(series.windowWidth, c.width) << c.name;
        EXPECT_DOUBLE_EQ(series.windowCenter, c.centre) << c.name;
        EXPECT_EQ(series.fileName, path.string());
        EXPECT_NE(series.remaining.Find(0x0008, 0x103E), nullptr);
        const ws::VR* pixels = series.remaining.Find(0x7FE0, 0x0010);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels->length, 0u);
        // keep: the data set holds a copy.
        EXPECT_NE(ds.Find(0x0008, 0x103E), nullptr);
    }
}

// The data set has one text element and no pixel data, so Read must fail before it hands a decoder
// to LoadFrames, as the load count of 0 shows.
TEST(ImageSeriesModule, PixelsThatCannotBeDecodedFailTheRead) {
    ws::DICOMDataObject ds;
    const char name[] = "Doe^Rex ";
    // The length of 8 counts the trailing space, which pads the value to the even length DICOM
    // requires.
    ds.Push(new ws::VR(0x0010, 0x0010, 8, const_cast<char*>(name), true, 'P', 'N'));
    CountingSeries series;
    EXPECT_FALSE(series.Read(ds, "x.dcm", false));
    EXPECT_EQ(series.loads, 0);
}

}  // namespace
