/*
 * Keeps one enhancement instance behind a handle that Create fills, the other forwarders pass on
 * and Close clears. Every forwarder first checks its own pointer and sends the outcome through
 * Keep, so a missing export shows up as a failed call with kStatusNotBound. LastStatus therefore
 * tells about the latest call only.
 */
#include "imaging/CQuillon.h"

namespace imaging {

CQuillon::CQuillon(int& loaded, const std::filesystem::path& libraryFolder) {
    loaded = 0;
    // An empty folder is refused because the path would shrink to the bare file name, the form for
    // which the dynamic loader turns to its search path.
    if (libraryFolder.empty() || !library_.Open(libraryFolder / kQuillonFile)) return;
    library_.Bind(close_, "QuillonClose");
    library_.Bind(getImage_, "QuillonGetImage");
    library_.Bind(getVoiLut_, "QuillonGetVOILUT");
    library_.Bind(getWindowAndLevel_, "QuillonGetWindowAndLevel");
    library_.Bind(init_, "QuillonInit");
    library_.Bind(create_, "QuillonCreate");
    library_.Bind(setParams_, "QuillonSetParams");
    library_.Bind(setRoi_, "QuillonSetROI");
    library_.Bind(setWindowAndLevel_, "QuillonSetWindowAndLevel");
    library_.Bind(setThreadCount_, "QuillonSetThreadCount");
    // Set without looking at the individual lookups, so a library lacking the thread count still
    // counts as loaded.
    loaded = 1;
}

CQuillon::~CQuillon() {
    // The instance lives in the library's memory: end it before unloading.
    if (instance_ != nullptr) Close();
}

int CQuillon::Keep(std::int32_t status) {
    status_ = status;
    return status == 0 ? 1 : 0;
}

int CQuillon::Create(const char* logFileName) {
    if (create_ == nullptr) return Keep(kStatusNotBound);
    // The library writes the new instance through the address of the member; the calls that follow
    // depend on it.
    return Keep(create_(&instance_, logFileName));
}

int CQuillon::Init(std::int32_t width, std::int32_t height, std::int32_t bitsStored, std::int32_t polarity,
                   std::int32_t byteOrder, std::int32_t noDumps, std::int32_t overscanMode) {
    if (init_ == nullptr) return Keep(kStatusNotBound);
    return Keep(init_(instance_, width, height, bitsStored, polarity, byteOrder, noDumps, overscanMode));
}

int CQuillon::SetParams(const QuillonParams* params) {
    if (setParams_ == nullptr) return Keep(kStatusNotBound);
    // The neutral block is a static constant, so its address stays valid after this call returns.
    return Keep(setParams_(instance_, params != nullptr ? params : &kNeutralParams));
}

int CQuillon::GetImage(const std::uint16_t* input, std::uint16_t* output, std::int32_t outputMode) {
    if (getImage_ == nullptr) return Keep(kStatusNotBound);
    return Keep(getImage_(instance_, input, output, outputMode));
}

int CQuillon::SetThreadCount(std::int32_t count) {
    if (setThreadCount_ == nullptr) return Keep(kStatusNotBound);
    return Keep(setThreadCount_(instance_, count));
}

int CQuillon::Close() {
    if (close_ == nullptr) return Keep(kStatusNotBound);
    // Makes a repeated Close harmless: it reports success without calling the library.
    if (instance_ == nullptr) return Keep(0);
    const int result = Keep(close_(&instance_));
    // The library leaves the handle variable as it was; it is gone now.
    instance_ = nullptr;
    return result;
}

}  // namespace imaging
