/*
 * Mirrors or half-turns the frames of a monochrome image in place, without a second buffer. The
 * work happens in the constructor: it checks the buffer's sample count against the geometry, then
 * picks one of three operations from the two flags. Frames are handled one after another, and the
 * swaps within a frame are split between workers. The workers need no locking because the pairs
 * they swap never overlap.
 */
#include "acq/pixelpipe/DiFlipTemplate.h"

#include <algorithm>

#include "Parallel.h"

namespace pixelpipe {

// Reversing a frame as one flat array is a turn by 180 degrees, since index y × W + x trades
// places with (H − 1 − y) × W + (W − 1 − x). A 3 × 2 frame swaps 0 with 5, 1 with 4 and 2 with 3;
// with an odd count the middle sample stays.
template <PipelineSample T>
void TurnFramesHalf(T* samples, std::uint32_t frameSize, std::uint32_t frames) {
    for (std::uint32_t f = 0; f < frames; ++f) {
        T* frame = samples + std::size_t{f} * frameSize;
        // Pairs k and N − 1 − k for k below N / 2, split between workers.
        detail::ParallelFor(frameSize / 2, detail::kParallelGrain, [=](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) std::swap(frame[k], frame[frameSize - 1 - k]);
        });
    }
}

// Source and target sizes are passed as the same numbers, which is why the mirrors can mix the
// Source and Target members freely.
template <PipelineSample T>
DiFlipTemplate<T>::DiFlipTemplate(DiMonoPixelTemplate<T>* buffer, std::uint16_t columns, std::uint16_t rows,
                                  std::uint32_t frames, bool horizontal, bool vertical)
    : DiTransTemplate<T>(buffer != nullptr ? 1 : 0, columns, rows, columns, rows, frames) {
    if (buffer == nullptr) return;
    T* samples = *buffer->SamplePlanes();
    // The product is formed in 64 bits so that it cannot wrap and match by accident. On a mismatch
    // the samples stay as they are, because the swaps would run outside the buffer.
    const std::uint64_t expected = std::uint64_t{columns} * rows * frames;
    if (samples == nullptr || buffer->GetSampleCount() == 0 || buffer->GetSampleCount() != expected) return;
    // Both mirrors together equal a half turn, so one pass does the work of two.
    if (horizontal && vertical) TurnHalf(samples);
    else if (horizontal) MirrorHorizontal(samples);
    else if (vertical) MirrorVertical(samples);
}

// Swaps column k with width − 1 − k in each row. A width of 5 swaps 0 with 4 and 1 with 3, and
// column 2 stays.
template <PipelineSample T>
void DiFlipTemplate<T>::MirrorHorizontal(T* samples) {
    const std::size_t width = this->TargetWidth;
    const std::size_t frameSize = width * this->TargetHeight;
    for (std::uint32_t f = 0; f < this->FrameCount; ++f) {
        T* frame = samples + f * frameSize;
        detail::ParallelFor(this->SourceHeight, detail::GrainOf(width),
                            [=, this](std::size_t, std::size_t begin, std::size_t end) {
                                const std::size_t half = this->SourceWidth / 2;
                                for (std::size_t y = begin; y < end; ++y) {
                                    T* row = frame + y * width;
                                    for (std::size_t k = 0; k < half; ++k) std::swap(row[k], row[width - 1 - k]);
                                }
                            });
    }
}

// Walks the upper half of the rows only; going through all of them would swap each pair twice and
// restore the image. With 5 rows, 0 and 4 then 1 and 3 trade places.
template <PipelineSample T>
void DiFlipTemplate<T>::MirrorVertical(T* samples) {
    const std::size_t width = this->TargetWidth;
    const std::size_t frameSize = width * this->TargetHeight;
    for (std::uint32_t f = 0; f < this->FrameCount; ++f) {
        T* frame = samples + f * frameSize;
        detail::ParallelFor(this->SourceHeight / 2, detail::GrainOf(width),
                            [=, this](std::size_t, std::size_t begin, std::size_t end) {
                                for (std::size_t i = begin; i < end; ++i)
                                    std::swap_ranges(frame + i * width, frame + i * width + this->SourceWidth,
                                                     frame + (this->TargetHeight - 1 - i) * width);
                            });
    }
}

template <PipelineSample T>
void DiFlipTemplate<T>::TurnHalf(T* samples) {
    TurnFramesHalf(samples, std::uint32_t{this->TargetWidth} * this->TargetHeight, this->FrameCount);
}

template class DiFlipTemplate<std::uint8_t>;
template class DiFlipTemplate<std::int8_t>;
template class DiFlipTemplate<std::uint16_t>;
template class DiFlipTemplate<std::int16_t>;
template void TurnFramesHalf(std::uint8_t*, std::uint32_t, std::uint32_t);
template void TurnFramesHalf(std::int8_t*, std::uint32_t, std::uint32_t);
template void TurnFramesHalf(std::uint16_t*, std::uint32_t, std::uint32_t);
template void TurnFramesHalf(std::int16_t*, std::uint32_t, std::uint32_t);

}  // namespace pixelpipe
