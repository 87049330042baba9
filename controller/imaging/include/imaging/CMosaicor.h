#pragma once
// Binding of the stitching library: loads libMosaicor.so from the library
// folder, binds its four exports by name and forwards the calls that join
// the two plates of a stitched scan.

#include <cstdint>
#include <filesystem>

#include "Mosaicor.h"
#include "imaging/LibraryFolder.h"
#include "platform/SharedLibrary.h"

namespace imaging {

class CMosaicor {
public:
    // `loaded`: 1 when the library was loaded and its exports looked up, 0
    // when it could not be loaded.
    explicit CMosaicor(int& loaded, const std::filesystem::path& libraryFolder = DefaultLibraryFolder());
    // Closes a session its user left open, then unloads the library.
    virtual ~CMosaicor();
    CMosaicor(const CMosaicor&) = delete;
    CMosaicor& operator=(const CMosaicor&) = delete;

    // Forwarders: keep the export's status, return 1 when it is 0, else 0.
    int Open(const char* logFileName);
    // Height before width, as the library takes them.
    int Init(std::int32_t height, std::int32_t width, std::int32_t pixelsPerMm, std::uint8_t bandFlag);
    int GetImage(const std::uint16_t* imageA, const std::uint16_t* imageB, std::uint16_t* output,
                 std::int32_t* outputRows);
    int Close();

    std::int32_t LastStatus() const { return status_; }

private:
    int Keep(std::int32_t status);

    platform::SharedLibrary library_;
    std::int32_t status_ = 0;
    decltype(&MosaicorOpen) open_ = nullptr;
    decltype(&MosaicorInit) init_ = nullptr;
    decltype(&MosaicorGetImage) getImage_ = nullptr;
    decltype(&MosaicorClose) close_ = nullptr;
    MosaicorHandle handle_ = nullptr;
};

}  // namespace imaging
