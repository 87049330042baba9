/*
 * Drives CTiffWriter through Open, WriteLine and Finish or Discard in a temporary folder, then
 * checks the resulting file from outside. Raw bytes prove the offsets and the private directory
 * entry, while tiffinfo and libtiff prove that ordinary readers accept the file. The clock stands
 * still, so file names are predictable.
 */
#include "CTiffWriter.h"
#include "testing/TempFolder.h"
#include "vanto/DeviceStatus.h"

#include "TiffTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vanto {
namespace {

namespace fs = std::filesystem;

class FixedClock final : public IClock {
public:
    std::int64_t NowMs() const override { return now; }
    void SleepMs(std::int64_t) override {}
    bool WaitMs(Event&, std::int64_t) override { return false; }
    std::int64_t now = 0x12345678;
};

class TiffWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(writer.SetImageDirectory(folder.string()), 0);
    }

    void WriteLines(int lines, int width, std::uint16_t base = 0) {
        std::vector<std::uint16_t> line(static_cast<std::size_t>(width));
        for (int y = 0; y < lines; ++y) {
            for (int x = 0; x < width; ++x) line[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(base + y * 7 + x);
            ASSERT_EQ(writer.WriteLine(line), 0);
        }
    }
    std::vector<std::uint8_t> Bytes() {
        std::ifstream in(writer.Path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
        // The top byte is widened to unsigned before the shift; as an int, a value of 0x80 or more
        // would reach the sign bit.
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
    }

    // Declaration order matters: the folder path is taken from temp, and the writer, built on the
    // clock, is destroyed before both the clock and the folder.
    testing_support::TempFolder temp{"tiff"};
    const fs::path folder = temp.Path();
    FixedClock clock;
    CTiffWriter writer{clock};
};

TEST_F(TiffWriterTest, ACompleteImageHasItsPixelsThenItsDirectory) {
    ASSERT_EQ(writer.Open(100, 50, 150, 300), 0);
    WriteLines(50, 100);
    ASSERT_EQ(writer.Finish(true), 0);
    const auto bytes = Bytes();
    EXPECT_EQ(Le32(bytes, 4), 10008u) << "directory after the pixels at 8 .. 10007";
    EXPECT_EQ(bytes[10008] | bytes[10009] << 8, 24);
    const std::string info = testing::TiffInfo(writer.Path());
    EXPECT_NE(info.find("Image Width: 100 Image Length: 50"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 150, 300 pixels/inch"), std::string::npos) << info;
    EXPECT_NE(info.find("34948"), std::string::npos) << info;
    // The private entry: complete 1, then the pixel sum modulo 65536.
    std::uint32_t sum = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) sum += static_cast<std::uint32_t>(y * 7 + x);
    // Skips the two-byte entry count and 23 entries of 12 bytes to reach the 24th at 10286; an
    // entry's value starts 8 bytes into it.
    const std::size_t lastEntry = 10008 + 2 + 23 * 12;
    EXPECT_EQ(bytes[lastEntry] | bytes[lastEntry + 1] << 8, 34948);
    // The pixels add up to 1105000, which leaves 56424 modulo 65536; that goes into the upper
    // half, the complete flag into the lower.
    EXPECT_EQ(Le32(bytes, lastEntry + 8), 1u | (sum & 0xFFFF) << 16);
    const auto image = testing::ReadTiff(writer.Path());
    EXPECT_EQ(image.pixels[99], 99);
    EXPECT_EQ(image.pixels[49 * 100 + 3], 49 * 7 + 3);
}

TEST_F(TiffWriterTest, AStoppedImageKeepsItsWholeLines) {
    ASSERT_EQ(writer.Open(100, 50, 150, 150), 0);
    WriteLines(20, 100);
    // Half a line is accepted without an error but does not count: the directory follows 20 whole
    // lines, at 8 + 4000 = 4008.
    std::vector<std::uint16_t> half(50, 1);
    ASSERT_EQ(writer.WriteLine(half), 0);
    ASSERT_EQ(writer.Finish(true), 0);
    const std::string info = testing::TiffInfo(writer.Path());
    EXPECT_NE(info.find("Image Length: 20"), std::string::npos) << info;
    const auto bytes = Bytes();
    const std::uint32_t dir = Le32(bytes, 4);
    EXPECT_EQ(dir, 8u + 20 * 100 * 2);
    EXPECT_EQ(Le32(bytes, dir + 2 + 13 * 12 + 8), 20u * 100 * 2) << "StripByteCounts";
    // The flag depends on the lines received, since Finish gets true here as well.
    EXPECT_EQ(bytes[dir + 2 + 23 * 12 + 8], 0) << "not complete";
}

TEST_F(TiffWriterTest, NamesTextsAndFolders) {
    ASSERT_EQ(writer.Open(4, 2, 150, 150), 0);
    const std::string first = writer.Path();
    ASSERT_EQ(writer.Finish(true), 0);
    ASSERT_EQ(writer.Open(4, 2, 150, 150), 0);
    writer.Discard();
    // The name is the clock value divided by 4 in hex, 0x12345678 / 4 = 0x48d159e, plus a letter
    // that starts at 'a'.
    EXPECT_EQ(fs::path(first).filename(), "48d159ea.TIF");
    EXPECT_EQ(fs::path(writer.Path()).filename(), "48d159eb.TIF") << "the same 4 ms gives the next letter";
    EXPECT_FALSE(fs::exists(writer.Path())) << "a discarded file is deleted";

    writer.SetText(CTiffWriter::kMake, "Norvik");
    ASSERT_EQ(writer.Open(4, 2, 150, 150), 0);
    WriteLines(2, 4);
    ASSERT_EQ(writer.Finish(true), 0);
    const std::string info = testing::TiffInfo(writer.Path());
    EXPECT_NE(info.find("Make: Norvik"), std::string::npos) << info;

    // Only the last level of a path is created. As "a" does not exist yet, the call fails and the
    // previous folder stays in force.
    EXPECT_EQ(writer.SetImageDirectory((folder / "a" / "b").string()), status::kFolderNotCreated);
    EXPECT_EQ(writer.ImageDirectory(), folder.string());
    EXPECT_EQ(writer.SetImageDirectory((folder / "a").string()), 0);
    EXPECT_TRUE(fs::is_directory(folder / "a"));
    EXPECT_EQ(writer.WriteLine(std::vector<std::uint16_t>(4)), status::kNoFileOpen);
}

}  // namespace
}  // namespace vanto
