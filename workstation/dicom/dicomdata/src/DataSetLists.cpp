// Several data sets from one source: a Part-10 file or memory image, or the
// entries of a ZIP archive (in memory or in a file).

#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/dicomdata/DICOMObject.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ws {
namespace {

// An archive entry larger than this is not unpacked: the archives carry
// single images for the web link, and a small archive can claim (or inflate
// to) any size.
constexpr std::uint64_t kMaxEntrySize = 128ULL << 20;

// minizip's file functions over a block of memory.
struct MemoryArchive {
    const std::uint8_t* data;
    std::uint64_t size;
    std::uint64_t position = 0;
};

voidpf OpenMemory(voidpf opaque, const void*, int) { return opaque; }

uLong ReadMemory(voidpf, voidpf stream, void* buffer, uLong count) {
    auto* m = static_cast<MemoryArchive*>(stream);
    std::uint64_t n = std::min<std::uint64_t>(count, m->size - m->position);
    std::memcpy(buffer, m->data + m->position, n);
    m->position += n;
    return static_cast<uLong>(n);
}

uLong WriteMemory(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T TellMemory(voidpf, voidpf stream) { return static_cast<MemoryArchive*>(stream)->position; }

long SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* m = static_cast<MemoryArchive*>(stream);
    std::uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? m->position : m->size;
    if (base + offset > m->size) return -1;
    m->position = base + offset;
    return 0;
}

int CloseMemory(voidpf, voidpf) { return 0; }
int ErrorMemory(voidpf, voidpf) { return 0; }

unzFile OpenArchive(const void* source, std::size_t length, MemoryArchive& memory) {
    if (length == 0) return unzOpen64(static_cast<const char*>(source));
    memory = {static_cast<const std::uint8_t*>(source), length};
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenMemory;
    functions.zread_file = ReadMemory;
    functions.zwrite_file = WriteMemory;
    functions.ztell64_file = TellMemory;
    functions.zseek64_file = SeekMemory;
    functions.zclose_file = CloseMemory;
    functions.zerror_file = ErrorMemory;
    functions.opaque = &memory;
    return unzOpen2_64("memory", &functions);
}

// The current entry into a new data set of the list; false when it cannot
// be unpacked or parsed (the data set is then taken out again).
bool LoadEntry(unzFile archive, std::vector<std::uint8_t>& buffer, Array<DICOMDataObject>& list) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    if (info.uncompressed_size == 0 || info.uncompressed_size > kMaxEntrySize) return false;
    // The buffer grows with the bytes that really come out of the entry: a
    // declared size is only an upper bound, never a reason to allocate.
    std::size_t size = static_cast<std::size_t>(info.uncompressed_size);
    if (unzOpenCurrentFile(archive) != UNZ_OK) return false;
    buffer.clear();
    std::uint8_t chunk[1 << 16];
    while (buffer.size() < size) {
        int n = unzReadCurrentFile(archive, chunk, static_cast<unsigned>(std::min(sizeof chunk, size - buffer.size())));
        if (n <= 0) break;
        buffer.insert(buffer.end(), chunk, chunk + n);
    }
    bool complete = unzCloseCurrentFile(archive) == UNZ_OK && buffer.size() == size;
    if (!complete) return false;
    DICOMDataObject& set = list.AddNew()->element;
    if (set.LoadFromMemory(buffer.data(), buffer.size(), false)) return true;
    list.Remove(list.Count() - 1);
    return false;
}

}  // namespace

int LoadDataSets(const void* source, std::size_t length, Array<DICOMDataObject>& list, int maxEntries) {
    list.RemoveAll();
    if (!source) return 0;
    DICOMDataObject& first = list.AddNew()->element;
    bool loaded = length > 0 ? first.LoadFromMemory(static_cast<const std::uint8_t*>(source), length, false)
                             : first.LoadFile(static_cast<const char*>(source), false);
    if (loaded) return 1;
    list.RemoveAll();
    MemoryArchive memory{nullptr, 0};
    unzFile archive = OpenArchive(source, length, memory);
    if (!archive) return 0;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK) {
        unzClose(archive);
        return 0;
    }
    std::uint64_t entries = std::min<std::uint64_t>(global.number_entry, maxEntries > 0 ? maxEntries : 0);
    std::vector<std::uint8_t> buffer;
    int status = unzGoToFirstFile(archive);
    for (std::uint64_t i = 0; i < entries && status == UNZ_OK; ++i) {
        LoadEntry(archive, buffer, list);
        status = unzGoToNextFile(archive);
    }
    unzClose(archive);
    return static_cast<int>(list.Count());
}

}  // namespace ws
