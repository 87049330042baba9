#pragma once
// The two passes that read every sample of a plate: the block sums that the
// field search starts from, and the masked sum that the mean comes from.
// They carry almost all of the work on a large plate, so they come as a plain
// set and, on processors that have it, an AVX2 set; both give the same
// integers for every plate.

#include "Interval.h"

#include <cstdint>

namespace maskwell {

struct SampleLoops {
    // Column sums of each run of B rows (colSums[row chunk][x], W per chunk),
    // row sums of each run of B columns (rowSums[y][column chunk], colChunks =
    // ceil(W / B) per row; the last chunk of a row or column may be short)
    // and the largest sample of the W x H plate.
    void (*sumBlocks)(const std::uint16_t* image, int W, int H, int B, std::uint32_t* colSums,
                      std::uint32_t* rowSums, int colChunks, std::uint16_t& largest);
    // Sum and count of the samples below `limit` in each row's kept columns.
    void (*sumBelow)(const std::uint16_t* image, int W, int H, const Interval* kept,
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

}  // namespace maskwell
