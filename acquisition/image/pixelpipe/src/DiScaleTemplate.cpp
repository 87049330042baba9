/*
 * Cuts a clip area out of the frames of one sample plane and writes it at the target size, filling
 * places outside the image with a given value. ScaleSamples is the entry: it rules out empty sizes
 * and clips without overlap, takes plain copies when no size changes, and otherwise goes to
 * AreaInterpolate or to Resample, which picks among averaging, replication, decimation and nearest
 * steps. The copying and averaging methods find a frame's area through AreaStart, so they need a
 * clip that AreaInsideImage has accepted. Area interpolation works in 32-bit fixed point from
 * plans made once per call, and splits the rows of each frame between threads; the averaging
 * methods use doubles on the calling thread.
 */
#include "acq/pixelpipe/DiScaleTemplate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "AreaInterpolation.h"
#include "Parallel.h"
#include "acq/pixelpipe/SampleMemory.h"

namespace pixelpipe {

namespace {

// Columns of one row walked together, so that the accumulators stay in
// the first-level cache while the source rows of a target row are added.
constexpr std::size_t kColumnChunk = 1024;

// (2048 + the weighted sum) / 4096, truncated toward zero and limited from
// above only.
template <typename T>
inline T FinishArea(std::int32_t v, std::int32_t maxValue) {
    // Signed sums are divided, since a right shift would round down instead of toward zero: −1 /
    // 4096 is 0, but −1 >> 12 is −1. With the half unit already added, a sample of 10 at full
    // weight arrives as 2048 + 40960 = 43008 and leaves as 10.
    if constexpr (std::is_signed_v<T>) v /= detail::kScaleUnit;
    else v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) >> 12);  // never negative here
    return static_cast<T>(v > maxValue ? maxValue : v);
}

// One resampled row: every source row of the target row's shares, weighted.
template <typename T>
void ResampleRowVertically(const T* frame, std::size_t width, const detail::Share* shares, std::size_t count,
                           std::int32_t* acc, T* out, std::int32_t maxValue) {
    // `acc` holds only kColumnChunk entries, so the chunk length is also a bound on the writes
    // below. A row of 2500 samples is done as 1024, 1024 and 452.
    for (std::size_t x0 = 0; x0 < width; x0 += kColumnChunk) {
        const std::size_t n = std::min(kColumnChunk, width - x0);
        const T* first = frame + shares[0].index * width + x0;
        const std::int32_t w0 = shares[0].weight;
        T* o = out + x0;
        // A single share has to leave here: below, shares[0] and shares[count - 1] would be the
        // same row and its weight would be counted twice.
        if (count == 1) {
            for (std::size_t x = 0; x < n; ++x) o[x] = FinishArea<T>(detail::kHalfScaleUnit + w0 * first[x], maxValue);
            continue;
        }
        for (std::size_t x = 0; x < n; ++x) acc[x] = detail::kHalfScaleUnit + w0 * first[x];
        // Only the rows between the first and the last are added here. The last one is added while
        // the result is finished, which saves a pass over the accumulators.
        for (std::size_t k = 1; k + 1 < count; ++k) {
            const T* row = frame + shares[k].index * width + x0;
            const std::int32_t w = shares[k].weight;
            for (std::size_t x = 0; x < n; ++x) acc[x] += w * row[x];
        }
        const T* last = frame + shares[count - 1].index * width + x0;
        const std::int32_t wl = shares[count - 1].weight;
        for (std::size_t x = 0; x < n; ++x) o[x] = FinishArea<T>(acc[x] + wl * last[x], maxValue);
    }
}

// One target row from one resampled row; `sums` holds sourceWidth + 1
// running sums when the plan needs them.
template <typename T>
void ResampleRowHorizontally(const T* row, std::size_t sourceWidth, const detail::ColumnPlan& plan,
                             std::size_t targetWidth, T* out, std::int32_t maxValue, std::uint32_t* sums) {
    // Sums modulo 2^32: a difference of two of them is exact, since no run
    // of samples inside one target sums beyond 32 bits.
    if (plan.needsSums) {
        // sums[i] is the total of the samples before i, so sums[b] − sums[a] covers a to b − 1.
        // Negative samples are added as their value modulo 2^32, and the cast of the difference
        // back to a signed type restores the sign.
        sums[0] = 0;
        for (std::size_t i = 0; i < sourceWidth; ++i)
            sums[i + 1] = sums[i] + static_cast<std::uint32_t>(static_cast<std::int32_t>(row[i]));
    }
    const std::size_t reached = plan.spans.size();
    for (std::size_t t = 0; t < reached; ++t) {
        const detail::Span& span = plan.spans[t];
        std::int32_t v = detail::kHalfScaleUnit + span.firstWeight * row[span.first];
        // The two end samples carry their own weights and the samples strictly between them share
        // one. For first = 2 and last = 6 the middle is sums[6] − sums[3], that is samples 3, 4
        // and 5. A span of one sample is complete with firstWeight, and one of two samples has no
        // middle.
        if (span.last != span.first) {
            v += span.lastWeight * row[span.last];
            if (span.last > span.first + 1)
                v += plan.middleWeight * static_cast<std::int32_t>(sums[span.last] - sums[span.first + 1]);
        }
        out[t] = FinishArea<T>(v, maxValue);
    }
    // The plan may hold fewer spans than the target has columns; the columns left over repeat the
    // last source sample. The plan must not hold more spans than targetWidth, or the range given
    // to the fill would run backwards.
    std::fill(out + reached, out + targetWidth, row[sourceWidth - 1]);
}

// Bounds of the source samples under target sample i for a factor of
// source / target, each end kept inside the source (a rounding of the
// product can otherwise reach one past it).
struct AverageSpan {
    // Both ends are positions in units of source samples; `first` and `last` are the indices of
    // the samples they touch, both inclusive.
    double begin, end;
    int first, last;
};

AverageSpan AverageSpanOf(double factor, std::size_t i, std::size_t sourceSize) {
    AverageSpan s;
    s.begin = factor * static_cast<double>(i);
    s.end = std::min(factor * (static_cast<double>(i) + 1.0), static_cast<double>(sourceSize));
    s.first = static_cast<int>(s.begin);
    s.last = static_cast<int>(s.end);
    // An end that falls exactly on a sample boundary belongs to the sample before it. For 5
    // samples onto 2 the factor is 2.5: target 0 spans 0 to 2.5 and touches samples 0 to 2, target
    // 1 spans 2.5 to 5 and touches 2 to 4, where index 5 would lie outside the source.
    if (static_cast<double>(s.last) == s.end) --s.last;
    return s;
}

// Owns one sample array and frees it on every way out of a scope. The allocation can fail, so
// users test `samples` for null before they write to it.
template <typename T>
struct SampleBlock {
    explicit SampleBlock(std::size_t count) : samples(AllocateSamples<T>(count)) {}
    ~SampleBlock() { FreeSampleMemory(samples); }
    // A copy would free the same array twice. As no move is declared either, AreaInterpolate keeps
    // these blocks behind unique_ptr in its vector.
    SampleBlock(const SampleBlock&) = delete;
    SampleBlock& operator=(const SampleBlock&) = delete;
    T* samples;
};

}  // namespace

// Writes `small` whole steps that add up to `large`, with the less frequent step size spread
// evenly among the other. For 10 over 4, q = 2 and r = 2, so two steps of 3 go among the 2s: 2, 3,
// 3, 2. A null table or a `small` of 0 leaves everything untouched.
void DistributeSteps(std::uint16_t* table, std::uint16_t large, std::uint16_t small) {
    if (table == nullptr || small == 0) return;
    const int q = large / small;
    const int r = large % small;
    int common = q, rare = q + 1, rareLeft = r;
    // With a remainder above half, the larger step becomes the common one, so that the rare steps
    // stay at most half of the entries and `d` does not drop below 1. For 11 over 4, r = 3 makes 3
    // common and leaves one rare 2, giving 3, 3, 2, 3.
    if (r > small / 2) {
        common = q + 1;
        rare = q;
        rareLeft = small - r;
    }
    const double d = static_cast<double>(small) / (rareLeft + 1);
    double next = d;
    for (int i = 0; i < small; ++i) {
        if (i >= static_cast<int>(next) && rareLeft > 0) {
            table[i] = static_cast<std::uint16_t>(rare);
            --rareLeft;
            next += d;
        } else {
            table[i] = static_cast<std::uint16_t>(common);
        }
    }
}

// The base class gets the size of the clip area as its source size, while ImageWidth and
// ImageHeight describe the stored frames and so give the stride between rows. The clip origin may
// be negative or reach past the image.
template <PipelineSample T>
DiScaleTemplate<T>::DiScaleTemplate(int planes, std::uint16_t imageWidth, std::uint16_t imageHeight,
                                    std::int32_t clipLeft, std::int32_t clipTop, std::uint16_t sourceWidth,
                                    std::uint16_t sourceHeight, std::uint16_t targetWidth,
                                    std::uint16_t targetHeight, std::uint32_t frames, int requestedBits)
    : DiTransTemplate<T>(planes, sourceWidth, sourceHeight, targetWidth, targetHeight, frames, requestedBits),
      ClipLeft(clipLeft), ClipTop(clipTop), ImageWidth(imageWidth), ImageHeight(imageHeight) {}

// Works on plane 0 only, for all frames. The order of the tests matters: a clip with no overlap is
// filled before a method is chosen, and equal sizes are copied whatever method was asked for.
template <PipelineSample T>
void DiScaleTemplate<T>::ScaleSamples(const T* const* source, T* const* target, int method, T fill) {
    if (source == nullptr || target == nullptr || source[0] == nullptr || target[0] == nullptr) return;
    // A width or height of 0 would divide by zero in the whole-factor tests.
    if (this->SourceWidth == 0 || this->SourceHeight == 0 || this->TargetWidth == 0 || this->TargetHeight == 0 ||
        ImageWidth == 0 || ImageHeight == 0)
        return;
    const T* src = source[0];
    T* dst = target[0];
    const std::int32_t sw = this->SourceWidth, sh = this->SourceHeight;
    const std::int32_t tw = this->TargetWidth, th = this->TargetHeight;
    // A clip that merely touches the image has no overlap: with sw = 100 and ClipLeft = −100 the
    // sum is 0, and the whole target becomes fill.
    if (sw + ClipLeft <= 0 || sh + ClipTop <= 0 || ClipLeft >= ImageWidth || ClipTop >= ImageHeight) {
        FillSamples(dst, fill);
    } else if (tw == sw && th == sh) {
        // One block copy is possible only when the area is the entire image, because only then do
        // the rows follow each other without gaps. ClipSamples must come last, since it indexes
        // from the clip origin without any check.
        if (ClipLeft == 0 && ClipTop == 0 && sw == ImageWidth && sh == ImageHeight) CopySamples(src, dst);
        else if (!AreaInsideImage()) ClipSamplesWithBorder(src, dst, fill);
        else ClipSamples(src, dst);
    } else if (method == kScaleAreaInterpolate && this->SampleBits <= 16 &&
               detail::AreaScale(tw, ImageWidth) > 0 && detail::AreaScale(th, ImageHeight) > 0) {
        AreaInterpolate(src, dst);
    } else {
        // A factor below 1/4096 has no fixed-point step (the walk would never
        // end); such a reduction is averaged like method 2 instead.
        Resample(src, dst, method == kScaleAreaInterpolate ? kScaleAverage : method, fill);
    }
}

// The sums are taken in full width: a 16-bit wrap of clip + size would let a
// clip reaching past the image pass for one inside it.
template <PipelineSample T>
bool DiScaleTemplate<T>::AreaInsideImage() const {
    return ClipLeft >= 0 && ClipTop >= 0 && this->SourceWidth + ClipLeft <= ImageWidth &&
           this->SourceHeight + ClipTop <= ImageHeight;
}

template <PipelineSample T>
std::size_t DiScaleTemplate<T>::AreaStart() const {
    // Needs a clip origin that is not negative, as the casts would turn a negative one into a huge
    // offset. With ImageWidth = 512, ClipTop = 2 and ClipLeft = 10 the area starts at sample 1034
    // of its frame.
    return static_cast<std::size_t>(ClipTop) * ImageWidth + static_cast<std::size_t>(ClipLeft);
}

template <PipelineSample T>
void DiScaleTemplate<T>::FillSamples(T* target, T fill) const {
    // Starting the product in std::size_t keeps it out of int, which two factors of 65535 would
    // already overflow.
    std::fill_n(target, std::size_t{this->TargetWidth} * this->TargetHeight * this->FrameCount, fill);
}

template <PipelineSample T>
void DiScaleTemplate<T>::CopySamples(const T* source, T* target) const {
    std::memcpy(target, source, std::size_t{this->TargetWidth} * this->TargetHeight * this->FrameCount * sizeof(T));
}

// `target` runs on through all frames without gaps, while the source pointer is set anew for each
// frame, so the rest of a frame below the area needs no skipping.
template <PipelineSample T>
void DiScaleTemplate<T>::ClipSamples(const T* source, T* target) const {
    const std::size_t frameSize = std::size_t{ImageWidth} * ImageHeight;
    for (std::uint32_t f = 0; f < this->FrameCount; ++f) {
        const T* row = source + f * frameSize + AreaStart();
        for (std::uint16_t y = 0; y < this->TargetHeight; ++y, row += ImageWidth, target += this->TargetWidth)
            std::copy_n(row, this->TargetWidth, target);
    }
}

// Writes SourceWidth × SourceHeight samples per frame, not the target size, which lets Resample
// use it to build a bordered copy of the area. Each row is left border, data and right border, and
// these add up to SourceWidth; the rows add up to SourceHeight in the same way.
template <PipelineSample T>
void DiScaleTemplate<T>::ClipSamplesWithBorder(const T* source, T* target, T fill) const {
    const std::int64_t sw = this->SourceWidth, sh = this->SourceHeight;
    const std::int64_t iw = ImageWidth, ih = ImageHeight;
    const std::int64_t x0 = std::max<std::int64_t>(ClipLeft, 0), y0 = std::max<std::int64_t>(ClipTop, 0);
    const std::int64_t bl = ClipLeft < 0 ? -std::int64_t{ClipLeft} : 0;
    const std::int64_t bt = ClipTop < 0 ? -std::int64_t{ClipTop} : 0;
    // x1 and y1 count in output columns and rows, border included. With iw = 100 and sw = 50, a
    // ClipLeft of −20 gives bl = 20, x1 = 49 and 30 data columns; a ClipLeft of 80 gives bl = 0,
    // x1 = 19 and 20 data columns, followed by 30 of fill.
    const std::int64_t x1 = x0 + sw < bl + iw ? sw - 1 : iw + bl - x0 - 1;  // last data column
    const std::int64_t y1 = y0 + sh < bt + ih ? sh - 1 : ih + bt - y0 - 1;  // last data row
    const std::int64_t dataColumns = std::max<std::int64_t>(x1 - bl + 1, 0);
    const std::int64_t dataRows = std::max<std::int64_t>(y1 - bt + 1, 0);
    const std::size_t frameSize = std::size_t{ImageWidth} * ImageHeight;
    for (std::uint32_t f = 0; f < this->FrameCount; ++f) {
        const T* frame = source + f * frameSize;
        // The border is limited to the size of the area, so a border taller or wider than the area
        // cannot push the output past its end.
        target = std::fill_n(target, std::min(bt, sh) * sw, fill);
        for (std::int64_t r = 0; r < dataRows; ++r) {
            const T* row = frame + (y0 + r) * iw + x0;
            target = std::fill_n(target, std::min(bl, sw), fill);
            target = std::copy_n(row, dataColumns, target);
            target = std::fill_n(target, std::max<std::int64_t>(sw - bl - dataColumns, 0), fill);
        }
        target = std::fill_n(target, std::max<std::int64_t>(sh - std::min(bt, sh) - dataRows, 0) * sw, fill);
    }
}

// Needs target sizes that are whole multiples of the source sizes; Resample tests this first. The
// first output row is built sample by sample, and the other fy − 1 are copied from it. With fx = 2
// the samples a, b, c become a, a, b, b, c, c.
template <PipelineSample T>
void DiScaleTemplate<T>::ReplicateSamples(const T* source, T* target) const {
    const std::size_t fx = this->TargetWidth / this->SourceWidth;
    const std::size_t fy = this->TargetHeight / this->SourceHeight;
    const std::size_t frameSize = std::size_t{ImageWidth} * ImageHeight;
    for (std::uint32_t f = 0; f < this->FrameCount; ++f) {
        const T* row = source + f * frameSize + AreaStart();
        for (std::uint16_t y = 0; y < this->SourceHeight; ++y, row += ImageWidth) {
            T* first = target;
            for (std::uint16_t x = 0; x < this->SourceWidth; ++x) target = std::fill_n(target, fx, row[x]);
            for (std::size_t k = 1; k < fy; ++k) target = std::copy_n(first, this->TargetWidth, target);
        }
    }
}

// Needs source sizes that are whole multiples of the target sizes. It keeps the top left sample of
// each dx × dy block and ignores the rest: 6 columns onto 2 read columns 0 and 3.
template <PipelineSample T>
void DiScaleTemplate<T>::DecimateSamples(const T* source, T* target) const {
    const std::size_t dx = this->SourceWidth / this->TargetWidth;
    const std::size_t dy = this->SourceHeight / this->TargetHeight;
    const std::size_t frameSize = std::size_t{ImageWidth} * ImageHeight;
    for (std::uint32_t f = 0; f < this->FrameCount; ++f) {
        const T* area = source + f * frameSize + AreaStart();
        for (std::size_t y = 0; y < this->TargetHeight; ++y) {
            const T* row = area + y * dy * ImageWidth;
            for (std::size_t x = 0; x < this->TargetWidth; ++x) *target++ = row[x * dx];
        }
    }
}

// Handles each direction on its own, so one may grow while the other shrinks. In each direction
// either the steps or the repeats stay at 1. Going from 10 columns to 4, the steps 2, 3, 3, 2 read
// columns 0, 2, 5 and 8; going from 4 to 10, the same numbers are repeat counts and fill exactly
// 10 samples.
template <PipelineSample T>
void DiScaleTemplate<T>::NearestSamples(const T* source, T* target) const {
    const std::uint16_t sw = this->SourceWidth, sh = this->SourceHeight;
    const std::uint16_t tw = this->TargetWidth, th = this->TargetHeight;
    const std::uint16_t xmin = std::min(tw, sw), ymin = std::min(th, sh);
    std::vector<std::uint16_t> columnSteps(xmin, 1), columnRepeats(xmin, 1), rowSteps(ymin, 1), rowRepeats(ymin, 1);
    if (tw < sw) DistributeSteps(columnSteps.data(), sw, tw);
    else if (tw > sw) DistributeSteps(columnRepeats.data(), tw, sw);
    if (th < sh) DistributeSteps(rowSteps.data(), sh, th);
    else if (th > sh) DistributeSteps(rowRepeats.data(), th, sh);
    // Each row walk starts again from its row, and each frame from its area,
    // so the steps need not carry the rest of a row or of a frame.
    const std::size_t frameSize = std::size_t{ImageWidth} * ImageHeight;
    for (std::uint32_t f = 0; f < this->FrameCount; ++f) {
        const T* rowStart = source + f * frameSize + AreaStart();
        for (std::uint16_t r = 0; r < ymin; ++r) {
            // A repeated row is walked again from rowStart, which moves on only after the last
            // repeat.
            for (std::uint16_t k = 0; k < rowRepeats[r]; ++k) {
                const T* p = rowStart;
                for (std::uint16_t c = 0; c < xmin; ++c) {
                    target = std::fill_n(target, columnRepeats[c], *p);
                    p += columnSteps[c];
                }
            }
            rowStart += std::size_t{rowSteps[r]} * ImageWidth;
        }
    }
}

// Here a target sample is no wider than a source sample, so it lies over one or two of them in
// each direction. When it lies over two, each is weighted by its part of the target sample; the
// two parts add up to 1, and no division by the area is needed.
template <PipelineSample T>
void DiScaleTemplate<T>::AverageExpand(const T* source, T* target) const {
    const double fx = static_cast<double>(this->SourceWidth) / this->TargetWidth;
    const double fy = static_cast<double>(this->SourceHeight) / this->TargetHeight;
    const std::size_t frameSize = std::size_t{ImageWidth} * ImageHeight;
    for (std::uint32_t f = 0; f < this->FrameCount; ++f) {
        const T* area = source + f * frameSize + AreaStart();
        for (std::size_t y = 0; y < this->TargetHeight; ++y) {
            const AverageSpan ys = AverageSpanOf(fy, y, this->SourceHeight);
            const double yp = ys.last / fy;
            const double wb = yp - static_cast<double>(y);
            const double wt = (static_cast<double>(y) + 1.0) - yp;
            for (std::size_t x = 0; x < this->TargetWidth; ++x) {
                const AverageSpan xs = AverageSpanOf(fx, x, this->SourceWidth);
                // xp is the boundary between the two source samples, in target units. For 2
                // columns onto 3, target 1 spans 0.667 to 1.333 of the source; the boundary 1 /
                // 0.667 = 1.5 splits it into wl = 0.5 and wr = 0.5. These weights mean something
                // only when first and last differ.
                const double xp = xs.last / fx;
                const double wl = xp - static_cast<double>(x);
                const double wr = (static_cast<double>(x) + 1.0) - xp;
                double value = 0;
                for (int yi = ys.first; yi <= ys.last; ++yi) {
                    const T* row = area + static_cast<std::size_t>(yi) * ImageWidth;
                    for (int xi = xs.first; xi <= xs.last; ++xi) {
                        double sum = row[xi];
                        if (xs.first != xs.last) sum *= xi == xs.first ? wl : wr;
                        if (ys.first != ys.last) sum *= yi == ys.first ? wb : wt;
                        value += sum;
                    }
                }
                *target++ = static_cast<T>(value + 0.5);
            }
        }
    }
}

// Each target sample is the sum of the source samples beneath it, weighted by how much of each is
// covered and divided by the covered area fxy. For 5 columns onto 2, target 0 uses weights 1, 1
// and 0.5 and target 1 uses 0.5, 1 and 1; both add up to the factor 2.5.
template <PipelineSample T>
void DiScaleTemplate<T>::AverageReduce(const T* source, T* target) const {
    const double fx = static_cast<double>(this->SourceWidth) / this->TargetWidth;
    const double fy = static_cast<double>(this->SourceHeight) / this->TargetHeight;
    const double fxy = fx * fy;
    const std::size_t frameSize = std::size_t{ImageWidth} * ImageHeight;
    for (std::uint32_t f = 0; f < this->FrameCount; ++f) {
        const T* area = source + f * frameSize + AreaStart();
        for (std::size_t y = 0; y < this->TargetHeight; ++y) {
            const AverageSpan ys = AverageSpanOf(fy, y, this->SourceHeight);
            const double wb = 1 + ys.first - ys.begin;
            const double wt = ys.end - ys.last;
            for (std::size_t x = 0; x < this->TargetWidth; ++x) {
                const AverageSpan xs = AverageSpanOf(fx, x, this->SourceWidth);
                const double wl = 1 + xs.first - xs.begin;
                const double wr = xs.end - xs.last;
                double value = 0;
                for (int yi = ys.first; yi <= ys.last; ++yi) {
                    const T* row = area + static_cast<std::size_t>(yi) * ImageWidth;
                    for (int xi = xs.first; xi <= xs.last; ++xi) {
                        double sum = row[xi] / fxy;
                        // The first sample is tested before the last so that a span of a single
                        // sample, as with a factor of 1, is weighted once, by wl = 1.
                        if (xi == xs.first) sum *= wl;
                        else if (xi == xs.last) sum *= wr;
                        if (yi == ys.first) sum *= wb;
                        else if (yi == ys.last) sum *= wt;
                        value += sum;
                    }
                }
                *target++ = static_cast<T>(value + 0.5);
            }
        }
    }
}

template <PipelineSample T>
void DiScaleTemplate<T>::Resample(const T* source, T* target, int method, T fill) {
    if (!AreaInsideImage()) {
        // Only the copying methods know about borders: the others run on a
        // copy of the area with its border filled, so that none reads
        // outside the image.
        const std::size_t areaSize = std::size_t{this->SourceWidth} * this->SourceHeight * this->FrameCount;
        SampleBlock<T> area(areaSize);
        if (area.samples == nullptr) return;
        ClipSamplesWithBorder(source, area.samples, fill);
        // The inner object sees the filled copy as its whole image with a clip origin of 0, so its
        // own inside test holds and the recursion ends after one level.
        DiScaleTemplate<T> inner(this->Planes, this->SourceWidth, this->SourceHeight, 0, 0, this->SourceWidth,
                                 this->SourceHeight, this->TargetWidth, this->TargetHeight, this->FrameCount,
                                 this->SampleBits);
        inner.Resample(area.samples, target, method, fill);
        return;
    }
    const std::uint16_t sw = this->SourceWidth, sh = this->SourceHeight;
    const std::uint16_t tw = this->TargetWidth, th = this->TargetHeight;
    // Averaging needs both directions to grow or both to shrink, with equal sizes fitting either.
    // A mix, such as double width and half height, goes on to the copying methods; it fails both
    // whole-factor tests too, since each needs both directions, and ends in NearestSamples.
    if (method == kScaleAverage && tw >= sw && th >= sh) AverageExpand(source, target);
    else if (method == kScaleAverage && tw <= sw && th <= sh) AverageReduce(source, target);
    else if (tw % sw == 0 && th % sh == 0) ReplicateSamples(source, target);
    else if (sw % tw == 0 && sh % th == 0) DecimateSamples(source, target);
    else NearestSamples(source, target);
}

template <PipelineSample T>
void DiScaleTemplate<T>::AreaInterpolate(const T* source, T* target) {
    // The source area is always the whole image; the clip origin is not
    // applied.
    this->SourceWidth = ImageWidth;
    // The source size of the object itself is replaced, so it stays the image size after this
    // call. It has to happen before the plans below are made from it.
    this->SourceHeight = ImageHeight;
    const std::uint32_t sw = this->SourceWidth, sh = this->SourceHeight;
    const std::uint32_t tw = this->TargetWidth, th = this->TargetHeight;
    // The largest value for the sample depth, for instance 4095 for 12 unsigned bits and 127 for 8
    // signed ones. Depths above 16 bits are kept out by ScaleSamples.
    const std::int32_t maxValue = DiPixelRepresentationTemplate<T>::kSigned
                                      ? (std::int32_t{1} << (this->SampleBits - 1)) - 1
                                      : (std::int32_t{1} << this->SampleBits) - 1;
    const detail::RowPlan rows = detail::PlanRows(sh, th, detail::AreaScale(th, sh));
    const detail::ColumnPlan columns = detail::PlanColumns(sw, tw, detail::AreaScale(tw, sw));

    // Each worker has its own resampled row and accumulators.
    const std::size_t grain = detail::GrainOf(std::size_t{sw} * std::max<std::uint32_t>(1, sh / th));
    // Count and grain must be the same as in the ParallelFor call below, because its part number
    // indexes these buffers. For 2048 × 1024 samples onto 512 rows, a target row costs 4096
    // samples, the grain is 64 rows and there are at most 8 parts.
    const std::size_t parts = detail::PartCount(th, grain);
    std::vector<std::unique_ptr<SampleBlock<T>>> resampled;
    std::vector<std::unique_ptr<std::int32_t[]>> accumulators;
    std::vector<std::unique_ptr<std::uint32_t[]>> sums;
    for (std::size_t p = 0; p < parts; ++p) {
        resampled.push_back(std::make_unique<SampleBlock<T>>(sw));
        accumulators.emplace_back(new (std::nothrow) std::int32_t[kColumnChunk]);
        sums.emplace_back(new (std::nothrow) std::uint32_t[std::size_t{sw} + 1]);
        // All buffers are made before the first thread starts, so a failed allocation can still
        // end in one place, with every frame of the target set to 0.
        if (resampled.back()->samples == nullptr || !accumulators.back() || !sums.back()) {
            std::fill_n(target, std::size_t{tw} * th * this->FrameCount, T{0});
            return;
        }
    }
    // Frames run one after another. ParallelFor returns once all parts are finished, so the next
    // frame can use the same buffers again.
    for (std::uint32_t f = 0; f < this->FrameCount; ++f) {
        const T* frame = source + std::size_t{f} * sw * sh;
        T* out = target + std::size_t{f} * tw * th;
        detail::ParallelFor(th, grain, [&](std::size_t part, std::size_t begin, std::size_t end) {
            T* resampledRow = resampled[part]->samples;
            for (std::size_t y = begin; y < end; ++y) {
                T* targetRow = out + y * tw;
                // rows.first holds offsets into the shares, and the entry after a row's own marks
                // its end, so the last row reads entry th.
                const detail::Share* shares = rows.shares.data() + rows.first[y];
                const std::size_t count = rows.first[y + 1] - rows.first[y];
                const T* row = frame + std::size_t{shares[0].index} * sw;
                if (!rows.copyRows) {
                    // Equal widths: the resampled row is the target row.
                    T* into = sw == tw ? targetRow : resampledRow;
                    ResampleRowVertically(frame, sw, shares, count, accumulators[part].get(), into, maxValue);
                    row = into;
                }
                // With equal widths the vertical step has already written the target row, and a
                // copy remains only when rows are taken over unchanged.
                if (sw == tw) {
                    if (row != targetRow) std::copy_n(row, tw, targetRow);
                } else {
                    ResampleRowHorizontally(row, sw, columns, tw, targetRow, maxValue, sums[part].get());
                }
            }
        });
    }
}

// The member definitions are in this source file, so other sources can link only against the
// sample types listed here; a new type needs its own line.
template class DiScaleTemplate<std::uint8_t>;
template class DiScaleTemplate<std::int8_t>;
template class DiScaleTemplate<std::uint16_t>;
template class DiScaleTemplate<std::int16_t>;

}  // namespace pixelpipe
