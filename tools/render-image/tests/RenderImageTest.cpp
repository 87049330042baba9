// render-image and its pipeline run against DCMTK's DicomImage on the same
// files: with a plain linear window and no scaling both give the same bytes
// (neither file carries a rescale, which the pipeline leaves unapplied by
// design while DCMTK would apply it).

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include "ImageRender.h"
#include "testing/BuildPaths.h"
#include "testing/TempFolder.h"

namespace renderimage {
namespace {

// One synthetic image: its description, and the centre and width pairs it is compared at. `name`
// also becomes the file name.
struct Fixture {
    const char* name;
    std::uint16_t rows, columns, bitsAllocated, bitsStored, highBit, pixelRepresentation;
    const char* photometric;
    std::vector<std::pair<double, double>> windows;
};

// Stored words with noise in the bits above the stored ones, which both
// readers must drop.
std::vector<std::uint16_t> StoredWords(const Fixture& f) {
    // Seeded from the fixture itself, so each run produces the same words.
    std::mt19937 random(f.rows * 7 + f.bitsStored);
    std::vector<std::uint16_t> words(std::size_t{f.rows} * f.columns);
    // How far the value sits above bit 0: 12 stored bits with high bit 11 give 0, with high bit 15
    // they give 4.
    const int shift = f.highBit + 1 - f.bitsStored;
    const unsigned mask = (1u << f.bitsStored) - 1u;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // A ramp in steps of 37 that wraps at the stored range, plus noise from 0 to 63, masked so
        // that the sum stays within the stored bits.
        const unsigned value = (static_cast<unsigned>(i * 37 % (mask + 1)) + random() % 64) & mask;
        // Random bits from just above the high bit. With high bit 15 they begin at bit 16 and are
        // lost in the cast to 16 bits, so that fixture carries no junk.
        const unsigned junk = f.bitsStored < 16 ? static_cast<unsigned>(random()) << (f.highBit + 1) : 0u;
        words[i] = static_cast<std::uint16_t>((value << shift) | junk);
    }
    return words;
}

// Writes the fixture as an uncompressed little-endian file without window elements, so a test must
// give a window or get the automatic one. `truncatePixels` halves the data but leaves Rows and
// Columns alone: 32000 words become 16000. The function returns void because ASSERT_TRUE needs
// that.
void WriteFixture(const std::filesystem::path& path, const Fixture& f, bool truncatePixels = false) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_Modality, "CR");
    ds->putAndInsertString(DCM_PhotometricInterpretation, f.photometric);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, f.rows);
    ds->putAndInsertUint16(DCM_Columns, f.columns);
    ds->putAndInsertUint16(DCM_BitsAllocated, f.bitsAllocated);
    ds->putAndInsertUint16(DCM_BitsStored, f.bitsStored);
    ds->putAndInsertUint16(DCM_HighBit, f.highBit);
    ds->putAndInsertUint16(DCM_PixelRepresentation, f.pixelRepresentation);
    std::vector<std::uint16_t> words = StoredWords(f);
    if (truncatePixels) words.resize(words.size() / 2);
    if (f.bitsAllocated == 8) {
        // Keeps the low byte of each word, which also drops the junk above bit 7.
        std::vector<Uint8> bytes(words.begin(), words.end());
        ds->putAndInsertUint8Array(DCM_PixelData, bytes.data(), static_cast<unsigned long>(bytes.size()));
    } else {
        ds->putAndInsertUint16Array(DCM_PixelData, words.data(), static_cast<unsigned long>(words.size()));
    }
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

// The reference rendering. The bytes belong to the DicomImage, so they are copied before it is
// destroyed. Without output the result is empty, which the caller's size check then reports.
std::vector<std::uint8_t> DcmtkOutput(const std::filesystem::path& path, double centre, double width) {
    DicomImage image(path.c_str());
    EXPECT_EQ(image.getStatus(), EIS_Normal);
    image.setWindow(centre, width);
    const auto* bytes = static_cast<const std::uint8_t*>(image.getOutputData(8));
    if (bytes == nullptr) return {};
    return {bytes, bytes + image.getWidth() * image.getHeight()};
}

// Reads and renders within the test process. The expectations do not stop the function, so after a
// failure it returns an empty vector.
std::vector<std::uint8_t> OurOutput(const std::filesystem::path& path, RenderOptions options) {
    SourceImage source;
    std::string error;
    GreyImage grey;
    EXPECT_TRUE(ReadSourceImage(path, source, error)) << error;
    EXPECT_TRUE(RenderGrey(source, options, grey, error)) << error;
    return grey.pixels;
}

// Covers the ways the stored bits can lie in a word, signed values, both polarities and 8-bit
// data. The windows run from the full range, 4096 wide for 12 bits, down to a width of 1.
TEST(RenderImage, LinearWindowMatchesDicomImage) {
    testing_support::TempFolder folder("render");
    // 200 × 160 samples use the output stage's table form, 80 × 100 the
    // direct form for 16 bits.
    const std::vector<Fixture> fixtures = {
        {"12-bit", 160, 200, 16, 12, 11, 0, "MONOCHROME2", {{2048, 4096}, {1000, 101}, {3000, 1}, {500, 700}}},
        {"12-bit high bit 15", 160, 200, 16, 12, 15, 0, "MONOCHROME2", {{2048, 4096}, {1500, 900}}},
        {"16-bit", 80, 100, 16, 16, 15, 0, "MONOCHROME2", {{32768, 65536}, {30000, 5000}, {12345, 2}}},
        {"signed 12-bit", 160, 200, 16, 12, 11, 1, "MONOCHROME2", {{0, 4096}, {-500, 1000}}},
        {"MONOCHROME1 12-bit", 160, 200, 16, 12, 11, 0, "MONOCHROME1", {{2048, 4096}, {800, 300}}},
        {"8-bit", 64, 64, 8, 8, 7, 0, "MONOCHROME2", {{128, 256}, {100, 51}}},
    };
    for (const Fixture& f : fixtures) {
        const std::filesystem::path path = folder / (std::string(f.name) + ".dcm");
        WriteFixture(path, f);
        for (const auto& [centre, width] : f.windows) {
            RenderOptions options;
            options.centre = centre;
            options.width = width;
            const std::vector<std::uint8_t> ours = OurOutput(path, options);
            const std::vector<std::uint8_t> theirs = DcmtkOutput(path, centre, width);
            // Has to be fatal, as the loop below indexes both vectors by the size of ours.
            ASSERT_EQ(ours.size(), theirs.size()) << f.name;
            std::size_t differing = 0;
            // Counted rather than expected byte by byte, so a mismatch gives one message per
            // window and not thousands.
            for (std::size_t i = 0; i < ours.size(); ++i) differing += ours[i] != theirs[i];
            EXPECT_EQ(differing, 0u) << f.name << " window " << centre << "/" << width;
        }
    }
}

// Returns an empty vector on failure. The format must be set between the two libpng calls, because
// PNG_IMAGE_SIZE and the conversion both depend on it.
std::vector<std::uint8_t> ReadPng(const std::filesystem::path& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}

// Runs the built program through the shell and returns its exit code. The arguments are not
// quoted, so paths passed here must not contain spaces.
int RunTool(const std::string& arguments) {
    const std::string command = testing_support::Program("render-image") + " " + arguments + " > /dev/null 2>&1";
    return WEXITSTATUS(std::system(command.c_str()));
}

// Compares the program's PNG with the same options rendered in the process, which checks the
// argument parsing and that the PNG gives back the pixels unchanged.
TEST(RenderImage, ToolTurnsScalesAndWritesThePng) {
    testing_support::TempFolder folder("render");
    const Fixture f{"plate", 160, 200, 16, 12, 11, 0, "MONOCHROME2", {}};
    WriteFixture(folder / "in.dcm", f);
    ASSERT_EQ(RunTool("--flip h --rotate 90 --zoom 0.5 --window 2000,3000 " + (folder / "in.dcm").string() + " " +
                      (folder / "out.png").string()),
              0);
    int width = 0, height = 0;
    const std::vector<std::uint8_t> png = ReadPng(folder / "out.png", width, height);
    // 200 columns × 160 rows turn into 160 × 200, and half of that is 80 × 100.
    EXPECT_EQ(width, 80);
    EXPECT_EQ(height, 100);
    RenderOptions options;
    options.flipHorizontal = true;
    options.rotate = 90;
    options.zoom = 0.5;
    options.centre = 2000;
    options.width = 3000;
    EXPECT_EQ(png, OurOutput(folder / "in.dcm", options));
}

TEST(RenderImage, RefusesWhatItCannotShow) {
    testing_support::TempFolder folder("render");
    const Fixture f{"short", 160, 200, 16, 12, 11, 0, "MONOCHROME2", {}};
    // Only half of the pixel data is written, while the header still promises 160 × 200 samples.
    WriteFixture(folder / "short.dcm", f, true);
    SourceImage source;
    std::string error;
    EXPECT_FALSE(ReadSourceImage(folder / "short.dcm", source, error));
    EXPECT_EQ(error, (folder / "short.dcm").string() + ": the pixel data cannot be decoded");
    // A missing file and a file that is no DICOM are told apart, each with its file.
    EXPECT_FALSE(ReadSourceImage(folder / "missing.dcm", source, error));
    EXPECT_EQ(error, (folder / "missing.dcm").string() + ": No such file or directory");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // file is read.
    std::ofstream(folder / "text.dcm") << "not a DICOM file at all";
    EXPECT_FALSE(ReadSourceImage(folder / "text.dcm", source, error));
    EXPECT_EQ(error, (folder / "text.dcm").string() + ": not a DICOM file, or one cut short");
    // An image that cannot be read ends with 1, bad arguments with 2. The angle of 45 is refused
    // while parsing, before the file is opened, so the same short file gives 2 on the next line.
    EXPECT_EQ(RunTool((folder / "short.dcm").string() + " " + (folder / "out.png").string()), 1);
    EXPECT_EQ(RunTool("--rotate 45 " + (folder / "short.dcm").string() + " " + (folder / "out.png").string()), 2);
    EXPECT_EQ(RunTool("only-one-argument"), 2);
}

// The fixture has no window elements and the options are empty, so centre and width both start at
// 0 and RenderGrey takes the histogram's window.
TEST(RenderImage, WithoutAWindowTheHistogramCutIsUsed) {
    testing_support::TempFolder folder("render");
    const Fixture f{"no window", 160, 200, 16, 12, 11, 0, "MONOCHROME2", {}};
    WriteFixture(folder / "in.dcm", f);
    SourceImage source;
    std::string error;
    ASSERT_TRUE(ReadSourceImage(folder / "in.dcm", source, error));
    GreyImage grey;
    ASSERT_TRUE(RenderGrey(source, {}, grey, error));
    EXPECT_GE(grey.windowWidth, 1);
    // 4096 is the full range of 12 bits; cutting both ends has to give something narrower.
    EXPECT_LT(grey.windowWidth, 4096);
}

}  // namespace
}  // namespace renderimage
