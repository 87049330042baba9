/*
 * Moves blocks of bytes between a buffer and its backing: another buffer, a memory block or a
 * stdio stream. Block reads return a byte count, or -1 when nothing can be delivered; block sends
 * return 0 on failure.
 */
#include "ws/dicomdata/Buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace ws {

long LinkedBuffer::ReadBlock(std::uint8_t* block, std::size_t n) {
    if (!linked_ || !linked_->Read(block, n)) return -1;
    return static_cast<long>(n);
}

int LinkedBuffer::SendBlock(const std::uint8_t* block, std::size_t n) {
    if (!linked_ || !linked_->Write(block, n)) return 0;
    return linked_->Flush();
}

// The whole block is queued as input here, so readPosition_ starts at length_ and ReadBlock won't
// deliver the same bytes twice.
MemoryBuffer::MemoryBuffer(std::uint8_t* data, std::size_t length, bool ownsData,
                           int inputByteOrder)
    : ownsData_(ownsData), data_(data), length_(length), readPosition_(length) {
    SetInputByteOrder(inputByteOrder);
    if (data_ && length_ > 0) QueueBorrowedInput(data_, length_);
}

MemoryBuffer::~MemoryBuffer() {
    DiscardInput();  // the queued space borrows data_
    if (ownsData_) std::free(data_);
}

long MemoryBuffer::ReadBlock(std::uint8_t* block, std::size_t n) {
    if (!data_ || readPosition_ >= length_) return -1;
    std::size_t take = std::min(n, length_ - readPosition_);
    std::memcpy(block, data_ + readPosition_, take);
    readPosition_ += take;
    return static_cast<long>(take);
}

FileBuffer::FileBuffer(std::FILE* file) : file_(file) {
    struct stat info {};
    if (!file_ || fstat(fileno(file_), &info) != 0 || !S_ISREG(info.st_mode)) return;
    long at = std::ftell(file_);
    // Counts from the current position: a 1000-byte file already read to 132 leaves 868.
    if (at >= 0 && static_cast<std::uint64_t>(info.st_size) > static_cast<std::uint64_t>(at))
        unread_ = static_cast<std::uint64_t>(info.st_size) - static_cast<std::uint64_t>(at);
}

long FileBuffer::ReadBlock(std::uint8_t* block, std::size_t n) {
    if (!file_) return -1;
    std::size_t got = std::fread(block, 1, n, file_);
    // End of file and a read error both end here; a short read still returns its count.
    if (got == 0) return -1;
    // Clamped because a file may grow after it was measured, and the unsigned subtraction would
    // wrap.
    unread_ = unread_ > got ? unread_ - got : 0;
    return static_cast<long>(got);
}

int FileBuffer::WriteLarge(const void* bytes, std::size_t n) {
    // Bytes buffered earlier must go out first, or this block would overtake them.
    if (!Flush()) return 0;
    if (SendBlock(static_cast<const std::uint8_t*>(bytes), n)) return 1;
    MarkOutputFailed();
    return 0;
}

int FileBuffer::SendBlock(const std::uint8_t* block, std::size_t n) {
    if (!file_) return 0;
    return std::fwrite(block, 1, n, file_) == n ? 1 : 0;
}

}  // namespace ws
