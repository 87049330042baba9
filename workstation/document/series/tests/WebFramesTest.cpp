// Web frames of DCMTK-made files: the reduction, the quality clamp, JPEG
// and ZIP frames (read back by Debian's python3 zipfile), the two planes of
// 16-bit values that rebuild the samples through the description, a blank
// frame, and frame indexes past the end.

#include "SeriesFixtures.h"

#include "dicom_peers/PeerProcess.h"
#include "testing/TempFolder.h"
#include "ws/foundation/XML.h"
#include "ws/series/DJPEGSeries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using seriestest::Matrix;
namespace fs = std::filesystem;


// A failed write is recorded but does not stop the test, because EXPECT_TRUE lets the function go
// on and return its value; the path comes back even when no file was made, and the caller's Decode
// then fails.
fs::path Write(const testing_support::TempFolder& dir, const std::string& name, Matrix m) {
    const fs::path path = dir / name;
    EXPECT_TRUE(seriestest::WriteMatrix(path, m));
    return path;
}

// Samples wrap at 256: row 40, column 10 gives 280 + 30 = 310, stored as 54.
Matrix Ramp8(int rows, int columns) {
    Matrix m;
    m.rows = rows, m.columns = columns, m.bitsAllocated = 8, m.bitsStored = 8;
    m.Fill([](int, int r, int c, int) { return (r * 7 + c * 3) % 256; });
    return m;
}

TEST(WebFrames, LargeSidesAreReducedByWholeStepsWhileBothStayAtLeastEight) {
    testing_support::TempFolder dir("webframes");
    struct Case {
        int rows, columns, n;
    };
    // The third field is the expected step. For 4000 x 20 the narrow side decides: 20 / 2 = 10
    // columns is enough, while a step of 3 would leave 6. File names carry only the row count, so
    // each case needs its own.
    for (const Case& c : {Case{2048, 2048, 4}, Case{1000, 1000, 1}, Case{4000, 20, 2}}) {
        const fs::path path = Write(dir, "r" + std::to_string(c.rows) + ".dcm", Ramp8(c.rows, c.columns));
        ws::DJPEGSeries web;
        ASSERT_TRUE(web.Decode(path.c_str(), false, nullptr)) << c.rows;
        EXPECT_EQ(web.reducedWidth, c.columns / c.n) << c.rows << " x " << c.columns;
        EXPECT_EQ(web.reducedHeight, c.rows / c.n) << c.rows << " x " << c.columns;
    }
}

// Copies the frame, so results of several calls can be compared. A null frame and one of zero
// length both come back as an empty string.
std::string FrameBytes(ws::DJPEGSeries& web, int index) {
    std::size_t size = 0;
    const std::uint8_t* frame = web.GetFrame(index, size);
    return frame ? std::string(reinterpret_cast<const char*>(frame), size) : std::string();
}

TEST(WebFrames, EightBitFramesAreJpegBelowQualityHundredAndZipAtHundred) {
    testing_support::TempFolder dir("webframes");
    const fs::path path = Write(dir, "ramp.dcm", Ramp8(64, 48));
    std::string atQuality[3];
    const int qualities[3] = {50, 80, 100};
    for (int i = 0; i < 3; ++i) {
        // A new decoder for each quality, so no frame can be left over from an earlier setting.
        ws::DJPEGSeries web;
        web.quality = qualities[i];
        ASSERT_TRUE(web.Decode(path.c_str(), false, nullptr));
        EXPECT_EQ(web.bitsPerPixel, 8);
        atQuality[i] = FrameBytes(web, 0);
    }
    // Quality 50 is raised to 80.
    EXPECT_EQ(atQuality[0], atQuality[1]);
    // FF D8 opens a JPEG stream; PK 03 04 opens a ZIP entry.
    EXPECT_EQ(atQuality[1].substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(atQuality[2].substr(0, 4), std::string("PK\x03\x04", 4));

    const fs::path zip = dir / "frame.zip";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // Python opens it.
    std::ofstream(zip, std::ios::binary) << atQuality[2];
    const dicom_peers::ToolResult listed = dicom_peers::RunTool({"/usr/bin/python3", "-m", "zipfile", "-l", zip.string()});
    ASSERT_EQ(listed.status, 0) << listed.output;
    // The listing pads entry names with blanks, hence the search for the name t followed by one.
    EXPECT_NE(listed.output.find("t "), std::string::npos) << listed.output;
}

TEST(WebFrames, SixteenBitValuesTravelAsTwoZippedPlanesThatRebuildTheSamples) {
    testing_support::TempFolder dir("webframes");
    Matrix m;
    m.rows = 200, m.columns = 200, m.bitsAllocated = 16, m.bitsStored = 16, m.modality = "CT";
    m.extra = {"(0028,1052) DS -1024", "(0028,1053) DS 1"};
    // The pixel index 0..39999 is stretched over 0..40000. The largest product, 39999 * 40000,
    // still fits a 32-bit int. With the rescale above, the values run from -1024 to 38976.
    m.Fill([](int, int r, int c, int) { return (r * 200 + c) * 40000 / 39999; });
    const fs::path path = Write(dir, "ramp16.dcm", m);

    ws::DJPEGSeries web;
    web.quality = 100;
    web.bitsPerPixel = 16;
    ASSERT_TRUE(web.Decode(path.c_str(), false, nullptr));
    ASSERT_EQ(web.FrameSlotCount(), 1);
    const auto [highLength, lowLength] = web.FrameParts(0);
    ASSERT_GT(highLength, 0);
    ASSERT_GT(lowLength, 0);
    const std::string frame = FrameBytes(web, 0);
    ASSERT_EQ(frame.size(), static_cast<std::size_t>(highLength + lowLength));
    // The frame is two complete archives end to end, high bytes first; only highLength tells where
    // the second begins.
    std::ofstream(dir / "high.zip", std::ios::binary) << frame.substr(0, static_cast<std::size_t>(highLength));
    std::ofstream(dir / "low.zip", std::ios::binary) << frame.substr(static_cast<std::size_t>(highLength));

    ws::XML info;
    web.WriteFrameInfo(info, 0);
    double step = 0, base = 0;
    ASSERT_TRUE(info.GetDouble("Hu0", step));
    ASSERT_TRUE(info.GetDouble("Hu1", base));
    int width = 0;
    ASSERT_TRUE(info.GetInt("wid", width));
    EXPECT_EQ(width, 200);

    // Rebuilt outside this program: each output value v stands for
    // v * Hu0 + Hu1 in rescaled units; every sample comes back within half
    // a step, clamped to the range the decoder found.
    const std::string script =
        "import sys, zipfile\n"
        "hi = zipfile.ZipFile(sys.argv[1]).read('t'); lo = zipfile.ZipFile(sys.argv[2]).read('t')\n"
        "step, base = float(sys.argv[3]), float(sys.argv[4])\n"
        "values = [(h << 8 | l) * step + base for h, l in zip(hi, lo)]\n"
        "top = max(values)\n"
        "bad = sum(1 for i, v in enumerate(values)\n"
        "          if abs(v - min(max(i * 40000 // 39999 - 1024, base), top)) > max(step, 1) / 2 + 1e-6)\n"
        "print(len(lo), bad, top - base > 39000)\n";
    // The script recomputes each expected sample from its index alone: 20000 gives 20000 * 40000
    // // 39999 - 1024 = 18976. Bytes 0x12 and 0x34 join to 4660 before scaling.
    std::ofstream(dir / "rebuild.py") << script;
    const dicom_peers::ToolResult r =
        dicom_peers::RunTool({"/usr/bin/python3", (dir / "rebuild.py").string(), (dir / "high.zip").string(),
                              (dir / "low.zip").string(), std::to_string(step), std::to_string(base)});
    ASSERT_EQ(r.status, 0) << r.output;
    // 200 x 200 low bytes, no sample out of tolerance, and a rebuilt span above 39000, so heavy
    // clamping cannot pass unnoticed.
    EXPECT_EQ(r.output, "40000 0 True\n");
}

TEST(WebFrames, ABlankFrameAndIndexesPastTheEnd) {
    testing_support::TempFolder dir("webframes");
    Matrix blank;
    blank.rows = 16, blank.columns = 16;
    blank.Fill([](int, int, int, int) { return 0; });
    ws::DJPEGSeries web;
    // The temporary path lives until Decode returns, which keeps its c_str() valid.
    ASSERT_TRUE(web.Decode(Write(dir, "blank.dcm", blank).c_str(), false, nullptr));
    EXPECT_FALSE(FrameBytes(web, 0).empty());

    Matrix cine = Ramp8(16, 16);
    cine.frames = 20;
    // Filled again because Ramp8 ran before the frame count was set. Each frame is 10 brighter
    // than the one before, without wrapping: the last peaks at 190 + 30 = 220.
    cine.Fill([](int f, int r, int c, int) { return (f * 10 + r + c) % 256; });
    ws::DJPEGSeries frames;
    ASSERT_TRUE(frames.Decode(Write(dir, "cine.dcm", cine).c_str(), false, nullptr));
    ASSERT_EQ(frames.FrameSlotCount(), 20);
    EXPECT_EQ(FrameBytes(frames, 25), FrameBytes(frames, 19));
    EXPECT_EQ(FrameBytes(frames, -4), FrameBytes(frames, 0));
    // Without this check the two comparisons above would also pass if every index gave the same
    // frame, or none.
    EXPECT_NE(FrameBytes(frames, 19), FrameBytes(frames, 0));

    ws::DJPEGSeries empty;
    // Starts at a nonzero value so that the zero below proves GetFrame set it.
    std::size_t size = 7;
    EXPECT_EQ(empty.GetFrame(0, size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(empty.Write(*std::make_unique<ws::DICOMDataObject>()));
}

}  // namespace
