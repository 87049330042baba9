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

// The least sum of `count` samples whose mean reaches largest / 2: sum /
// count >= largest / 2 decided in integers, as 2 sum >= largest x count, that
// is sum >= ceil(largest x count / 2). The quotient in double gives the same
// answer: a mean below half the maximum lies at least 1 / (2 count) below it,
// far more than a rounding step.
std::uint32_t LeastSumReaching(std::uint16_t largest, int count) {
    return static_cast<std::uint32_t>(
        (static_cast<std::uint64_t>(largest) * static_cast<std::uint64_t>(count) + 1) / 2);
}

// Samples of run r among [lo, hi].
int Overlap(Interval r, int lo, int hi) {
    return std::max(0, std::min(r.hi, hi) - std::max(r.lo, lo) + 1);
}

// First index of sums[0, count) that reaches `need`, count when none does.
// Sixteen at a time while none does, which the compiler turns into a few wide
// compares; most of a row block lies outside the field.
int FirstReaching(const std::uint32_t* sums, int count, std::uint32_t need) {
    constexpr int kGroup = 16;
    int x = 0;
    for (; x + kGroup <= count; x += kGroup) {
        bool any = false;
        for (int i = 0; i < kGroup; ++i) any |= sums[x + i] >= need;
        if (any) break;
    }
    while (x < count && sums[x] < need) ++x;
    return x;
}

bool Covers(const Interval& rows, int y) { return y >= rows.lo && y <= rows.hi; }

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
    loops_->sumBlocks(image_, W, H, B, colChunkSums_, rowChunkSums_, colChunks_, largest);
    maxSample_ = largest;
    threshold_ = 0.5 * maxSample_;
    threshold16_ = static_cast<std::uint16_t>(threshold_);
    blockSumNeeded_ = LeastSumReaching(maxSample_, B);
}

// Row blocks: the columns whose mean over the block reaches T, first to last.
void FieldMask::MarkRowBlocks() {
    const int B = sizes_.block;
    rowBlocks_ = BlockCount(height_, B);
    rowBlockMarks_.assign(rowBlocks_, Interval{});
    for (int j = 0; j < rowBlocks_; ++j) {
        const std::uint32_t* sums = &colChunkSums_[static_cast<std::size_t>(j) * width_];
        const int first = FirstReaching(sums, width_, blockSumNeeded_);
        if (first == width_) {
            rowBlockMarks_[j] = {width_ - 1, 0};  // the defaults when no column reaches T
            continue;
        }
        int last = width_ - 1;
        while (sums[last] < blockSumNeeded_) --last;
        rowBlockMarks_[j] = {first, last};
    }
}

int FieldMask::RowBlockOf(int y) const {
    const int j = y / sizes_.block;
    return j < rowBlocks_ ? j : -1;
}

// The working copy is the plate raised to the marker image's 65535 wherever a
// row block was marked; the block sums follow it. The plate has long left the
// cache: the samples of the chunks that a mark cuts are fetched some rows
// ahead, or each row would wait for them in turn.
void FieldMask::SaturateBlockSums() {
    constexpr int kRowsAhead = 8;
    const int B = sizes_.block;
    bool anyMark = false;
    for (int j = 0; j < rowBlocks_; ++j) {
        const Interval mark = rowBlockMarks_[j];
        if (mark.Empty()) continue;
        anyMark = true;
        std::uint32_t* sums = &colChunkSums_[static_cast<std::size_t>(j) * width_];
        std::fill(sums + mark.lo, sums + mark.hi + 1, kMarked * B);
        for (int y = j * B; y < (j + 1) * B; ++y) {
            if (y + kRowsAhead < height_) PrefetchCutChunks(y + kRowsAhead, mark);
            SaturateRowChunks(y, mark);
        }
    }
    markerThreshold_ = 0.5 * (anyMark ? kMarked : maxSample_);
}

void FieldMask::PrefetchCutChunks(int y, Interval mark) const {
    const int B = sizes_.block;
    const std::uint16_t* row = image_ + static_cast<std::size_t>(y) * width_;
    for (int k : {mark.lo / B, mark.hi / B}) {
        __builtin_prefetch(row + k * B);
        __builtin_prefetch(row + std::min(width_, k * B + B) - 1);
    }
}

// Row sums of row y's chunks under the mark. Chunks inside it hold 65535 only;
// the plate is read again only for the one or two chunks that it cuts.
void FieldMask::SaturateRowChunks(int y, Interval mark) {
    const int B = sizes_.block;
    const int first = mark.lo / B, last = mark.hi / B;
    std::uint32_t* chunks = &rowChunkSums_[static_cast<std::size_t>(y) * colChunks_];
    if (last - first > 1) std::fill(chunks + first + 1, chunks + last, kMarked * B);
    const std::uint16_t* row = image_ + static_cast<std::size_t>(y) * width_;
    chunks[first] = SaturatedChunkSum(row, first, mark);
    if (last != first) chunks[last] = SaturatedChunkSum(row, last, mark);
}

std::uint32_t FieldMask::SaturatedChunkSum(const std::uint16_t* row, int k, Interval mark) const {
    const int k0 = k * sizes_.block, k1 = std::min(width_, k0 + sizes_.block) - 1;
    if (mark.lo <= k0 && k1 <= mark.hi) return kMarked * static_cast<std::uint32_t>(k1 - k0 + 1);
    std::uint32_t sum = 0;
    for (int x = k0; x <= k1; ++x) sum += (x >= mark.lo && x <= mark.hi) ? kMarked : row[x];
    return sum;
}

// Column blocks over the working copy: the rows whose mean over the block
// reaches T, first to last.
void FieldMask::MarkColumnBlocks() {
    colBlocks_ = BlockCount(width_, sizes_.block);
    std::vector<int> first(colBlocks_, height_), last(colBlocks_, -1);
    int* __restrict firstRow = first.data();
    int* __restrict lastRow = last.data();
    const std::uint32_t need = blockSumNeeded_;
    // Row by row, so the row-sum table is read in its stored order.
    for (int y = 0; y < height_; ++y) {
        const std::uint32_t* __restrict sums =
            rowChunkSums_ + static_cast<std::size_t>(y) * colChunks_;
        for (int k = 0; k < colBlocks_; ++k) {
            const bool reaches = sums[k] >= need;
            firstRow[k] = reaches ? std::min(firstRow[k], y) : firstRow[k];
            lastRow[k] = reaches ? y : lastRow[k];
        }
    }
    colBlockMarks_.assign(colBlocks_, Interval{});
    for (int k = 0; k < colBlocks_; ++k) {
        const bool none = lastRow[k] < 0;  // the defaults then, as for a row block
        colBlockMarks_[k] = none ? Interval{height_ - 1, 0} : Interval{firstRow[k], lastRow[k]};
    }
}

// Each row of the marker image filled from its first to its last mark: the
// row block's mark and the first and last column block that covers the row.
void FieldMask::FillMarkerRows() {
    const int B = sizes_.block;
    markerRows_.assign(height_, Interval{});
    for (int y = 0; y < height_; ++y) {
        Interval span{width_, -1};
        const int j = RowBlockOf(y);
        if (j >= 0 && !rowBlockMarks_[j].Empty()) span = rowBlockMarks_[j];
        int first = 0;
        while (first < colBlocks_ && !Covers(colBlockMarks_[first], y)) ++first;
        if (first < colBlocks_) {
            int last = colBlocks_ - 1;
            while (!Covers(colBlockMarks_[last], y)) --last;
            span.lo = std::min(span.lo, first * B);
            span.hi = std::max(span.hi, last * B + B - 1);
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

// The marked columns of row y in the marker image after the convex fill (the
// marker row and the hull row together), as at most two disjoint runs.
void FieldMask::MarkedRuns(int y, Interval& first, Interval& second) const {
    Interval a = markerRows_[y], b = hullRows_[y];
    second = Interval{};
    if (a.Empty() || b.Empty()) {
        first = a.Empty() ? b : a;
        return;
    }
    if (b.lo < a.lo) std::swap(a, b);
    if (b.lo <= a.hi + 1) {
        first = {a.lo, std::max(a.hi, b.hi)};
    } else {
        first = a;
        second = b;
    }
}

// Working rows of the strip profiles, taken once per search.
struct FieldMask::StripBuffers {
    std::vector<std::uint32_t> sums;     // integer profile of a row strip
    std::vector<int> cover;              // marker cover changes along a row strip
    std::vector<double> marker;          // marker profile of a strip
    std::vector<double> profile;         // profile of a strip, where it has to be in double
    std::vector<std::uint64_t> running;  // running sums of an integer profile
};

void FieldMask::EstimateEdges(std::vector<EdgeRecord> (&sides)[4]) {
    const int step = sizes_.stripStep, longest = std::max(width_, height_);
    StripBuffers buffers;
    buffers.sums.resize(width_);
    buffers.cover.resize(width_ + 1);
    buffers.marker.resize(longest);
    buffers.profile.resize(longest);
    buffers.running.resize(longest);
    for (int k = 0; k < height_ / step; ++k) EstimateRowStrip(k * step, buffers, sides);
    EstimateColumnStrips(buffers, sides);
}

// Left and right edges of one strip of rows.
void FieldMask::EstimateRowStrip(int start, StripBuffers& buffers,
                                 std::vector<EdgeRecord> (&sides)[4]) {
    const int rows = std::min(sizes_.strip, height_ - start);
    RowStripSums(start, rows, buffers.sums.data());
    RowStripMarker(start, rows, buffers);
    const Interval edges = StripEdges(buffers.sums.data(), width_, rows, buffers);
    const int centre = start + rows / 2;
    sides[kLeft].push_back({edges.lo, centre, edges.lo < sizes_.margin, false});
    sides[kRight].push_back({edges.hi, centre, width_ - 1 - edges.hi < sizes_.margin, false});
}

// Sum of each column of the working copy over the strip, from the column
// sums of the row chunks it covers. It stays far below 2^32: a strip and at
// most two blocks of rows of 16-bit values.
void FieldMask::RowStripSums(int start, int rows, std::uint32_t* sums) const {
    const int B = sizes_.block, W = width_;
    const int chunkEnd = (start + rows + B - 1) / B;
    const std::uint32_t* chunk = colChunkSums_ + static_cast<std::size_t>(start / B) * W;
    std::copy(chunk, chunk + W, sums);
    for (int j = start / B + 1; j < chunkEnd; ++j) {
        chunk = colChunkSums_ + static_cast<std::size_t>(j) * W;
        for (int x = 0; x < W; ++x) sums[x] += chunk[x];
    }
}

// Mean of each column of the marker image over the strip, from the rows'
// marker and hull intervals.
void FieldMask::RowStripMarker(int start, int rows, StripBuffers& buffers) const {
    std::vector<int>& cover = buffers.cover;
    std::fill(cover.begin(), cover.end(), 0);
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
    double* marker = buffers.marker.data();
    int running = 0;
    for (int x = 0; x < width_; ++x) {
        running += cover[x];
        marker[x] = static_cast<double>(static_cast<std::uint64_t>(running) * kMarked) / rows;
    }
}

// Low and high edge of one strip: the walks over its profile (the integer
// sums over `span` rows or columns, divided by span), then the snap to the
// marker profile in buffers.marker. Over a power-of-two span the profile's
// sums are exact in double and the walks run on the integers.
Interval FieldMask::StripEdges(const std::uint32_t* sums, int count, int span,
                               StripBuffers& buffers) const {
    int low = 0, high = 0;
    if ((span & (span - 1)) == 0) {
        std::uint64_t* running = buffers.running.data();
        std::uint64_t total = 0;
        for (int i = 0; i < count; ++i) running[i] = total += sums[i];
        const int median = MedianIndexExact(running, 0, count);
        low = WalkToLowEdgeExact(running, median);
        high = WalkToHighEdgeExact(running, count, median);
    } else {
        double* profile = buffers.profile.data();
        for (int i = 0; i < count; ++i) profile[i] = static_cast<double>(sums[i]) / span;
        const int median = MedianIndex(profile, count);
        low = WalkToLowEdge(profile, median);
        high = WalkToHighEdge(profile, count, median);
    }
    const double* marker = buffers.marker.data();
    return {SnapLowEdge(marker, low, markerThreshold_),
            SnapHighEdge(marker, count, high, markerThreshold_)};
}

// Top and bottom edges of every strip of columns. The sums of all strips are
// formed in one walk down the rows, which reads the row-sum table in its
// stored order; a strip's sum is a difference of the row's running chunk sums
// (in 32 bits, which wrap, but the difference of two is the strip's sum).
void FieldMask::EstimateColumnStrips(StripBuffers& buffers, std::vector<EdgeRecord> (&sides)[4]) {
    const int B = sizes_.block, step = sizes_.stripStep, strips = width_ / step;
    if (strips == 0) return;
    std::vector<int> chunkFrom(strips), chunkEnd(strips), columns(strips), lastColumn(strips);
    for (int k = 0; k < strips; ++k) {
        const int start = k * step;
        columns[k] = std::min(sizes_.strip, width_ - start);
        lastColumn[k] = start + columns[k] - 1;
        chunkFrom[k] = start / B;
        chunkEnd[k] = (start + columns[k] + B - 1) / B;
    }
    const std::size_t total = static_cast<std::size_t>(strips) * height_;
    std::unique_ptr<std::uint32_t[]> stripSums(new std::uint32_t[total]);
    std::unique_ptr<int[]> covers(new int[total]);
    std::vector<std::uint32_t> running(colChunks_ + 1, 0);
    for (int y = 0; y < height_; ++y) {
        const std::uint32_t* chunks = rowChunkSums_ + static_cast<std::size_t>(y) * colChunks_;
        for (int c = 0; c < colChunks_; ++c) running[c + 1] = running[c] + chunks[c];
        Interval first, second;
        MarkedRuns(y, first, second);
        for (int k = 0; k < strips; ++k) {
            const std::size_t at = static_cast<std::size_t>(k) * height_ + y;
            stripSums[at] = running[chunkEnd[k]] - running[chunkFrom[k]];
            covers[at] = Overlap(first, k * step, lastColumn[k]) +
                         Overlap(second, k * step, lastColumn[k]);
        }
    }
    for (int k = 0; k < strips; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) * height_;
        double* marker = buffers.marker.data();
        for (int y = 0; y < height_; ++y)
            marker[y] = static_cast<double>(static_cast<std::uint64_t>(covers[at + y]) * kMarked) /
                        columns[k];
        const Interval edges = StripEdges(&stripSums[at], height_, columns[k], buffers);
        const int centre = k * step + columns[k] / 2;
        sides[kTop].push_back({edges.lo, centre, edges.lo < sizes_.margin, false});
        sides[kBottom].push_back({edges.hi, centre, height_ - 1 - edges.hi < sizes_.margin, false});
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
    loops_->sumBelow(image_, width_, height_, keptColumns_.data(), threshold16_, sum, count);
}

}  // namespace maskwell
