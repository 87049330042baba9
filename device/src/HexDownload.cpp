// CUsbLink::DownloadHexFile: an Intel HEX firmware image into the RAM of the
// reader's USB microcontroller over the default control pipe.

#include "CUsbLink.h"
#include "vanto/DeviceStatus.h"
#include "intelhex/IntelHexRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

namespace vanto {

using namespace platform::usb;
namespace st = status;
using intelhex::HexRecord;
using intelhex::kHexHeadLength;
using intelhex::kHexTypeEnd;

namespace {

constexpr std::uint8_t kRequestTypeVendorOut = 0x40;  // vendor request, host to device
constexpr std::uint8_t kRequestControllerWrite = 0xA0;  // write the microcontroller's memory
constexpr std::uint16_t kCpuControlRegister = 0xE600;  // 1 holds the CPU in reset, 0 lets it run
constexpr std::uint32_t kControlTimeoutMs = 500;
constexpr std::size_t kMaxRecordBytes = 16;
constexpr unsigned kLastRamAddress = 0x3FFF;  // a record must end below it, so 0x4000 itself is refused too
constexpr std::size_t kLineEndLength = 2;     // records are framed by a two-character line end (CR LF)

// The largest file that can describe the microcontroller's 16 KiB of RAM:
// one byte per record (15 characters with its line end) and room to spare.
constexpr std::size_t kMaxHexFileBytes = 256 * 1024;

// Regular files only, up to the cap: the path comes from the client, and a
// device (/dev/zero) or a FIFO must neither fill memory nor block the reader.
bool ReadWholeFile(const std::string& path, std::string& text, int& rc) {
    rc = st::kHexOpenFailed;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    rc = st::kHexReadFailed;
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxHexFileBytes) {
        ::close(fd);
        return false;
    }
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the file shrank: what is there is checked as it is
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    return true;
}

// One framed record from `pos`: head, data, checksum and line end (the end
// record needs no line end). Advances `pos`; 0 or a 42xx code.
int NextRecord(std::string_view text, std::size_t& pos, HexRecord& record) {
    if (text.size() - pos < kHexHeadLength) return st::kHexReadFailed;
    std::uint8_t count = 0, type = 0;
    std::uint16_t address = 0;
    if (!intelhex::ParseHexHead(text.substr(pos, kHexHeadLength), count, address, type)) return st::kHexMalformed;
    if (count > kMaxRecordBytes) return st::kHexMalformed;
    if (address + count > kLastRamAddress) return st::kHexOutOfRange;
    const std::size_t length = kHexHeadLength + 2u * count + 2u;
    const std::size_t framed = type == kHexTypeEnd ? length : length + kLineEndLength;
    if (text.size() - pos < framed) return st::kHexReadFailed;
    if (intelhex::ParseHexRecord(text.substr(pos, length), record) != intelhex::HexRecordError::None) return st::kHexMalformed;
    pos += framed;
    return st::kSuccess;
}

// Reads and checks every record up to the end record; nothing reaches the
// reader unless the whole image is sound.
int ReadHexImage(const std::string& path, std::vector<HexRecord>& records) {
    std::string text;
    int rc = st::kSuccess;
    if (!ReadWholeFile(path, text, rc)) return rc;
    std::size_t pos = 0;
    for (;;) {
        HexRecord record;
        if ((rc = NextRecord(text, pos, record))) return rc;
        if (record.type == kHexTypeEnd) return st::kSuccess;
        records.push_back(std::move(record));
    }
}

}  // namespace

bool CUsbLink::WriteControllerLocked(std::uint16_t address, std::span<const std::uint8_t> bytes) {
    const SetupPacket setup{kRequestTypeVendorOut, kRequestControllerWrite, address, 0,
                            static_cast<std::uint16_t>(bytes.size())};
    std::vector<std::uint8_t> buffer(bytes.begin(), bytes.end());
    std::size_t moved = 0;
    const KitStatus s = kit_.TransferDefaultPipe(device_, Direction::Out, setup, buffer.data(), buffer.size(),
                                                 &moved, kControlTimeoutMs);
    if (s == kStatusSuccess) return true;
    Fail(s);
    return false;
}

int CUsbLink::DownloadHexFile(const std::string& path) {
    lastKitStatus_ = 0;
    if (detached_) return st::kDetached;
    std::vector<HexRecord> records;
    try {
        if (const int rc = ReadHexImage(path, records)) return rc;
    } catch (const std::bad_alloc&) {
        return st::kHexReadFailed;
    }
    // No command transaction may run between the records.
    std::lock_guard lock(transferMutex_);
    const std::uint8_t hold = 1, run = 0;
    if (!WriteControllerLocked(kCpuControlRegister, {&hold, 1})) return st::kControlFailed;
    // Every record type but the end record is written to its address.
    for (const HexRecord& record : records)
        if (!WriteControllerLocked(record.address, record.data)) return st::kHexWriteFailed;
    if (!WriteControllerLocked(kCpuControlRegister, {&run, 1})) return st::kControlFailed;
    return st::kSuccess;
}

}  // namespace vanto
