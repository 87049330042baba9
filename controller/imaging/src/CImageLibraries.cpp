/*
 * Runs each image operation through a local binding object: its constructor loads the library, the
 * calls follow in the order open, configure, process, close, and the object unloads the library as
 * it goes out of scope. The operations share only the folder path, so no handle or status passes
 * from one image to the next. The loaded flag picks the fallback. Once a library is loaded, the
 * outcome of GetImage decides whether its picture is used, and for stitching the joined row count
 * must also fit the output buffer.
 */
#include "imaging/CImageLibraries.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/CMaskwell.h"
#include "imaging/CMosaicor.h"
#include "imaging/CQuillon.h"

namespace imaging {

namespace {

// Processing options the controller always gives the enhancement library.
constexpr std::int32_t kBitsStored = 16;
constexpr std::int32_t kPolarityAsIs = 1;
constexpr std::int32_t kByteOrderAsStored = 1;
constexpr std::int32_t kNoDumps = 1;
constexpr std::int32_t kNoOverscanMask = 2;

// Whole-plate mode of the segmentation library.
constexpr std::uint8_t kWholePlate = 1;

// Rounds half up: a mean of 193.8 becomes floor(194.3) = 194. The count must not be 0, since the
// division would give no number to convert; Stitch ensures this by accepting only positive row
// counts.
std::uint16_t MeanOf(const std::uint16_t* samples, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) sum += samples[i];
    return static_cast<std::uint16_t>(std::floor(sum / static_cast<double>(count) + 0.5));
}

}  // namespace

void CImageLibraries::SquareRootMapping(const std::uint16_t* input, std::uint16_t* output, std::size_t count) {
    // Kept in single precision, as the reader's display mapping always was.
    const float scale = static_cast<float>(4095.0 / std::sqrt(65535.0));
    // The scale is about 15.996, so 1024 has root 32, gives 511.9 and is stored as 512, while
    // 65535 reaches 4095. Each output depends on the input of the same index alone, which is why
    // both may be one buffer.
    for (std::size_t i = 0; i < count; ++i) {
        const float root = std::sqrt(static_cast<float>(input[i]));
        output[i] = static_cast<std::uint16_t>(std::floor(static_cast<double>(root * scale) + 0.5));
    }
}

int CImageLibraries::Enhance(const std::uint16_t* input, std::uint16_t* output, const QuillonParams* params,
                             std::int32_t width, std::int32_t height, std::int32_t threads) const {
    int loaded = 0;
    CQuillon quillon(loaded, folder_);
    if (loaded == 0) {
        // Sizes of zero or less give count 0, so the mapping touches neither buffer. Widening
        // before the multiplication keeps the product out of 32-bit range limits.
        const std::size_t count = width > 0 && height > 0 ? static_cast<std::size_t>(width) * height : 0;
        SquareRootMapping(input, output, count);
        return kEnhanceLibraryMissing;
    }
    quillon.Create(nullptr);
    // Needs the instance made by Create, so it cannot move above that call. With 0 the call is
    // left out and the library keeps its default.
    if (threads > 0) quillon.SetThreadCount(threads);
    quillon.Init(width, height, kBitsStored, kPolarityAsIs, kByteOrderAsStored, kNoDumps, kNoOverscanMask);
    quillon.SetParams(params);
    // The result is held in a local because Close replaces the status kept in the binding.
    const int ok = quillon.GetImage(input, output, QUILLON_OUTPUT_DISPLAY);
    quillon.Close();
    return ok != 0 ? kEnhanced : kEnhanceFailed;
}

int CImageLibraries::MessageForEnhanceResult(int result, bool reprocessing) {
    if (result == kEnhanceLibraryMissing)
        return reprocessing ? strings::kQuillonMissingReprocess : strings::kQuillonMissing;
    // Every failed GetImage ends in this one string, as Enhance does not hand on the library's own
    // status.
    if (result == kEnhanceFailed) return strings::kEnhanceOutOfMemory;
    return 0;
}

std::int32_t CImageLibraries::Stitch(std::uint16_t* samples, std::int32_t width, std::int32_t rows,
                                     std::int32_t pixelsPerMm, std::uint8_t bandFlag,
                                     IControllerMessages* messages, const std::filesystem::path& logFile) const {
    const std::int32_t bothPlates = 2 * rows;
    if (samples == nullptr || width <= 0 || rows <= 0) return bothPlates;
    const std::size_t plate = static_cast<std::size_t>(width) * rows;
    std::vector<std::uint16_t> output;
    try {
        // A second buffer is needed because the other overload copies the plates into its output
        // with memcpy, which does not allow overlapping ranges.
        output.assign(2 * plate, 0);
    } catch (const std::bad_alloc&) {
        // Nothing has been written yet, so the plates are intact and the unjoined row count is
        // correct.
        return bothPlates;
    }
    const std::int32_t joined =
        Stitch(samples, samples + plate, output.data(), width, rows, pixelsPerMm, bandFlag, messages, logFile);
    // Copies back in every case: either the joined image with its filled rows or the two plates
    // unchanged.
    std::memcpy(samples, output.data(), output.size() * sizeof(std::uint16_t));
    return joined;
}

std::int32_t CImageLibraries::Stitch(const std::uint16_t* plateA, const std::uint16_t* plateB, std::uint16_t* output,
                                     std::int32_t width, std::int32_t rows, std::int32_t pixelsPerMm,
                                     std::uint8_t bandFlag, IControllerMessages* messages,
                                     const std::filesystem::path& logFile) const {
    const std::int32_t bothPlates = 2 * rows;
    if (plateA == nullptr || plateB == nullptr || output == nullptr || width <= 0 || rows <= 0) return bothPlates;
    const std::size_t plate = static_cast<std::size_t>(width) * rows;
    // Writes both plates over the whole output, so nothing a failed GetImage may have left there
    // remains.
    const auto asRead = [&] {
        std::memcpy(output, plateA, plate * sizeof(std::uint16_t));
        std::memcpy(output + plate, plateB, plate * sizeof(std::uint16_t));
        return bothPlates;
    };
    int loaded = 0;
    CMosaicor mosaicor(loaded, folder_);
    if (loaded == 0) {
        if (messages != nullptr) messages->ShowMessage(strings::kMosaicorMissing);
        return asRead();
    }
    std::int32_t joined = bothPlates;
    mosaicor.Open(logFile.empty() ? nullptr : logFile.c_str());
    mosaicor.Init(rows, width, pixelsPerMm, bandFlag);
    // The range check guards the steps below: a count above 2·rows would put the fill start past
    // the buffer's end, and 0 would leave MeanOf nothing to average.
    const bool ok = mosaicor.GetImage(plateA, plateB, output, &joined) != 0 && joined > 0 && joined <= bothPlates;
    mosaicor.Close();
    if (!ok) return asRead();
    const std::size_t used = static_cast<std::size_t>(joined) * width;
    // Rows below the joined image carry its mean, so the enhancement's
    // window search sees no artificial black band.
    const std::uint16_t mean = MeanOf(output, used);
    // For width 4, 1600 rows a plate and 3000 joined rows this fills samples 12000 to 12799; with
    // all 2·rows joined the range is empty.
    std::fill(output + used, output + 2 * plate, mean);
    return joined;
}

ExposureIndex CImageLibraries::ComputeExposureIndex(const std::uint16_t* samples, std::int32_t width,
                                                    std::int32_t height, std::int32_t pixelsPerMm) const {
    ExposureIndex result;
    int loaded = 0;
    CMaskwell maskwell(loaded, folder_);
    result.libraryLoaded = loaded != 0;
    // The value keeps its initial 0 when the library is missing or its export is not bound.
    if (result.libraryLoaded) maskwell.GetEIV(samples, width, height, pixelsPerMm, kWholePlate, &result.value);
    return result;
}

}  // namespace imaging
