/*
 * Moves raw blocks for three kinds of buffer: one passes them to and from another buffer, one
 * serves bytes already in memory, and one uses a C file. A read with no source or no data left
 * returns -1, and a send with no target returns 0.
 */
#include "dicom/Buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ws {

long LinkedBuffer::ReadBlock(std::uint8_t* block, std::size_t n) {
    if (!linked_ || !linked_->Read(block, n)) return -1;
    return static_cast<long>(n);
}

int LinkedBuffer::SendBlock(const std::uint8_t* block, std::size_t n) {
    if (!linked_ || !linked_->Write(block, n)) return 0;
    return linked_->Flush();
}

// The read position starts at the end because the whole block is queued as input here; starting at
// 0 would let ReadBlock deliver the same bytes a second time.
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

long FileBuffer::ReadBlock(std::uint8_t* block, std::size_t n) {
    if (!file_) return -1;
    std::size_t got = std::fread(block, 1, n, file_);
    if (got == 0) return -1;
    return static_cast<long>(got);
}

int FileBuffer::SendBlock(const std::uint8_t* block, std::size_t n) {
    if (!file_) return 0;
    return std::fwrite(block, 1, n, file_) == n ? 1 : 0;
}

}  // namespace ws
