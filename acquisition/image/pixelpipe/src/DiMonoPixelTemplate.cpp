/*
 * Base of the monochrome stages: it owns the sample array and answers questions about its values.
 * Slot 0 of LowestValue and HighestValue holds the extremes and slot 1 the next values inward,
 * which are searched only on request. UpdateMinMax fills these slots, and the window and histogram
 * methods build on them, so it has to run after the samples change and before those methods are
 * used. Long scans give each part its own result and combine the results afterwards, which avoids
 * locks.
 */
#include "acq/pixelpipe/DiMonoPixelTemplate.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "Parallel.h"
#include "acq/pixelpipe/SampleMemory.h"

namespace pixelpipe {

// Takes over the count and value range of the input. With allocate false the array is left for the
// derived class to supply; otherwise it starts at zero, so samples that are never filled in have a
// defined value.
template <PipelineSample T>
DiMonoPixelTemplate<T>::DiMonoPixelTemplate(const DiInputPixel* input, bool allocate) {
    if (input != nullptr) {
        SampleCount = input->GetUsedSampleCount();
        SignificantBits = input->GetSignificantBits();
        RangeLow = input->GetRangeLow();
        RangeHigh = input->GetRangeHigh();
    }
    if (SampleCount > 0 && allocate) {
        Samples = AllocateSamples<T>(SampleCount);
        if (Samples != nullptr) std::memset(Samples, 0, std::size_t{SampleCount} * sizeof(T));
    }
}

// Copies only the description of the other image, not its samples. The count comes from the caller
// because the result may have another size, and the array is again left to the derived class.
template <PipelineSample T>
DiMonoPixelTemplate<T>::DiMonoPixelTemplate(const DiMonoPixel* other, std::uint32_t count) {
    SampleCount = count;
    if (other != nullptr) {
        SignificantBits = other->GetSignificantBits();
        RangeLow = other->GetRangeLow();
        RangeHigh = other->GetRangeHigh();
    }
}

// Frees whatever array is held, including one put there by a derived class, so that array must
// come from the matching allocator and have no other owner.
template <PipelineSample T>
DiMonoPixelTemplate<T>::~DiMonoPixelTemplate() {
    FreeSampleMemory(Samples);
}

// The mode is a set of flags. kSetMinMax stores the given extremes, or searches for them when both
// are 0; kFindSecondMinMax then looks for the next values inward. Samples 0, 5, 9 and 100 give 0
// and 100 in slot 0, and 5 and 9 in slot 1.
template <PipelineSample T>
void DiMonoPixelTemplate<T>::UpdateMinMax(T lowest, T highest, int mode) {
    if (Samples == nullptr) return;
    const T* samples = Samples;
    const std::size_t count = SampleCount;
    if ((mode & kSetMinMax) != 0) {
        if (lowest == 0 && highest == 0 && count > 0) {
            // Each part finds its own extremes; a plain running minimum and
            // maximum lets the compiler use vector instructions.
            std::vector<std::pair<T, T>> extremes(detail::PartCount(count, detail::kParallelGrain),
                                                  {samples[0], samples[0]});
            detail::ParallelFor(count, detail::kParallelGrain,
                                [&](std::size_t part, std::size_t begin, std::size_t end) {
                                    T low = samples[begin], high = samples[begin];
                                    for (std::size_t i = begin; i < end; ++i) {
                                        low = std::min(low, samples[i]);
                                        high = std::max(high, samples[i]);
                                    }
                                    extremes[part] = {low, high};
                                });
            // The slots were seeded with samples[0], a real sample, so a slot that was not written
            // cannot widen the result.
            lowest = extremes[0].first;
            highest = extremes[0].second;
            for (const auto& [low, high] : extremes) {
                lowest = std::min(lowest, low);
                highest = std::max(highest, high);
            }
        }
        LowestValue[0] = lowest;
        HighestValue[0] = highest;
        // Second extremes found earlier may no longer fit the new ones. Two zeros are also what
        // MinMaxWindow takes as not searched yet.
        LowestValue[1] = 0;
        HighestValue[1] = 0;
    } else {
        // Without kSetMinMax the arguments are ignored and the stored extremes bound the second
        // search.
        lowest = LowestValue[0];
        highest = HighestValue[0];
    }
    if ((mode & kFindSecondMinMax) == 0) return;
    // Each part finds its smallest sample above the lowest and its largest
    // below the highest; the parts are then combined in order.
    struct Found {
        // The flags are needed because 0 is a valid sample value and cannot stand for nothing
        // found.
        bool above = false, below = false;
        T secondLowest = 0, secondHighest = 0;
    };
    std::vector<Found> found(detail::PartCount(count, detail::kParallelGrain));
    detail::ParallelFor(count, detail::kParallelGrain, [&](std::size_t part, std::size_t begin, std::size_t end) {
        Found f;
        for (std::size_t i = begin; i < end; ++i) {
            const T v = samples[i];
            // The strict comparison skips duplicates of the lowest value. In an image of one value
            // neither flag is ever set, and slot 1 keeps what it had.
            if (v > lowest && (!f.above || v < f.secondLowest)) {
                f.secondLowest = v;
                f.above = true;
            }
            if (v < highest && (!f.below || v > f.secondHighest)) {
                f.secondHighest = v;
                f.below = true;
            }
        }
        found[part] = f;
    });
    bool above = false, below = false;
    for (const Found& f : found) {
        // The local flag makes the first find replace the old content of slot 1, which would
        // otherwise take part in the comparison.
        if (f.above && (!above || f.secondLowest < LowestValue[1])) {
            LowestValue[1] = f.secondLowest;
            above = true;
        }
        if (f.below && (!below || f.secondHighest > HighestValue[1])) {
            HighestValue[1] = f.secondHighest;
            below = true;
        }
    }
}

template <PipelineSample T>
int DiMonoPixelTemplate<T>::GetMinMax(double& lowest, double& highest) const {
    if (Samples == nullptr) return 0;
    lowest = LowestValue[0];
    highest = HighestValue[0];
    return 1;
}

// Index 0 spans the extremes and index 1 the second extremes; 5 and 9 give centre 7 and width 4.
// An image holding just 0 and 100 has second lowest 100 and second highest 0, so the width is −100
// and the result is 0, although centre and width have been written.
template <PipelineSample T>
int DiMonoPixelTemplate<T>::MinMaxWindow(int index, double& centre, double& width) {
    if (Samples == nullptr || index < 0 || index > 1) return 0;
    // The search is put off until first needed and writes to the object, so this method is not
    // const. If both second extremes really are 0, later calls simply search again.
    if (index == 1 && LowestValue[1] == 0 && HighestValue[1] == 0) UpdateMinMax(0, 0, kFindSecondMinMax);
    const double low = LowestValue[index];
    const double high = HighestValue[index];
    centre = (low + high) / 2;
    width = high - low;
    return width > 0 ? 1 : 0;
}

// Counts how often each value from the lowest to the highest occurs, with entry j standing for
// lowest + j. The caller must pass highest − lowest + 1 bins, or the index could leave the array.
// The block has one set of bins per part, but only the first set holds the totals on return.
template <PipelineSample T>
std::unique_ptr<std::int32_t[]> DiMonoPixelTemplate<T>::CountValues(std::uint32_t bins) const {
    const std::size_t parts = detail::PartCount(SampleCount, detail::kParallelGrain);
    std::unique_ptr<std::int32_t[]> counts(new (std::nothrow) std::int32_t[std::size_t{bins} * parts]);
    if (!counts) return nullptr;
    std::memset(counts.get(), 0, std::size_t{bins} * parts * sizeof(std::int32_t));
    const T* samples = Samples;
    const std::int32_t low = LowestValue[0];
    const std::int32_t high = HighestValue[0];
    detail::ParallelFor(SampleCount, detail::kParallelGrain, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::int32_t* own = counts.get() + part * bins;
        for (std::size_t i = begin; i < end; ++i) {
            const std::int32_t v = samples[i];
            // Skipping values outside the stored extremes keeps the index within the bins.
            if (v >= low && v <= high) ++own[v - low];
        }
    });
    for (std::size_t p = 1; p < parts; ++p)
        for (std::uint32_t j = 0; j < bins; ++j) counts[j] += counts[p * bins + j];
    return counts;
}

// Cuts about the given fraction of samples off each end of the histogram and spans a window over
// the rest. Take 1000 samples, fraction 0.05, lowest value 10 and bins 60, 400, 400, 80, 60. The
// threshold is 50, the lower walk stops after one bin with low = 11, and the upper walk stops on
// the last bin with high = 14. That gives centre 12.5 and width 3.
template <PipelineSample T>
int DiMonoPixelTemplate<T>::HistogramWindow(double fraction, double& centre, double& width) const {
    if (Samples == nullptr || LowestValue[0] >= HighestValue[0]) return 0;
    const std::uint32_t n = static_cast<std::uint32_t>(HighestValue[0] - LowestValue[0] + 1);
    const std::unique_ptr<std::int32_t[]> bins = CountValues(n);
    if (!bins) return 0;
    const auto threshold = static_cast<std::uint64_t>(fraction * SampleCount);

    // The lower bound lies one above the bin that completes the lower
    // threshold, the upper bound on the bin that completes the upper one.
    std::uint32_t i = 0;
    std::uint64_t sum = 0;
    while (i < n && sum < threshold) sum += static_cast<std::uint32_t>(bins[i++]);
    const T low = i < n ? static_cast<T>(LowestValue[0] + static_cast<std::int32_t>(i)) : T{0};
    // The second walk starts afresh from the top; here i is lowered before the bin is read, so it
    // ends on the completing bin rather than beside it.
    i = n;
    sum = 0;
    while (i > 0 && sum < threshold) sum += static_cast<std::uint32_t>(bins[--i]);
    // With a threshold of 0 this is one above the highest sample, which
    // wraps in the sample type for a full 8-bit image.
    const T high = i > 0 ? static_cast<T>(LowestValue[0] + static_cast<std::int32_t>(i)) : T{0};

    // A large fraction can make the bounds meet or cross; centre and width are then left
    // untouched.
    if (low >= high) return 0;
    centre = (static_cast<double>(low) + static_cast<double>(high)) / 2;
    width = static_cast<double>(high) - static_cast<double>(low);
    return width > 0 ? 1 : 0;
}

// Hands the counts to the caller, who owns them from then on. An image of one value gives 0, and
// an array already in counts is replaced only on success.
template <PipelineSample T>
int DiMonoPixelTemplate<T>::Histogram(std::unique_ptr<std::int32_t[]>& counts, std::uint32_t& length) const {
    if (Samples == nullptr || LowestValue[0] >= HighestValue[0]) return 0;
    length = static_cast<std::uint32_t>(HighestValue[0] - LowestValue[0] + 1);
    std::unique_ptr<std::int32_t[]> made = CountValues(length);
    if (!made) return 0;
    counts = std::move(made);
    return 1;
}

template class DiMonoPixelTemplate<std::uint8_t>;
template class DiMonoPixelTemplate<std::int8_t>;
template class DiMonoPixelTemplate<std::uint16_t>;
template class DiMonoPixelTemplate<std::int16_t>;

}  // namespace pixelpipe
