// The AVI 1.0 RIFF form as Video for Windows writes an uncompressed stream:
//
//   RIFF 'AVI '
//     LIST 'hdrl'
//       avih (56 bytes)
//       LIST 'strl'
//         strh (56 bytes)
//         strf (the bitmap's info header and colour table)
//     LIST 'movi'
//       '00db' frame ... (one chunk per frame)
//     idx1 (16 bytes per frame, offsets from the 'movi' fourcc)
//
// The header goes out with the first frame's format and is patched at
// Close with the sizes and counts, which are only known then.

#include "ws/files/AviWriter.h"

#include "platform/FolderSync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace ws {

namespace {

// Sizes and offsets of the fixed part of the header.
constexpr std::size_t kInfoHeaderSize = 40;       // BITMAPINFOHEADER
constexpr std::size_t kMainHeaderSize = 56;       // avih
constexpr std::size_t kStreamHeaderSize = 56;     // strh
constexpr std::size_t kStrfOffset = 164;          // 'strf' after RIFF, hdrl, avih, strl, strh
constexpr std::size_t kRiffSizeAt = 4;
constexpr std::size_t kHdrlSizeAt = 16;
constexpr std::size_t kTotalFramesAt = 48;        // avih dwTotalFrames
constexpr std::size_t kStrlSizeAt = 92;
constexpr std::size_t kStreamLengthAt = 140;      // strh dwLength
constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kIndexEntry = 16;

constexpr std::uint32_t kHasIndex = 0x10;         // AVIF_HASINDEX
constexpr std::uint32_t kKeyFrame = 0x10;         // AVIIF_KEYFRAME
constexpr std::uint32_t kDefaultQuality = 0xFFFFFFFF;
constexpr std::uint32_t kBiRgb = 0;
// A name left by a crashed process whose id came round again is skipped.
constexpr int kTemporaryNameTries = 100;

std::atomic<unsigned> g_sequence{0};

constexpr std::uint32_t FourCC(const char (&c)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])) << 24;
}

std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

void Put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

class Bytes {
public:
    void U32(std::uint32_t v) {
        std::uint8_t b[4];
        Put32(b, v);
        data.insert(data.end(), b, b + 4);
    }
    void U16(std::uint16_t v) {
        std::uint8_t b[2];
        Put16(b, v);
        data.insert(data.end(), b, b + 2);
    }
    void Tag(const char (&c)[5]) { U32(FourCC(c)); }
    void Append(const std::vector<std::uint8_t>& more) { data.insert(data.end(), more.begin(), more.end()); }
    std::vector<std::uint8_t> data;
};

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAt(int fd, std::uint64_t offset, std::uint32_t value) {
    std::uint8_t b[4];
    Put32(b, value);
    return ::pwrite(fd, b, 4, static_cast<off_t>(offset)) == 4;
}

// One chunk header and its data in one call (the frames are large; no copy).
bool WriteChunk(int fd, const std::uint8_t (&header)[kChunkHeader], const std::uint8_t* data, std::size_t size) {
    iovec parts[2] = {{const_cast<std::uint8_t*>(header), kChunkHeader},
                      {const_cast<std::uint8_t*>(data), size}};
    std::size_t left = kChunkHeader + size;
    int first = 0;
    while (left > 0) {
        const ssize_t n = ::writev(fd, parts + first, 2 - first);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        std::size_t done = static_cast<std::size_t>(n);
        left -= done;
        while (first < 2 && done >= parts[first].iov_len) {
            done -= parts[first].iov_len;
            ++first;
        }
        if (first < 2) {
            parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
    return true;
}

}  // namespace

// The stream's format as taken from the first bitmap.
struct AviWriter::Format {
    std::vector<std::uint8_t> info;  // header and colour table, as strf holds it
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bitCount = 0;
    std::size_t infoSize = 0;        // where the rows start in a bitmap of this form
    std::size_t imageSize = 0;       // bytes of the rows
};

namespace {

// The bitmap's form, or false when it is not an uncompressed packed DIB
// whose rows are all there.
bool ReadDib(DibBytes dib, std::vector<std::uint8_t>* info, std::int32_t& width,
             std::int32_t& height, std::uint16_t& bitCount, std::size_t& infoSize, std::size_t& imageSize) {
    if (dib.size() < kInfoHeaderSize) return false;
    const std::uint8_t* p = dib.data();
    const std::uint32_t headerSize = Get32(p);
    width = static_cast<std::int32_t>(Get32(p + 4));
    height = static_cast<std::int32_t>(Get32(p + 8));
    bitCount = Get16(p + 14);
    if (headerSize < kInfoHeaderSize || headerSize > dib.size() || width <= 0 || height == 0 || height == INT32_MIN ||
        Get16(p + 12) != 1 || Get32(p + 16) != kBiRgb)
        return false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return false;
    const std::uint32_t used = Get32(p + 32);
    const std::uint64_t colours = used != 0 ? used : (bitCount <= 8 ? 1u << bitCount : 0u);
    if (colours > 256 || (bitCount <= 8 && colours > (1u << bitCount))) return false;
    const std::uint64_t tableEnd = std::uint64_t{headerSize} + 4 * colours;
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
    const std::uint64_t rows = height < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(height))
                                          : static_cast<std::uint64_t>(height);
    const std::uint64_t image = stride * rows;
    if (image > UINT32_MAX || tableEnd + image > dib.size()) return false;
    infoSize = static_cast<std::size_t>(tableEnd);
    imageSize = static_cast<std::size_t>(image);
    if (info) {
        info->assign(p, p + infoSize);
        // The stream format names every colour it holds and the real row
        // bytes, whatever the bitmap left at 0.
        Put32(info->data() + 20, static_cast<std::uint32_t>(image));
        Put32(info->data() + 32, static_cast<std::uint32_t>(colours));
    }
    return true;
}

}  // namespace

AviWriter::~AviWriter() { Discard(); }

std::unique_ptr<AviWriter> AviWriter::Open(const std::string& path, int periodMs, const AviOptions* options) {
    if (path.empty()) return nullptr;
    // The rename at Close would put a plain file in place of whatever stands
    // at the path: a device, a pipe or a folder is never replaced.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        return nullptr;
    std::unique_ptr<AviWriter> writer(new AviWriter);
    if (options) writer->options = *options;
    writer->period = periodMs < kMinPeriod ? kMinPeriod : (periodMs > kMaxPeriod ? kMaxPeriod : periodMs);
    writer->path_ = path;
    for (int attempt = 0; attempt < kTemporaryNameTries && writer->fd_ < 0; ++attempt) {
        writer->temporary_ = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(g_sequence++);
        // An export to the user's folder follows the user's umask.
        writer->fd_ = ::open(writer->temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (writer->fd_ < 0 && errno != EEXIST) break;
    }
    if (writer->fd_ < 0) {
        writer->temporary_.clear();
        return nullptr;
    }
    return writer;
}

AviResult AviWriter::Fail(AviResult code) {
    if (!errorFlag) firstError = code;
    errorFlag = true;
    return code;
}

AviResult AviWriter::MakeStream(DibBytes bitmap) {
    auto format = std::make_unique<Format>();
    if (!ReadDib(bitmap, &format->info, format->width, format->height, format->bitCount, format->infoSize,
                 format->imageSize))
        return AVIERR_BADPARAM;
    format_ = std::move(format);
    hasStream = true;
    hasCompressed = true;
    if (!WriteHeaders()) return Fail(AVIERR_FILEWRITE);
    return kAviOk;
}

bool AviWriter::WriteHeaders() {
    const Format& f = *format_;
    const std::uint32_t strfSize = static_cast<std::uint32_t>(f.info.size());
    const std::uint32_t strfPadded = strfSize + (strfSize & 1);
    const std::uint32_t strlSize = 4 + (kChunkHeader + kStreamHeaderSize) + kChunkHeader + strfPadded;
    const std::uint32_t hdrlSize = 4 + (kChunkHeader + kMainHeaderSize) + kChunkHeader + strlSize;
    const std::uint32_t rows = static_cast<std::uint32_t>(f.height < 0 ? -f.height : f.height);
    Bytes h;
    h.Tag("RIFF");
    h.U32(0);  // patched at Close
    h.Tag("AVI ");
    h.Tag("LIST");
    h.U32(hdrlSize);
    h.Tag("hdrl");
    h.Tag("avih");
    h.U32(kMainHeaderSize);
    h.U32(static_cast<std::uint32_t>(period) * 1000u);  // microseconds per frame
    h.U32(static_cast<std::uint32_t>(std::uint64_t{f.imageSize} * 1000 / static_cast<std::uint64_t>(period)));
    h.U32(0);  // padding granularity
    h.U32(kHasIndex);
    h.U32(0);  // total frames, patched at Close
    h.U32(0);  // initial frames
    h.U32(1);  // streams
    h.U32(static_cast<std::uint32_t>(f.imageSize + kChunkHeader));
    h.U32(static_cast<std::uint32_t>(f.width));
    h.U32(rows);
    for (int i = 0; i < 4; ++i) h.U32(0);
    h.Tag("LIST");
    h.U32(strlSize);
    h.Tag("strl");
    h.Tag("strh");
    h.U32(kStreamHeaderSize);
    h.Tag("vids");
    h.Tag("DIB ");
    h.U32(0);  // flags
    h.U16(0);  // priority
    h.U16(0);  // language
    h.U32(0);  // initial frames
    h.U32(static_cast<std::uint32_t>(period));  // scale: frames per second = rate / scale
    h.U32(1000);                                // rate
    h.U32(0);                                   // start
    h.U32(0);                                   // length, patched at Close
    h.U32(static_cast<std::uint32_t>(f.imageSize));
    h.U32(kDefaultQuality);
    h.U32(0);  // sample size: one sample per frame
    h.U16(0);
    h.U16(0);
    h.U16(static_cast<std::uint16_t>(f.width));
    h.U16(static_cast<std::uint16_t>(rows));
    h.Tag("strf");
    h.U32(strfSize);
    h.Append(f.info);
    if (strfSize & 1) h.data.push_back(0);
    h.Tag("LIST");
    h.U32(0);  // movi size, patched at Close
    moviStart_ = h.data.size();
    h.Tag("movi");
    if (!WriteAll(fd_, h.data.data(), h.data.size())) return false;
    written_ = h.data.size();
    return true;
}

AviResult AviWriter::ChooseCompression(AviWriter* writer, DibBytes bitmap, const AviCompressOptions* options,
                                       bool /*ask*/) {
    if (!writer) return AVIERR_BADHANDLE;
    if (writer->errorFlag) return AVIERR_ERROR;
    if (writer->hasCompressed) return AVIERR_COMPRESSOR;
    writer->compression = options ? *options : AviCompressOptions{};
    return writer->MakeStream(bitmap);
}

AviResult AviWriter::AddFrame(AviWriter* writer, DibBytes bitmap) {
    if (!writer) return AVIERR_BADHANDLE;
    if (writer->errorFlag) return AVIERR_ERROR;
    if (!writer->hasCompressed) {
        const AviResult made = writer->MakeStream(bitmap);
        if (made != kAviOk) return made;
    }
    std::int32_t width = 0, height = 0;
    std::uint16_t bitCount = 0;
    std::size_t infoSize = 0, imageSize = 0;
    if (!ReadDib(bitmap, nullptr, width, height, bitCount, infoSize, imageSize)) return AVIERR_BADPARAM;
    const Format& f = *writer->format_;
    if (width != f.width || height != f.height || bitCount != f.bitCount) return writer->Fail(AVIERR_BADFORMAT);
    const std::uint64_t chunk = kChunkHeader + imageSize + (imageSize & 1);
    const std::uint64_t indexAfter = kChunkHeader + (writer->index_.size() + kIndexEntry);
    if (writer->written_ + chunk + indexAfter > writer->byteLimit) return writer->Fail(AVIERR_BADSIZE);
    std::uint8_t header[kChunkHeader];
    Put32(header, FourCC("00db"));
    Put32(header + 4, static_cast<std::uint32_t>(imageSize));
    if (!WriteChunk(writer->fd_, header, bitmap.data() + infoSize, imageSize) ||
        ((imageSize & 1) && !WriteAll(writer->fd_, "", 1)))
        return writer->Fail(AVIERR_FILEWRITE);
    std::uint8_t entry[kIndexEntry];
    Put32(entry, FourCC("00db"));
    Put32(entry + 4, kKeyFrame);
    Put32(entry + 8, static_cast<std::uint32_t>(writer->written_ - writer->moviStart_));
    Put32(entry + 12, static_cast<std::uint32_t>(imageSize));
    writer->index_.insert(writer->index_.end(), entry, entry + kIndexEntry);
    writer->written_ += chunk;
    ++writer->frameCount;
    return kAviOk;
}

bool AviWriter::FinishFile() {
    std::uint8_t header[kChunkHeader];
    Put32(header, FourCC("idx1"));
    Put32(header + 4, static_cast<std::uint32_t>(index_.size()));
    const std::uint64_t moviSize = written_ - moviStart_;
    if (!WriteChunk(fd_, header, index_.data(), index_.size())) return false;
    written_ += kChunkHeader + index_.size();
    const auto frames = static_cast<std::uint32_t>(frameCount);
    if (!WriteAt(fd_, kRiffSizeAt, static_cast<std::uint32_t>(written_ - 8)) ||
        !WriteAt(fd_, kTotalFramesAt, frames) || !WriteAt(fd_, kStreamLengthAt, frames) ||
        !WriteAt(fd_, moviStart_ - 4, static_cast<std::uint32_t>(moviSize)))
        return false;
    // The file is the user's once the rename is done: it must be whole on
    // disk before its name says so.
    if (::fsync(fd_) != 0) return false;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return false;
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) return false;
    temporary_.clear();
    platform::SyncFolderOf(path_);
    return true;
}

void AviWriter::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

AviResult AviWriter::Close(std::unique_ptr<AviWriter> writer) {
    if (!writer) return AVIERR_BADHANDLE;
    AviResult result = kAviOk;
    if (writer->errorFlag) result = writer->firstError != kAviOk ? writer->firstError : AVIERR_ERROR;
    else if (writer->frameCount == 0) result = kAviNoFrames;
    else if (!writer->FinishFile()) result = AVIERR_FILEWRITE;
    writer->Discard();
    return result;
}

}  // namespace ws
