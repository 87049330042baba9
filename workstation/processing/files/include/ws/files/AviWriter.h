#pragma once
// A sequence of device-independent bitmaps written as an AVI video file: one
// video stream ("vids", scale = the frame period in milliseconds, rate
// 1000), uncompressed "DIB " frames stored as the bitmaps hold them (rows
// bottom-up for a positive height, each padded to 4 bytes), every frame a
// key frame, and the legacy index (idx1). The cine export of the study view
// drives it: Open, optionally ChooseCompression, AddFrame per image, Close.
//
// Results are the AVI file interface's codes (HRESULT values, 0 success).
// The file is written under a temporary name beside the path and renamed
// into place by a successful Close, so the path only ever holds a whole
// file; a Close that fails leaves the path as it was.
//
// No compressors exist here: ChooseCompression keeps the uncompressed
// stream whatever handler it is given, and never asks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ws {

using AviResult = std::int32_t;

// The AVI file interface's published codes (MAKE_AVIERR: 0x80044000 + n).
inline constexpr AviResult kAviOk = 0;
inline constexpr AviResult AVIERR_UNSUPPORTED = static_cast<AviResult>(0x80044065);
inline constexpr AviResult AVIERR_BADFORMAT = static_cast<AviResult>(0x80044066);
inline constexpr AviResult AVIERR_MEMORY = static_cast<AviResult>(0x80044067);
inline constexpr AviResult AVIERR_BADPARAM = static_cast<AviResult>(0x8004406A);
inline constexpr AviResult AVIERR_BADSIZE = static_cast<AviResult>(0x8004406B);
inline constexpr AviResult AVIERR_BADHANDLE = static_cast<AviResult>(0x8004406C);
inline constexpr AviResult AVIERR_FILEWRITE = static_cast<AviResult>(0x8004406E);
inline constexpr AviResult AVIERR_FILEOPEN = static_cast<AviResult>(0x8004406F);
inline constexpr AviResult AVIERR_COMPRESSOR = static_cast<AviResult>(0x80044070);
inline constexpr AviResult AVIERR_USERABORT = static_cast<AviResult>(0x800440C6);
inline constexpr AviResult AVIERR_ERROR = static_cast<AviResult>(0x800440C7);

// Close's answer for a writer that wrote no frame.
inline constexpr AviResult kAviNoFrames = 1;

// The caller's option block, copied at Open and kept for it.
struct AviOptions {
    std::uint32_t values[5] = {};
};

// The compression options of ChooseCompression (the video stream's
// handler and its settings); only kept, since every stream is uncompressed.
struct AviCompressOptions {
    std::uint32_t handler = 0;  // four characters, first in the low byte
    std::uint32_t keyFrameEvery = 0;
    std::uint32_t quality = 0;
    std::uint32_t bytesPerSecond = 0;
    std::uint32_t flags = 0;
};

// A packed device-independent bitmap: the info header (biSize bytes), its
// colour table, then the rows. Uncompressed (BI_RGB) 1, 4, 8, 16, 24 or 32
// bits a pixel; anything else is not a bitmap the writer takes.
using DibBytes = std::span<const std::uint8_t>;

class AviWriter {
public:
    // RIFF AVI files stay below 1 GiB (larger ones need the OpenDML form,
    // which players read differently); a frame that would pass it fails.
    static constexpr std::uint64_t kRiffLimit = std::uint64_t{1} << 30;
    static constexpr int kMinPeriod = 5;
    static constexpr int kMaxPeriod = 1000000;

    // Null for an empty path or when no file can be made beside it; the
    // period is clamped to 5..1,000,000 ms.
    static std::unique_ptr<AviWriter> Open(const std::string& path, int periodMs, const AviOptions* options = nullptr);
    // AVIERR_BADHANDLE without a writer, AVIERR_ERROR after an earlier
    // failure, AVIERR_COMPRESSOR when the stream is already made,
    // AVIERR_BADPARAM for a missing or wrong bitmap (the error flag stays
    // clear); otherwise the stream takes the bitmap's format. `ask` has no
    // dialog to open here.
    static AviResult ChooseCompression(AviWriter* writer, DibBytes bitmap, const AviCompressOptions* options, bool ask);
    // The bitmap as the next frame (the stream is made from the first one).
    // Refused as above; a frame whose size or depth differs from the
    // stream's gives AVIERR_BADFORMAT and one that would take the file past
    // kRiffLimit AVIERR_BADSIZE; write failures AVIERR_FILEWRITE. Any
    // failure but a wrong bitmap sets the error flag.
    static AviResult AddFrame(AviWriter* writer, DibBytes bitmap);
    // Finishes the headers and the index and moves the file to its path.
    // AVIERR_BADHANDLE without a writer; kAviNoFrames (1) when no frame was
    // written; the first failure's code when the error flag is set; and
    // AVIERR_FILEWRITE when the headers, the index or the rename fail. On any
    // non-zero answer nothing is left at the path. Frees the writer.
    static AviResult Close(std::unique_ptr<AviWriter> writer);

    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // --- the record ---
    AviOptions options;
    int period = kMinPeriod;       // milliseconds per frame
    bool hasStream = false;        // the video stream, made with the first bitmap
    bool hasCompressed = false;    // the stream written to
    AviCompressOptions compression;
    bool errorFlag = false;
    AviResult firstError = kAviOk;
    int frameCount = 0;
    // The largest file written; only tests lower it.
    std::uint64_t byteLimit = kRiffLimit;

private:
    struct Format;
    AviWriter() = default;
    AviResult Fail(AviResult code);
    AviResult MakeStream(DibBytes bitmap);
    bool WriteHeaders();
    bool FinishFile();
    void Discard();

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    std::unique_ptr<Format> format_;
    std::uint64_t written_ = 0;     // bytes in the file so far
    std::uint64_t moviStart_ = 0;   // offset of the "movi" list's fourcc
    std::vector<std::uint8_t> index_;  // idx1 entries, 16 bytes each
};

}  // namespace ws
