/*
 * Holds the input samples of an image in their stored type and prepares them for the later stages.
 * The constructor works out the usable sample count and the range the stored bits allow, and
 * allocates the array. ExtractStoredBits then reduces the allocated words to their stored bits in
 * place, and ComputeSampleRange finds the extremes that are really present. Extraction belongs
 * before the range search, since extremes taken from raw words need not hold afterwards.
 */
#include "acq/pixelpipe/DiInputPixelTemplate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Parallel.h"
#include "acq/pixelpipe/SampleMemory.h"

namespace pixelpipe {

namespace {

// Lowest and highest value the stored bits can hold.
void RangeOfStoredBits(bool isSigned, std::uint32_t bits, double& low, double& high) {
    const double all32 = 4294967295.0;
    if (!isSigned) {
        low = 0.0;
        high = bits < 32 ? std::ldexp(1.0, static_cast<int>(bits)) - 1.0 : all32;
        return;
    }
    // Twelve signed bits give −2048 to 2047; twelve unsigned bits give 0 to 4095 above.
    low = bits <= 32 ? -std::ldexp(1.0, static_cast<int>(bits) - 1) : -all32;
    high = bits <= 32 ? std::ldexp(1.0, static_cast<int>(bits) - 1) - 1.0 : all32;
}

}  // namespace

template <PipelineSample T>
DiInputPixelTemplate<T>::DiInputPixelTemplate(std::uint32_t bitsAllocated, std::uint32_t bitsStored,
                                              std::uint32_t highBit, std::uint32_t firstSample, std::uint32_t count)
    : BitsAllocated(static_cast<std::uint16_t>(bitsAllocated)), BitsStored(static_cast<std::uint16_t>(bitsStored)),
      HighBit(static_cast<std::int16_t>(highBit)) {
    SampleCount = count;
    SignificantBits = bitsStored;
    FirstSample = firstSample;
    UsedSampleCount = count;
    // The std::min keeps the unsigned subtraction from wrapping when FirstSample lies past the
    // end. With 100 samples, a first sample of 10 leaves 90 used and one of 120 leaves 0.
    if (UsedSampleCount == 0 || SampleCount - std::min(SampleCount, FirstSample) < UsedSampleCount)
        UsedSampleCount = SampleCount - std::min(SampleCount, FirstSample);
    RangeOfStoredBits(DiPixelRepresentationTemplate<T>::kSigned, bitsStored, RangeLow, RangeHigh);
    if (count > 0) Samples = AllocateSamples<T>(count);
}

template <PipelineSample T>
DiInputPixelTemplate<T>::~DiInputPixelTemplate() {
    FreeSampleMemory(Samples);
}

// Rewrites each sample as its stored bits, moved down to bit 0 and sign-extended for signed types.
// It works in place, so a second call with a nonzero shift would shift the samples again. Nothing
// is done when the stored bits fill the allocated ones.
template <PipelineSample T>
void DiInputPixelTemplate<T>::ExtractStoredBits() {
    if (Samples == nullptr || BitsStored >= BitsAllocated) return;
    constexpr int width = DiPixelRepresentationTemplate<T>::kBits;
    using Bits = std::make_unsigned_t<T>;
    // Bits stored beyond the sample's width keep the whole sample; a high bit
    // below bits stored − 1 (not allowed by DICOM) is read as no shift.
    const int stored = std::min<int>(BitsStored, width);
    const Bits mask = stored >= width ? static_cast<Bits>(~Bits{0}) : static_cast<Bits>((1u << stored) - 1u);
    const Bits signBit = stored >= 1 ? static_cast<Bits>(1u << (stored - 1)) : Bits{0};
    const bool extendSign = DiPixelRepresentationTemplate<T>::kSigned && stored < width && stored >= 1;
    // Stored bits ending at high bit 15 with 12 stored give 15 − 12 + 1 = 4; with high bit 11 the
    // shift is 0.
    const int shift = std::clamp(HighBit - static_cast<int>(BitsStored) + 1, 0, width - 1);
    T* samples = Samples;
    detail::ParallelFor(SampleCount, detail::kParallelGrain, [=](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            // The shift of a signed sample is arithmetic.
            Bits v = static_cast<Bits>(static_cast<T>(samples[i] >> shift)) & mask;
            // With 12 of 16 bits stored, 0x0800 has its sign bit set and becomes 0xF800, which is
            // −2048.
            if (extendSign && (v & signBit) != 0) v = static_cast<Bits>(v | static_cast<Bits>(~mask));
            samples[i] = static_cast<T>(v);
        }
    });
}

// Sets LowestValue and HighestValue by one of two searches and returns 0 only when there are no
// samples. For a range of 65536 values the table is tried above 196608 samples; if it fails, the
// comparison takes over.
template <PipelineSample T>
int DiInputPixelTemplate<T>::ComputeSampleRange() {
    if (Samples == nullptr || SampleCount == 0) return 0;
    const double range = RangeHigh - RangeLow + 1;
    // A range inside T also keeps the table small and the 32-bit casts in FindRangeWithTable
    // exact.
    const bool tableFits = RangeLow >= std::numeric_limits<T>::lowest() && RangeHigh <= std::numeric_limits<T>::max();
    // A presence table is cheaper than comparing every sample once the
    // samples outnumber three times the values they can take.
    if (!(tableFits && 3.0 * range < SampleCount && FindRangeWithTable())) FindRangeByComparing();
    return 1;
}

// Marks which values occur, then reads the extremes off the two ends of the table. A false return
// leaves both extremes unset by this method, and the caller falls back to comparing.
template <PipelineSample T>
bool DiInputPixelTemplate<T>::FindRangeWithTable() {
    const std::size_t n = static_cast<std::size_t>(RangeHigh - RangeLow + 1);
    const std::int32_t low = static_cast<std::int32_t>(RangeLow);
    const std::size_t parts = detail::PartCount(SampleCount, detail::kParallelGrain);
    // Each part marks its own table within one block, so workers never write to the same entry.
    std::unique_ptr<std::uint8_t[]> tables(new (std::nothrow) std::uint8_t[n * parts]);
    if (!tables) return false;
    std::memset(tables.get(), 0, n * parts);
    // Elements of char can be written by different workers at once; the packed bits of a
    // vector<bool> could not.
    std::vector<char> outside(parts, 0);
    const T* samples = Samples;
    detail::ParallelFor(SampleCount, detail::kParallelGrain, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::uint8_t* table = tables.get() + part * n;
        bool out = false;
        for (std::size_t i = begin; i < end; ++i) {
            // A sample below the range gives a negative difference that turns into a huge unsigned
            // index, so the single test against n covers both sides.
            const std::size_t index = static_cast<std::size_t>(static_cast<std::int32_t>(samples[i]) - low);
            // Samples whose bits were not extracted can lie outside the range.
            if (index < n) table[index] = 1;
            else out = true;
        }
        outside[part] = out;
    });
    // A sample outside the table could itself be an extreme, so the table's answer would be
    // unreliable.
    if (std::find(outside.begin(), outside.end(), 1) != outside.end()) return false;
    for (std::size_t p = 1; p < parts; ++p)
        for (std::size_t j = 0; j < n; ++j) tables[j] |= tables[p * n + j];
    std::size_t first = 0;
    while (first < n && tables[first] == 0) ++first;
    std::size_t last = n;
    while (last > first && tables[last - 1] == 0) --last;
    if (first == n) return false;
    // Indices count from the range's low end: with low = −2048, a first marked entry of 48 means a
    // lowest value of −2000.
    LowestValue = static_cast<T>(low + static_cast<std::int32_t>(first));
    HighestValue = static_cast<T>(low + static_cast<std::int32_t>(last - 1));
    return true;
}

// Dereferences the result directly, so it needs at least one sample; ComputeSampleRange has
// checked that.
template <PipelineSample T>
void DiInputPixelTemplate<T>::FindRangeByComparing() {
    const auto [lowest, highest] = std::minmax_element(Samples, Samples + SampleCount);
    LowestValue = *lowest;
    HighestValue = *highest;
}

template class DiInputPixelTemplate<std::uint8_t>;
template class DiInputPixelTemplate<std::int8_t>;
template class DiInputPixelTemplate<std::uint16_t>;
template class DiInputPixelTemplate<std::int16_t>;

}  // namespace pixelpipe
