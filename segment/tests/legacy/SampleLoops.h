#pragma once
// The loops that read the samples of a plate: the one pass that gives the
// field search its block sums and each row chunk's range, and the masked sum
// that the mean comes from, which reads again only the chunks whose range
// straddles the threshold or that a kept run cuts. They carry almost all of
// the work on a large plate, so they come as a plain set and, on processors
// that have it, an AVX2 set; both give the same integers for every plate.

#include "Interval.h"

#include <cstdint>

namespace maskwell_legacy {

// The smallest and largest sample of one chunk of a pair of rows (rows 2p and
// 2p + 1; a lone last row alone), packed as smallest | largest << 16: against
// them the masked sum takes a row's chunk whole, skips it, or reads it
// again, once the threshold is known.
inline std::uint32_t PackRange(std::uint16_t smallest, std::uint16_t largest) {
    return static_cast<std::uint32_t>(smallest) | static_cast<std::uint32_t>(largest) << 16;
}
inline std::uint16_t RangeSmallest(std::uint32_t range) { return static_cast<std::uint16_t>(range); }
inline std::uint16_t RangeLargest(std::uint32_t range) { return static_cast<std::uint16_t>(range >> 16); }

struct SampleLoops {
    // Column sums of each run of B rows (colSums[row chunk][x], W per chunk),
    // row sums of each run of B columns (rowSums[y][column chunk], colChunks =
    // ceil(W / B) per row; the last chunk of a row or column may be short),
    // the range of each chunk of each pair of rows (ranges[y / 2][column
    // chunk], PackRange) and the largest sample of the W x H plate: the one
    // pass over every sample.
    void (*sumBlocks)(const std::uint16_t* image, int W, int H, int B, std::uint32_t* colSums,
                      std::uint32_t* rowSums, std::uint32_t* ranges, int colChunks,
                      std::uint16_t& largest);
    // Sum and count of the samples below `limit` in each row's kept columns,
    // every sample read (the reference of sumKept).
    void (*sumBelow)(const std::uint16_t* image, int W, int H, const Interval* kept,
                     std::uint16_t limit, std::uint64_t& sum, std::uint64_t& count);
    // The same sum and count from the tables of sumBlocks: a chunk inside a
    // row's kept columns whose largest sample lies below `limit` counts whole
    // (its row sum), one whose smallest does not counts nothing, and only the
    // others and the chunks a kept run cuts are read again.
    void (*sumKept)(const std::uint16_t* image, int W, int H, int B, const std::uint32_t* rowSums,
                    const std::uint32_t* ranges, int colChunks, const Interval* kept,
                    std::uint16_t limit, std::uint64_t& sum, std::uint64_t& count);
    // Row y of the row sums walked in order: each of the `count` chunks whose
    // sum reaches `need` gets y as its last row and, the first time, its first.
    void (*markReaching)(const std::uint32_t* chunks, int count, std::uint32_t need, int y,
                         int* firstRow, int* lastRow);
};

const SampleLoops& PlainSampleLoops();
// Null when this processor (or this build's target) has no AVX2.
const SampleLoops* Avx2SampleLoops();
// The AVX2 set where the processor has it, else the plain set.
const SampleLoops& BestSampleLoops();

}  // namespace maskwell_legacy
