/*
 * Checks the calculations around a scan with no engine or reader involved. A requested area with
 * its carousel type and resolution is tested by CheckScanLimits and turned into reader units by
 * ComputeScanGeometry; ApplyReaderOrigin then shifts that result in place and BuildScanBlock packs
 * it into 11 bytes. The origin has to be applied before packing, because the block takes its start
 * and end from the geometry. In the other direction CLineAssembler gathers raw bytes from chunks
 * of any length and hands each binned line to a callback.
 */
#include "CLineAssembler.h"
#include "vanto/DeviceStatus.h"
#include "ScanGeometry.h"

#include <gtest/gtest.h>

namespace vanto {
namespace {

TEST(ScanGeometryTest, AreasOfTheCarouselsAtEachResolution) {
    struct Case {
        int type, x, y, width, height, dpi;
        int xStart, xCount, binning, pixels, lines;
    };
    // Binning is 1200 / dpi, and the pixel count drops the remainder: 906 groups × 22 = 19932
    // samples give 2491 pixels at 150 dpi (19932 / 8 = 2491.5) and 4983 at 300 dpi.
    const Case cases[] = {
        {289, 95, 32, 2830, 2000, 150, 20, 609, 8, 1674, 1182},
        {257, 95, 32, 4215, 2000, 150, 20, 906, 8, 2491, 1182},
        {257, 95, 32, 4215, 2000, 300, 20, 906, 4, 4983, 2363},
        {261, 85, 32, 2335, 2000, 150, 18, 502, 8, 1380, 1182},
        {273, 310, 32, 2345, 2000, 150, 66, 505, 8, 1388, 1182},
        {319, 138, 22, 4060, 3530, 150, 29, 873, 8, 2400, 2085},
        {258, 0, 0, 4700, 127, 1200, 0, 1010, 1, 22220, 602},
    };
    for (const Case& c : cases) {
        const ScanGeometry g = ComputeScanGeometry({c.type, c.x, c.y, c.width, c.height, c.dpi, c.dpi});
        EXPECT_EQ(g.xStart, c.xStart) << c.type << " at " << c.dpi;
        EXPECT_EQ(g.xCount, c.xCount) << c.type << " at " << c.dpi;
        EXPECT_EQ(g.binning, c.binning) << c.type << " at " << c.dpi;
        EXPECT_EQ(g.rawSamplesPerLine, c.xCount * 22);
        EXPECT_EQ(g.width, static_cast<std::uint32_t>(c.pixels)) << c.type << " at " << c.dpi;
        EXPECT_EQ(g.height, static_cast<std::uint32_t>(c.lines)) << c.type << " at " << c.dpi;
    }
}

TEST(ScanGeometryTest, LimitsAreAcceptedAndRefusedAtTheirBounds) {
    struct Case {
        int type, x, y, width, height, xdpi, ydpi, pmt;
        int expected;
    };
    const int ok = 0, refused = status::kArgumentOutOfRange;
    // Most rows sit on a bound or one step beyond it. The Y limit depends on the carousel type,
    // and the two resolutions are judged separately: 150 by 1200 passes while 200 in X is refused.
    const Case cases[] = {
        {258, 0, 0, 4700, 127, 150, 150, 600, ok},
        {258, 1, 0, 4700, 127, 150, 150, 600, refused},     // x + width 4701
        {258, 0, 0, 100, 126, 150, 150, 600, refused},      // height 126
        {258, 0, 1928, 100, 127, 150, 150, 600, ok},        // y + height 2055
        {258, 0, 1929, 100, 127, 150, 150, 600, refused},
        {316, 0, 3453, 100, 127, 150, 150, 600, ok},        // y + height 3580
        {316, 0, 3454, 100, 127, 150, 150, 600, refused},
        {258, -1, 0, 100, 127, 150, 150, 600, refused},
        {258, 0, 0, 0, 127, 150, 150, 600, refused},
        {258, 0, 0, 100, 127, 200, 150, 600, refused},
        {258, 0, 0, 100, 127, 150, 1200, 600, ok},
        {258, 0, 0, 100, 127, 150, 150, 750, ok},           // PMT calibration 700 + offset 50
        {258, 0, 0, 100, 127, 150, 150, 751, refused},      // ... + offset 51
        {258, 0, 0, 100, 127, 150, 150, -1, refused},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckScanLimits({c.type, c.x, c.y, c.width, c.height, c.xdpi, c.ydpi}, c.pmt), c.expected)
            << c.x << "," << c.y << "," << c.width << "," << c.height << " pmt " << c.pmt;
    }
}

TEST(ScanGeometryTest, ModeLettersRateWordsAndTheScanBlock) {
    EXPECT_EQ(ComputeScanGeometry({258, 0, 0, 100, 127, 150, 150}).modeLetter, 't');
    EXPECT_EQ(ComputeScanGeometry({258, 0, 0, 100, 127, 150, 150}).yRateWord, 0xF7CF);
    EXPECT_EQ(ComputeScanGeometry({315, 0, 0, 100, 127, 150, 600}).modeLetter, '|');
    EXPECT_EQ(ComputeScanGeometry({320, 0, 0, 100, 127, 150, 1200}).yRateWord, 0xE1A5);
    EXPECT_EQ(ComputeScanGeometry({257, 0, 0, 100, 127, 150, 300}).yRateWord, 0xF351);
    ScanGeometry g = ComputeScanGeometry({258, 95, 32, 2830, 2000, 150, 150});
    // Changes g in place: the X start goes from 20 to 21, and for this carousel the Y start gains
    // 210.
    ApplyReaderOrigin(g, 258);
    EXPECT_EQ(g.xStart, 21);
    EXPECT_EQ(g.yStart, 75 + 210);
    const auto block = BuildScanBlock(650, g);
    const std::uint16_t yEnd = static_cast<std::uint16_t>(g.yStart + g.yCount);
    // Words are stored low byte first: 650 is 0x028A, the 1182 lines are 0x049E and the 609 X
    // groups are 0x0261.
    const std::array<std::uint8_t, 11> expected{0x8A, 0x02, 0x9E, 0x04, 21, 0, 0x61, 0x02,
                                                static_cast<std::uint8_t>(yEnd), static_cast<std::uint8_t>(yEnd >> 8), 't'};
    EXPECT_EQ(block, expected);
    EXPECT_TRUE(ScanCarouselAccepted(1, 259));
    EXPECT_FALSE(ScanCarouselAccepted(1, 257));
    EXPECT_TRUE(ScanCarouselAccepted(2, 322));
    // Family 0 turns the check off, so even a type such as 999 is accepted.
    EXPECT_TRUE(ScanCarouselAccepted(0, 999));
}

TEST(LineAssemblerTest, BinsFullLinesAndKeepsAnOddByteForTheNextChunk) {
    CLineAssembler assembler;
    // Six samples a line in bins of two make three pixels from every 12 bytes.
    assembler.Start(6, 2);
    std::vector<std::vector<std::uint16_t>> lines;
    // The pixels are copied out because a span does not own what it points to.
    auto onLine = [&](std::span<const std::uint16_t> p) { lines.emplace_back(p.begin(), p.end()); };
    // samples 1..12 little-endian, cut at odd byte counts
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t s = 1; s <= 12; ++s) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(s), 0});
    // Three bytes hold sample 1 and the low half of sample 2. The next ten complete line one at
    // byte 12 and leave the low half of sample 7, which the last eleven finish.
    assembler.Append({bytes.data(), 3}, onLine);
    assembler.Append({bytes.data() + 3, 10}, onLine);
    assembler.Append({bytes.data() + 13, 11}, onLine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::vector<std::uint16_t>{1, 3, 5}));   // (1+2)/2, (3+4)/2, (5+6)/2
    // Means are cut and not rounded: (7+8)/2 = 7.5 becomes 7.
    EXPECT_EQ(lines[1], (std::vector<std::uint16_t>{7, 9, 11}));
}

}  // namespace
}  // namespace vanto
