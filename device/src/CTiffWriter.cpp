/*
 * Streams 16-bit pixel lines into a new TIFF file and writes the directory only when the number of
 * lines is known. Open creates and sizes the file, WriteLine appends at writePosition_, and Finish
 * or Discard ends it; the calls must come in that order. The descriptor, sizes and pixel
 * statistics have no lock, so these calls must not overlap; textMutex_ covers only the folder,
 * path and texts. Writes carry their own offset, which lets the header be rewritten at the end.
 */
#include "CTiffWriter.h"

#include "vanto/DeviceStatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

namespace vanto {

namespace st = status;

namespace {

constexpr std::uint32_t kDataStart = 8;         // pixels follow the 8-byte header
constexpr std::uint16_t kEntryCount = 24;
constexpr std::uint32_t kSlackBytes = 2048;     // room for the directory when the file is sized
constexpr int kNameAttempts = 50;               // counter reads, each trying 'a' to 'z'
constexpr std::uint32_t kMaxValueBytes = 0xFFFE;
constexpr std::uint16_t kPrivateTag = 34948;    // complete flag and pixel sum of the scan

// TIFF field types.
constexpr std::uint16_t kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7;

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::vector<std::uint8_t> AsciiValue(const std::string& text) {
    std::vector<std::uint8_t> v(text.begin(), text.end());
    // The terminating null is part of the value and is counted, as TIFF requires.
    v.push_back(0);
    return v;
}

std::string LocalDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char text[80];
    std::snprintf(text, sizeof text, "%4d:%02d:%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::vector<std::uint8_t> value;
};

Entry Short(std::uint16_t tag, std::uint32_t v) {
    Entry e{tag, kShort, 1, {}};
    Put16(e.value, v);
    return e;
}
Entry Long(std::uint16_t tag, std::uint32_t v) {
    Entry e{tag, kLong, 1, {}};
    Put32(e.value, v);
    return e;
}
Entry Ascii(std::uint16_t tag, const std::string& text) {
    auto v = AsciiValue(text);
    return {tag, kAscii, static_cast<std::uint32_t>(v.size()), v};
}
Entry Rational(std::uint16_t tag, std::uint32_t numerator) {
    Entry e{tag, kRational, 1, {}};
    Put32(e.value, numerator);
    Put32(e.value, 1);
    return e;
}

}  // namespace

CTiffWriter::CTiffWriter(IClock& clock) : clock_(clock) {
    std::error_code ec;
    folder_ = std::filesystem::temp_directory_path(ec).string();
    if (ec) folder_ = "/tmp";
}

CTiffWriter::~CTiffWriter() { CloseHandle(); }

void CTiffWriter::CloseHandle() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int CTiffWriter::SetImageDirectory(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec) && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        return st::kFolderNotCreated;
    std::lock_guard lock(textMutex_);
    folder_ = path;
    return st::kSuccess;
}

std::string CTiffWriter::ImageDirectory() const {
    std::lock_guard lock(textMutex_);
    return folder_;
}

std::string CTiffWriter::Path() const {
    std::lock_guard lock(textMutex_);
    return path_;
}

void CTiffWriter::SetText(Text which, const std::string& value) {
    std::lock_guard lock(textMutex_);
    texts_[which] = value;
}

std::string CTiffWriter::GetText(Text which) const {
    std::lock_guard lock(textMutex_);
    return texts_[which];
}

// "%07x%c.TIF": the millisecond counter divided by four and the first letter not yet taken.
int CTiffWriter::CreateFile() {
    // ImageDirectory locks and unlocks textMutex_ itself; the mutex is not recursive, so it is
    // taken again only below, to store the path.
    std::string folder = ImageDirectory();
    if (folder.empty() || folder.back() != '/') folder += '/';
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // Changes every 4 ms and wraps after 2^28 steps, about 12 days. At 1,000,000 ms it is
        // 250000, hex 3d090, so the first name tried is "003d090a.TIF".
        const auto counter = static_cast<unsigned>((clock_.NowMs() >> 2) & 0x0FFFFFFF);
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            char name[16];
            std::snprintf(name, sizeof name, "%07x%c.TIF", counter, letter);
            const std::string path = folder + name;
            // O_EXCL makes the check for an existing file and its creation one step, so no earlier
            // image is overwritten. A failure of another kind also just moves on to the next
            // letter, so a missing folder ends in kNoFreeFileName.
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            fd_ = fd;
            std::lock_guard lock(textMutex_);
            path_ = path;
            return st::kSuccess;
        }
    }
    return st::kNoFreeFileName;
}

int CTiffWriter::Open(std::uint32_t width, std::uint32_t height, std::uint32_t xdpi, std::uint32_t ydpi) {
    CloseHandle();
    writePosition_ = directoryOffset_ = dataStart_ = 0;
    width_ = width;
    height_ = height;
    xdpi_ = xdpi;
    ydpi_ = ydpi;
    minimum_ = 0xFFFF;
    maximum_ = 0;
    complete_ = 0;
    pixelSum_ = 0;
    if (const int rc = CreateFile()) return rc;
    int rc = st::kSuccess;
    // The cast comes first so that the product is computed in off_t: 1000 by 2000 pixels gives
    // 4,000,000 + 2048 bytes.
    const auto length = static_cast<off_t>(width) * height * 2 + kSlackBytes;
    if (::ftruncate(fd_, length) != 0) rc = st::kLengthFailed;
    // Offset 0 marks a file without a directory until Finish writes the real one.
    if (!rc) rc = WriteHeader(0);
    if (rc) {
        CloseHandle();
        // Path() takes textMutex_, so the removal has to come before the lock below.
        std::remove(Path().c_str());
        std::lock_guard lock(textMutex_);
        path_.clear();
        return rc;
    }
    writePosition_ = dataStart_ = kDataStart;
    return st::kSuccess;
}

int CTiffWriter::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        // pwrite may store only part of the data, so the loop continues from `done`; a result of 0
        // counts as failure, which keeps it from spinning.
        const ssize_t n = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == ESPIPE || errno == EINVAL)) return st::kSeekFailed;
        if (n <= 0) return st::kWriteFailed;
        done += static_cast<std::size_t>(n);
    }
    return st::kSuccess;
}

int CTiffWriter::WriteHeader(std::uint32_t directoryOffset) {
    std::vector<std::uint8_t> header{'I', 'I'};
    Put16(header, 42);  // TIFF version
    Put32(header, directoryOffset);
    return WriteAt(0, header.data(), header.size());
}

// Each line must hold width_ pixels: Finish works out the number of whole lines from the bytes
// written and that width.
int CTiffWriter::WriteLine(std::span<const std::uint16_t> pixels) {
    if (fd_ < 0) return st::kNoFileOpen;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(pixels.size() * 2);
    for (const std::uint16_t p : pixels) {
        if (p < minimum_) minimum_ = p;
        if (p > maximum_) maximum_ = p;
        pixelSum_ = static_cast<std::uint16_t>(pixelSum_ + p);
        Put16(bytes, p);
    }
    if (const int rc = WriteAt(writePosition_, bytes.data(), bytes.size())) return rc;
    // Moves on only after success, so a failed line's space is written again by the next one.
    writePosition_ += static_cast<std::uint32_t>(bytes.size());
    return st::kSuccess;
}

int CTiffWriter::Finish(bool complete) {
    if (fd_ < 0) return st::kNoFileOpen;
    complete_ = complete ? 1 : 0;
    const std::uint64_t full = static_cast<std::uint64_t>(width_) * height_ * 2;
    const std::uint32_t written = writePosition_ - dataStart_;
    // For width 100 a line is 200 bytes; with 450 written, height_ becomes 2 and the directory
    // goes to 8 + 400 = 408. A short file is marked partial even when the caller passed true.
    if (written < full) {
        complete_ = 0;
        const std::uint32_t lineBytes = width_ * 2;
        height_ = lineBytes ? written / lineBytes : 0;
        writePosition_ = dataStart_ + height_ * lineBytes;  // a partial last line is dropped
    }
    int rc = WriteDirectory();
    // WriteDirectory has moved writePosition_ to the end of its values, so this cuts off the
    // unused slack and the room for lines that never came.
    if (!rc && ::ftruncate(fd_, writePosition_) != 0) rc = st::kLengthFailed;
    if (!rc && ::fsync(fd_) != 0) rc = st::kWriteFailed;
    CloseHandle();
    return rc;
}

int CTiffWriter::WriteDirectory() {
    std::vector<std::uint8_t> privateValue;
    Put16(privateValue, complete_);
    Put16(privateValue, pixelSum_);
    // TIFF wants the entries in ascending tag order, and their number must equal kEntryCount; a
    // missing one would be filled with zeros.
    const Entry entries[kEntryCount] = {
        Long(254, 0),  // NewSubfileType
        Long(256, width_),
        Long(257, height_),
        Short(258, 16),  // BitsPerSample
        Short(259, 1),   // Compression: none
        Short(262, 0),   // PhotometricInterpretation: white is zero
        Ascii(270, GetText(kImageDescription)),
        Ascii(271, GetText(kMake)),
        Ascii(272, GetText(kModel)),
        Long(273, dataStart_),  // StripOffsets
        Short(274, 1),          // Orientation
        Short(277, 1),          // SamplesPerPixel
        Long(278, height_),     // RowsPerStrip
        Long(279, width_ * height_ * 2),  // StripByteCounts
        Short(280, minimum_),
        Short(281, maximum_),
        Rational(282, xdpi_),
        Rational(283, ydpi_),
        Short(296, 2),  // ResolutionUnit: inch
        Ascii(305, GetText(kSoftware)),
        Ascii(306, LocalDateTime()),
        Ascii(315, GetText(kArtist)),
        Ascii(33432, GetText(kCopyright)),
        {kPrivateTag, kUndefined, 4, privateValue},
    };
    directoryOffset_ = writePosition_;
    // 2 + 24 * 12 + 4 = 294 bytes: count, entries and link to the next directory. The longer
    // values follow directly.
    const std::uint32_t tableBytes = 2 + kEntryCount * 12 + 4;
    std::vector<std::uint8_t> table, extra;
    Put16(table, kEntryCount);
    for (const Entry& e : entries) {
        if (e.value.size() > kMaxValueBytes) return st::kValueTooLong;
        Put16(table, e.tag);
        Put16(table, e.type);
        Put32(table, e.count);
        // Up to four bytes sit in the entry itself: "abc" with its null fits, while "abcd" needs
        // five bytes and goes to `extra`, with its offset in the entry.
        if (e.value.size() <= 4) {
            std::uint8_t inline4[4]{};
            std::copy(e.value.begin(), e.value.end(), inline4);
            table.insert(table.end(), inline4, inline4 + 4);
        } else {
            Put32(table, directoryOffset_ + tableBytes + static_cast<std::uint32_t>(extra.size()));
            extra.insert(extra.end(), e.value.begin(), e.value.end());
        }
    }
    Put32(table, 0);  // no next directory
    table.insert(table.end(), extra.begin(), extra.end());
    if (const int rc = WriteAt(directoryOffset_, table.data(), table.size())) return rc;
    writePosition_ = directoryOffset_ + static_cast<std::uint32_t>(table.size());
    // Written last, so the header points to a directory only once that directory has been written.
    return WriteHeader(directoryOffset_);
}

void CTiffWriter::Discard() {
    if (fd_ < 0) return;
    // Finishing closes the descriptor; its result does not matter, since the file is deleted next.
    Finish(false);
    std::remove(Path().c_str());
}

}  // namespace vanto
