#pragma once
// The loops that read the samples of a plate: the one pass that gives the
// field search each block's column sums, sum and range, the masked sum that
// the mean comes from, which reads again only the blocks whose range
// straddles the threshold or that a kept run cuts, and the sums of runs of a
// row that the search reads again near the field's sides. They carry almost
// all of the work on a large plate, so they come as a plain set and, on
// processors that have them, an AVX2 set and an AVX-512 set (its own pass,
// the AVX2 set's other loops); all give the same integers for every plate.

#include "Interval.h"

#include <cstdint>
#include <vector>

namespace maskwell {

// The smallest and largest sample of one block, packed as smallest |
// largest << 16: against them the masked sum takes a block whole, skips it,
// or reads it again, once the threshold is known.
inline std::uint32_t PackRange(std::uint16_t smallest, std::uint16_t largest) {
    return static_cast<std::uint32_t>(smallest) | static_cast<std::uint32_t>(largest) << 16;
}
inline std::uint16_t RangeSmallest(std::uint32_t range) { return static_cast<std::uint16_t>(range); }
inline std::uint16_t RangeLargest(std::uint32_t range) { return static_cast<std::uint16_t>(range >> 16); }

// The parts of a block's rows whose running sums the pass may keep (the
// column strips' walks start inside a row of blocks from their ends).
constexpr int kBlockParts = 4;

struct SampleLoops {
    // The one pass over every sample of the W x H plate, by blocks of B x B
    // samples (the last block of a row or column of blocks may be short):
    // the column sums of each run of B rows (colSums[row chunk][x], W per
    // chunk), each block's sum and range (blockSums and blockRanges[row
    // chunk][column chunk], colChunks = ceil(W / B) per row chunk, PackRange)
    // and the largest sample. With rowSums, also each row's sum over each
    // group of 4 B columns from column fullFrom (a multiple of 4 B) on:
    // rowSums[(group - fullFrom / 4 B) x H + y]. With partSums, where the
    // set keeps them (true returned), each block's sums over its first q x (B
    // / kBlockParts) rows, q = 1 .. kBlockParts - 1, in every row chunk of B
    // whole rows (partSums[(row chunk x colChunks + column chunk) x
    // (kBlockParts - 1) + q - 1]; the short last row chunk's are not written).
    bool (*sumBlocks)(const std::uint16_t* image, int W, int H, int B, std::uint32_t* colSums,
                      std::uint32_t* blockSums, std::uint32_t* blockRanges, int colChunks,
                      int fullFrom, std::uint32_t* rowSums, std::uint32_t* partSums, std::uint16_t& largest);
    // Sum and count of the samples below `limit` in each row's kept columns,
    // every sample read (the reference of sumKept).
    void (*sumBelow)(const std::uint16_t* image, int W, int H, const Interval* kept,
                     std::uint16_t limit, std::uint64_t& sum, std::uint64_t& count);
    // The same sum and count from the block tables of sumBlocks: a block
    // inside the kept columns of all its rows whose largest sample lies below
    // `limit` counts whole (its sum), one whose smallest does not counts
    // nothing, and only the others' kept parts are read again.
    void (*sumKept)(const std::uint16_t* image, int W, int H, int B, const std::uint32_t* blockSums,
                    const std::uint32_t* blockRanges, int colChunks, const Interval* kept,
                    std::uint16_t limit, std::uint64_t& sum, std::uint64_t& count);
    // Sum of row[from, to) (to - from at most 65536).
    std::uint32_t (*sumRun)(const std::uint16_t* row, int from, int to);
};

const SampleLoops& PlainSampleLoops();
// Null when this processor (or this build's target) has no AVX2.
const SampleLoops* Avx2SampleLoops();
// Null when this processor (or this build's target) lacks AVX-512 F, BW, VL or
// VNNI.
const SampleLoops* Avx512SampleLoops();
// The AVX-512 set where the processor has it, else the AVX2 set where it has
// that, else the plain set.
const SampleLoops& BestSampleLoops();

// Every set this build has, by name, null where this processor lacks it (for
// the tests, which run each set the machine has).
struct NamedSampleLoops {
    const char* name;
    const SampleLoops* loops;
};
std::vector<NamedSampleLoops> AllSampleLoops();

}  // namespace maskwell
