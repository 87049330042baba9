#include "acq/pixelpipe/DiRotateTemplate.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Parallel.h"
#include "acq/pixelpipe/DiFlipTemplate.h"
#include "acq/pixelpipe/SampleMemory.h"

namespace pixelpipe {

namespace {

// Square tiles keep both the rows read and the rows written of one tile in
// the first-level cache; a plain walk down the columns of a plate would miss
// the cache on every sample.
constexpr std::ptrdiff_t kTile = 64;

// out[r][c] = in[c][r] for an 8 × 8 block; strides in samples, either sign.
template <typename T>
void TransposeBlock(const T* in, std::ptrdiff_t inStride, T* out, std::ptrdiff_t outStride) {
#if defined(__SSE2__)
    if constexpr (sizeof(T) == 2) {
        __m128i r[8];
        for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * inStride));
        const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
        const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
        const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
        const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
        const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
        const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
        const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
        const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
        const __m128i c[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4), _mm_unpacklo_epi64(b1, b5),
                              _mm_unpackhi_epi64(b1, b5), _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                              _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
        for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * outStride), c[i]);
        return;
    }
#endif
    for (int rIndex = 0; rIndex < 8; ++rIndex)
        for (int cIndex = 0; cIndex < 8; ++cIndex) out[rIndex * outStride + cIndex] = in[cIndex * inStride + rIndex];
}

// The quarter turns of one frame, target rows [rowBegin, rowEnd). The source
// has targetWidth rows of targetHeight samples. Clockwise, target (x, y) is
// source column y of source row targetWidth − 1 − x; counter-clockwise it
// is source column targetHeight − 1 − y of source row x.
template <typename T>
class QuarterTurn {
public:
    QuarterTurn(const T* source, T* target, std::ptrdiff_t targetWidth, std::ptrdiff_t targetHeight, bool clockwise)
        : source_(source), target_(target), tw_(targetWidth), th_(targetHeight), clockwise_(clockwise) {}

    void Rows(std::ptrdiff_t rowBegin, std::ptrdiff_t rowEnd) const {
        for (std::ptrdiff_t y0 = rowBegin; y0 < rowEnd; y0 += kTile) {
            const std::ptrdiff_t y1 = std::min(y0 + kTile, rowEnd);
            for (std::ptrdiff_t x0 = 0; x0 < tw_; x0 += kTile) Tile(x0, std::min(x0 + kTile, tw_), y0, y1);
        }
    }

private:
    const T& SourceOf(std::ptrdiff_t x, std::ptrdiff_t y) const {
        return clockwise_ ? source_[(tw_ - 1 - x) * th_ + y] : source_[x * th_ + (th_ - 1 - y)];
    }

    void Tile(std::ptrdiff_t x0, std::ptrdiff_t x1, std::ptrdiff_t y0, std::ptrdiff_t y1) const {
        std::ptrdiff_t y = y0;
        for (; y + 8 <= y1; y += 8) {
            std::ptrdiff_t x = x0;
            for (; x + 8 <= x1; x += 8) Block(x, y);
            Scalar(x, x1, y, y + 8);
        }
        Scalar(x0, x1, y, y1);
    }

    // 8 × 8 target samples at (x, y): source rows read in the order that
    // makes each target row come out left to right.
    void Block(std::ptrdiff_t x, std::ptrdiff_t y) const {
        if (clockwise_)
            TransposeBlock(&SourceOf(x, y), -th_, target_ + y * tw_ + x, tw_);
        else
            TransposeBlock(&SourceOf(x, y + 7), th_, target_ + (y + 7) * tw_ + x, -tw_);
    }

    void Scalar(std::ptrdiff_t x0, std::ptrdiff_t x1, std::ptrdiff_t y0, std::ptrdiff_t y1) const {
        for (std::ptrdiff_t y = y0; y < y1; ++y)
            for (std::ptrdiff_t x = x0; x < x1; ++x) target_[y * tw_ + x] = SourceOf(x, y);
    }

    const T* source_;
    T* target_;
    std::ptrdiff_t tw_, th_;
    bool clockwise_;
};

}  // namespace

template <PipelineSample T>
DiRotateTemplate<T>::DiRotateTemplate(DiMonoPixelTemplate<T>* buffer, std::uint16_t sourceColumns,
                                      std::uint16_t sourceRows, std::uint16_t targetColumns,
                                      std::uint16_t targetRows, std::uint32_t frames, int degrees)
    : DiTransTemplate<T>(buffer != nullptr ? 1 : 0, sourceColumns, sourceRows, targetColumns, targetRows, frames) {
    if (buffer == nullptr) return;
    const std::uint64_t expected = std::uint64_t{sourceColumns} * sourceRows * frames;
    if (*buffer->SamplePlanes() == nullptr || buffer->GetSampleCount() == 0 || buffer->GetSampleCount() != expected)
        return;
    // A quarter turn must land on the swapped size, or it would write past
    // the frame.
    const bool swapped = targetColumns == sourceRows && targetRows == sourceColumns;
    if (degrees == 90 && swapped) TurnQuarter(buffer->SamplePlanes(), true);
    else if (degrees == 180 && targetColumns == sourceColumns && targetRows == sourceRows)
        TurnFramesHalf(*buffer->SamplePlanes(), std::uint32_t{targetColumns} * targetRows, frames);
    else if (degrees == 270 && swapped) TurnQuarter(buffer->SamplePlanes(), false);
}

template <PipelineSample T>
void DiRotateTemplate<T>::TurnQuarter(T** planes, bool clockwise) {
    const std::ptrdiff_t width = this->TargetWidth;
    const std::ptrdiff_t height = this->TargetHeight;
    const std::size_t frameSize = static_cast<std::size_t>(width * height);
    // The turned samples go to a new array that then takes the old one's
    // place: the same memory as a copy of the frame, one pass less.
    T* turned = AllocateSamples<T>(frameSize * this->FrameCount);
    if (turned == nullptr) return;
    const T* samples = *planes;
    for (std::uint32_t f = 0; f < this->FrameCount; ++f) {
        const QuarterTurn<T> turn(samples + f * frameSize, turned + f * frameSize, width, height, clockwise);
        const std::size_t bands = static_cast<std::size_t>((height + kTile - 1) / kTile);
        detail::ParallelFor(bands, detail::GrainOf(static_cast<std::size_t>(width * kTile)),
                            [&](std::size_t, std::size_t begin, std::size_t end) {
                                turn.Rows(static_cast<std::ptrdiff_t>(begin) * kTile,
                                          std::min(static_cast<std::ptrdiff_t>(end) * kTile, height));
                            });
    }
    FreeSampleMemory(*planes);
    *planes = turned;
}

template class DiRotateTemplate<std::uint8_t>;
template class DiRotateTemplate<std::int8_t>;
template class DiRotateTemplate<std::uint16_t>;
template class DiRotateTemplate<std::int16_t>;

}  // namespace pixelpipe
