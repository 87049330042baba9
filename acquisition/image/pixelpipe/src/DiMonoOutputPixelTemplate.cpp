#include "acq/pixelpipe/DiMonoOutputPixelTemplate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "Parallel.h"
#include "acq/pixelpipe/SampleMemory.h"

namespace pixelpipe {

// One of the two linear mappings of a value to an output byte. Every mapped
// value is truncated toward zero and stored as its low 8 bits.
template <PipelineSample T1, typename T2, typename T3>
struct DiMonoOutputPixelTemplate<T1, T2, T3>::Mapping {
    bool window = true;
    // Window: the DICOM linear window with c = C − 0.5 and w = W − 1.
    double left = 0, right = 0;
    // Both forms: (value − origin) × gradient + offset between the bounds.
    double origin = 0, gradient = 0, offset = 0;
    std::uint8_t low = 0, high = 0;

    std::uint8_t operator()(double x) const {
        if (window) {
            if (x <= left) return low;
            if (x > right) return high;
        }
        const double v = (x - origin) * gradient + offset;
        // A window from a file can make the ramp meaningless (not a number,
        // or beyond any integer): never convert such a value.
        if (std::isnan(v)) return low;
        return static_cast<std::uint8_t>(static_cast<std::int64_t>(std::clamp(v, -1e9, 1e9)));
    }
};

template <PipelineSample T1, typename T2, typename T3>
DiMonoOutputPixelTemplate<T1, T2, T3>::DiMonoOutputPixelTemplate(std::uint8_t* buffer, const DiMonoPixel* source,
                                                                 double centre, double width, std::uint8_t low,
                                                                 std::uint8_t high, std::uint32_t columns,
                                                                 std::uint32_t rows, std::uint32_t frame) {
    FrameSize = columns * rows;
    CountFrameSamples(source, frame);
    OwnsOutput = buffer == nullptr;
    if (source == nullptr || SampleCount == 0) return;
    Output = buffer;
    const std::uint32_t start = frame * FrameSize;
    if (width < 1) MapFullRange(source, start, low, high);
    else MapWindow(source, start, centre, width, low, high);
}

template <PipelineSample T1, typename T2, typename T3>
DiMonoOutputPixelTemplate<T1, T2, T3>::~DiMonoOutputPixelTemplate() {
    if (OwnsOutput) FreeSampleMemory(Output);
}

template <PipelineSample T1, typename T2, typename T3>
void DiMonoOutputPixelTemplate<T1, T2, T3>::CountFrameSamples(const DiMonoPixel* source, std::uint32_t frame) {
    const std::uint64_t start = std::uint64_t{frame} * FrameSize;
    const std::uint64_t count = source != nullptr ? source->GetSampleCount() : 0;
    SampleCount = count > start ? static_cast<std::uint32_t>(std::min<std::uint64_t>(count - start, FrameSize)) : 0;
}

template <PipelineSample T1, typename T2, typename T3>
void DiMonoOutputPixelTemplate<T1, T2, T3>::Rewindow(const DiMonoPixel* source, double centre, double width,
                                                     std::uint8_t low, std::uint8_t high, std::uint32_t frame) {
    // The source may have changed since construction: never read past it.
    CountFrameSamples(source, frame);
    MapWindow(source, frame * FrameSize, centre, width, low, high);
}

template <PipelineSample T1, typename T2, typename T3>
void DiMonoOutputPixelTemplate<T1, T2, T3>::DetachOutput() {
    Output = nullptr;
    OwnsOutput = false;
}

template <PipelineSample T1, typename T2, typename T3>
void DiMonoOutputPixelTemplate<T1, T2, T3>::MapWindow(const DiMonoPixel* source, std::uint32_t start,
                                                      double centre, double width, std::uint8_t low,
                                                      std::uint8_t high) {
    Mapping m;
    m.low = low;
    m.high = high;
    const double c = centre - 0.5;
    const double w = width - 1;
    m.left = c - w / 2;
    m.right = c + w / 2;
    const double span = static_cast<double>(high) - static_cast<double>(low);
    if (w != 0) {
        m.offset = high - (c / w + 0.5) * span;
        m.gradient = span / w;
    }
    Map(source, start, m);
}

template <PipelineSample T1, typename T2, typename T3>
void DiMonoOutputPixelTemplate<T1, T2, T3>::MapFullRange(const DiMonoPixel* source, std::uint32_t start,
                                                         std::uint8_t low, std::uint8_t high) {
    Mapping m;
    m.window = false;
    const double span = static_cast<double>(high) - static_cast<double>(low) + 1;
    const double r = source->GetRangeHigh() - source->GetRangeLow() + 1;
    m.gradient = span / r;
    m.origin = source->GetRangeLow();
    m.offset = low;
    Map(source, start, m);
}

template <PipelineSample T1, typename T2, typename T3>
void DiMonoOutputPixelTemplate<T1, T2, T3>::Map(const DiMonoPixel* source, std::uint32_t start, const Mapping& m) {
    const T1* samples = source != nullptr && source->RepresentationCode() == kRepresentationCode<T1>
                            ? static_cast<const T1*>(source->GetSamples())
                            : nullptr;
    if (samples == nullptr) {
        if (OwnsOutput) FreeSampleMemory(Output);
        Output = nullptr;
        return;
    }
    if (Output == nullptr) {
        Output = AllocateSamples<std::uint8_t>(FrameSize);
        OwnsOutput = true;
        if (Output == nullptr) return;
    }
    samples += start;
    const double rangeLow = source->GetRangeLow();
    const double r = source->GetRangeHigh() - rangeLow + 1;
    const std::size_t n = r > 0 ? static_cast<std::size_t>(r) : 0;
    std::uint8_t* output = Output;

    // Table form: the mapping once per representable value, then one lookup
    // per sample. A sample outside the range (never after bit extraction and
    // the display stage's limit) is mapped directly rather than read past
    // the table.
    std::unique_ptr<std::uint8_t[]> table;
    if (n > 0 && SampleCount > 3 * n) table.reset(new (std::nothrow) std::uint8_t[n]);
    if (table) {
        if (m.window) {
            for (std::size_t j = 0; j < n; ++j) table[j] = m(rangeLow + static_cast<double>(j));
        } else {
            // Entry j is j × gradient + low.
            Mapping fromIndex = m;
            fromIndex.origin = 0;
            for (std::size_t j = 0; j < n; ++j) table[j] = fromIndex(static_cast<double>(j));
        }
        const T2 offset = static_cast<T2>(static_cast<std::int64_t>(rangeLow));
        const std::uint8_t* lut = table.get();
        // Captured by value: a byte store may alias anything, so values
        // reached through references would be reloaded for every sample.
        detail::ParallelFor(SampleCount, detail::kParallelGrain,
                            [samples, output, lut, offset, n, &m](std::size_t, std::size_t begin, std::size_t end) {
                                for (std::size_t i = begin; i < end; ++i) {
                                    const auto index =
                                        static_cast<std::size_t>(static_cast<T2>(static_cast<T2>(samples[i]) - offset));
                                    output[i] = index < n ? lut[index] : m(static_cast<double>(samples[i]));
                                }
                            });
    } else {
        detail::ParallelFor(SampleCount, detail::kParallelGrain, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) output[i] = m(static_cast<double>(samples[i]));
        });
    }
    if (SampleCount < FrameSize) std::memset(output + SampleCount, 0, FrameSize - SampleCount);
}

template class DiMonoOutputPixelTemplate<std::uint8_t, std::uint32_t>;
template class DiMonoOutputPixelTemplate<std::uint8_t, std::int32_t>;
template class DiMonoOutputPixelTemplate<std::int8_t, std::int32_t>;
template class DiMonoOutputPixelTemplate<std::uint16_t, std::uint32_t>;
template class DiMonoOutputPixelTemplate<std::uint16_t, std::int32_t>;
template class DiMonoOutputPixelTemplate<std::int16_t, std::int32_t>;

}  // namespace pixelpipe
