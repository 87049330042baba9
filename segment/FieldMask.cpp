#include "FieldMask.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

namespace maskwell {

namespace {

constexpr std::uint32_t kMarked = 65535;  // value of a marked sample in the marker image

enum Side { kLeft = 0, kRight = 1, kTop = 2, kBottom = 3 };

// Number of blocks of `size` starting at 0, size, 2 size, ... that the field
// search takes along an axis of `extent` samples: the last block and a block
// that would reach its half are left out.
int BlockCount(int extent, int size) {
    if (size == 1) return extent;
    const int half = (size + 1) / 2;
    int count = 0;
    while (count * size + half < extent - half) ++count;
    return count;
}

// sum / count >= largest / 2, decided in integers. The quotient in double
// gives the same answer: a mean below half the maximum lies at least
// 1 / (2 count) below it, far more than a rounding step.
bool MeanReaches(std::uint32_t sum, int count, std::uint16_t largest) {
    return 2 * static_cast<std::uint64_t>(sum) >=
           static_cast<std::uint64_t>(largest) * static_cast<std::uint64_t>(count);
}

Interval Intersect(Interval a, int lo, int hi) {
    return {std::max(a.lo, lo), std::min(a.hi, hi)};
}

// Row y lies on or below the line row = slope x column + offset.
bool OnOrBelow(const EdgeLine& line, int column, int row) {
    return row >= line.slope * column + line.offset;
}

bool OnOrAbove(const EdgeLine& line, int column, int row) {
    return row <= line.slope * column + line.offset;
}

// The columns of [lo, hi] where pred holds, given that pred holds on a prefix
// (prefix = true) or on a suffix of the range. The line value is monotonic in
// the column even in floating point, so a binary search finds the same set
// that testing every column would.
template <typename Pred>
Interval MonotoneRange(int lo, int hi, bool prefix, Pred pred) {
    int a = lo, b = hi;
    if (prefix) {
        int last = lo - 1;
        while (a <= b) {
            const int mid = a + (b - a) / 2;
            if (pred(mid)) { last = mid; a = mid + 1; } else { b = mid - 1; }
        }
        return {lo, last};
    }
    int first = hi + 1;
    while (a <= b) {
        const int mid = a + (b - a) / 2;
        if (pred(mid)) { first = mid; b = mid - 1; } else { a = mid + 1; }
    }
    return {first, hi};
}

EdgeLine LineThroughPoints(int x1, int y1, int x2, int y2) {
    EdgeLine line;
    if (x1 == x2) return line;  // vertical: left out of the fill
    line.valid = true;
    line.slope = static_cast<double>(y2 - y1) / static_cast<double>(x2 - x1);
    line.offset = y1 - line.slope * x1;
    return line;
}

int TruncatedLine(const EdgeLine& line, int at, int extent) {
    double v = line.slope * at + line.offset;
    v = std::clamp(v, -2.0, static_cast<double>(extent) + 2.0);
    return static_cast<int>(v);
}

// The per-sample loops, built for AVX2 as well as for the baseline and picked
// at load time: they carry almost all of the work on a large plate.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MASKWELL_HOT __attribute__((target_clones("avx2", "default")))
#else
#define MASKWELL_HOT
#endif

// Block sums and largest sample of rows [0, H).
MASKWELL_HOT void SumBlocks(const std::uint16_t* __restrict image, int W, int H, int B,
                            std::uint32_t* __restrict colSums, std::uint32_t* __restrict rowSums,
                            int colChunks, std::uint16_t& largestOut) {
    std::uint16_t largest = 0;
    const int fullChunks = W / B;
    for (int y = 0; y < H; ++y) {
        const std::uint16_t* __restrict row = image + static_cast<std::size_t>(y) * W;
        std::uint32_t* __restrict columns = colSums + static_cast<std::size_t>(y / B) * W;
        if (y % B == 0) {
            for (int x = 0; x < W; ++x) columns[x] = row[x];
        } else {
            for (int x = 0; x < W; ++x) columns[x] += row[x];
        }
        std::uint16_t rowMax = 0;
        for (int x = 0; x < W; ++x) rowMax = std::max(rowMax, row[x]);
        largest = std::max(largest, rowMax);
        std::uint32_t* __restrict chunks = rowSums + static_cast<std::size_t>(y) * colChunks;
        for (int k = 0; k < fullChunks; ++k) {
            std::uint32_t sum = 0;
            for (int i = 0; i < B; ++i) sum += row[k * B + i];
            chunks[k] = sum;
        }
        if (fullChunks < colChunks) {
            std::uint32_t sum = 0;
            for (int x = fullChunks * B; x < W; ++x) sum += row[x];
            chunks[fullChunks] = sum;
        }
    }
    largestOut = largest;
}

// Sum and count of the samples below `limit` in each row's kept columns.
MASKWELL_HOT void SumBelow(const std::uint16_t* __restrict image, int W, int H,
                           const Interval* __restrict kept, std::uint16_t limit,
                           std::uint64_t& sumOut, std::uint64_t& countOut) {
    // 32-bit partial sums cannot overflow over 65536 samples of 16 bits.
    constexpr int kPiece = 65536;
    std::uint64_t sum = 0, count = 0;
    for (int y = 0; y < H; ++y) {
        const std::uint16_t* __restrict row = image + static_cast<std::size_t>(y) * W;
        for (int from = kept[y].lo; from <= kept[y].hi; from += kPiece) {
            const int to = std::min(kept[y].hi, from + kPiece - 1);
            std::uint32_t pieceSum = 0, pieceCount = 0;
            for (int x = from; x <= to; ++x) {
                const bool in = row[x] < limit;
                pieceSum += in ? row[x] : 0u;
                pieceCount += in ? 1u : 0u;
            }
            sum += pieceSum;
            count += pieceCount;
        }
    }
    sumOut = sum;
    countOut = count;
}

}  // namespace

bool FieldMask::Compute(const std::uint16_t* image, int width, int height, int pixelsPerMm,
                        bool flag) {
    image_ = image;
    width_ = width;
    height_ = height;
    pixelsPerMm_ = pixelsPerMm;
    flag_ = flag;
    sizes_ = SizesFor(pixelsPerMm);
    wholeImage_ = flag && IsWholeImageSize(width, height);
    if (wholeImage_) return true;
    try {
        ScanImage();
        if (maxSample_ == 0) {  // T = 0: no sample can lie below it
            emptyMask_ = true;
            return true;
        }
        MarkRowBlocks();
        SaturateBlockSums();
        MarkColumnBlocks();
        FillMarkerRows();
        ConvexFill();
        std::vector<EdgeRecord> sides[4];
        EstimateEdges(sides);
        FitLines(sides);
        TrimField();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// One pass over the plate: its largest sample and the column and row sums of
// every B x B block, which is all the later steps need of the plate itself.
// Both tables share one allocation that is written, never cleared: at this
// size a cleared table costs more than the pass.
void FieldMask::ScanImage() {
    const int B = sizes_.block, W = width_, H = height_;
    rowChunks_ = (H + B - 1) / B;
    colChunks_ = (W + B - 1) / B;
    const std::size_t colTable = static_cast<std::size_t>(rowChunks_) * W;
    const std::size_t rowTable = static_cast<std::size_t>(H) * colChunks_;
    sums_.reset(new std::uint32_t[colTable + rowTable]);
    colChunkSums_ = sums_.get();
    rowChunkSums_ = sums_.get() + colTable;
    std::uint16_t largest = 0;
    SumBlocks(image_, W, H, B, colChunkSums_, rowChunkSums_, colChunks_, largest);
    maxSample_ = largest;
    threshold_ = 0.5 * maxSample_;
    threshold16_ = static_cast<std::uint16_t>(threshold_);
}

// Row blocks: the columns whose mean over the block reaches T, first to last.
void FieldMask::MarkRowBlocks() {
    const int B = sizes_.block;
    rowBlocks_ = BlockCount(height_, B);
    rowBlockMarks_.assign(rowBlocks_, Interval{});
    for (int j = 0; j < rowBlocks_; ++j) {
        const std::uint32_t* sums = &colChunkSums_[static_cast<std::size_t>(j) * width_];
        int first = width_ - 1, last = 0;
        for (int x = 0; x < width_; ++x) {
            if (MeanReaches(sums[x], B, maxSample_)) {
                first = std::min(first, x);
                last = x;
            }
        }
        rowBlockMarks_[j] = {first, last};
    }
}

int FieldMask::RowBlockOf(int y) const {
    const int j = y / sizes_.block;
    return j < rowBlocks_ ? j : -1;
}

// The working copy is the plate raised to the marker image's 65535 wherever a
// row block was marked; the block sums follow it.
void FieldMask::SaturateBlockSums() {
    const int B = sizes_.block;
    bool anyMark = false;
    for (int j = 0; j < rowBlocks_; ++j) {
        const Interval mark = rowBlockMarks_[j];
        if (mark.Empty()) continue;
        anyMark = true;
        std::uint32_t* sums = &colChunkSums_[static_cast<std::size_t>(j) * width_];
        for (int x = mark.lo; x <= mark.hi; ++x) sums[x] = kMarked * B;
        for (int y = j * B; y < (j + 1) * B; ++y) {
            const std::uint16_t* row = image_ + static_cast<std::size_t>(y) * width_;
            std::uint32_t* chunks = &rowChunkSums_[static_cast<std::size_t>(y) * colChunks_];
            for (int k = mark.lo / B; k <= mark.hi / B; ++k) {
                const int k0 = k * B, k1 = std::min(width_, k0 + B) - 1;
                if (mark.lo <= k0 && k1 <= mark.hi) {
                    chunks[k] = kMarked * (k1 - k0 + 1);
                    continue;
                }
                std::uint32_t sum = 0;
                for (int x = k0; x <= k1; ++x)
                    sum += (x >= mark.lo && x <= mark.hi) ? kMarked : row[x];
                chunks[k] = sum;
            }
        }
    }
    markerThreshold_ = 0.5 * (anyMark ? kMarked : maxSample_);
}

// Column blocks over the working copy: the rows whose mean over the block
// reaches T, first to last.
void FieldMask::MarkColumnBlocks() {
    const int B = sizes_.block;
    colBlocks_ = BlockCount(width_, B);
    std::vector<int> first(colBlocks_, height_ - 1), last(colBlocks_, 0);
    std::vector<bool> seen(colBlocks_, false);
    // Row by row, so the row-sum table is read in its stored order.
    for (int y = 0; y < height_; ++y) {
        const std::uint32_t* sums = rowChunkSums_ + static_cast<std::size_t>(y) * colChunks_;
        for (int k = 0; k < colBlocks_; ++k) {
            if (!MeanReaches(sums[k], B, maxSample_)) continue;
            if (!seen[k]) first[k] = y;
            seen[k] = true;
            last[k] = y;
        }
    }
    colBlockMarks_.assign(colBlocks_, Interval{});
    for (int k = 0; k < colBlocks_; ++k) colBlockMarks_[k] = {first[k], last[k]};
}

// Each row of the marker image filled from its first to its last mark.
void FieldMask::FillMarkerRows() {
    const int B = sizes_.block;
    markerRows_.assign(height_, Interval{});
    for (int y = 0; y < height_; ++y) {
        Interval span{width_, -1};
        const int j = RowBlockOf(y);
        if (j >= 0 && !rowBlockMarks_[j].Empty()) span = rowBlockMarks_[j];
        for (int k = 0; k < colBlocks_; ++k) {
            const Interval& rows = colBlockMarks_[k];
            if (y < rows.lo || y > rows.hi) continue;
            span.lo = std::min(span.lo, k * B);
            span.hi = std::max(span.hi, k * B + B - 1);
        }
        if (!span.Empty()) markerRows_[y] = span;
    }
}

// Convex fill between the extreme points of the marker image.
void FieldMask::ConvexFill() {
    hullRows_.assign(height_, Interval{});
    int top = -1, bottom = -1, left = width_, right = -1;
    for (int y = 0; y < height_; ++y) {
        const Interval& r = markerRows_[y];
        if (r.Empty()) continue;
        if (top < 0) top = y;
        bottom = y;
        left = std::min(left, r.lo);
        right = std::max(right, r.hi);
    }
    if (top < 0) return;
    int leftFirst = -1, leftLast = -1, rightFirst = -1, rightLast = -1;
    for (int y = top; y <= bottom; ++y) {
        const Interval& r = markerRows_[y];
        if (r.Empty()) continue;
        if (r.lo == left) { if (leftFirst < 0) leftFirst = y; leftLast = y; }
        if (r.hi == right) { if (rightFirst < 0) rightFirst = y; rightLast = y; }
    }
    const Interval topRow = markerRows_[top], bottomRow = markerRows_[bottom];
    const EdgeLine topLeft = LineThroughPoints(left, leftFirst, topRow.lo, top);
    const EdgeLine topRight = LineThroughPoints(topRow.hi, top, right, rightFirst);
    const EdgeLine bottomRight = LineThroughPoints(bottomRow.hi, bottom, right, rightLast);
    const EdgeLine bottomLeft = LineThroughPoints(left, leftLast, bottomRow.lo, bottom);
    for (int y = top; y <= bottom; ++y) {
        Interval span{left, right};
        for (const EdgeLine* line : {&topLeft, &topRight}) {
            if (!line->valid || span.Empty()) continue;
            const bool prefix = !(line->slope < 0.0);
            span = MonotoneRange(span.lo, span.hi, prefix,
                                 [&](int x) { return OnOrBelow(*line, x, y); });
        }
        for (const EdgeLine* line : {&bottomRight, &bottomLeft}) {
            if (!line->valid || span.Empty()) continue;
            const bool prefix = line->slope < 0.0;
            span = MonotoneRange(span.lo, span.hi, prefix,
                                 [&](int x) { return OnOrAbove(*line, x, y); });
        }
        hullRows_[y] = span;
    }
}

// Marked samples of row y among columns [from, to].
int FieldMask::MarkerCover(int y, int from, int to) const {
    const Interval a = Intersect(markerRows_[y], from, to);
    const Interval b = Intersect(hullRows_[y], from, to);
    const Interval both = Intersect(a, b.lo, b.hi);
    return a.Length() + b.Length() - both.Length();
}

void FieldMask::EstimateEdges(std::vector<EdgeRecord> (&sides)[4]) {
    const int step = sizes_.stripStep;
    std::vector<double> profile, marker;
    for (int k = 0; k < height_ / step; ++k) EstimateRowStrip(k * step, profile, marker, sides);
    EstimateColumnStrips(sides);
}

// Left and right edges of one strip of rows.
void FieldMask::EstimateRowStrip(int start, std::vector<double>& profile,
                                 std::vector<double>& marker,
                                 std::vector<EdgeRecord> (&sides)[4]) {
    const int B = sizes_.block;
    const int rows = std::min(sizes_.strip, height_ - start);
    const int chunkEnd = (start + rows + B - 1) / B;
    profile.assign(width_, 0.0);
    for (int x = 0; x < width_; ++x) {
        std::uint64_t sum = 0;
        for (int j = start / B; j < chunkEnd; ++j)
            sum += colChunkSums_[static_cast<std::size_t>(j) * width_ + x];
        profile[x] = static_cast<double>(sum) / rows;
    }
    std::vector<int> cover(width_ + 1, 0);
    for (int y = start; y < start + rows; ++y) {
        for (const Interval& r : {markerRows_[y], hullRows_[y]}) {
            if (r.Empty()) continue;
            cover[r.lo] += 1;
            cover[r.hi + 1] -= 1;
        }
        const Interval both = Intersect(markerRows_[y], hullRows_[y].lo, hullRows_[y].hi);
        if (!both.Empty()) {
            cover[both.lo] -= 1;
            cover[both.hi + 1] += 1;
        }
    }
    marker.assign(width_, 0.0);
    int running = 0;
    for (int x = 0; x < width_; ++x) {
        running += cover[x];
        marker[x] = static_cast<double>(static_cast<std::uint64_t>(running) * kMarked) / rows;
    }
    const int median = MedianIndex(profile.data(), width_);
    int left = WalkToLowEdge(profile.data(), median);
    int right = WalkToHighEdge(profile.data(), width_, median);
    left = SnapLowEdge(marker.data(), left, markerThreshold_);
    right = SnapHighEdge(marker.data(), width_, right, markerThreshold_);
    const int centre = start + rows / 2;
    sides[kLeft].push_back({left, centre, left < sizes_.margin, false});
    sides[kRight].push_back({right, centre, width_ - 1 - right < sizes_.margin, false});
}

// Top and bottom edges of every strip of columns. The profiles of all strips
// are formed in one walk down the rows, which reads the row-sum table in its
// stored order.
void FieldMask::EstimateColumnStrips(std::vector<EdgeRecord> (&sides)[4]) {
    const int B = sizes_.block, step = sizes_.stripStep, strips = width_ / step;
    if (strips == 0) return;
    std::vector<double> profiles(static_cast<std::size_t>(strips) * height_);
    std::vector<double> markers(static_cast<std::size_t>(strips) * height_);
    for (int y = 0; y < height_; ++y) {
        const std::uint32_t* chunks = rowChunkSums_ + static_cast<std::size_t>(y) * colChunks_;
        for (int k = 0; k < strips; ++k) {
            const int start = k * step, columns = std::min(sizes_.strip, width_ - start);
            const int chunkEnd = (start + columns + B - 1) / B;
            std::uint64_t sum = 0;
            for (int c = start / B; c < chunkEnd; ++c) sum += chunks[c];
            const std::size_t at = static_cast<std::size_t>(k) * height_ + y;
            profiles[at] = static_cast<double>(sum) / columns;
            const int cover = MarkerCover(y, start, start + columns - 1);
            markers[at] = static_cast<double>(static_cast<std::uint64_t>(cover) * kMarked) / columns;
        }
    }
    for (int k = 0; k < strips; ++k) {
        const double* profile = &profiles[static_cast<std::size_t>(k) * height_];
        const double* marker = &markers[static_cast<std::size_t>(k) * height_];
        const int median = MedianIndex(profile, height_);
        int top = WalkToLowEdge(profile, median);
        int bottom = WalkToHighEdge(profile, height_, median);
        top = SnapLowEdge(marker, top, markerThreshold_);
        bottom = SnapHighEdge(marker, height_, bottom, markerThreshold_);
        const int centre = k * step + std::min(sizes_.strip, width_ - k * step) / 2;
        sides[kTop].push_back({top, centre, top < sizes_.margin, false});
        sides[kBottom].push_back({bottom, centre, height_ - 1 - bottom < sizes_.margin, false});
    }
}

void FieldMask::FitLines(std::vector<EdgeRecord> (&sides)[4]) {
    FitRules rules;
    rules.tolerance = sizes_.tolerance;
    // The 9 and 12 pixel/mm plates carry a reader margin that fakes an edge.
    rules.excludeNearBorder = (pixelsPerMm_ == 9 || pixelsPerMm_ == 12) && !flag_;
    lines_.left = FitSide(sides[kLeft], rules);
    lines_.right = FitSide(sides[kRight], rules);
    lines_.top = FitSide(sides[kTop], rules);
    lines_.bottom = FitSide(sides[kBottom], rules);
}

// The lines cut the field row by row (left and right) and column by column
// (top and bottom). Each cut is monotonic along its line, so in every row the
// columns kept by all four form one interval.
void FieldMask::TrimField() {
    std::vector<int> keepTop(width_, 0), keepBottom(width_, height_ - 1);
    for (int x = 0; x < width_; ++x) {
        if (lines_.top.valid) keepTop[x] = std::max(0, TruncatedLine(lines_.top, x, height_));
        if (lines_.bottom.valid)
            keepBottom[x] = std::min(height_ - 1, TruncatedLine(lines_.bottom, x, height_));
    }
    keptColumns_.assign(height_, Interval{});
    for (int y = 0; y < height_; ++y) {
        Interval kept{0, width_ - 1};
        if (lines_.left.valid) kept.lo = std::max(0, TruncatedLine(lines_.left, y, width_));
        if (lines_.right.valid)
            kept.hi = std::min(width_ - 1, TruncatedLine(lines_.right, y, width_));
        const Interval between = ColumnsBetweenTopAndBottom(y, keepTop, keepBottom);
        keptColumns_[y] = Intersect(kept, between.lo, between.hi);
    }
}

Interval FieldMask::ColumnsBetweenTopAndBottom(int y, const std::vector<int>& keepTop,
                                               const std::vector<int>& keepBottom) const {
    Interval span{0, width_ - 1};
    if (lines_.top.valid) {
        const bool prefix = !(lines_.top.slope < 0.0);  // the top cut grows with x
        span = MonotoneRange(span.lo, span.hi, prefix, [&](int x) { return keepTop[x] <= y; });
    }
    if (lines_.bottom.valid && !span.Empty()) {
        const bool prefix = lines_.bottom.slope < 0.0;
        span = MonotoneRange(span.lo, span.hi, prefix, [&](int x) { return keepBottom[x] >= y; });
    }
    return span;
}

void FieldMask::Fill(std::uint16_t* mask) const {
    const std::size_t total = static_cast<std::size_t>(width_) * height_;
    if (wholeImage_ || emptyMask_) {
        std::fill(mask, mask + total, static_cast<std::uint16_t>(wholeImage_ ? 1 : 0));
        return;
    }
    const std::uint16_t limit = threshold16_;
    for (int y = 0; y < height_; ++y) {
        const std::uint16_t* row = image_ + static_cast<std::size_t>(y) * width_;
        std::uint16_t* out = mask + static_cast<std::size_t>(y) * width_;
        std::fill(out, out + width_, static_cast<std::uint16_t>(0));
        const Interval kept = keptColumns_[y];
        for (int x = kept.lo; x <= kept.hi; ++x) out[x] = row[x] < limit ? 1 : 0;
    }
}

void FieldMask::Accumulate(std::uint64_t& sum, std::uint64_t& count) const {
    sum = 0;
    count = 0;
    if (emptyMask_) return;
    if (wholeImage_) {
        const std::size_t total = static_cast<std::size_t>(width_) * height_;
        for (std::size_t i = 0; i < total; ++i) sum += image_[i];
        count = total;
        return;
    }
    SumBelow(image_, width_, height_, keptColumns_.data(), threshold16_, sum, count);
}

}  // namespace maskwell
