#pragma once
// The exposed field of a raw plate: the bright (exposed) area is marked by
// blocks, filled to its convex hull, its four sides are fitted as lines from
// strip-wise edge estimates, and the mask keeps the samples below half the
// plate's maximum that lie inside those lines.
//
// The marker image and the working copy of the plate are never materialised:
// each row of the marker image is at most two column intervals, and the plate
// enters through one pass that keeps each block's column sums, sum and range;
// the search reads the plate again only near the field's sides (the column
// blocks' first and last bright rows, the column strips' rows where a walk
// looks) and the masked sum only the blocks that the threshold or a kept run
// cuts. That keeps the exposure index of a 14 x 17 inch plate to a few
// milliseconds.

#include "EdgeLines.h"
#include "Interval.h"
#include "MaskwellSizes.h"
#include "SampleLoops.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace maskwell {

struct FieldLines {
    EdgeLine left, right, top, bottom;
};

class FieldMask {
public:
    // `loops` carries the passes over every sample; tests pick a set.
    explicit FieldMask(const SampleLoops& loops = BestSampleLoops()) : loops_(&loops) {}

    // Runs the search on `image` (kept only until the object is destroyed).
    // False when working memory runs out.
    bool Compute(const std::uint16_t* image, int width, int height, int pixelsPerMm, bool flag);

    // Mask values 1 inside, 0 outside (width x height).
    void Fill(std::uint16_t* mask) const;
    // Sum and count of the image samples where the mask is 1.
    void Accumulate(std::uint64_t& sum, std::uint64_t& count) const;

    // Inspection for tests.
    std::uint16_t Threshold16() const { return threshold16_; }
    const FieldLines& Lines() const { return lines_; }
    const std::vector<Interval>& MarkerRows() const { return markerRows_; }
    const std::vector<Interval>& HullRows() const { return hullRows_; }

private:
    void ScanImage();
    void MarkRowBlocks();
    Interval MarkOfChunkRow(int j) const;
    void MarkColumnBlocks();
    int RowReaching(int k, bool fromTop) const;
    std::uint32_t SaturatedRunSum(int y, int lo, int hi, Interval mark) const;
    void FillMarkerRows();
    void ConvexFill();
    void EstimateEdges(std::vector<EdgeRecord> (&sides)[4]);
    struct StripBuffers;
    void EstimateRowStrip(int start, StripBuffers& buffers, std::vector<EdgeRecord> (&sides)[4]);
    void RowStripSums(int start, int rows, std::uint32_t* sums) const;
    void AddWorkingChunkRow(int j, bool first, std::uint32_t* sums) const;
    Interval RowStripSnap(int start, int rows, Interval edges, StripBuffers& buffers) const;
    Interval StripEdges(const std::uint32_t* sums, int count, int span,
                        StripBuffers& buffers) const;
    void BlockTotals();
    void PrefetchRun(int y, int lo, int hi, Interval mark) const;
    class ColumnStripRunning;
    std::uint32_t GroupRow(int g, int y);
    std::uint64_t GroupPart(int g, int j, int q) const;
    void PrefetchGroupRow(int g, int y) const;
    const std::uint32_t* GroupRowsOf(int g) const { return groupRows_.get() + static_cast<std::size_t>(g) * height_; }
    void FinishFullGroups();
    void EstimateColumnStrips(StripBuffers& buffers, std::vector<EdgeRecord> (&sides)[4]);
    Interval ColumnStripSnap(int from, int to, Interval edges, Interval marked) const;
    int LeastCoverAbove(int span) const;
    void FitLines(std::vector<EdgeRecord> (&sides)[4]);
    void TrimField();
    int RowBlockOf(int y) const;
    void MarkedRuns(int y, Interval& first, Interval& second) const;

    const SampleLoops* loops_;
    const std::uint16_t* image_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int pixelsPerMm_ = 0;
    bool flag_ = false;
    MaskSizes sizes_{};
    bool wholeImage_ = false;
    bool emptyMask_ = false;

    std::uint16_t maxSample_ = 0;
    double threshold_ = 0.0;          // T = half the plate's largest sample
    std::uint16_t threshold16_ = 0;   // T as the 16-bit value the mask compares with
    double markerThreshold_ = 0.0;    // T2 = half the largest value of the working copy
    std::uint32_t blockSumNeeded_ = 0;  // least sum of B samples whose mean reaches T

    int rowChunks_ = 0, colChunks_ = 0;
    int rowBlocks_ = 0, colBlocks_ = 0;
    std::unique_ptr<std::uint32_t[]> sums_;    // the pass's four tables
    // The plate's sums, left unsaturated: the working copy's follow from the marks.
    std::uint32_t* colChunkSums_ = nullptr;    // [row chunk][x]: column sums over B rows
    std::uint32_t* blockSums_ = nullptr;       // [row chunk][column chunk]: sum of a block
    std::uint32_t* blockRanges_ = nullptr;     // [row chunk][column chunk]: smallest and largest sample
    std::uint32_t* partSums_ = nullptr;        // [row chunk][column chunk][part]: a block's sums over its first parts
    bool haveParts_ = false;                   // the pass kept partSums_
    std::vector<Interval> rowBlockMarks_;      // bright columns of each row block
    std::vector<Interval> colBlockMarks_;      // bright rows of each column block
    // The column strips' row sums of the working copy by groups of four
    // column chunks (a strip is two groups): whole rows of blocks from the
    // block sums, single rows read again only where a walk needs them.
    int columnStrips_ = 0;
    int groups_ = 0;
    int fullGroupsFrom_ = 0;                        // groups from here on summed by the pass
    std::vector<std::uint32_t> workingBlockSums_;   // [row chunk][column chunk]: the working copy's block sums
    std::vector<std::uint64_t> groupTotals_;        // [row chunk][group]
    std::unique_ptr<std::uint32_t[]> groupRows_;    // [group][y]: a row's sum over the group, where formed
    std::vector<std::uint64_t> groupRowFilled_;     // bit [group][y]: formed (by the pass or on demand)
    bool GroupRowFormed(std::size_t at) const { return (groupRowFilled_[at / 64] >> (at % 64) & 1) != 0; }
    std::vector<Interval> markerRows_;         // marker image per row after the row fill
    std::vector<Interval> hullRows_;           // convex fill per row

    FieldLines lines_;
    std::vector<Interval> keptColumns_;       // per row: columns inside all four lines
};

}  // namespace maskwell
