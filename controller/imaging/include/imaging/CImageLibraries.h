#pragma once
// The three uses the image pipeline makes of the image libraries, each with
// its fallback when the library is missing: enhancement (square-root
// mapping), stitching (plates left one after the other) and exposure index
// (0). Every call loads the library it needs and unloads it afterwards.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "Quillon.h"
#include "imaging/IControllerMessages.h"
#include "imaging/LibraryFolder.h"

namespace imaging {

// Results of CImageLibraries::Enhance.
inline constexpr int kEnhanced = 0;
inline constexpr int kEnhanceLibraryMissing = 1;
inline constexpr int kEnhanceFailed = 2;

struct ExposureIndex {
    std::int32_t value = 0;
    bool libraryLoaded = false;
};

class CImageLibraries {
public:
    explicit CImageLibraries(std::filesystem::path libraryFolder = DefaultLibraryFolder())
        : folder_(std::move(libraryFolder)) {}
    virtual ~CImageLibraries() = default;

    // Enhances width × height samples into 12-bit display values (input and
    // output may be the same buffer). A null parameter block (no exam
    // definition for the protocol) enhances with CQuillon::kNeutralParams.
    // Returns kEnhanced, kEnhanceLibraryMissing (square-root mapping used) or
    // kEnhanceFailed (the library reported a failure). `threads`: the
    // threads of the run, 0 for the library's default (every processor the
    // process may use); the library takes at most those processors.
    int Enhance(const std::uint16_t* input, std::uint16_t* output, const QuillonParams* params, std::int32_t width,
                std::int32_t height, std::int32_t threads = 0) const;
    // The string to show after an enhancement, 0 for none.
    static int MessageForEnhanceResult(int result, bool reprocessing);

    // Joins plate A (samples 0 … W·H − 1) and plate B (the next W·H samples)
    // in place and returns the joined row count. The part of the 2·H rows
    // below the joined image is filled with its mean. When the library is
    // missing or fails, the plates stay as they are and 2·H is returned; a
    // missing library is reported (string 380) through `messages`. The
    // library's log goes to `logFile` (absolute), none when it is empty.
    std::int32_t Stitch(std::uint16_t* samples, std::int32_t width, std::int32_t rows, std::int32_t pixelsPerMm,
                        std::uint8_t bandFlag, IControllerMessages* messages,
                        const std::filesystem::path& logFile = {}) const;
    // The same from the two plates where they are into `output` (2·H rows,
    // zeros on entry), which holds the two plates as they came when the
    // library is missing or fails.
    std::int32_t Stitch(const std::uint16_t* plateA, const std::uint16_t* plateB, std::uint16_t* output,
                        std::int32_t width, std::int32_t rows, std::int32_t pixelsPerMm, std::uint8_t bandFlag,
                        IControllerMessages* messages, const std::filesystem::path& logFile = {}) const;

    // Exposure index of one plate in the controller's whole-plate mode; 0
    // when the library is missing (the caller reports string 379).
    ExposureIndex ComputeExposureIndex(const std::uint16_t* samples, std::int32_t width, std::int32_t height,
                                       std::int32_t pixelsPerMm) const;

    // The mapping of the 16-bit range onto 0 … 4095 used without the
    // enhancement library.
    static void SquareRootMapping(const std::uint16_t* input, std::uint16_t* output, std::size_t count);

private:
    std::filesystem::path folder_;
};

}  // namespace imaging
