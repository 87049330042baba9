/*
 * Loads the segmentation library in the constructor and calls through the pointer looked up there,
 * so a missing library or export yields result 0 instead of a call.
 */
#include "imaging/CMaskwell.h"

namespace imaging {

CMaskwell::CMaskwell(int& loaded, const std::filesystem::path& libraryFolder) {
    loaded = 0;
    if (libraryFolder.empty() || !library_.Open(libraryFolder / kMaskwellFile)) return;
    library_.Bind(getMask_, "MaskwellGetMask");
    library_.Bind(getMeanExposureCount_, "MaskwellGetMeanExposureCount");
    library_.Bind(getEiv_, "MaskwellGetEIV");
    // Reports the load alone; an export that was not found still leaves 1 here.
    loaded = 1;
}

void CMaskwell::GetEIV(const std::uint16_t* samples, std::int32_t width, std::int32_t height,
                       std::int32_t pixelsPerMm, std::uint8_t mode, std::int32_t* eiv) {
    result_ = getEiv_ != nullptr ? getEiv_(samples, width, height, pixelsPerMm, mode, eiv) : 0;
}

}  // namespace imaging
