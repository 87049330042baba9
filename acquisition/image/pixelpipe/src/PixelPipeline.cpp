/*
 * Builds the stages of a monochrome image pipeline and changes them in place, for callers that
 * know the sample type only as a runtime code. Samples pass from an input stage to a modality
 * stage, then through optional scaling, and a last step windows them to 8-bit output. Each
 * function turns the code into a template type through one dispatcher and runs the matching
 * template. The factories return an empty pointer for a null source or another code, and the
 * in-place functions then do nothing. No state is kept between calls, so image dimensions are
 * passed in each time.
 */
#include "acq/pixelpipe/PixelPipeline.h"

#include <algorithm>

#include "Parallel.h"
#include "acq/pixelpipe/DiFlipTemplate.h"
#include "acq/pixelpipe/DiInputPixelTemplate.h"
#include "acq/pixelpipe/DiMonoInputPixelTemplate.h"
#include "acq/pixelpipe/DiMonoOutputPixelTemplate.h"
#include "acq/pixelpipe/DiMonoScaleTemplate.h"
#include "acq/pixelpipe/DiRotateTemplate.h"

namespace pixelpipe {

namespace {

// Calls work(T{}) with the sample type of the code; false for another code.
template <typename Work>
bool WithSampleType(int code, Work&& work) {
    // Another code must not reach work at all: the factories start with an empty pointer and
    // return it unchanged, which is how their callers learn that the type is unsupported.
    switch (code) {
        case kUnsigned8: work(std::uint8_t{}); return true;
        case kSigned8: work(std::int8_t{}); return true;
        case kUnsigned16: work(std::uint16_t{}); return true;
        case kSigned16: work(std::int16_t{}); return true;
        default: return false;
    }
}

// The downcast is valid only if the stage really holds T, so the code is compared first. A null or
// differently typed stage gives null instead of a pointer of the wrong type.
template <typename T>
DiMonoPixelTemplate<T>* Typed(DiMonoPixel* stage) {
    return stage != nullptr && stage->RepresentationCode() == kRepresentationCode<T>
               ? static_cast<DiMonoPixelTemplate<T>*>(stage)
               : nullptr;
}

// The intermediate type of the modality stage: signed or unsigned 32-bit.
template <typename T>
using Wide = std::conditional_t<std::is_signed_v<T>, std::int32_t, std::uint32_t>;

}  // namespace

// The template is chosen by code alone, while the three bit parameters describe how a value lies
// inside each sample. A count of 0 still gives a stage, but one without samples.
std::unique_ptr<DiInputPixel> CreateInputStage(int code, std::uint32_t bitsAllocated, std::uint32_t bitsStored,
                                               std::uint32_t highBit, std::uint32_t count) {
    std::unique_ptr<DiInputPixel> stage;
    WithSampleType(code, [&]<typename T>(T) {
        stage = std::make_unique<DiInputPixelTemplate<T>>(bitsAllocated, bitsStored, highBit, 0, count);
    });
    return stage;
}

// The stage keeps the sample type of the input and works in 32 bits between, signed for signed
// samples. It holds samples of its own, so the input may be released afterwards. Stored bits must
// be extracted before this call, since the samples are taken as they stand.
std::unique_ptr<DiMonoPixel> CreateModalityStage(DiInputPixel* input) {
    std::unique_ptr<DiMonoPixel> stage;
    if (input == nullptr) return stage;
    WithSampleType(input->RepresentationCode(),
                   [&]<typename T>(T) { stage = std::make_unique<DiMonoInputPixelTemplate<T, Wide<T>, T>>(input); });
    return stage;
}

std::unique_ptr<DiMonoPixel> CreateScaledStage(const DiMonoPixel* source, std::uint16_t imageWidth,
                                               std::uint16_t imageHeight, std::int32_t clipLeft,
                                               std::int32_t clipTop, std::uint16_t sourceWidth,
                                               std::uint16_t sourceHeight, std::uint16_t targetWidth,
                                               std::uint16_t targetHeight, int method, std::uint32_t fillLevel) {
    std::unique_ptr<DiMonoPixel> stage;
    if (source == nullptr) return stage;
    WithSampleType(source->RepresentationCode(), [&]<typename T>(T) {
        stage = std::make_unique<DiMonoScaleTemplate<T>>(source, imageWidth, imageHeight, clipLeft, clipTop,
                                                         sourceWidth, sourceHeight, targetWidth, targetHeight, 1,
                                                         method, fillLevel);
    });
    return stage;
}

// Scales the whole image, from corner 0, 0 over all columns and rows. The clamp has to come after
// the scaling, because it is the scaled samples that must lie in the declared range. A null source
// passes through both steps and comes back as null.
std::unique_ptr<DiMonoPixel> CreateDisplayStage(const DiMonoPixel* source, std::uint16_t columns,
                                                std::uint16_t rows, std::uint16_t displayWidth,
                                                std::uint16_t displayHeight) {
    std::unique_ptr<DiMonoPixel> stage = CreateScaledStage(source, columns, rows, 0, 0, columns, rows, displayWidth,
                                                           displayHeight, kScaleAreaInterpolate, 0);
    ClampToRange(stage.get());
    return stage;
}

// The modality stage decides the types, the scaled stage supplies the samples, so both must share
// one sample type. A signed T or a negative range selects the signed 32-bit form: int16 gives
// int32, and uint16 gives uint32 unless its range reaches below zero. The null first argument
// means that no output buffer is handed in.
std::unique_ptr<DiMonoOutputPixel> CreateOutputStage(const DiMonoPixel* modality, const DiMonoPixel* scaled,
                                                     double centre, double width, std::uint8_t low,
                                                     std::uint8_t high, std::uint32_t columns, std::uint32_t rows) {
    std::unique_ptr<DiMonoOutputPixel> stage;
    if (modality == nullptr) return stage;
    const bool negative = modality->HasNegativeRange();
    WithSampleType(modality->RepresentationCode(), [&]<typename T>(T) {
        if constexpr (std::is_signed_v<T>) {
            stage = std::make_unique<DiMonoOutputPixelTemplate<T, std::int32_t>>(nullptr, scaled, centre, width, low,
                                                                                 high, columns, rows, 0);
        } else if (negative) {
            stage = std::make_unique<DiMonoOutputPixelTemplate<T, std::int32_t>>(nullptr, scaled, centre, width, low,
                                                                                 high, columns, rows, 0);
        } else {
            stage = std::make_unique<DiMonoOutputPixelTemplate<T, std::uint32_t>>(nullptr, scaled, centre, width,
                                                                                  low, high, columns, rows, 0);
        }
    });
    return stage;
}

// The constructor does the flipping, so the local object has no further use. If columns × rows
// differs from the sample count, the samples stay as they are.
void FlipStage(DiMonoPixel* stage, std::uint16_t columns, std::uint16_t rows, bool horizontal, bool vertical) {
    if (stage == nullptr) return;
    WithSampleType(stage->RepresentationCode(), [&]<typename T>(T) {
        DiFlipTemplate<T> flip(Typed<T>(stage), columns, rows, 1, horizontal, vertical);
    });
}

// After a quarter turn the caller must swap its own columns and rows before the next call. Angles
// other than 90, 180 and 270 leave the samples alone.
void RotateStage(DiMonoPixel* stage, std::uint16_t columns, std::uint16_t rows, int degrees) {
    if (stage == nullptr) return;
    // A quarter turn of 3 × 2 needs a 2 × 3 target; with an unswapped target the rotation would
    // leave the samples unturned.
    const bool quarter = degrees == 90 || degrees == 270;
    WithSampleType(stage->RepresentationCode(), [&]<typename T>(T) {
        DiRotateTemplate<T> rotate(Typed<T>(stage), columns, rows, quarter ? rows : columns, quarter ? columns : rows,
                                   1, degrees);
    });
}

void ClampToRange(DiMonoPixel* stage) {
    if (stage == nullptr || stage->GetSamples() == nullptr) return;
    WithSampleType(stage->RepresentationCode(), [&]<typename T>(T) {
        // The declared range is cut to what T can hold, because converting a double outside T's
        // range is undefined. A uint16 stage declared from −1024 to 4095 is thus clamped to 0 to
        // 4095.
        const double lowest = std::max<double>(stage->GetRangeLow(), std::numeric_limits<T>::lowest());
        const double highest = std::min<double>(stage->GetRangeHigh(), std::numeric_limits<T>::max());
        // The declared range and the type may have no value in common; std::clamp requires low not
        // to exceed high.
        if (lowest > highest) return;
        const T low = static_cast<T>(lowest);
        const T high = static_cast<T>(highest);
        T* samples = static_cast<T*>(stage->GetSamples());
        // Each worker writes only its own stretch from begin to end, and the pointer and bounds
        // are captured by value, so no locking is needed.
        detail::ParallelFor(stage->GetSampleCount(), detail::kParallelGrain,
                            [=](std::size_t, std::size_t begin, std::size_t end) {
                                for (std::size_t i = begin; i < end; ++i) samples[i] = std::clamp(samples[i], low, high);
                            });
    });
}

// Gives 0 for a stage without samples, an index past the end or another code, so a 0 alone does
// not prove that a sample exists. The four sample types all fit into the signed 32-bit result.
std::int32_t SampleAt(const DiMonoPixel& stage, std::uint32_t index) {
    std::int32_t value = 0;
    if (stage.GetSamples() == nullptr || index >= stage.GetSampleCount()) return value;
    WithSampleType(stage.RepresentationCode(),
                   [&]<typename T>(T) { value = static_cast<const T*>(stage.GetSamples())[index]; });
    return value;
}

}  // namespace pixelpipe
