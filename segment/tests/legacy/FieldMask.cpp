#include "FieldMask.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

namespace maskwell_legacy {

namespace {

constexpr std::uint32_t kMarked = 65535;  // value of a marked sample in the marker image

// Strips are two strip steps wide and a step is four whole blocks at every
// pitch, so a strip's sums are the sums of two groups of four blocks' sums.
constexpr int kBlocksPerStep = 4;
constexpr bool StripsAreBlockGroups(int pixelsPerMm) {
    const MaskSizes s = SizesFor(pixelsPerMm);
    return s.strip == 2 * s.stripStep && s.stripStep == kBlocksPerStep * s.block;
}
static_assert(StripsAreBlockGroups(6) && StripsAreBlockGroups(9) && StripsAreBlockGroups(12) &&
              StripsAreBlockGroups(0));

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
// (prefix = true) or on a suffix of the range. The search steps from `guess`,
// the column where the cutting line crosses the row: the line value is
// monotonic in the column even in floating point, so stepping to the change
// finds the same set that testing every column would, and a poor guess (a
// nearly flat line) only costs steps.
template <typename Pred>
Interval MonotoneRange(int lo, int hi, bool prefix, double guess, Pred pred) {
    if (std::isnan(guess)) guess = lo;
    guess = std::clamp(guess, lo - 1.0, hi + 1.0);
    if (prefix) {
        int last = std::min(hi, static_cast<int>(std::floor(guess)));  // lo - 1: none
        while (last < hi && pred(last + 1)) ++last;
        while (last >= lo && !pred(last)) --last;
        return {lo, last};
    }
    int first = std::max(lo, static_cast<int>(std::ceil(guess)));  // hi + 1: none
    while (first > lo && pred(first - 1)) --first;
    while (first <= hi && !pred(first)) ++first;
    return {first, hi};
}

// Column where the line crosses row y.
double Crossing(const EdgeLine& line, int y) { return (y - line.offset) / line.slope; }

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
        WalkWorkingRows();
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

// The one pass over the plate: its largest sample, the column and row sums of
// every B x B block and the range of every chunk of B columns of each pair of
// rows, which is
// all the later steps need of the plate itself (the mask's sum reads again
// only the chunks whose range straddles its threshold or that a kept run
// cuts). The tables share one allocation that is written, never cleared: at
// this size a cleared table costs more than the pass.
void FieldMask::ScanImage() {
    const int B = sizes_.block, W = width_, H = height_;
    rowChunks_ = (H + B - 1) / B;
    colChunks_ = (W + B - 1) / B;
    const std::size_t colTable = static_cast<std::size_t>(rowChunks_) * W;
    const std::size_t rowTable = static_cast<std::size_t>(H) * colChunks_;
    const std::size_t rangeTable = static_cast<std::size_t>((H + 1) / 2) * colChunks_;
    sums_.reset(new std::uint32_t[colTable + rowTable + rangeTable]);
    colChunkSums_ = sums_.get();
    rowChunkSums_ = sums_.get() + colTable;
    rowChunkRanges_ = rowChunkSums_ + rowTable;
    std::uint16_t largest = 0;
    loops_->sumBlocks(image_, W, H, B, colChunkSums_, rowChunkSums_, rowChunkRanges_, colChunks_, largest);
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
    bool anyMark = false;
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
    for (const Interval& mark : rowBlockMarks_) anyMark = anyMark || !mark.Empty();
    markerThreshold_ = 0.5 * (anyMark ? kMarked : maxSample_);
}

int FieldMask::RowBlockOf(int y) const {
    const int j = y / sizes_.block;
    return j < rowBlocks_ ? j : -1;
}

Interval FieldMask::MarkOfRow(int y) const {
    const int j = RowBlockOf(y);
    return j >= 0 ? rowBlockMarks_[j] : Interval{};
}

// The working copy is the plate raised to the marker image's 65535 wherever a
// row block was marked. Its row sums give the column-block marks and the
// column strips' sums in one walk down the row-sum table, in its stored
// order; the table keeps the plate's sums and a marked row is raised on a
// copy. The plate has long left the cache: the samples of the chunks that a
// mark cuts are fetched some rows ahead, or each row would wait for them.
void FieldMask::WalkWorkingRows() {
    constexpr int kRowsAhead = 16;
    colBlocks_ = BlockCount(width_, sizes_.block);
    columnStrips_ = width_ / sizes_.stripStep;
    colStripSums_.reset(new std::uint32_t[static_cast<std::size_t>(columnStrips_) * height_]);
    std::vector<std::uint32_t> raised(colChunks_);
    std::vector<std::uint32_t> groups((colChunks_ + kBlocksPerStep - 1) / kBlocksPerStep + 1, 0);
    std::vector<int> first(colBlocks_, height_), last(colBlocks_, -1);
    for (int y = 0; y < height_; ++y) {
        const std::uint32_t* chunks = rowChunkSums_ + static_cast<std::size_t>(y) * colChunks_;
        const Interval ahead = y + kRowsAhead < height_ ? MarkOfRow(y + kRowsAhead) : Interval{};
        if (!ahead.Empty()) PrefetchCutChunks(y + kRowsAhead, ahead);
        const Interval mark = MarkOfRow(y);
        if (!mark.Empty()) {
            std::copy(chunks, chunks + colChunks_, raised.data());
            SaturateRowChunks(y, mark, raised.data());
            chunks = raised.data();
        }
        loops_->markReaching(chunks, colBlocks_, blockSumNeeded_, y, first.data(), last.data());
        ColumnStripSums(y, chunks, groups.data());
    }
    colBlockMarks_.assign(colBlocks_, Interval{});
    for (int k = 0; k < colBlocks_; ++k) {
        const bool none = last[k] < 0;  // the defaults then, as for a row block
        colBlockMarks_[k] = none ? Interval{height_ - 1, 0} : Interval{first[k], last[k]};
    }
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
void FieldMask::SaturateRowChunks(int y, Interval mark, std::uint32_t* chunks) const {
    const int B = sizes_.block;
    const int first = mark.lo / B, last = mark.hi / B;
    if (last - first > 1) std::fill(chunks + first + 1, chunks + last, kMarked * B);
    const std::uint16_t* row = image_ + static_cast<std::size_t>(y) * width_;
    chunks[first] = SaturatedChunkSum(row, first, mark);
    if (last != first) chunks[last] = SaturatedChunkSum(row, last, mark);
}

std::uint32_t FieldMask::SaturatedChunkSum(const std::uint16_t* row, int k, Interval mark) const {
    const int k0 = k * sizes_.block, k1 = std::min(width_, k0 + sizes_.block) - 1;
    if (mark.lo <= k0 && k1 <= mark.hi) return kMarked * static_cast<std::uint32_t>(k1 - k0 + 1);
    // The marked part counts 65535 a sample; the plate's samples either side
    // of it are summed without a test per sample.
    std::uint32_t sum = kMarked * static_cast<std::uint32_t>(Overlap(mark, k0, k1));
    for (int x = k0, end = std::min(k1 + 1, mark.lo); x < end; ++x) sum += row[x];
    for (int x = std::max(k0, mark.hi + 1); x <= k1; ++x) sum += row[x];
    return sum;
}

// Row y's sum over each column strip: the sums of the row's groups of four
// chunks (the last group may be short or empty), two groups a strip.
void FieldMask::ColumnStripSums(int y, const std::uint32_t* chunks, std::uint32_t* groups) {
    const int whole = colChunks_ / kBlocksPerStep;
    for (int g = 0; g < whole; ++g) {
        const std::uint32_t* c = chunks + g * kBlocksPerStep;
        groups[g] = (c[0] + c[1]) + (c[2] + c[3]);
    }
    if (whole * kBlocksPerStep < colChunks_) {
        std::uint32_t sum = 0;
        for (int c = whole * kBlocksPerStep; c < colChunks_; ++c) sum += chunks[c];
        groups[whole] = sum;
    }
    std::uint32_t* out = colStripSums_.get() + y;
    for (int k = 0; k < columnStrips_; ++k)
        out[static_cast<std::size_t>(k) * height_] = groups[k] + groups[k + 1];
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
            span = MonotoneRange(span.lo, span.hi, prefix, Crossing(*line, y),
                                 [&](int x) { return OnOrBelow(*line, x, y); });
        }
        for (const EdgeLine* line : {&bottomRight, &bottomLeft}) {
            if (!line->valid || span.Empty()) continue;
            const bool prefix = line->slope < 0.0;
            span = MonotoneRange(span.lo, span.hi, prefix, Crossing(*line, y),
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
    std::vector<int> cover;              // marker cover changes along a row strip, zero between strips
    std::vector<double> profile;         // profile of a strip, where it has to be in double
    std::vector<std::uint64_t> running;  // running sums of an integer profile
};

void FieldMask::EstimateEdges(std::vector<EdgeRecord> (&sides)[4]) {
    const int step = sizes_.stripStep, longest = std::max(width_, height_);
    StripBuffers buffers;
    buffers.sums.resize(width_);
    buffers.cover.assign(width_ + 1, 0);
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
    const Interval walked = StripEdges(buffers.sums.data(), width_, rows, buffers);
    const Interval edges = RowStripSnap(start, rows, walked, buffers);
    const int centre = start + rows / 2;
    sides[kLeft].push_back({edges.lo, centre, edges.lo < sizes_.margin, false});
    sides[kRight].push_back({edges.hi, centre, width_ - 1 - edges.hi < sizes_.margin, false});
}

// Sum of each column of the working copy over the strip, from the column
// sums of the row chunks it covers. It stays far below 2^32: a strip and at
// most two blocks of rows of 16-bit values.
void FieldMask::RowStripSums(int start, int rows, std::uint32_t* sums) const {
    const int B = sizes_.block;
    const int chunkEnd = (start + rows + B - 1) / B;
    for (int j = start / B; j < chunkEnd; ++j) AddWorkingChunkRow(j, j == start / B, sums);
}

// Chunk row j of the working copy's column sums added to sums (or written,
// for the first): the plate's sums, and B x 65535 under the row block's mark.
void FieldMask::AddWorkingChunkRow(int j, bool first, std::uint32_t* __restrict sums) const {
    const int W = width_;
    const std::uint32_t* __restrict chunk = colChunkSums_ + static_cast<std::size_t>(j) * W;
    const Interval mark = j < rowBlocks_ ? rowBlockMarks_[j] : Interval{};
    const int lo = mark.Empty() ? W : mark.lo, hi = mark.Empty() ? W - 1 : mark.hi;
    const std::uint32_t raised = kMarked * static_cast<std::uint32_t>(sizes_.block);
    if (first) {
        std::copy(chunk, chunk + lo, sums);
        std::fill(sums + lo, sums + hi + 1, raised);
        std::copy(chunk + hi + 1, chunk + W, sums + hi + 1);
        return;
    }
    for (int x = 0; x < lo; ++x) sums[x] += chunk[x];
    for (int x = lo; x <= hi; ++x) sums[x] += raised;
    for (int x = hi + 1; x < W; ++x) sums[x] += chunk[x];
}

// The least number of marked samples among `span` whose marker mean,
// count x 65535 / span in double as the snap compares it, exceeds T2; span + 1
// when none does. The mean grows with the count, so it is found by bisection
// and the snaps compare integer counts.
int FieldMask::LeastCoverAbove(int span) const {
    int lo = 0, hi = span + 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const double mean = static_cast<double>(static_cast<std::uint64_t>(mid) * kMarked) / span;
        if (mean > markerThreshold_) hi = mid; else lo = mid + 1;
    }
    return lo;
}

// The walked edges of a row strip moved out to the outermost columns whose
// marker mean over the strip's rows exceeds T2. A column's count of marked
// rows comes from the count changes along the strip; only the columns
// outside the walked edges are counted.
Interval FieldMask::RowStripSnap(int start, int rows, Interval edges,
                                 StripBuffers& buffers) const {
    int* cover = buffers.cover.data();
    for (int y = start; y < start + rows; ++y) {
        Interval first, second;
        MarkedRuns(y, first, second);
        for (const Interval& r : {first, second}) {
            if (r.Empty()) continue;
            cover[r.lo] += 1;
            cover[r.hi + 1] -= 1;
        }
    }
    const int need = LeastCoverAbove(rows);
    Interval snapped = edges;
    int marked = 0;
    for (int x = 0; x < edges.lo; ++x) {
        marked += cover[x];
        if (marked >= need) { snapped.lo = x; break; }
    }
    marked = 0;  // the changes right of x, negated: they sum to zero over the row
    for (int x = width_ - 1; x > edges.hi; --x) {
        marked -= cover[x + 1];
        if (marked >= need) { snapped.hi = x; break; }
    }
    std::fill(buffers.cover.begin(), buffers.cover.end(), 0);
    return snapped;
}

// Low and high edge of one strip by the walks over its profile (the integer
// sums over `span` rows or columns, divided by span), before the snap. Over a
// power-of-two span the profile's sums are exact in double and the walks run
// on the integers.
Interval FieldMask::StripEdges(const std::uint32_t* sums, int count, int span,
                               StripBuffers& buffers) const {
    if ((span & (span - 1)) == 0) {
        std::uint64_t* running = buffers.running.data();
        std::uint64_t total = 0;
        for (int i = 0; i < count; ++i) running[i] = total += sums[i];
        const int median = MedianIndexExact(running, 0, count);
        return {WalkToLowEdgeExact(running, median), WalkToHighEdgeExact(running, count, median)};
    }
    double* profile = buffers.profile.data();
    for (int i = 0; i < count; ++i) profile[i] = static_cast<double>(sums[i]) / span;
    const int median = MedianIndex(profile, count);
    return {WalkToLowEdge(profile, median), WalkToHighEdge(profile, count, median)};
}

// Top and bottom edges of every strip of columns, from the strips' row sums
// that the walk down the working rows left.
void FieldMask::EstimateColumnStrips(StripBuffers& buffers, std::vector<EdgeRecord> (&sides)[4]) {
    const int step = sizes_.stripStep;
    for (int k = 0; k < columnStrips_; ++k) {
        const int start = k * step, columns = std::min(sizes_.strip, width_ - start);
        const std::uint32_t* sums = colStripSums_.get() + static_cast<std::size_t>(k) * height_;
        const Interval walked = StripEdges(sums, height_, columns, buffers);
        const Interval edges = ColumnStripSnap(start, start + columns - 1, walked);
        const int centre = start + columns / 2;
        sides[kTop].push_back({edges.lo, centre, edges.lo < sizes_.margin, false});
        sides[kBottom].push_back({edges.hi, centre, height_ - 1 - edges.hi < sizes_.margin, false});
    }
}

// The walked edges of the strip of columns [from, to] moved out to the
// outermost rows whose marker mean over those columns exceeds T2.
Interval FieldMask::ColumnStripSnap(int from, int to, Interval edges) const {
    const int need = LeastCoverAbove(to - from + 1);
    auto reaches = [&](int y) {
        Interval first, second;
        MarkedRuns(y, first, second);
        return Overlap(first, from, to) + Overlap(second, from, to) >= need;
    };
    Interval snapped = edges;
    for (int y = 0; y < edges.lo; ++y)
        if (reaches(y)) { snapped.lo = y; break; }
    for (int y = height_ - 1; y > edges.hi; --y)
        if (reaches(y)) { snapped.hi = y; break; }
    return snapped;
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
        // A cut row truncates the line, so the change lies where it reaches y + 1.
        span = MonotoneRange(span.lo, span.hi, prefix, Crossing(lines_.top, y + 1),
                             [&](int x) { return keepTop[x] <= y; });
    }
    if (lines_.bottom.valid && !span.Empty()) {
        const bool prefix = lines_.bottom.slope < 0.0;
        span = MonotoneRange(span.lo, span.hi, prefix, Crossing(lines_.bottom, y),
                             [&](int x) { return keepBottom[x] >= y; });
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
    loops_->sumKept(image_, width_, height_, sizes_.block, rowChunkSums_, rowChunkRanges_, colChunks_,
                    keptColumns_.data(), threshold16_, sum, count);
}

}  // namespace maskwell_legacy
