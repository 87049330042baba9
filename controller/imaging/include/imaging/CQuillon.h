#pragma once
// Binding of the enhancement library: loads libQuillon.so from the library
// folder, binds its exports by name (the nine of every version, and the
// thread count where the library has it) and forwards the calls the image
// pipeline makes. One binding serves one image and is then destroyed, so a
// missing library is noticed anew for every image.

#include <cstdint>
#include <filesystem>

#include "Quillon.h"
#include "imaging/LibraryFolder.h"
#include "platform/SharedLibrary.h"

namespace imaging {

class CQuillon {
public:
    // `loaded` is set to 1 when the library was loaded and its exports looked
    // up, to 0 when it could not be loaded (nothing is bound then).
    explicit CQuillon(int& loaded, const std::filesystem::path& libraryFolder = DefaultLibraryFolder());
    // Closes an instance its user left open, then unloads the library.
    virtual ~CQuillon();
    CQuillon(const CQuillon&) = delete;
    CQuillon& operator=(const CQuillon&) = delete;

    // Each forwarder keeps the export's status as the last status and returns
    // 1 when it is 0, else 0. An export that was not bound is not called
    // (status kStatusNotBound).
    int Create(const char* logFileName);
    int Init(std::int32_t width, std::int32_t height, std::int32_t bitsStored, std::int32_t polarity,
             std::int32_t byteOrder, std::int32_t noDumps, std::int32_t overscanMode);
    // A null block (an exam protocol without a definition) passes the
    // neutral block kNeutralParams instead.
    int SetParams(const QuillonParams* params);
    int GetImage(const std::uint16_t* input, std::uint16_t* output, std::int32_t outputMode);
    // Threads of each GetImage (0: the library's default); a library without
    // the export keeps its default (status kStatusNotBound).
    int SetThreadCount(std::int32_t count);
    int Close();

    std::int32_t LastStatus() const { return status_; }

    // No contrast, edge or latitude change, no window extension, no
    // smoothing, linear tone curve: the image is only windowed.
    static constexpr QuillonParams kNeutralParams{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0};

private:
    int Keep(std::int32_t status);

    platform::SharedLibrary library_;
    std::int32_t status_ = 0;
    decltype(&QuillonClose) close_ = nullptr;
    decltype(&QuillonGetImage) getImage_ = nullptr;
    decltype(&QuillonGetVOILUT) getVoiLut_ = nullptr;
    decltype(&QuillonGetWindowAndLevel) getWindowAndLevel_ = nullptr;
    decltype(&QuillonInit) init_ = nullptr;
    decltype(&QuillonCreate) create_ = nullptr;
    decltype(&QuillonSetParams) setParams_ = nullptr;
    decltype(&QuillonSetROI) setRoi_ = nullptr;
    decltype(&QuillonSetWindowAndLevel) setWindowAndLevel_ = nullptr;
    decltype(&QuillonSetThreadCount) setThreadCount_ = nullptr;
    QuillonHandle instance_ = nullptr;
};

}  // namespace imaging
