#include "ws/dicomcodec/ZipArchive.h"

#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace ws {

namespace {

// Deflate gives at most 1032 bytes for each byte it reads; an entry that
// claims more than that of its compressed size lies about itself.
constexpr std::uint64_t kDeflateMaxRatio = 1032;
constexpr std::uint64_t kDeflateSlack = 1024;
// minizip moves at most this much per call (its counts are unsigned int).
constexpr std::size_t kChunk = 1u << 30;
// Sizes beyond the classic format need its 64-bit extension.
constexpr std::uint64_t kZip32Limit = 0xFFFFFFFFu;

// minizip's file functions over one block of memory: reading anywhere in
// it, writing within its capacity (a write that does not fit comes back
// short, and minizip fails).
struct MemoryFile {
    std::uint8_t* writable = nullptr;  // null when reading
    const std::uint8_t* data = nullptr;
    std::uint64_t capacity = 0;        // bytes that may be read or written
    std::uint64_t length = 0;          // bytes written so far (the archive)
    std::uint64_t position = 0;
};

voidpf OpenMemory(voidpf opaque, const void*, int) { return opaque; }

uLong ReadMemory(voidpf, voidpf stream, void* buffer, uLong count) {
    auto* m = static_cast<MemoryFile*>(stream);
    const std::uint64_t end = m->writable ? m->length : m->capacity;
    if (m->position >= end) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(count, end - m->position);
    std::memcpy(buffer, m->data + m->position, n);
    m->position += n;
    return static_cast<uLong>(n);
}

uLong WriteMemory(voidpf, voidpf stream, const void* buffer, uLong count) {
    auto* m = static_cast<MemoryFile*>(stream);
    if (!m->writable || m->position >= m->capacity) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(count, m->capacity - m->position);
    std::memcpy(m->writable + m->position, buffer, n);
    m->position += n;
    m->length = std::max(m->length, m->position);
    return static_cast<uLong>(n);
}

ZPOS64_T TellMemory(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->position; }

long SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* m = static_cast<MemoryFile*>(stream);
    const std::uint64_t end = m->writable ? m->length : m->capacity;
    const std::uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                               : origin == ZLIB_FILEFUNC_SEEK_CUR ? m->position
                                                                  : end;
    if (offset > m->capacity || base > m->capacity - offset) return -1;
    m->position = base + offset;
    return 0;
}

int CloseMemory(voidpf, voidpf) { return 0; }
int ErrorMemory(voidpf, voidpf) { return 0; }

zlib_filefunc64_def MemoryFunctions(MemoryFile& file) {
    zlib_filefunc64_def f{};
    f.zopen64_file = OpenMemory;
    f.zread_file = ReadMemory;
    f.zwrite_file = WriteMemory;
    f.ztell64_file = TellMemory;
    f.zseek64_file = SeekMemory;
    f.zclose_file = CloseMemory;
    f.zerror_file = ErrorMemory;
    f.opaque = &file;
    return f;
}

CodecBuffer Fail(CodecError* error, const char* why) {
    if (error) *error = std::string("ZIP: ") + why;
    return {};
}

bool WriteEntry(zipFile archive, const std::uint8_t* bytes, std::size_t size) {
    zip_fileinfo info{};
    if (zipOpenNewFileInZip64(archive, kZipEntryName, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, size >= kZip32Limit ? 1 : 0) != ZIP_OK)
        return false;
    bool ok = true;
    for (std::size_t at = 0; ok && at < size; at += kChunk) {
        const auto n = static_cast<unsigned>(std::min(kChunk, size - at));
        ok = zipWriteInFileInZip(archive, bytes + at, n) == ZIP_OK;
    }
    return zipCloseFileInZip(archive) == ZIP_OK && ok;
}

}  // namespace

CodecBuffer ZipEncode(const std::uint8_t* bytes, std::size_t size, std::size_t capacity, CodecError* error) {
    if (!bytes) return Fail(error, "nothing to pack");
    CodecBuffer out = CodecBuffer::Allocate(capacity + 1);
    if (!out) return Fail(error, "out of memory");
    std::memset(out.data(), 0, capacity + 1);
    MemoryFile file;
    file.writable = out.data();
    file.data = out.data();
    file.capacity = capacity;
    zlib_filefunc64_def functions = MemoryFunctions(file);
    zipFile archive = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &functions);
    if (!archive) return Fail(error, "cannot start an archive");
    const bool written = WriteEntry(archive, bytes, size);
    const bool closed = zipClose(archive, nullptr) == ZIP_OK;
    // A write that did not fit came back short: minizip reports it, and the
    // archive would end early anyway.
    if (!written || !closed || file.length >= capacity) return Fail(error, "the archive does not fit in its buffer");
    out.Shrink(static_cast<std::size_t>(file.length));
    return out;
}

CodecBuffer ZipDecode(const std::uint8_t* data, std::size_t size, std::size_t maxBytes, CodecError* error) {
    if (!data || size == 0) return Fail(error, "no archive");
    MemoryFile file;
    file.data = data;
    file.capacity = size;
    zlib_filefunc64_def functions = MemoryFunctions(file);
    unzFile archive = unzOpen2_64("memory", &functions);
    if (!archive) return Fail(error, "not a ZIP archive");
    struct Closer {
        unzFile a;
        ~Closer() { unzClose(a); }
    } closer{archive};
    unz_file_info64 info{};
    if (unzGoToFirstFile(archive) != UNZ_OK ||
        unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return Fail(error, "the archive has no entry 0");
    const std::uint64_t claimed = info.uncompressed_size;
    if (maxBytes > 0 && claimed > maxBytes) return Fail(error, "entry 0 is larger than expected");
    if (claimed > info.compressed_size * kDeflateMaxRatio + kDeflateSlack ||
        claimed >= std::numeric_limits<std::size_t>::max())
        return Fail(error, "entry 0 claims more than its data can hold");
    CodecBuffer out = CodecBuffer::Allocate(static_cast<std::size_t>(claimed));
    if (!out) return Fail(error, "out of memory");
    std::memset(out.data(), 0, static_cast<std::size_t>(claimed));
    if (unzOpenCurrentFile(archive) != UNZ_OK) return Fail(error, "entry 0 cannot be opened");
    std::uint64_t got = 0;
    bool ok = true;
    while (ok && got < claimed) {
        const auto n = static_cast<unsigned>(std::min<std::uint64_t>(kChunk, claimed - got));
        const int read = unzReadCurrentFile(archive, out.data() + got, n);
        ok = read > 0;
        if (ok) got += static_cast<std::uint64_t>(read);
    }
    // One byte more than claimed means the entry lied about its size.
    std::uint8_t extra = 0;
    if (ok && unzReadCurrentFile(archive, &extra, 1) != 0) ok = false;
    // Closing checks the CRC of what was read.
    if (unzCloseCurrentFile(archive) != UNZ_OK || !ok || got != claimed)
        return Fail(error, "entry 0 is corrupt or cut short");
    return out;
}

}  // namespace ws
