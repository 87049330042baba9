// Every set of per-sample loops, the plain one, the AVX2 one and the
// AVX-512 one, gives the same integers: the loops alone on sizes that reach every tail and fallback,
// and the whole search against the literal full-image form.
#include "FieldMask.h"
#include "ReferenceMask.h"
#include "SampleLoops.h"
#include "plates/SyntheticPlates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using maskwell::Interval;
using maskwell::SampleLoops;

// The name is a std::string so that the test-name generators can join it with a plate's name. The
// loops are only pointed to, and the pointer may be null.
struct LoopSet {
    std::string name;
    const SampleLoops* loops;
};

void PrintTo(const LoopSet& s, std::ostream* os) { *os << s.name; }

// Every set, null where this processor lacks it (its cases skip).
std::vector<LoopSet> LoopSets() {
    std::vector<LoopSet> sets;
    // Keeps the order of AllSampleLoops, on which FastLoopSets relies.
    for (const maskwell::NamedSampleLoops& s : maskwell::AllSampleLoops()) sets.push_back({s.name, s.loops});
    return sets;
}

// The sets that stand beside the plain one, which they are compared with.
std::vector<LoopSet> FastLoopSets() {
    std::vector<LoopSet> sets = LoopSets();
    // Drops the first entry, so AllSampleLoops must list the plain set first. Were another set in
    // front, that one would go untested and the plain one would be compared with itself.
    sets.erase(sets.begin());
    return sets;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave the test body running. Use it before the first access through the loops pointer.
#define SKIP_WITHOUT_LOOPS(set) \
    if ((set).loops == nullptr) GTEST_SKIP() << "this processor lacks the " << (set).name << " loops"

// Noise over the whole 16-bit range, with runs of the extremes that overflow
// a careless 16-bit or signed lane.
std::vector<std::uint16_t> NoisyImage(int w, int h, std::uint32_t seed) {
    // The standard fixes the output of mt19937 for a seed, so the same image comes up on each
    // platform and a failure can be repeated.
    std::mt19937 engine(seed);
    std::vector<std::uint16_t> image(static_cast<std::size_t>(w) * h);
    for (auto& v : image) {
        const std::uint32_t draw = engine();
        // The top four bits choose the kind: one draw in 16 becomes 65535, one in 16 becomes 0,
        // and the others keep their low 16 bits, which are independent of the choice.
        v = (draw >> 28) == 0 ? 65535 : (draw >> 28) == 1 ? 0 : static_cast<std::uint16_t>(draw);
    }
    return image;
}

// A plate size and the side of the square blocks it is summed by. The sizes need not be multiples
// of the block.
struct BlockCase {
    int width, height, block;
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " B" << c.block;
}

class SumBlocksBothWays : public ::testing::TestWithParam<std::tuple<BlockCase, LoopSet>> {};

// The pass's tables in the pass's layout; rows' own sums by groups of 4 B
// columns from the second group on (or, firstGroup = 0, from the first, as
// the field search asks).
struct BlockTables {
    // Counts are rounded up, so a short last block gets its own entry. For 301 x 97 with blocks of
    // 32 that is 10 by 4 chunks; rows' sums from group 1 start at column 128 and have 2 groups,
    // from group 0 they have 3. The vectors below are sized from these members, so these must stay
    // declared first.
    int colChunks, rowChunks, fullFrom, groups;
    // Tables by block are laid out row chunk by row chunk: columns holds width entries for each,
    // sums and ranges colChunks. The rows table runs the other way, group by group with height
    // entries each. In parts each block has kBlockParts - 1 entries in a row.
    std::vector<std::uint32_t> columns, sums, ranges, rows, parts;
    std::uint16_t largest = 0;
    bool kept = false;  // the set kept the part sums
    BlockTables(const SampleLoops& loops, const std::vector<std::uint16_t>& image, const BlockCase& c,
                std::uint32_t fill, int firstGroup = 1)
        : colChunks((c.width + c.block - 1) / c.block), rowChunks((c.height + c.block - 1) / c.block),
          fullFrom(firstGroup * 4 * c.block),
          groups(std::max(0, (c.width - fullFrom + 4 * c.block - 1) / (4 * c.block))),
          columns(static_cast<std::size_t>(rowChunks) * c.width, fill),
          sums(static_cast<std::size_t>(rowChunks) * colChunks, fill), ranges(sums.size(), fill),
          rows(static_cast<std::size_t>(groups) * c.height, fill),
          parts(sums.size() * (maskwell::kBlockParts - 1), fill) {
        // A plate too narrow for the first group asked for, such as 15 columns with blocks of 32
        // and firstGroup 1, has no groups, and the pass is then given null instead of a table for
        // the rows' sums.
        kept = loops.sumBlocks(image.data(), c.width, c.height, c.block, columns.data(), sums.data(),
                               ranges.data(), colChunks, fullFrom, groups > 0 ? rows.data() : nullptr,
                               parts.data(), largest);
        // Only the row chunks of B whole rows have part sums.
        const std::ptrdiff_t perChunk = static_cast<std::ptrdiff_t>(colChunks) * (maskwell::kBlockParts - 1);
        // Sets the entries of a short last row chunk to 0, whatever the fill value or the pass
        // left there. Otherwise two tables with different fills would differ in entries that carry
        // no meaning. With 97 rows and blocks of 32 this clears chunk 3 only.
        for (int j = c.height / c.block; j < rowChunks; ++j) std::fill_n(parts.begin() + j * perChunk, perChunk, 0u);
    }
};

// Blocks of 16, 32 and 64 take tiles two rows at a time (odd heights leave a
// lone row, widths leave blocks after the last whole tile and a short last
// block), the others the plain loop; each table against its definition.
TEST_P(SumBlocksBothWays, SameTablesAndLargest) {
    const auto& [c, set] = GetParam();
    SKIP_WITHOUT_LOOPS(set);
    const auto image = NoisyImage(c.width, c.height, 11u + c.block);
    for (const int firstGroup : {0, 1}) {
        // The two tables start from different fill values, so an entry that one set or both sets
        // leave unwritten shows up as a difference instead of passing by chance.
        const BlockTables plain(maskwell::PlainSampleLoops(), image, c, 0xDEAD, firstGroup);
        const BlockTables fast(*set.loops, image, c, 0xBEEF, firstGroup);
        EXPECT_EQ(fast.columns, plain.columns);
        EXPECT_EQ(fast.sums, plain.sums);
        EXPECT_EQ(fast.ranges, plain.ranges);
        EXPECT_EQ(fast.rows, plain.rows) << "rows' sums from group " << firstGroup;
        EXPECT_EQ(fast.largest, plain.largest);
        // The plain set has to keep the part sums, as they are the measure for the others. A fast
        // set may report that it did not, and its parts table is then not compared.
        EXPECT_TRUE(plain.kept);
        if (fast.kept) {
            EXPECT_EQ(fast.parts, plain.parts);
        }
        // Checks the rows' sums against their definition for both first groups. The last group may
        // be short: at 301 columns, blocks of 32 and firstGroup 1, group 0 covers columns 128 to
        // 255 and group 1 only 256 to 300.
        const int group = 4 * c.block;
        for (int g = 0; g < plain.groups; ++g)
            for (int y = 0; y < c.height; ++y) {
                std::uint32_t sum = 0;
                for (int x = plain.fullFrom + group * g; x < std::min(c.width, plain.fullFrom + group * (g + 1)); ++x)
                    sum += image[static_cast<std::size_t>(y) * c.width + x];
                ASSERT_EQ(plain.rows[static_cast<std::size_t>(g) * c.height + y], sum) << g << " " << y;
            }
    }
    // From here on only the plain tables are checked against the image. The fast ones were found
    // equal to them above, so an error common to both would show here.
    const BlockTables plain(maskwell::PlainSampleLoops(), image, c, 0xDEAD);
    EXPECT_EQ(plain.largest, *std::max_element(image.begin(), image.end()));
    for (int j = 0; j < plain.rowChunks; ++j)
        for (int k = 0; k < plain.colChunks; ++k) {
            // 32 bits are enough for a block's sum: the largest block here has 64 * 64 samples, at
            // most 268431360 in total. The range starts at 65535 and 0, so the first sample
            // replaces both ends.
            std::uint32_t sum = 0, part[maskwell::kBlockParts] = {};
            std::uint16_t lo = 65535, hi = 0;
            for (int x = k * c.block; x < std::min(c.width, k * c.block + c.block); ++x) {
                std::uint32_t column = 0;
                for (int y = j * c.block; y < std::min(c.height, j * c.block + c.block); ++y) {
                    const std::uint16_t v = image[static_cast<std::size_t>(y) * c.width + x];
                    column += v;
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                    // Part sums are cumulative: part[q] covers the first q of kBlockParts equal
                    // bands of rows, not band q alone. The full sum is already in sums, which is
                    // why only kBlockParts - 1 are stored; part[0] stays unused. Blocks cut off by
                    // the lower edge count as 0, in line with the clearing in BlockTables.
                    for (int q = 1; q < maskwell::kBlockParts; ++q)
                        if (y < j * c.block + q * (c.block / maskwell::kBlockParts) && (j + 1) * c.block <= c.height)
                            part[q] += v;
                }
                ASSERT_EQ(plain.columns[static_cast<std::size_t>(j) * c.width + x], column) << j << " " << x;
                sum += column;
            }
            const std::size_t at = static_cast<std::size_t>(j) * plain.colChunks + k;
            ASSERT_EQ(plain.sums[at], sum) << j << " " << k;
            ASSERT_EQ(plain.ranges[at], maskwell::PackRange(lo, hi)) << j << " " << k;
            // Index q starts at 1 but is stored from 0, hence the - 1.
            for (int q = 1; q < maskwell::kBlockParts; ++q)
                ASSERT_EQ(plain.parts[at * (maskwell::kBlockParts - 1) + q - 1], part[q]) << j << " " << k << " " << q;
        }
}

// Among these are plates smaller than one block (15 x 9 and 1 x 3 with blocks of 32), a single
// row, exact multiples (128 x 64 with blocks of 64), one row or column too many (512 x 65, 17 x
// 33) and blocks of 12, 24 and 40, which are no powers of two.
INSTANTIATE_TEST_SUITE_P(Sizes, SumBlocksBothWays,
                         ::testing::Combine(
                             ::testing::Values(BlockCase{4344, 67, 32}, BlockCase{301, 97, 32},
                                               BlockCase{17, 33, 16}, BlockCase{263, 131, 64},
                                               BlockCase{250, 75, 24}, BlockCase{203, 81, 40},
                                               BlockCase{130, 50, 12}, BlockCase{15, 9, 32},
                                               BlockCase{600, 1, 16}, BlockCase{97, 47, 16},
                                               BlockCase{191, 129, 64}, BlockCase{1, 3, 32},
                                               BlockCase{512, 65, 32}, BlockCase{320, 48, 16},
                                               BlockCase{128, 64, 64}, BlockCase{4344, 66, 16},
                                               BlockCase{4344, 130, 64}),
                             ::testing::ValuesIn(FastLoopSets())));

// Kept runs of every length from empty to a whole row, at every alignment,
// against limits around the signed-lane edge and the ends of the range.
class SumBelowBothWays : public ::testing::TestWithParam<LoopSet> {};

TEST_P(SumBelowBothWays, SameSumAndCount) {
    const LoopSet& set = GetParam();
    SKIP_WITHOUT_LOOPS(set);
    const int w = 331, h = 260;
    const auto image = NoisyImage(w, h, 5);
    std::vector<Interval> kept(h);
    // Both ends are inclusive. Row y starts at y % 37 and is y samples long, so row 4 keeps
    // columns 4 to 7; every third row gets a whole width more and is cut back to the right edge by
    // the next loop.
    for (int y = 0; y < h; ++y) kept[y] = {y % 37, y % 37 + y + (y % 3 == 0 ? w : 0) - 1};
    for (Interval& k : kept) k.hi = std::min(k.hi, w - 1);
    // An empty run is written with hi one below lo, and must add nothing to the sum or the count.
    kept[5] = {10, 9};
    // Read as a signed 16-bit value, 32768 turns into -32768, so a comparison that ignores this
    // goes wrong between 32767 and 32769.
    for (int limit : {0, 1, 300, 32767, 32768, 32769, 65535}) {
        // The starting values differ on purpose: a set that added to its outputs, or did not write
        // them, would end with a different result from the plain one.
        std::uint64_t plainSum = 1, plainCount = 1, fastSum = 2, fastCount = 2;
        maskwell::PlainSampleLoops().sumBelow(image.data(), w, h, kept.data(),
                                              static_cast<std::uint16_t>(limit), plainSum,
                                              plainCount);
        set.loops->sumBelow(image.data(), w, h, kept.data(), static_cast<std::uint16_t>(limit), fastSum,
                            fastCount);
        EXPECT_EQ(fastSum, plainSum) << limit;
        EXPECT_EQ(fastCount, plainCount) << limit;
    }
}

INSTANTIATE_TEST_SUITE_P(SampleLoops, SumBelowBothWays, ::testing::ValuesIn(FastLoopSets()),
                         [](const auto& info) { return info.param.name; });

// Patches of nearly one value each (so that many chunks lie wholly below or
// above a limit and others straddle it), runs of the extremes among them.
std::vector<std::uint16_t> PatchImage(int w, int h, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::vector<std::uint16_t> image(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Patches are 45 columns by 13 rows, with one of nine base values from 0 to 56000. The
            // patch at x = 45, y = 13 gets (7919 + 104729) % 9 = 4, so its samples lie between
            // 28000 and 28255.
            const std::uint32_t patch = (static_cast<std::uint32_t>(x / 45) * 7919u + (y / 13) * 104729u) % 9u;
            const std::uint32_t draw = engine();
            std::uint32_t v = patch * 7000u + (draw & 255u);
            // About one sample in 256 is replaced by an extreme, and bit 23 of the draw decides
            // which. A chunk that would otherwise lie on one side of the limit then straddles it.
            if ((draw >> 24) == 0) v = (draw >> 23) & 1 ? 65535u : 0u;
            image[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint16_t>(std::min(v, 65535u));
        }
    return image;
}

// The masked sum from the chunk tables equals the one that reads every
// sample: whole chunks in and out, chunks that straddle the limit, runs that
// cut chunks at every alignment, short last chunks, empty rows, and sides
// that slant slowly through the chunks, as a field's lines do.
TEST(SampleLoops, SumKeptFromTheTablesIsTheSumOfEverySample) {
    for (const LoopSet& set : LoopSets()) {
        // Goes on to the next set instead of skipping, since a skip would end the test for the
        // remaining sets too.
        if (set.loops == nullptr) continue;
        for (const BlockCase c : {BlockCase{1303, 97, 32}, BlockCase{331, 260, 16}, BlockCase{299, 75, 24},
                                  BlockCase{263, 131, 64}, BlockCase{130, 50, 12}}) {
            for (const bool patches : {true, false}) {
                const auto image = patches ? PatchImage(c.width, c.height, 3u + c.block)
                                           : NoisyImage(c.width, c.height, 7u + c.block);
                // The tables come from the same set that sums from them below, so the test covers
                // the pair as the field search uses it.
                const BlockTables tables(*set.loops, image, c, 0);
                for (const bool sides : {false, true}) {
                    std::vector<Interval> kept(c.height);
                    for (int y = 0; y < c.height; ++y) {
                        // Starts and lengths wander through the chunks from row to row: on the
                        // plate 331 wide, row 2 keeps columns 74 to 276. Lengths may run past the
                        // right edge and are clipped to it.
                        const int lo = (y * 37) % c.width;
                        kept[y] = {lo, std::min(c.width - 1, lo + (y * 101) % (c.width + 40))};
                        // The left side moves one column inwards every 7 rows and the right side
                        // every 5, so neighbouring rows mostly cut the same chunks.
                        if (sides) kept[y] = {3 + y / 7, c.width - 7 - y / 5};
                    }
                    if (!sides) {
                        // Fixed rows for the cases the formula may not reach: a full row, an empty
                        // run and, below, a run that starts and ends on chunk boundaries. The
                        // lowest plate here has 50 rows, so these indices exist.
                        kept[3] = {0, c.width - 1};
                        kept[4] = {10, 9};
                        kept[5] = {c.block, 3 * c.block - 1};  // whole chunks only
                    }
                    // Several limits are matched to PatchImage: 7000 is the lowest value of one
                    // patch level, while 14100 and 28050 fall inside the ranges 14000 to 14255 and
                    // 28000 to 28255, so whole patches straddle them.
                    for (int limit : {0, 1, 7000, 14100, 28050, 32767, 32768, 32769, 65535}) {
                        // The expected totals come from the plain loop over the samples. The
                        // others start at 1, so sumKept has to overwrite them and not add to them.
                        std::uint64_t expectedSum = 0, expectedCount = 0, sum = 1, count = 1;
                        maskwell::PlainSampleLoops().sumBelow(image.data(), c.width, c.height, kept.data(),
                                                              static_cast<std::uint16_t>(limit), expectedSum,
                                                              expectedCount);
                        set.loops->sumKept(image.data(), c.width, c.height, c.block, tables.sums.data(),
                                           tables.ranges.data(), tables.colChunks, kept.data(),
                                           static_cast<std::uint16_t>(limit), sum, count);
                        EXPECT_EQ(sum, expectedSum) << set.name << " " << c.width << "x" << c.height
                                                    << " limit " << limit << (patches ? " patches" : " noise")
                                                    << (sides ? " sides" : "");
                        EXPECT_EQ(count, expectedCount) << set.name << " limit " << limit;
                    }
                }
            }
        }
    }
}

// One plate for the whole search: how to draw it, and the pitch and flag that are passed alike to
// the literal search and to the library's.
struct PlateCase {
    std::string name;
    plates::FieldPlateSpec spec;
    int pixelsPerMm;
    bool flag;
};

void PrintTo(const PlateCase& c, std::ostream* os) { *os << c.name; }

// The corners are moved by 10 to 25 samples, so no side is parallel to the plate's edges.
// Field(617, 803, 101, 90, 520, 700) has the corners (101, 90), (520, 110), (505, 700) and (91,
// 675), and an object over columns 161 to 460 and rows 170 to 620.
plates::FieldPlateSpec Field(int w, int h, double x0, double y0, double x1, double y1) {
    plates::FieldPlateSpec s;
    s.width = w;
    s.height = h;
    s.field[0] = {x0, y0};
    s.field[1] = {x1, y0 + 20};
    s.field[2] = {x1 - 15, y1};
    s.field[3] = {x0 - 10, y1 - 25};
    s.objectX0 = static_cast<int>(x0 + 60);
    s.objectX1 = static_cast<int>(x1 - 60);
    s.objectY0 = static_cast<int>(y0 + 80);
    s.objectY1 = static_cast<int>(y1 - 80);
    s.noise = 700;
    return s;
}

// Odd sizes at every pitch: short chunks, lone rows, a field past the border.
std::vector<PlateCase> PlateCases() {
    auto bright = Field(905, 1131, 150, 120, 800, 1000);
    bright.fieldLevel = 65535;  // T = 32767, the largest limit of the masked sum
    return {{"pitch6", Field(617, 803, 101, 90, 520, 700), 6, true},
            {"pitch9", Field(901, 1099, 130, 140, 820, 990), 9, false},
            {"pitch12", Field(1303, 1517, 240, 210, 1110, 1330), 12, true},
            {"pitch24", Field(1299, 1403, 300, 280, 1001, 1111), 24, false},
            {"pitch12Bright", bright, 12, false},
            {"pastTheBorder", Field(700, 900, -40, 100, 650, 940), 6, false}};
}

class SearchBothWays
    : public ::testing::TestWithParam<std::tuple<PlateCase, LoopSet>> {};

// The mask equals the literal search, and the masked sum and count are the
// literal ones of that mask.
TEST_P(SearchBothWays, SameMaskSumAndCountAsTheLiteralSearch) {
    const auto& [c, set] = GetParam();
    SKIP_WITHOUT_LOOPS(set);
    const auto plate = plates::MakeFieldPlate(c.spec);
    // The literal search knows nothing of the sets of loops, so its mask is an independent measure
    // for the plain set too.
    const auto expected = reference::Mask(plate.pixels.data(), plate.width, plate.height,
                                          c.pixelsPerMm, c.flag);
    std::uint64_t expectedSum = 0, expectedCount = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != 1) continue;
        expectedSum += plate.pixels[i];
        ++expectedCount;
    }
    // Guards against an empty comparison: if the literal mask had no samples, the sums would agree
    // at 0 without showing anything.
    ASSERT_GT(expectedCount, 0u);

    maskwell::FieldMask field(*set.loops);
    ASSERT_TRUE(
        field.Compute(plate.pixels.data(), plate.width, plate.height, c.pixelsPerMm, c.flag));
    // 7 is neither of the two mask values, so a sample that Fill does not write makes the
    // comparison fail.
    std::vector<std::uint16_t> mask(plate.pixels.size(), 7);
    field.Fill(mask.data());
    EXPECT_EQ(mask, expected);
    std::uint64_t sum = 0, count = 0;
    field.Accumulate(sum, count);
    EXPECT_EQ(sum, expectedSum);
    EXPECT_EQ(count, expectedCount);
}

INSTANTIATE_TEST_SUITE_P(Plates, SearchBothWays,
                         ::testing::Combine(::testing::ValuesIn(PlateCases()),
                                            ::testing::ValuesIn(LoopSets())),
                         [](const auto& info) {
                             // Gives names such as pitch6 followed by an underscore and the set's
                             // name. Each pair must come out unique.
                             return std::get<0>(info.param).name + "_" +
                                    std::get<1>(info.param).name;
                         });


// The same comparison on plates that are not a field on a dark plate, and on
// fields placed where block and strip boundaries, the plate's edges and its
// corners meet them: what a faster search has to get bit for bit right.
struct ShapeCase {
    // The plate is made by a function pointer, to which the lambdas below convert because they
    // capture nothing. It is thus drawn when its test runs, not when the list of cases is built.
    std::string name;
    int pixelsPerMm;
    bool flag;
    plates::Image16 (*make)();
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

// Calls the function once per sample, row by row. It also passes the plate's size, so that a
// gradient can scale itself without capturing anything.
plates::Image16 Filled(int w, int h, std::uint16_t (*value)(int x, int y, int w, int h)) {
    plates::Image16 p(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.at(x, y) = value(x, y, w, h);
    return p;
}

// A rectangular field [x0, x1) x [y0, y1) with an object in its middle.
plates::Image16 RectField(int w, int h, int x0, int y0, int x1, int y1, int noise = 350) {
    // The object takes the middle third each way: a field from column 0 to 290 has it from 96 to
    // 194. Unlike Field, the sides are parallel to the plate's edges and may lie exactly on them.
    plates::FieldPlateSpec s;
    s.width = w;
    s.height = h;
    s.field[0] = {double(x0), double(y0)};
    s.field[1] = {double(x1), double(y0)};
    s.field[2] = {double(x1), double(y1)};
    s.field[3] = {double(x0), double(y1)};
    s.objectX0 = x0 + (x1 - x0) / 3;
    s.objectX1 = x1 - (x1 - x0) / 3;
    s.objectY0 = y0 + (y1 - y0) / 3;
    s.objectY1 = y1 - (y1 - y0) / 3;
    s.noise = noise;
    return plates::MakeFieldPlate(s);
}

std::vector<ShapeCase> ShapeCases() {
    using plates::Image16;
    return {
        {"uniform", 6, false, [] { return Filled(301, 407, [](int, int, int, int) -> std::uint16_t { return 12000; }); }},
        {"empty", 12, false, [] { return Filled(333, 517, [](int, int, int, int) -> std::uint16_t { return 0; }); }},
        {"saturated", 12, true, [] { return Filled(333, 517, [](int, int, int, int) -> std::uint16_t { return 65535; }); }},
        {"gradientAcross", 6, false, [] {
             // Rises from 100 at the left to 59953 in the last column. The product stays below 25
             // million, so it fits an int before the division.
             return Filled(410, 530, [](int x, int, int w, int) { return static_cast<std::uint16_t>(100 + 60000 * x / w); });
         }},
        {"gradientDown", 9, false, [] {
             return Filled(455, 610, [](int, int y, int, int h) { return static_cast<std::uint16_t>(50000 - 45000 * y / h); });
         }},
        {"gradientDiagonal", 12, true, [] {
             return Filled(517, 603, [](int x, int y, int w, int h) {
                 return static_cast<std::uint16_t>(200 + 20000 * x / w + 20000 * y / h);
             });
         }},
        {"noiseFullRange", 6, false, [] {
             Image16 p(397, 451, 0);
             p.pixels = NoisyImage(397, 451, 17);
             return p;
         }},
        {"noiseNarrow", 12, false, [] {
             Image16 p(350, 420, 0);
             std::mt19937 engine(5);
             // Samples lie between 9000 and 10999, so half the largest is at most 5499 and none
             // falls below it: the expected mask is empty.
             for (auto& v : p.pixels) v = static_cast<std::uint16_t>(9000 + engine() % 2000);
             return p;
         }},
        {"fieldAtLeftEdge", 6, false, [] { return RectField(500, 620, 0, 100, 300, 500); }},
        {"fieldAtRightEdge", 6, false, [] { return RectField(500, 620, 190, 100, 500, 500); }},
        {"fieldAtTopEdge", 12, true, [] { return RectField(700, 760, 150, 0, 560, 400); }},
        {"fieldAtBottomEdge", 12, false, [] { return RectField(700, 760, 150, 330, 560, 760); }},
        {"fieldInTopLeftCorner", 6, true, [] { return RectField(480, 560, 0, 0, 290, 330); }},
        {"fieldInTopRightCorner", 6, false, [] { return RectField(480, 560, 170, 0, 480, 330); }},
        {"fieldInBottomLeftCorner", 9, false, [] { return RectField(610, 650, 0, 280, 380, 650); }},
        {"fieldInBottomRightCorner", 12, true, [] { return RectField(700, 700, 290, 300, 700, 700); }},
        {"fieldOnBlockBoundaries", 6, false, [] { return RectField(512, 640, 64, 96, 448, 544, 0); }},
        {"fieldOnePixelInsideBlocks", 6, false, [] { return RectField(512, 640, 65, 97, 447, 543, 0); }},
        {"fieldOnePixelOutsideBlocks", 6, false, [] { return RectField(512, 640, 63, 95, 449, 545, 0); }},
        {"fieldOffBlocksNoisy", 12, false, [] { return RectField(641, 769, 95, 129, 545, 641); }},
        {"fieldOffBlocks24", 24, true, [] { return RectField(1151, 1217, 127, 191, 1025, 961); }},
        {"wholeFieldOddSize", 9, true, [] { return RectField(601, 713, 0, 0, 601, 713); }},
    };
}

class ShapesBothWays : public ::testing::TestWithParam<std::tuple<ShapeCase, LoopSet>> {};

// No check here that the expected count is above 0, unlike the test on field plates: the uniform,
// empty and narrow-noise plates have no sample below half their largest, and an empty mask is the
// right answer for them.
TEST_P(ShapesBothWays, SameMaskSumAndCountAsTheLiteralSearch) {
    const auto& [c, set] = GetParam();
    SKIP_WITHOUT_LOOPS(set);
    const plates::Image16 plate = c.make();
    const auto expected = reference::Mask(plate.pixels.data(), plate.width, plate.height,
                                          c.pixelsPerMm, c.flag);
    std::uint64_t expectedSum = 0, expectedCount = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != 1) continue;
        expectedSum += plate.pixels[i];
        ++expectedCount;
    }
    maskwell::FieldMask field(*set.loops);
    ASSERT_TRUE(
        field.Compute(plate.pixels.data(), plate.width, plate.height, c.pixelsPerMm, c.flag));
    std::vector<std::uint16_t> mask(plate.pixels.size(), 7);
    field.Fill(mask.data());
    EXPECT_EQ(mask, expected);
    // Starting at 1 shows that Accumulate sets its outputs rather than adding to them; the test on
    // field plates, starting at 0, cannot tell.
    std::uint64_t sum = 1, count = 1;
    field.Accumulate(sum, count);
    EXPECT_EQ(sum, expectedSum);
    EXPECT_EQ(count, expectedCount);
}

// Each shape runs with the plain set as well as the fast ones, so a failure in all of them points
// to the search itself and a failure in one points to its loops.
INSTANTIATE_TEST_SUITE_P(Shapes, ShapesBothWays,
                         ::testing::Combine(::testing::ValuesIn(ShapeCases()),
                                            ::testing::ValuesIn(LoopSets())),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
