/*
 * Keeps one stitching session behind a handle: Open fills it, Init and GetImage pass it on, and
 * Close ends the session and clears it. Each of these calls goes through Keep, which stores the
 * status and turns it into 1 or 0.
 */
#include "imaging/CMosaicor.h"

namespace imaging {

CMosaicor::CMosaicor(int& loaded, const std::filesystem::path& libraryFolder) {
    loaded = 0;
    if (libraryFolder.empty() || !library_.Open(libraryFolder / kMosaicorFile)) return;
    library_.Bind(open_, "MosaicorOpen");
    library_.Bind(init_, "MosaicorInit");
    library_.Bind(getImage_, "MosaicorGetImage");
    library_.Bind(close_, "MosaicorClose");
    loaded = 1;
}

CMosaicor::~CMosaicor() {
    // This body runs before the member library_ is destroyed, so the library's code is still
    // loaded for the call.
    if (handle_ != nullptr) Close();
}

int CMosaicor::Keep(std::int32_t status) {
    status_ = status;
    return status == 0 ? 1 : 0;
}

int CMosaicor::Open(const char* logFileName) {
    if (open_ == nullptr) return Keep(kStatusNotBound);
    return Keep(open_(&handle_, logFileName));
}

int CMosaicor::Init(std::int32_t height, std::int32_t width, std::int32_t pixelsPerMm, std::uint8_t bandFlag) {
    if (init_ == nullptr) return Keep(kStatusNotBound);
    return Keep(init_(handle_, height, width, pixelsPerMm, bandFlag));
}

int CMosaicor::GetImage(const std::uint16_t* imageA, const std::uint16_t* imageB, std::uint16_t* output,
                        std::int32_t* outputRows) {
    if (getImage_ == nullptr) return Keep(kStatusNotBound);
    return Keep(getImage_(handle_, imageA, imageB, output, outputRows));
}

int CMosaicor::Close() {
    if (close_ == nullptr) return Keep(kStatusNotBound);
    // Closing without an open session counts as success and does not reach the library.
    if (handle_ == nullptr) return Keep(0);
    const int result = Keep(close_(&handle_));
    // Cleared even after a failing close, so the destructor does not close the same session again.
    handle_ = nullptr;
    return result;
}

}  // namespace imaging
