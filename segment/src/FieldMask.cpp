#include "FieldMask.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace maskwell {

namespace {

constexpr std::uint32_t kMarked = 65535;  // value of a marked sample in the marker image
constexpr int kSamplesPerLine = 32;       // 16-bit samples in a 64-byte cache line
constexpr int kLargestBlock = 64;         // B at any pitch
static_assert(SizesFor(0).block <= kLargestBlock && SizesFor(6).block <= kLargestBlock &&
              SizesFor(9).block <= kLargestBlock && SizesFor(12).block <= kLargestBlock);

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

// Row after row, the columns of [lo, hi] where a row compares with a value
// of the column: row >= value(x) (Grows: the set grows from row to row) or
// row <= value(x) (it shrinks). The values are monotonic in the column (a
// line's value even in floating point, and the truncated lines' tables), so
// the set is a prefix of [lo, hi] (prefix = true) or a suffix. In the first
// row the change is found by stepping from a guess, the column where the
// cutting line crosses it; after that the rows go on one way, so columns join
// (or leave) at the change only, one after another, and a row looks only at
// the next column's value, kept from the row before; where more than one
// joins, the change is found from the row's guess again (a nearly flat line
// moves it far in one row). It finds the same set as testing every column.
template <bool Grows, typename Value>
class MovingChange {
public:
    MovingChange(int lo, int hi, bool prefix, Value value, int row, double guess)
        : lo_(lo), hi_(hi), prefix_(prefix), value_(value) {
        Seek(row, guess);
    }

    // To a later row, `guess` giving its crossing; true when the set changed.
    template <typename Guess>
    bool Advance(int row, Guess guess) {
        const Number y = row;
        if (!(Grows ? y >= next_ : y > next_)) return false;
        at_ += (Grows == prefix_) ? 1 : -1;
        Next();
        if (Grows ? y >= next_ : y > next_) Seek(row, guess(row));
        return true;
    }

    // The columns of `span` (a non-empty part of [lo, hi]) in the set, an
    // empty span at its low or high end when none is.
    Interval Within(Interval span) const {
        return prefix_ ? Interval{span.lo, std::clamp(at_, span.lo - 1, span.hi)}
                       : Interval{std::clamp(at_, span.lo, span.hi + 1), span.hi};
    }

private:
    void Seek(int row, double guess) {
        if (std::isnan(guess)) guess = lo_;
        guess = std::clamp(guess, lo_ - 1.0, hi_ + 1.0);
        auto holds = [&](int x) { return Grows ? row >= value_(x) : row <= value_(x); };
        if (prefix_) {  // at_: the last column in the set, lo - 1 when none is
            at_ = std::min(hi_, static_cast<int>(std::floor(guess)));
            while (at_ < hi_ && holds(at_ + 1)) ++at_;
            while (at_ >= lo_ && !holds(at_)) --at_;
        } else {  // at_: the first column in the set, hi + 1 when none is
            at_ = std::max(lo_, static_cast<int>(std::ceil(guess)));
            while (at_ > lo_ && holds(at_ - 1)) --at_;
            while (at_ <= hi_ && !holds(at_)) ++at_;
        }
        Next();
    }

    // The value of the column that joins next (the one past the change) or
    // leaves next (the one at it); none left: a value no row passes.
    void Next() {
        const int x = Grows ? at_ + (prefix_ ? 1 : -1) : at_;
        next_ = x >= lo_ && x <= hi_ ? value_(x) : kNone;
    }

    // A line's value in double, a table's as it is (its rows).
    using Number = decltype(std::declval<Value>()(0));
    static constexpr Number kNone = std::numeric_limits<Number>::has_infinity
                                        ? std::numeric_limits<Number>::infinity()
                                        : std::numeric_limits<Number>::max();

    int lo_, hi_;
    bool prefix_;
    Value value_;
    int at_ = 0;
    Number next_{};
};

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

// The running sums of a profile of integer values for the walks, formed a
// chunk of `size` values at a time where a walk looks: the running sum at
// the end of every chunk comes from the chunks' totals, and `values(j, out)`
// gives the values of chunk j (out[0] is value j x size) when a walk looks
// inside it. The running sums grow, so a chunk whose last sum does not
// exceed a target holds no value above it.
template <typename Values>
class LazyRunning {
public:
    LazyRunning(int count, int size, const std::uint64_t* chunkEnds, std::uint64_t* exact,
                std::uint8_t* filled, Values values)
        : count_(count), size_(size), chunkEnds_(chunkEnds), exact_(exact), filled_(filled),
          values_(values) {
        std::fill(filled_, filled_ + (count + size - 1) / size, std::uint8_t{0});
    }

    std::uint64_t At(int i) {
        Fill(i / size_);
        return exact_[i];
    }

    int FirstAbove(int from, int end, std::uint64_t target) {
        if (from >= end) return end;
        const int lastChunk = (end - 1) / size_;
        const std::uint64_t* chunk =
            std::upper_bound(chunkEnds_ + from / size_, chunkEnds_ + lastChunk + 1, target);
        if (chunk == chunkEnds_ + lastChunk + 1) return end;
        const int j = static_cast<int>(chunk - chunkEnds_);
        Fill(j);
        const int lo = std::max(from, j * size_), hi = std::min(end, std::min(count_, j * size_ + size_));
        const std::uint64_t* at = std::upper_bound(exact_ + lo, exact_ + hi, target);
        return at == exact_ + hi ? end : static_cast<int>(at - exact_);
    }

private:
    void Fill(int j) {
        if (filled_[j]) return;
        filled_[j] = 1;
        std::uint32_t values[kLargestBlock];
        values_(j, values);
        std::uint64_t running = j > 0 ? chunkEnds_[j - 1] : 0;
        for (int i = j * size_, end = std::min(count_, i + size_); i < end; ++i)
            exact_[i] = running += values[i - j * size_];
    }

    int count_, size_;
    const std::uint64_t* chunkEnds_;
    std::uint64_t* exact_;
    std::uint8_t* filled_;
    Values values_;
};

// The low and high edge of a strip by the walks over its running sums.
template <typename Running>
Interval StripWalks(Running& running, int count) {
    const int median = MedianIndexExactIn(running, 0, count);
    return {WalkToLowEdgeExactIn(running, median), WalkToHighEdgeExactIn(running, count, median)};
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

// The one pass over the plate: its largest sample, the column sums of every
// run of B rows and the sum and range of every B x B block, which is all the
// later steps need of the plate itself but for the rows they read again near
// the field's sides; and the rows' own sums over the column strips that walk
// their whole profile (those whose width is not a power of two), which the
// pass reads anyway. The tables share one allocation that is written, never
// cleared: at this size a cleared table costs more than the pass.
void FieldMask::ScanImage() {
    const int B = sizes_.block, W = width_, H = height_, step = sizes_.stripStep;
    rowChunks_ = (H + B - 1) / B;
    colChunks_ = (W + B - 1) / B;
    const std::size_t colTable = static_cast<std::size_t>(rowChunks_) * W;
    const std::size_t blockTable = static_cast<std::size_t>(rowChunks_) * colChunks_;
    sums_.reset(new std::uint32_t[colTable + (2 + kBlockParts - 1) * blockTable]);
    colChunkSums_ = sums_.get();
    blockSums_ = colChunkSums_ + colTable;
    blockRanges_ = blockSums_ + blockTable;
    partSums_ = blockRanges_ + blockTable;
    // A column strip k is the groups k and k + 1 of four column chunks.
    columnStrips_ = W / step;
    groups_ = (colChunks_ + kBlocksPerStep - 1) / kBlocksPerStep + 1;
    fullGroupsFrom_ = groups_;
    for (int k = columnStrips_ - 1; k >= 0; --k) {
        const int columns = std::min(sizes_.strip, W - k * step);
        if ((columns & (columns - 1)) != 0) fullGroupsFrom_ = k;
    }
    groupRows_.reset(new std::uint32_t[static_cast<std::size_t>(groups_) * H]);
    std::uint32_t* fullRows =
        fullGroupsFrom_ * step < W ? groupRows_.get() + static_cast<std::size_t>(fullGroupsFrom_) * H : nullptr;
    std::uint16_t largest = 0;
    haveParts_ = loops_->sumBlocks(image_, W, H, B, colChunkSums_, blockSums_, blockRanges_, colChunks_,
                                   fullGroupsFrom_ * step, fullRows, partSums_, largest);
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
    // A column of a block whose largest sample x B stays below the need
    // cannot reach it: the scans pass over such blocks by their range.
    // (The first such block from the left by the packed ranges themselves:
    // a range reaches below << 16 exactly when its largest reaches below.)
    const std::uint64_t below = (static_cast<std::uint64_t>(blockSumNeeded_) + B - 1) / B;
    const auto rangeNeeded = static_cast<std::uint32_t>(below << 16);
    for (int j = 0; j < rowBlocks_; ++j) {
        const std::uint32_t* sums = &colChunkSums_[static_cast<std::size_t>(j) * width_];
        const std::uint32_t* ranges = blockRanges_ + static_cast<std::size_t>(j) * colChunks_;
        auto mayReach = [&](int c) { return RangeLargest(ranges[c]) >= below; };
        int c = FirstReaching(ranges, colChunks_, rangeNeeded);
        const int from = std::min(width_, c * B);
        const int first = from + FirstReaching(sums + from, width_ - from, blockSumNeeded_);
        if (first == width_) {
            rowBlockMarks_[j] = {width_ - 1, 0};  // the defaults when no column reaches T
            continue;
        }
        c = colChunks_ - 1;
        while (!mayReach(c)) --c;
        int last = std::min(width_, c * B + B) - 1;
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

// The row block's mark over row chunk j, empty where there is none (also
// for a row block without a bright column, whose mark is {W - 1, 0}).
Interval FieldMask::MarkOfChunkRow(int j) const {
    const Interval mark = j < rowBlocks_ ? rowBlockMarks_[j] : Interval{};
    return mark.Empty() ? Interval{} : mark;
}

// The working copy is the plate raised to the marker image's 65535 wherever a
// row block was marked. A column block's first and last rows whose sum over
// the block reaches the block need, from the top and from the bottom.
void FieldMask::MarkColumnBlocks() {
    colBlocks_ = BlockCount(width_, sizes_.block);
    colBlockMarks_.assign(colBlocks_, Interval{});
    for (int k = 0; k < colBlocks_; ++k) {
        const int first = RowReaching(k, true);
        // The defaults when no row reaches, as for a row block.
        colBlockMarks_[k] = first < 0 ? Interval{height_ - 1, 0} : Interval{first, RowReaching(k, false)};
    }
}

// The first (fromTop) or last row whose working-copy sum over column block k
// reaches the block need; -1 when none does. A block under a mark reaches on
// every row; one whose largest sample, with the mark, keeps every row's sum
// below the need is passed over; only the others are read again.
int FieldMask::RowReaching(int k, bool fromTop) const {
    const int B = sizes_.block, x0 = k * B, x1 = x0 + B - 1;
    // Away from a mark a block is passed over when its largest sample
    // stays below the need's B-th part, rounded up: the packed range below
    // that value shifted into the largest's half.
    const std::uint64_t below = (static_cast<std::uint64_t>(blockSumNeeded_) + B - 1) / B;
    const std::uint64_t passedUnder = below << 16;
    for (int n = 0; n < rowChunks_; ++n) {
        const int j = fromTop ? n : rowChunks_ - 1 - n;
        const Interval mark = MarkOfChunkRow(j);
        if ((mark.Empty() || mark.hi < x0 || mark.lo > x1) &&
            blockRanges_[static_cast<std::size_t>(j) * colChunks_ + k] < passedUnder)
            continue;
        const int y0 = j * B, y1 = std::min(height_, y0 + B) - 1;
        const int marked = Overlap(mark, x0, x1);
        if (marked == B) return fromTop ? y0 : y1;
        const std::uint64_t largest = RangeLargest(blockRanges_[static_cast<std::size_t>(j) * colChunks_ + k]);
        if (static_cast<std::uint64_t>(marked) * kMarked + static_cast<std::uint64_t>(B - marked) * largest <
            blockSumNeeded_)
            continue;
        for (int i = 0; i <= y1 - y0; ++i) {
            const int y = fromTop ? y0 + i : y1 - i;
            if (SaturatedRunSum(y, x0, x1, mark) >= blockSumNeeded_) return y;
        }
    }
    return -1;
}

// Row y's sum of the working copy over columns [lo, hi] (within the plate)
// under `mark` (empty or the row's mark): 65535 a marked sample, the plate's
// samples either side of the mark summed without a test per sample.
std::uint32_t FieldMask::SaturatedRunSum(int y, int lo, int hi, Interval mark) const {
    const std::uint16_t* row = image_ + static_cast<std::size_t>(y) * width_;
    const int marked = Overlap(mark, lo, hi);
    if (marked == 0) return loops_->sumRun(row, lo, hi + 1);
    std::uint32_t sum = kMarked * static_cast<std::uint32_t>(marked);
    if (lo < mark.lo) sum += loops_->sumRun(row, lo, std::min(hi + 1, mark.lo));
    if (mark.hi < hi) sum += loops_->sumRun(row, std::max(lo, mark.hi + 1), hi + 1);
    return sum;
}

// Each row of the marker image filled from its first to its last mark: the
// row block's mark and the first and last column block that covers the row.
// The covering blocks change only where a column block's rows start or end,
// and the row block's mark every B rows, so the rows are filled by runs
// between those changes.
void FieldMask::FillMarkerRows() {
    const int B = sizes_.block;
    struct Change {
        int row, block;
        bool starts;
    };
    std::vector<Change> changes;
    changes.reserve(2 * static_cast<std::size_t>(colBlocks_));
    for (int k = 0; k < colBlocks_; ++k) {
        const Interval rows = colBlockMarks_[k];
        if (rows.Empty()) continue;
        const int lo = std::max(0, rows.lo), hi = std::min(rows.hi, height_ - 1);
        if (lo > hi) continue;
        changes.push_back({lo, k, true});
        changes.push_back({hi + 1, k, false});
    }
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.row < b.row; });
    // The column blocks covering the present run, one bit each.
    constexpr int kBits = 64;
    std::vector<std::uint64_t> covering((colBlocks_ + kBits - 1) / kBits, 0);
    auto firstCovering = [&] {
        for (std::size_t w = 0; w < covering.size(); ++w)
            if (covering[w] != 0) return static_cast<int>(w) * kBits + __builtin_ctzll(covering[w]);
        return -1;
    };
    auto lastCovering = [&] {
        for (std::size_t w = covering.size(); w-- > 0;)
            if (covering[w] != 0) return static_cast<int>(w) * kBits + kBits - 1 - __builtin_clzll(covering[w]);
        return -1;
    };
    markerRows_.assign(height_, Interval{});
    std::size_t next = 0;
    for (int y = 0; y < height_;) {
        for (; next < changes.size() && changes[next].row == y; ++next) {
            const Change& c = changes[next];
            const std::uint64_t bit = std::uint64_t{1} << (c.block % kBits);
            if (c.starts) covering[c.block / kBits] |= bit;
            else covering[c.block / kBits] &= ~bit;
        }
        const int runEnd = next < changes.size() ? changes[next].row : height_;
        const int first = firstCovering(), last = lastCovering();
        while (y < runEnd) {
            const int j = RowBlockOf(y);
            const int end = j >= 0 ? std::min(runEnd, j * B + B) : runEnd;
            Interval span{width_, -1};
            if (j >= 0 && !rowBlockMarks_[j].Empty()) span = rowBlockMarks_[j];
            if (first >= 0) {
                span.lo = std::min(span.lo, first * B);
                span.hi = std::max(span.hi, last * B + B - 1);
            }
            if (!span.Empty()) std::fill(markerRows_.begin() + y, markerRows_.begin() + end, span);
            y = end;
        }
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
    // The first two lines keep the columns on or below them (rows at or
    // after the line's value: the set grows), the others those on or above.
    // A row whose cuts are those of the row before has its span.
    auto cut = [&](const EdgeLine& line, auto grows) {
        const bool prefix = grows ? !(line.slope < 0.0) : line.slope < 0.0;
        auto value = [&line](int x) { return line.slope * x + line.offset; };
        return MovingChange<grows, decltype(value)>(left, right, prefix, value, top, Crossing(line, top));
    };
    auto topLeftCut = cut(topLeft, std::true_type{}), topRightCut = cut(topRight, std::true_type{});
    auto bottomRightCut = cut(bottomRight, std::false_type{}), bottomLeftCut = cut(bottomLeft, std::false_type{});
    Interval span;
    for (int y = top; y <= bottom; ++y) {
        auto crossing = [](const EdgeLine& line) { return [&line](int row) { return Crossing(line, row); }; };
        const bool moved = (topLeft.valid && topLeftCut.Advance(y, crossing(topLeft))) |
                           (topRight.valid && topRightCut.Advance(y, crossing(topRight))) |
                           (bottomRight.valid && bottomRightCut.Advance(y, crossing(bottomRight))) |
                           (bottomLeft.valid && bottomLeftCut.Advance(y, crossing(bottomLeft)));
        if (moved || y == top) {
            span = {left, right};
            if (topLeft.valid && !span.Empty()) span = topLeftCut.Within(span);
            if (topRight.valid && !span.Empty()) span = topRightCut.Within(span);
            if (bottomRight.valid && !span.Empty()) span = bottomRightCut.Within(span);
            if (bottomLeft.valid && !span.Empty()) span = bottomLeftCut.Within(span);
        }
        hullRows_[y] = span;
    }
}

// The marked columns of row y in the marker image after the convex fill (the
// marker row and the hull row together), as at most two disjoint runs.
inline void FieldMask::MarkedRuns(int y, Interval& first, Interval& second) const {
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
    std::vector<std::uint64_t> chunkEnds;  // the running sums at the ends of its chunks
    std::vector<std::uint8_t> filled;    // the chunks whose running sums are formed
};

void FieldMask::EstimateEdges(std::vector<EdgeRecord> (&sides)[4]) {
    const int step = sizes_.stripStep, longest = std::max(width_, height_);
    StripBuffers buffers;
    buffers.sums.resize(longest);
    buffers.cover.assign(width_ + 1, 0);
    buffers.profile.resize(longest);
    buffers.running.resize(longest);
    buffers.chunkEnds.resize(std::max(rowChunks_, colChunks_));
    buffers.filled.resize(std::max(rowChunks_, colChunks_));
    BlockTotals();
    for (int k = 0; k < height_ / step; ++k) EstimateRowStrip(k * step, buffers, sides);
    EstimateColumnStrips(buffers, sides);
}

// Left and right edges of one strip of rows.
void FieldMask::EstimateRowStrip(int start, StripBuffers& buffers,
                                 std::vector<EdgeRecord> (&sides)[4]) {
    const int rows = std::min(sizes_.strip, height_ - start);
    Interval walked;
    if ((rows & (rows - 1)) == 0) {
        // Over a power-of-two height the walks look at a few column chunks
        // only; a chunk's columns come from its rows of blocks' column sums.
        const int B = sizes_.block, from = start / B, to = (start + rows + B - 1) / B;
        // The strip's column chunks' sums, added a row of blocks at a time,
        // then run through.
        std::uint64_t* ends = buffers.chunkEnds.data();
        std::fill(ends, ends + colChunks_, std::uint64_t{0});
        for (int j = from; j < to; ++j) {
            const std::uint32_t* working = workingBlockSums_.data() + static_cast<std::size_t>(j) * colChunks_;
            for (int c = 0; c < colChunks_; ++c) ends[c] += working[c];
        }
        std::uint64_t total = 0;
        for (int c = 0; c < colChunks_; ++c) ends[c] = total += ends[c];
        LazyRunning running(width_, B, buffers.chunkEnds.data(), buffers.running.data(),
                            buffers.filled.data(), [&](int c, std::uint32_t* out) {
                                const int x0 = c * B, x1 = std::min(width_, x0 + B);
                                std::fill(out, out + (x1 - x0), 0u);
                                // The table's rows lie far apart: all fetched before the first is read.
                                for (int j = from; j < to; ++j) {
                                    const std::uint32_t* column = colChunkSums_ + static_cast<std::size_t>(j) * width_;
                                    for (int x = x0; x < x1; x += kSamplesPerLine / 2) __builtin_prefetch(column + x);
                                    __builtin_prefetch(column + x1 - 1);
                                }
                                // Either side of the mark the table's sums, under it B x 65535.
                                for (int j = from; j < to; ++j) {
                                    const std::uint32_t* column = colChunkSums_ + static_cast<std::size_t>(j) * width_;
                                    const Interval mark = MarkOfChunkRow(j);
                                    const int markLo = std::clamp(mark.lo, x0, x1);
                                    const int markEnd = std::max(markLo, std::clamp(mark.hi + 1, x0, x1));
                                    for (int x = x0; x < markLo; ++x) out[x - x0] += column[x];
                                    for (int x = markLo; x < markEnd; ++x) out[x - x0] += kMarked * B;
                                    for (int x = markEnd; x < x1; ++x) out[x - x0] += column[x];
                                }
                            });
        walked = StripWalks(running, width_);
    } else {
        RowStripSums(start, rows, buffers.sums.data());
        walked = StripEdges(buffers.sums.data(), width_, rows, buffers);
    }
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
    // Rows whose marker and hull rows repeat the row before's count
    // together. The changes lie in [lowest, highest + 1]: no column outside
    // is marked (and the least count is at least 1), so the counts start
    // there and only that part is cleared again.
    int lowest = width_, highest = -1;
    auto same = [](Interval a, Interval b) { return a.lo == b.lo && a.hi == b.hi; };
    for (int y = start, end = start + rows; y < end;) {
        int n = 1;
        while (y + n < end && same(markerRows_[y + n], markerRows_[y]) && same(hullRows_[y + n], hullRows_[y])) ++n;
        Interval first, second;
        MarkedRuns(y, first, second);
        for (const Interval& r : {first, second}) {
            if (r.Empty()) continue;
            cover[r.lo] += n;
            cover[r.hi + 1] -= n;
            lowest = std::min(lowest, r.lo);
            highest = std::max(highest, r.hi);
        }
        y += n;
    }
    if (highest < 0) return edges;
    const int need = LeastCoverAbove(rows);
    Interval snapped = edges;
    int marked = 0;
    for (int x = lowest; x < edges.lo; ++x) {
        marked += cover[x];
        if (marked >= need) { snapped.lo = x; break; }
    }
    marked = 0;  // the changes right of x, negated: they sum to zero over the row
    for (int x = std::min(width_ - 1, highest); x > edges.hi; --x) {
        marked -= cover[x + 1];
        if (marked >= need) { snapped.hi = x; break; }
    }
    std::fill(cover + lowest, cover + highest + 2, 0);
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

// Each block's sum of the working copy (its sum, 65535 a sample under the
// row block's mark, and for a block that the mark cuts its column sums
// outside the mark), and each row of blocks' sum over each group of four
// column chunks.
void FieldMask::BlockTotals() {
    const int B = sizes_.block;
    workingBlockSums_.resize(static_cast<std::size_t>(rowChunks_) * colChunks_);
    groupTotals_.resize(static_cast<std::size_t>(rowChunks_) * groups_);
    for (int j = 0; j < rowChunks_; ++j) {
        const Interval mark = MarkOfChunkRow(j);
        const std::uint64_t rows = std::min(height_, j * B + B) - j * B;
        const std::uint32_t* columns = colChunkSums_ + static_cast<std::size_t>(j) * width_;
        const std::uint32_t* blocks = blockSums_ + static_cast<std::size_t>(j) * colChunks_;
        std::uint32_t* working = workingBlockSums_.data() + static_cast<std::size_t>(j) * colChunks_;
        std::uint64_t* totals = groupTotals_.data() + static_cast<std::size_t>(j) * groups_;
        // The plate's sums, and only the blocks under the mark changed: those
        // between its first and last block are whole blocks marked throughout.
        std::copy(blocks, blocks + colChunks_, working);
        if (!mark.Empty()) {
            auto raised = [&](int c) {
                const int x0 = c * B, x1 = std::min(width_, x0 + B) - 1;
                const int marked = Overlap(mark, x0, x1);
                std::uint32_t sum = static_cast<std::uint32_t>(marked * kMarked * rows);
                for (int x = x0; x < std::min(x1 + 1, mark.lo); ++x) sum += columns[x];
                for (int x = std::max(x0, mark.hi + 1); x <= x1; ++x) sum += columns[x];
                return sum;
            };
            const int first = mark.lo / B, last = mark.hi / B;
            std::fill(working + first + 1, working + std::max(first + 1, last),
                      static_cast<std::uint32_t>(B * kMarked * rows));
            working[first] = raised(first);
            working[last] = raised(last);
        }
        for (int g = 0; g < groups_; ++g) {
            std::uint64_t total = 0;
            for (int c = g * kBlocksPerStep, end = std::min(colChunks_, c + kBlocksPerStep); c < end; ++c)
                total += working[c];
            totals[g] = total;
        }
    }
}

// Fetches the samples that SaturatedRunSum(y, lo, hi, mark) reads.
void FieldMask::PrefetchRun(int y, int lo, int hi, Interval mark) const {
    const std::uint16_t* row = image_ + static_cast<std::size_t>(y) * width_;
    auto fetch = [&](int from, int to) {  // [from, to]
        for (int x = from; x <= to; x += kSamplesPerLine) __builtin_prefetch(row + x, 0, 2);
        if (from <= to) __builtin_prefetch(row + to, 0, 2);
    };
    if (Overlap(mark, lo, hi) == 0) return fetch(lo, hi);
    fetch(lo, std::min(hi, mark.lo - 1));
    fetch(std::max(lo, mark.hi + 1), hi);
}

// Row y's sum of the working copy over group g, formed now if it was not
// yet: the plate read again over the group's columns outside the mark.
std::uint32_t FieldMask::GroupRow(int g, int y) {
    const std::size_t at = static_cast<std::size_t>(g) * height_ + y;
    if (GroupRowFormed(at)) return groupRows_[at];
    groupRowFilled_[at / 64] |= std::uint64_t{1} << (at % 64);
    const int step = kBlocksPerStep * sizes_.block, lo = g * step, hi = std::min(width_, lo + step) - 1;
    return groupRows_[at] = lo <= hi ? SaturatedRunSum(y, lo, hi, MarkOfChunkRow(y / sizes_.block)) : 0;
}

// Fetches row y of group g where it is not formed yet.
void FieldMask::PrefetchGroupRow(int g, int y) const {
    if (y < 0 || y >= height_ || GroupRowFormed(static_cast<std::size_t>(g) * height_ + y)) return;
    const int step = kBlocksPerStep * sizes_.block, lo = g * step, hi = std::min(width_, lo + step) - 1;
    if (lo <= hi) PrefetchRun(y, lo, hi, MarkOfChunkRow(y / sizes_.block));
}

// A column strip's running row sums for the walks: the running sum at the
// end of each row of blocks from the group totals, and at the ends of its
// parts (kBlockParts of B / kBlockParts rows) from the pass's part sums where
// the pass kept them; inside a part (or a row of blocks without them) from
// its single rows, read from the nearer end and only as far as the walk
// needs. The rows lie a plate's width apart, long out of the cache: those a
// few rows on are fetched while one is read. The walks come back to the same
// rows of blocks again and again: the running sums formed from each end are
// kept (for the strip) and only extended, each the same sum as formed anew.
class FieldMask::ColumnStripRunning {
public:
    // `forward` and `backward` hold a running sum for each row (height),
    // `formed` 2 kBlockParts counts for each row of blocks; `marks` the
    // running sums at the ends of the first kBlockParts - 1 parts of each row
    // block, kNotYet where not formed yet and kNoMark where unknown.
    static constexpr std::uint64_t kNoMark = ~std::uint64_t{0}, kNotYet = kNoMark - 1;
    static constexpr int kMarks = kBlockParts - 1;
    ColumnStripRunning(FieldMask& field, int strip, const std::uint64_t* chunkEnds, std::uint64_t* marks,
                       std::uint64_t* forward, std::uint64_t* backward, int* formed)
        : f_(field), k_(strip), B_(field.sizes_.block), ends_(chunkEnds), marks_(marks), forward_(forward),
          backward_(backward), formed_(formed) {
        std::fill(formed_, formed_ + 2 * kBlockParts * f_.rowChunks_, 0);
        std::fill(marks_, marks_ + kMarks * f_.rowChunks_, kNotYet);
    }

    std::uint64_t At(int i) {
        const Part p = PartOf(i / B_, i);
        if (i - p.y0 < p.y1 - 1 - i) return Forward(p, i);
        return Backward(p, i);
    }

    int FirstAbove(int from, int end, std::uint64_t target) {
        if (from >= end) return end;
        const int lastChunk = (end - 1) / B_;
        const std::uint64_t* chunk = std::upper_bound(ends_ + from / B_, ends_ + lastChunk + 1, target);
        if (chunk == ends_ + lastChunk + 1) return end;
        const int j = static_cast<int>(chunk - ends_);
        const int lo = std::max(from, j * B_), chunkEnd = std::min(f_.height_, j * B_ + B_);
        // The part whose end first exceeds the target, from the one holding lo.
        Part p = PartOf(j, lo);
        while (p.after <= target && p.y1 < chunkEnd) p = PartOf(j, p.y1);
        const int hi = std::min(end, p.y1), start = std::max(lo, p.y0);
        // The sums grow along the rows: the first row from start whose
        // running sum exceeds the target.
        if (hi < p.y1 || target - p.before < p.after - target) {
            for (int y = start; y < hi; ++y)
                if (Forward(p, y) > target) return y;
            return end;
        }
        // From the end: the last row going back whose sum still exceeds the
        // target.
        int found = end;
        for (int y = p.y1 - 1; y >= start && Backward(p, y) > target; --y) found = y;
        return found;
    }

private:
    // Rows [y0, y1) of row block j (or of its part q), with the running sums
    // before and at their end.
    struct Part {
        int j, q, y0, y1;
        std::uint64_t before, after;
    };
    Part PartOf(int j, int y) {
        const int y0 = j * B_, y1 = std::min(f_.height_, y0 + B_), rows = B_ / kBlockParts;
        const std::uint64_t before = j > 0 ? ends_[j - 1] : 0;
        std::uint64_t* marks = marks_ + static_cast<std::size_t>(j) * kMarks;
        if (marks[0] == kNotYet) {
            for (int q = 1; q < kBlockParts; ++q) {
                const std::uint64_t a = f_.GroupPart(k_, j, q), b = a == kNoMark ? a : f_.GroupPart(k_ + 1, j, q);
                if (b == kNoMark) {
                    std::fill(marks, marks + kMarks, kNoMark);
                    break;
                }
                marks[q - 1] = before + a + b;
            }
        }
        if (marks[0] == kNoMark) return {j, 0, y0, y1, before, ends_[j]};
        const int q = std::min(kBlockParts - 1, (y - y0) / rows);
        return {j, q, y0 + q * rows, q == kBlockParts - 1 ? y1 : y0 + (q + 1) * rows, q == 0 ? before : marks[q - 1],
                q == kBlockParts - 1 ? ends_[j] : marks[q]};
    }

    static constexpr int kRowsAhead = 4;
    std::uint64_t Row(int y, int direction) {
        f_.PrefetchGroupRow(k_, y + direction * kRowsAhead);
        f_.PrefetchGroupRow(k_ + 1, y + direction * kRowsAhead);
        return static_cast<std::uint64_t>(f_.GroupRow(k_, y)) + f_.GroupRow(k_ + 1, y);
    }

    // The running sum at row i of the part summed from its start.
    std::uint64_t Forward(const Part& p, int i) {
        int& formed = formed_[2 * (kBlockParts * p.j + p.q)];
        for (int y = p.y0 + formed; y <= i; ++y, ++formed)
            forward_[y] = (y > p.y0 ? forward_[y - 1] : p.before) + Row(y, +1);
        return forward_[i];
    }

    // The same from the part's end: its running sum less the rows after i.
    std::uint64_t Backward(const Part& p, int i) {
        int& formed = formed_[2 * (kBlockParts * p.j + p.q) + 1];
        for (int y = p.y1 - 1 - formed; y >= i; --y, ++formed)
            backward_[y] = y == p.y1 - 1 ? p.after : backward_[y + 1] - Row(y + 1, -1);
        return backward_[i];
    }

    FieldMask& f_;
    int k_, B_;
    const std::uint64_t* ends_;
    std::uint64_t* marks_;
    std::uint64_t* forward_;
    std::uint64_t* backward_;
    int* formed_;
};

// The working copy's sum over group g of row chunk j's first q x (B /
// kBlockParts) rows, from the pass's part sums of its blocks: 65535 a sample
// under the row block's mark; kNoMark where the mark cuts the group or the
// pass kept no part sums. The sum lies far below kNotYet.
std::uint64_t FieldMask::GroupPart(int g, int j, int q) const {
    const int B = sizes_.block, step = kBlocksPerStep * B, lo = g * step, hi = std::min(width_, lo + step) - 1;
    if (!haveParts_ || (j + 1) * B > height_ || B < kBlockParts) return ColumnStripRunning::kNoMark;
    if (lo > hi) return 0;
    const Interval mark = MarkOfChunkRow(j);
    const int marked = Overlap(mark, lo, hi);
    if (marked == hi - lo + 1)
        return static_cast<std::uint64_t>(marked) * kMarked * static_cast<std::uint64_t>(q * (B / kBlockParts));
    if (marked > 0) return ColumnStripRunning::kNoMark;
    std::uint64_t sum = 0;
    const std::uint32_t* parts = partSums_ + static_cast<std::size_t>(j) * colChunks_ * (kBlockParts - 1);
    for (int c = g * kBlocksPerStep; c < std::min(colChunks_, (g + 1) * kBlocksPerStep); ++c)
        sum += parts[c * (kBlockParts - 1) + q - 1];
    return sum;
}

// The groups whose rows the pass summed hold the plate's sums: a row under
// its row block's mark is read again where the mark cuts the group (none is
// read where it covers the group).
void FieldMask::FinishFullGroups() {
    const int B = sizes_.block, step = kBlocksPerStep * B;
    for (int g = fullGroupsFrom_; g < groups_; ++g) {
        const int lo = g * step, hi = std::min(width_, lo + step) - 1;
        std::uint32_t* rows = groupRows_.get() + static_cast<std::size_t>(g) * height_;
        // Bits [at, end): whole words at once.
        std::size_t at = static_cast<std::size_t>(g) * height_;
        const std::size_t end = at + height_;
        for (; at < end && at % 64 != 0; ++at) groupRowFilled_[at / 64] |= std::uint64_t{1} << (at % 64);
        for (; at + 64 <= end; at += 64) groupRowFilled_[at / 64] = ~std::uint64_t{0};
        for (; at < end; ++at) groupRowFilled_[at / 64] |= std::uint64_t{1} << (at % 64);
        for (int j = 0; j < rowChunks_; ++j) {
            const int y0 = j * B, y1 = std::min(height_, y0 + B);
            if (lo > hi) {
                std::fill(rows + y0, rows + y1, 0u);
                continue;
            }
            const Interval mark = MarkOfChunkRow(j);
            if (Overlap(mark, lo, hi) == 0) continue;
            for (int y = y0; y < y1; ++y) PrefetchRun(y, lo, hi, mark);
            for (int y = y0; y < y1; ++y) rows[y] = SaturatedRunSum(y, lo, hi, mark);
        }
    }
}

// Top and bottom edges of every strip of columns. Over a power-of-two width
// the walks look at a few rows of blocks only; a strip of another width
// walks its whole profile in double.
void FieldMask::EstimateColumnStrips(StripBuffers& buffers, std::vector<EdgeRecord> (&sides)[4]) {
    const int step = sizes_.stripStep;
    if (columnStrips_ == 0) return;
    groupRowFilled_.assign((static_cast<std::size_t>(groups_) * height_ + 63) / 64, 0);
    FinishFullGroups();
    std::vector<std::uint64_t>& chunkEnds = buffers.chunkEnds;
    // Written before they are read: not cleared.
    const std::unique_ptr<std::uint64_t[]> forward(new std::uint64_t[height_]), backward(new std::uint64_t[height_]);
    std::vector<std::uint64_t> marks(static_cast<std::size_t>(ColumnStripRunning::kMarks) * rowChunks_);
    std::vector<int> formed(2 * kBlockParts * static_cast<std::size_t>(rowChunks_));
    // The rows with any mark after the convex fill: no other row reaches a snap.
    Interval marked{0, -1};
    for (int y = 0; y < height_ && marked.Empty(); ++y)
        if (!markerRows_[y].Empty() || !hullRows_[y].Empty()) marked = {y, height_ - 1};
    while (!marked.Empty() && markerRows_[marked.hi].Empty() && hullRows_[marked.hi].Empty()) --marked.hi;
    for (int k = 0; k < columnStrips_; ++k) {
        const int start = k * step, columns = std::min(sizes_.strip, width_ - start);
        Interval walked;
        if ((columns & (columns - 1)) == 0) {
            std::uint64_t total = 0;
            for (int j = 0; j < rowChunks_; ++j) {
                const std::size_t at = static_cast<std::size_t>(j) * groups_ + k;
                chunkEnds[j] = total += groupTotals_[at] + groupTotals_[at + 1];
            }
            ColumnStripRunning running(*this, k, chunkEnds.data(), marks.data(), forward.get(), backward.get(),
                                       formed.data());
            walked = StripWalks(running, height_);
        } else {
            std::uint32_t* sums = buffers.sums.data();
            const std::uint32_t* a = GroupRowsOf(k);  // from the pass (FinishFullGroups)
            const std::uint32_t* b = GroupRowsOf(k + 1);
            for (int y = 0; y < height_; ++y) sums[y] = a[y] + b[y];
            walked = StripEdges(sums, height_, columns, buffers);
        }
        const Interval edges = ColumnStripSnap(start, start + columns - 1, walked, marked);
        const int centre = start + columns / 2;
        sides[kTop].push_back({edges.lo, centre, edges.lo < sizes_.margin, false});
        sides[kBottom].push_back({edges.hi, centre, height_ - 1 - edges.hi < sizes_.margin, false});
    }
}

// The walked edges of the strip of columns [from, to] moved out to the
// outermost rows whose marker mean over those columns exceeds T2. Only the
// rows `marked` have a mark: the others are passed over unless a mean of
// nothing marked would exceed T2.
Interval FieldMask::ColumnStripSnap(int from, int to, Interval edges, Interval marked) const {
    const int need = LeastCoverAbove(to - from + 1);
    if (need == 0) marked = {0, height_ - 1};
    auto reaches = [&](int y) {
        Interval first, second;
        MarkedRuns(y, first, second);
        return Overlap(first, from, to) + Overlap(second, from, to) >= need;
    };
    Interval snapped = edges;
    for (int y = std::max(0, marked.lo); y < std::min(edges.lo, marked.hi + 1); ++y)
        if (reaches(y)) { snapped.lo = y; break; }
    for (int y = std::min(height_ - 1, marked.hi); y > std::max(edges.hi, marked.lo - 1); --y)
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
    // The columns between the top line (a column from the row its cut
    // reaches on: the set grows) and the bottom line. A cut row truncates the
    // line, so the top's change lies where it reaches y + 1.
    auto topValue = [&keepTop](int x) { return keepTop[x]; };
    auto bottomValue = [&keepBottom](int x) { return keepBottom[x]; };
    MovingChange<true, decltype(topValue)> topCut(0, width_ - 1, !(lines_.top.slope < 0.0), topValue, 0,
                                                  Crossing(lines_.top, 1));
    MovingChange<false, decltype(bottomValue)> bottomCut(0, width_ - 1, lines_.bottom.slope < 0.0, bottomValue, 0,
                                                         Crossing(lines_.bottom, 0));
    keptColumns_.resize(height_);
    Interval between;
    for (int y = 0; y < height_; ++y) {
        Interval kept{0, width_ - 1};
        if (lines_.left.valid) kept.lo = std::max(0, TruncatedLine(lines_.left, y, width_));
        if (lines_.right.valid)
            kept.hi = std::min(width_ - 1, TruncatedLine(lines_.right, y, width_));
        const bool moved =
            (lines_.top.valid && topCut.Advance(y, [&](int row) { return Crossing(lines_.top, row + 1); })) |
            (lines_.bottom.valid && bottomCut.Advance(y, [&](int row) { return Crossing(lines_.bottom, row); }));
        if (moved || y == 0) {
            between = {0, width_ - 1};
            if (lines_.top.valid) between = topCut.Within(between);
            if (lines_.bottom.valid && !between.Empty()) between = bottomCut.Within(between);
        }
        keptColumns_[y] = Intersect(kept, between.lo, between.hi);
    }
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
    loops_->sumKept(image_, width_, height_, sizes_.block, blockSums_, blockRanges_, colChunks_,
                    keptColumns_.data(), threshold16_, sum, count);
}

}  // namespace maskwell
