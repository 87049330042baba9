// Files of every supported kind, made by DCMTK, opened into a series: the
// pixels equal what DCMTK reads (dcmdump +W after its decompressors, less
// the shift of signed data, inverted for MONOCHROME1; colour against
// dcm2pnm), at the exact matrix size; the bits, rescale and progress texts
// after loading; and what a save writes back.

#include "SeriesFixtures.h"

#include "dicom_peers/PeerProcess.h"
#include "testing/TempFolder.h"
#include "ws/image/ImageHost.h"
#include "ws/model/Display.h"
#include "ws/foundation/XML.h"
#include "ws/series/DJPEGSeries.h"
#include "ws/series/Series.h"
#include "ws/series/SeriesHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using seriestest::Matrix;
namespace fs = std::filesystem;

// Keeps the progress texts in the order they arrive, so a test can compare the whole sequence.
class RecordingHost : public ws::IImageHost {
public:
    std::string TempFolder() override { return fs::temp_directory_path().string(); }
    void ShowStatusProgress(int, const char* text) override {
        const std::string t = text ? text : "";
        // A text equal to the last one is dropped, so repeated calls under one text leave a single
        // entry however many steps the loader reports. A null text counts as empty.
        if (texts.empty() || texts.back() != t) texts.push_back(t);
    }
    void BeginBusyCursor() override {}
    void EndBusyCursor() override {}
    std::vector<std::string> texts;
};

class SeriesLoad : public ::testing::Test {
protected:
    // The image host is a global pointer to a member of this fixture, so it must be cleared in
    // TearDown, before the member is destroyed.
    void SetUp() override { ws::SetImageHost(&host); }
    void TearDown() override { ws::SetImageHost(nullptr); }
    RecordingHost host;
    testing_support::TempFolder dir{"seriesload"};
};

// One file to test: the matrix to write, how to compress it, and the DCMTK tool that undoes the
// compression. An empty compressor goes with an empty decompressor. The list below fills it by
// position, so the order of the fields matters.
struct Fixture {
    const char* name;
    Matrix matrix;
    std::string compressor;  // "" native
    std::vector<std::string> options;
    std::string decompressor;
};

// An unsigned test pattern that fills the stored range and wraps at its top. With 8 bits, row 32
// and column 16 give 1184 + 176 + 1 = 1361, which wraps to 81. The (r * c) % 7 term breaks up the
// plain slope, so shifted or swapped rows and columns show up as differences.
Matrix Grey(int rows, int columns, int allocated, int stored) {
    Matrix m;
    m.rows = rows, m.columns = columns, m.bitsAllocated = allocated, m.bitsStored = stored;
    const int top = (1 << stored) - 1;
    m.Fill([top](int f, int r, int c, int) { return (f * 131 + r * 37 + c * 11 + (r * c) % 7) % (top + 1); });
    return m;
}

// Other tests take entries by index: 5 is the signed CT, 6 the MR and 7 the 20 frames. Add new
// kinds at the end, or change those indices too.
std::vector<Fixture> Fixtures() {
    std::vector<Fixture> list;
    // 33 x 17 is 561 one-byte samples, an odd count, so this entry also covers the pad byte at the
    // end of Pixel Data.
    list.push_back({"8-bit", Grey(33, 17, 8, 8), "", {}, ""});
    list.push_back({"10-bit", Grey(20, 24, 16, 10), "", {}, ""});
    list.push_back({"12-bit", Grey(20, 24, 16, 12), "", {}, ""});
    list.push_back({"16-bit", Grey(20, 24, 16, 16), "", {}, ""});
    Matrix mono1 = Grey(16, 12, 16, 12);
    mono1.photometric = "MONOCHROME1";
    list.push_back({"MONOCHROME1", mono1, "", {}, ""});
    Matrix ct = Grey(24, 20, 16, 12);
    ct.isSigned = true, ct.modality = "CT", ct.sopClass = "1.2.840.10008.5.1.4.1.1.2";
    ct.extra = {"(0028,1052) DS 0", "(0028,1053) DS 1"};
    // Replaces the pattern from Grey. The first two pixels are fixed at -1000 and -1024, and the
    // formula stays above -1000 elsewhere, so -1024 is the one smallest sample that sets the
    // shift. The casts keep the two's complement bits: -1024 is stored as 0xFC00.
    ct.Fill([](int, int r, int c, int) { return static_cast<std::uint16_t>(static_cast<std::int16_t>(
                                             r == 0 && c == 0 ? -1000 : r == 0 && c == 1 ? -1024 : (r * 97 + c * 13) % 3000 - 1000)); });
    list.push_back({"signed CT", ct, "", {}, ""});
    Matrix mr = Grey(16, 16, 16, 12);
    mr.modality = "MR", mr.sopClass = "1.2.840.10008.5.1.4.1.1.4";
    list.push_back({"MR", mr, "", {}, ""});
    Matrix cine = Grey(12, 10, 16, 12);
    // The frame count must be set before Fill, which sizes the bytes from it. The largest value is
    // 19 * 150 + 11 * 10 + 9 = 2969, within 12 bits, so nothing wraps and a given pixel differs
    // from frame to frame.
    cine.frames = 20;
    cine.Fill([](int f, int r, int c, int) { return f * 150 + r * 10 + c; });
    list.push_back({"20 frames", cine, "", {}, ""});
    list.push_back({"lossless JPEG", Grey(40, 36, 16, 12), "dcmcjpeg", {"+e1"}, "dcmdjpeg"});
    list.push_back({"JPEG-LS", Grey(40, 36, 16, 12), "dcmcjpls", {}, "dcmdjpls"});
    list.push_back({"RLE", Grey(40, 36, 16, 12), "dcmcrle", {}, "dcmdrle"});
    list.push_back({"514 x 514", Grey(514, 514, 16, 12), "", {}, ""});
    list.push_back({"6 x 6", Grey(6, 6, 16, 12), "", {}, ""});
    return list;
}

// The samples DCMTK reads, as the series must show them.
std::vector<std::int64_t> Expected(const std::vector<std::uint8_t>& raw, const Matrix& m) {
    // Three steps in a fixed order: decode the little-endian samples with their sign, shift signed
    // data so that it starts at 0 or above, then invert MONOCHROME1. The inversion relies on
    // values that are no longer negative.
    const int unit = m.bitsAllocated > 8 ? 2 : 1;
    // An odd count of one-byte samples is padded to an even length.
    std::vector<std::int64_t> v(std::min(raw.size() / unit, static_cast<std::size_t>(m.frames) * m.rows * m.columns *
                                                               m.samplesPerPixel));
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Low byte first: 0x34 then 0x12 gives 0x1234. The sign is applied afterwards by narrowing
        // to the cell's own width.
        std::uint32_t s = unit == 2 ? static_cast<std::uint32_t>(raw[2 * i] | raw[2 * i + 1] << 8) : raw[i];
        v[i] = m.isSigned ? static_cast<std::int64_t>(unit == 2 ? static_cast<std::int16_t>(s)
                                                                : static_cast<std::int8_t>(s))
                          : s;
    }
    if (m.isSigned) {
        // The limit of 0 means signed data without negative samples is not moved. For the CT the
        // smallest is -1024, so -1000 becomes 24.
        const std::int64_t smallest = std::min<std::int64_t>(0, *std::min_element(v.begin(), v.end()));
        for (auto& x : v) x -= smallest;
    }
    if (m.photometric == "MONOCHROME1") {
        // With 12 bits the top is 4095, so 0 becomes 4095 and 4095 becomes 0. A sample above the
        // top also becomes 0 instead of going negative.
        const std::int64_t top = (std::int64_t{1} << m.bitsStored) - 1;
        for (auto& x : v) x = x >= top ? 0 : top - x;
    }
    return v;
}

// Compares grey images with values laid out frame after frame, row after row; expected must hold
// frames * rows * columns entries. In the 12 x 10 cine, frame 1, row 2, column 3 is entry (1 * 12
// + 2) * 10 + 3 = 143. A missing image gives -1, which the callers' check against 0 also rejects.
int CountDifferences(ws::Series& series, const std::vector<std::int64_t>& expected, const Matrix& m) {
    int differences = 0;
    for (int f = 0; f < m.frames; ++f) {
        ws::Image* image = series.At(static_cast<std::uint32_t>(f));
        if (!image) return -1;
        for (int r = 0; r < m.rows; ++r)
            for (int c = 0; c < m.columns; ++c)
                if (image->GetPixel(r, c) != expected[(static_cast<std::size_t>(f) * m.rows + r) * m.columns + c])
                    ++differences;
    }
    return differences;
}

TEST_F(SeriesLoad, EveryKindOfFileShowsTheSamplesDcmtkReadsAtItsExactSize) {
    // The expected values come from the very file that is decoded, through DCMTK, and not from the
    // matrix. For a compressed entry the test therefore compares two decoders on the same input.
    for (Fixture& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name);
        std::string stem = fixture.name;
        // The name becomes part of a file name, so "20 frames" is written as 20_frames.dcm.
        std::replace(stem.begin(), stem.end(), ' ', '_');
        const fs::path native = dir / (stem + ".dcm");
        ASSERT_TRUE(seriestest::WriteMatrix(native, fixture.matrix));
        fs::path file = native;
        if (!fixture.compressor.empty()) {
            file = fs::path(native.string() + ".compressed");
            ASSERT_TRUE(seriestest::Compress(fixture.compressor, fixture.options, native, file));
        }
        const std::vector<std::int64_t> expected =
            Expected(seriestest::DcmtkSamples(file, fixture.decompressor), fixture.matrix);
        // Stops here when a tool returned too few samples, because CountDifferences indexes the
        // vector without a check of its own.
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(fixture.matrix.frames) * fixture.matrix.rows *
                                       fixture.matrix.columns);

        ws::Series series;
        ASSERT_TRUE(series.Decode(file.c_str(), false, nullptr));
        ASSERT_EQ(series.Count(), static_cast<std::uint32_t>(fixture.matrix.frames));
        const ws::Image& first = series.First()->element;
        EXPECT_EQ(first.columns, fixture.matrix.columns);
        EXPECT_EQ(first.rows, fixture.matrix.rows);
        EXPECT_EQ(series.columns, fixture.matrix.columns);
        EXPECT_EQ(series.rows, fixture.matrix.rows);
        EXPECT_EQ(CountDifferences(series, expected, fixture.matrix), 0);
        EXPECT_EQ(series.CurrentIndex(), 0);
        EXPECT_EQ(series.numberOfFrames, fixture.matrix.frames);
        // Field 40 of the record must hold the path that was decoded, which is the compressed file
        // where there is one.
        EXPECT_EQ(series.First()->element.record.GetField(40), file.string());
    }
}

TEST_F(SeriesLoad, ASignedCtReadsHounsfieldUnitsAndMrHasNoRealUnits) {
    // Taken by value: the list is a temporary that is gone after this statement.
    Fixture ct = Fixtures()[5];
    ASSERT_TRUE(seriestest::WriteMatrix(dir / "ct.dcm", ct.matrix));
    ws::Series series;
    ASSERT_TRUE(series.Decode((dir / "ct.dcm").c_str(), false, nullptr));
    const ws::Image& image = series.First()->element;
    // Air, stored -1000 at the top-left pixel; the smallest sample, -1024,
    // was moved to 0.
    EXPECT_DOUBLE_EQ(image.GetPixel(0, 0) * image.slope + image.intercept, -1000.0);
    // The shift moves into the intercept. The file states 0, the samples were raised by 1024, so
    // the intercept becomes -1024 and the top-left pixel reads 24 * 1 - 1024 = -1000.
    EXPECT_DOUBLE_EQ(image.intercept, -1024.0);
    EXPECT_DOUBLE_EQ(series.rescaleIntercept, -1024.0);
    EXPECT_DOUBLE_EQ(series.rescaleSlope, 1.0);

    ASSERT_TRUE(seriestest::WriteMatrix(dir / "mr.dcm", Fixtures()[6].matrix));
    ws::Series mr;
    ASSERT_TRUE(mr.Decode((dir / "mr.dcm").c_str(), false, nullptr));
    // The MR file carries no rescale elements. Its image has slope 0, while the series keeps the
    // neutral pair of slope 1 and intercept 0, so the two levels must not be read as one value.
    EXPECT_EQ(mr.First()->element.slope, 0.0);
    EXPECT_EQ(mr.rescaleIntercept, 0.0);
    EXPECT_EQ(mr.rescaleSlope, 1.0);
}

TEST_F(SeriesLoad, ProgressNamesTheFramesOfAMultiFrameFile) {
    ASSERT_TRUE(seriestest::WriteMatrix(dir / "one.dcm", Grey(8, 8, 16, 12)));
    ws::Series one;
    ASSERT_TRUE(one.Decode((dir / "one.dcm").c_str(), false, nullptr));
    EXPECT_EQ(host.texts, (std::vector<std::string>{"Loading images ...", "Ready"}));

    // The host lives for the whole test, so the texts of the first load have to go before the
    // second is compared.
    host.texts.clear();
    ASSERT_TRUE(seriestest::WriteMatrix(dir / "cine.dcm", Fixtures()[7].matrix));
    ws::Series cine;
    ASSERT_TRUE(cine.Decode((dir / "cine.dcm").c_str(), false, nullptr));
    std::vector<std::string> expected;
    // Frame texts count from 0 to 19, and the general "Loading images ..." text must not appear
    // among them.
    for (int f = 0; f < 20; ++f) expected.push_back("Loading frame # " + std::to_string(f));
    expected.push_back("Ready");
    EXPECT_EQ(host.texts, expected);
}

TEST_F(SeriesLoad, AFileThatStatesMoreFramesThanItHoldsLoadsWhatItHolds) {
    // One frame of pixel data under a count past 16 bits.
    Matrix m = Grey(8, 8, 16, 12);
    // 65537 is 65536 + 1, so a count cut to 16 bits would read as 1. WriteMatrix adds no frame
    // count of its own here because the matrix has one frame.
    m.extra = {"(0028,0008) IS 65537"};
    ASSERT_TRUE(seriestest::WriteMatrix(dir / "short.dcm", m));
    ws::Series series;
    // Either outcome is accepted, refusing the file or loading it. If it loads, both counts must
    // follow the pixel data and not the stated number.
    if (series.Decode((dir / "short.dcm").c_str(), false, nullptr)) {
        EXPECT_EQ(series.Count(), 1u);
        EXPECT_EQ(series.numberOfFrames, 1);
    }
    EXPECT_LE(series.Count(), 1u);
    // The result of Decode is ignored on purpose: whatever it returns, there may be at most one
    // frame slot, not one per stated frame.
    ws::DJPEGSeries web;
    web.Decode((dir / "short.dcm").c_str(), false, nullptr);
    EXPECT_LE(web.FrameSlotCount(), 1);
}

TEST_F(SeriesLoad, BitsAfterLoadingFollowTheStoredBitsAndTheOverride) {
    // One load: the file's bits, the override (-1 in the rows that follow the file's own bits),
    // then the image's maximum and the series' bits expected afterwards.
    struct Case {
        int allocated, stored, override_;
        std::int64_t maxValue;
        int seriesStored, seriesAllocated;
    };
    // The image maximum and the series' stored bits need not agree. Nine stored bits give a
    // maximum of 1023, as ten do, while the series still says 9. An 8-bit file with override 10
    // gives 1023 but 12 stored bits, and override 12 gives 4095 but 16. In these override rows the
    // allocated bits rise from 8 to 16.
    for (const Case& c : {Case{16, 10, -1, 1023, 10, 16}, Case{16, 9, -1, 1023, 9, 16}, Case{8, 8, 10, 1023, 12, 16},
                          Case{8, 8, 12, 4095, 16, 16}, Case{8, 8, 16, 65535, 16, 16}}) {
        SCOPED_TRACE(std::to_string(c.stored) + " bits, override " + std::to_string(c.override_));
        const fs::path path = dir / "bits.dcm";
        ASSERT_TRUE(seriestest::WriteMatrix(path, Grey(8, 8, c.allocated, c.stored)));
        ws::DICOMDataObject ds;
        ASSERT_TRUE(ds.LoadFile(path.c_str(), false));
        ws::Series series;
        // Set before Read, because the checks below look at what reading makes of it.
        series.bitDepthOverride = c.override_;
        ASSERT_TRUE(series.Read(ds, path.c_str(), false));
        EXPECT_EQ(series.First()->element.maxValue, c.maxValue);
        EXPECT_EQ(series.bitsStored, c.seriesStored);
        EXPECT_EQ(series.bitsAllocated, c.seriesAllocated);
        EXPECT_EQ(series.highBit, c.seriesStored - 1);
    }
}

// A file of the series as an export writes it: every element it keeps,
// then its own.
bool SaveSeries(ws::Series& series, const fs::path& path) {
    ws::DICOMDataObject out;
    out.Copy(series.remaining);
    // Nothing is saved when Write refuses, and the caller sees false in both cases.
    return series.Write(out) && out.SaveFile(path.c_str(), false);
}

// Each tag becomes a "+P" pair, which limits dcmdump to those elements. The exit status is not
// looked at: if the tool fails, the text searched for is missing and the caller's check fails.
std::string DumpOf(const fs::path& path, const std::vector<std::string>& tags) {
    std::vector<std::string> args{"dcmdump"};
    for (const std::string& t : tags) args.insert(args.end(), {"+P", t});
    args.push_back(path.string());
    return dicom_peers::RunTool(args).output;
}

TEST_F(SeriesLoad, ASavedSeriesSaysItsBitsAndHoldsTheLoadedPixels) {
    const Matrix m = Grey(18, 14, 16, 10);
    ASSERT_TRUE(seriestest::WriteMatrix(dir / "ten.dcm", m));
    ws::Series series;
    ASSERT_TRUE(series.Decode((dir / "ten.dcm").c_str(), false, nullptr));
    const fs::path saved = dir / "saved.dcm";
    ASSERT_TRUE(SaveSeries(series, saved));
    const std::string dump = DumpOf(saved, {"0028,0100", "0028,0101"});
    EXPECT_NE(dump.find("(0028,0100) US 16"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0028,0101) US 10"), std::string::npos) << dump;
    // DCMTK reads the saved file and the result is compared with the images still in memory. The
    // matrix is unsigned MONOCHROME2, so Expected neither shifts nor inverts.
    const std::vector<std::int64_t> expected = Expected(seriestest::DcmtkSamples(saved, ""), m);
    EXPECT_EQ(CountDifferences(series, expected, m), 0);
    // Every other element of the file went back too.
    EXPECT_NE(DumpOf(saved, {"0010,0020"}).find("P64"), std::string::npos);
}

Matrix Colour() {
    Matrix m;
    m.rows = 10, m.columns = 9, m.samplesPerPixel = 3, m.bitsAllocated = 8, m.bitsStored = 8;
    m.photometric = "RGB";
    // The three samples of a pixel lie 80 apart, modulo 256, so swapped channels cannot pass
    // unnoticed. The top-left pixel is 0, 80, 160.
    m.Fill([](int, int r, int c, int s) { return (r * 25 + c * 9 + s * 80) % 256; });
    return m;
}

TEST_F(SeriesLoad, ColourEqualsDcm2pnmAndStaysBlueGreenRedAfterASave) {
    ASSERT_TRUE(seriestest::WriteMatrix(dir / "rgb.dcm", Colour()));
    const seriestest::PortableMap ppm = seriestest::DcmtkPortableMap(dir / "rgb.dcm");
    // A failed dcm2pnm leaves 0 channels and a grey map has 1; in both cases the three-sample
    // indexing below would not fit.
    ASSERT_EQ(ppm.channels, 3);
    ws::Series series;
    ASSERT_TRUE(series.Decode((dir / "rgb.dcm").c_str(), false, nullptr));
    ws::Image& image = series.First()->element;
    ASSERT_TRUE(image.colour);
    int differences = 0;
    for (int r = 0; r < ppm.height; ++r)
        for (int c = 0; c < ppm.width; ++c) {
            const std::size_t at = (static_cast<std::size_t>(r) * ppm.width + c) * 3;
            // GetPixel returns a colour as one number with red in the high byte and blue in the
            // low one. The top-left pixel 0, 80, 160 is 0x0050A0.
            const int rgb = ppm.values[at] << 16 | ppm.values[at + 1] << 8 | ppm.values[at + 2];
            if (image.GetPixel(r, c) != rgb) ++differences;
        }
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(series.samplesPerPixel, 3);

    // Saving must not leave the image in memory with its channels reordered, so the bytes are
    // compared before and after. The saved file is then checked separately, through dcm2pnm.
    const std::vector<std::uint8_t> before = image.pixels;
    ASSERT_TRUE(SaveSeries(series, dir / "rgb-saved.dcm"));
    EXPECT_EQ(image.pixels, before);
    const seriestest::PortableMap again = seriestest::DcmtkPortableMap(dir / "rgb-saved.dcm");
    EXPECT_EQ(again.values, ppm.values);
}

class TemplateHost : public ws::ISeriesHost {
public:
    ws::XML* OverlayTemplates() override { return &templates; }
    ws::XML templates;
};

TEST_F(SeriesLoad, EveryImageGetsItsCornerTextsFromTheFileAndTheTemplates) {
    TemplateHost templates;
    // The template asks for the patient ID, with "@" as the place of the value. WriteMatrix writes
    // the ID P64, so the text must begin with "ID P64".
    ASSERT_TRUE(templates.templates.Parse("<SC><LB><00100020>ID @</00100020></LB><RB></RB></SC>"));
    ws::SetSeriesHost(&templates);
    ASSERT_TRUE(seriestest::WriteMatrix(dir / "cine.dcm", Fixtures()[7].matrix));
    ws::Series series;
    const bool read = series.Decode((dir / "cine.dcm").c_str(), false, nullptr);
    // Cleared before the result is checked: a failing ASSERT returns at once and would leave the
    // global pointer aimed at a local object.
    ws::SetSeriesHost(nullptr);
    ASSERT_TRUE(read);
    for (auto* n = series.First(); n; n = n->next) {
        // The file stores the name as Doe^Rex, and the corner text shows it with a space. The
        // template above does not ask for the name.
        EXPECT_NE(n->element.cornerTexts[0].find("Doe Rex"), std::string::npos) << n->element.cornerTexts[0];
        EXPECT_EQ(n->element.cornerTexts[3].rfind("ID P64", 0), 0u) << n->element.cornerTexts[3];
    }
}

// A medical display's driver that offers a 1024-entry grey table.
class GreyDriver : public ws::IGreyDisplayDriver {
public:
    bool QueryGreyDisplay(std::uint8_t (&reply)[kReplySize]) override {
        const std::int32_t count = 1024;
        // The entry count is handed over as a four-byte integer at offset 64 of the reply. The
        // rest of the reply is left as the caller passed it.
        std::memcpy(reply + 64, &count, 4);
        return true;
    }
    bool LoadGreyDisplayTable(int, int, const std::uint16_t*) override { return true; }
};

TEST_F(SeriesLoad, ADeepGreyDisplayShowsColourAsTheMeanOfItsSamples) {
    GreyDriver driver;
    ws::InitDisplay(ws::ScreenDescription{1280, 1024, 32, 96}, &driver);
    ASSERT_NE(ws::Display().mode, 0);
    ASSERT_TRUE(seriestest::WriteMatrix(dir / "rgb.dcm", Colour()));
    const seriestest::PortableMap ppm = seriestest::DcmtkPortableMap(dir / "rgb.dcm");
    ws::Series series;
    const bool read = series.Decode((dir / "rgb.dcm").c_str(), false, nullptr);
    // The driver is local to this test, so the display is set up again without it before the
    // ASSERT below can return. The series was decoded while the driver was in place, which is what
    // makes the image grey.
    ws::InitDisplay(ws::ScreenDescription{1280, 1024, 32, 96}, nullptr);
    ASSERT_TRUE(read);
    const ws::Image& image = series.First()->element;
    EXPECT_FALSE(image.colour);
    EXPECT_EQ(image.bytesPerPixel, 1);
    int differences = 0;
    for (int r = 0; r < ppm.height; ++r)
        for (int c = 0; c < ppm.width; ++c) {
            const std::size_t at = (static_cast<std::size_t>(r) * ppm.width + c) * 3;
            // An integer mean, rounded down. Row 4, column 0 holds 100, 180 and 4, and 284 / 3
            // gives 94.
            if (image.GetPixel(r, c) != (ppm.values[at] + ppm.values[at + 1] + ppm.values[at + 2]) / 3) ++differences;
        }
    EXPECT_EQ(differences, 0);
}

}  // namespace
