// The C exports of libMosaicor and the session's handle record. No exception
// leaves them.

#include "Mosaicor.h"

#include "CImageStitching.h"
#include "platform/SharedLibrary.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

struct MosaicorHandleRecord {
    // Null until MosaicorInit succeeds, which is how MosaicorGetImage recognises a session that is
    // not ready.
    std::unique_ptr<mosaicor::CImageStitching> stitching;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t pixelsPerMm = 0;
    std::uint8_t bandFlag = 0;
    std::string logFileName;
    std::FILE* log = nullptr;  // opened only when a name was given; nothing is written to it
};

namespace {

// Exists only for its address, which lies inside this library and lets LogPath ask for the
// library's folder.
void Anchor() {}

// A relative log name is placed beside this library, never in whatever folder
// the process happens to run in.
std::filesystem::path LogPath(const char* name) {
    std::filesystem::path path(name);
    if (path.is_absolute()) return path;
    const std::filesystem::path folder = platform::ModuleFolder(reinterpret_cast<const void*>(&Anchor));
    // An empty path tells MosaicorOpen to go on without a log.
    if (folder.empty()) return {};
    return folder / path;
}

}  // namespace

extern "C" {

int32_t MosaicorOpen(MosaicorHandle* handle, const char* logFileName) {
    if (handle == nullptr) return mosaicor::kFailed;
    try {
        // Owned here until release, so an exception from the string or path work frees the record
        // and leaves the caller's handle untouched.
        auto record = std::make_unique<MosaicorHandleRecord>();
        if (logFileName != nullptr && *logFileName != '\0') {
            record->logFileName = logFileName;
            const std::filesystem::path path = LogPath(logFileName);
            // Mode "w" empties an existing file. If opening fails, `log` stays null and the
            // session still opens.
            if (!path.empty()) record->log = std::fopen(path.c_str(), "w");
        }
        *handle = record.release();
        return 0;
    } catch (...) {
        return mosaicor::kFailed;
    }
}

int32_t MosaicorInit(MosaicorHandle handle, int32_t height, int32_t width, int32_t pixelsPerMm,
                     uint8_t bandFlag) {
    if (handle == nullptr) return mosaicor::kFailed;
    try {
        // The old stitching goes first, so a failed repeat of MosaicorInit leaves the session
        // unusable rather than running with the former sizes.
        handle->stitching.reset();
        handle->height = height;
        handle->width = width;
        handle->pixelsPerMm = pixelsPerMm;
        handle->bandFlag = bandFlag;
        if (height <= 0 || width <= 0 || pixelsPerMm <= 0) return mosaicor::kFailed;
        auto stitching = std::make_unique<mosaicor::CImageStitching>(height, width, pixelsPerMm,
                                                                      bandFlag != 0);
        // Stored only after the size check, so any stitching held by a handle has passed it.
        if (!stitching->SizesFit()) return mosaicor::kFailed;
        handle->stitching = std::move(stitching);
        return 0;
    } catch (...) {
        return mosaicor::kFailed;
    }
}

int32_t MosaicorGetImage(MosaicorHandle handle, const uint16_t* imageA, const uint16_t* imageB,
                         uint16_t* output, int32_t* outputRows) {
    // The handle is tested before it is dereferenced; the order of these conditions matters.
    if (handle == nullptr || !handle->stitching || imageA == nullptr || imageB == nullptr ||
        output == nullptr || outputRows == nullptr)
        return mosaicor::kFailed;
    try {
        std::int32_t rows = 0;
        const std::int32_t status = handle->stitching->Stitch(imageA, imageB, output, rows);
        // The caller's row count changes only on success.
        if (status == 0) *outputRows = rows;
        return status;
    } catch (...) {
        return mosaicor::kFailed;
    }
}

// The caller's variable is cleared before the record is freed, so closing through it again finds
// null and returns 0.
int32_t MosaicorClose(MosaicorHandle* handle) {
    if (handle == nullptr) return mosaicor::kFailed;
    MosaicorHandleRecord* record = *handle;
    *handle = nullptr;
    if (record == nullptr) return 0;
    // The record holds a plain FILE pointer, which deleting it would not close; the stitching is
    // freed by its unique_ptr.
    if (record->log != nullptr) std::fclose(record->log);
    delete record;
    return 0;
}

}  // extern "C"
