#pragma once
// Binding of the segmentation library: loads libMaskwell.so from the library
// folder, binds its three exports by name and forwards the exposure index
// call.

#include <cstdint>
#include <filesystem>

#include "Maskwell.h"
#include "imaging/LibraryFolder.h"
#include "platform/SharedLibrary.h"

namespace imaging {

class CMaskwell {
public:
    // `loaded`: 1 when the library was loaded and its exports looked up, 0
    // when it could not be loaded.
    explicit CMaskwell(int& loaded, const std::filesystem::path& libraryFolder = DefaultLibraryFolder());
    virtual ~CMaskwell() = default;
    CMaskwell(const CMaskwell&) = delete;
    CMaskwell& operator=(const CMaskwell&) = delete;

    // Calls MaskwellGetEIV with the same six arguments and keeps its one-byte
    // result (0 when the export is not bound; `eiv` is then left alone).
    void GetEIV(const std::uint16_t* samples, std::int32_t width, std::int32_t height, std::int32_t pixelsPerMm,
                std::uint8_t mode, std::int32_t* eiv);

    std::uint8_t LastResult() const { return result_; }

private:
    platform::SharedLibrary library_;
    std::uint8_t result_ = 0;
    decltype(&MaskwellGetMask) getMask_ = nullptr;
    decltype(&MaskwellGetMeanExposureCount) getMeanExposureCount_ = nullptr;
    decltype(&MaskwellGetEIV) getEiv_ = nullptr;
};

}  // namespace imaging
