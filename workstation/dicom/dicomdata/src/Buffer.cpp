/*
 * Moves bytes between a block source or sink and callers that read and write values of any size.
 * On the input side Fill queues the blocks that ReadBlock delivers and Read consumes them from the
 * front, with bytesIn_ counting what is still unread. On the output side Write fills the last
 * space of a second queue, which leaves through Flush, FlushPart or TakeOutput. The typed readers
 * and writers return the buffer itself so that calls can be chained, so a failure shows in
 * inputFailed_ or outputFailed_. A typed read that fails leaves the caller's variable as it was.
 */
#include "ws/dicomdata/Buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ws {

BufferSpace::~BufferSpace() {
    if (!borrowed) std::free(data);
}

// Output still queued is dropped here, not sent, so a caller that wants it delivered must flush
// first.
Buffer::~Buffer() {
    DiscardInput();
    DropOutputSpaces();
    inputOrder_ = kLittleEndian;
}

int Buffer::SetInputByteOrder(int order) {
    inputOrder_ = order;
    return 1;
}

int Buffer::SetOutputByteOrder(int order) {
    outputOrder_ = order;
    return 1;
}

void Buffer::DiscardInput() {
    for (auto* node = input_.First(); node; node = node->next) delete node->element;
    input_.RemoveAll();
    bytesIn_ = 0;
}

void Buffer::DropOutputSpaces() {
    for (auto* node = output_.First(); node; node = node->next) delete node->element;
    output_.RemoveAll();
    bytesOut_ = 0;
}

// The block is read in place and not freed by the queue, so the caller must keep it valid until it
// has been consumed or discarded.
bool Buffer::QueueBorrowedInput(std::uint8_t* data, std::size_t n) {
    auto* space = new (std::nothrow) BufferSpace();
    if (!space) return false;
    space->borrowed = 1;
    space->data = data;
    space->capacity = n;
    input_.Add(space);
    bytesIn_ += n;
    return true;
}

// The source fills the queued block itself: no copy through the stack, and
// a block much larger than what came is cut to it.
int Buffer::Fill() {
    // Prefetch sets blockSize_ to the amount it still misses; readPiece_ caps a single request
    // whatever that amount is.
    const std::size_t want = std::min(blockSize_, readPiece_);
    auto* space = new (std::nothrow) BufferSpace();
    auto* block = static_cast<std::uint8_t*>(std::malloc(want));
    if (!space || !block) {
        delete space;
        std::free(block);
        return 0;
    }
    long got;
    // A result of 0 means nothing has come yet and the source is asked again; only a negative
    // result ends the wait as a failure.
    do {
        got = ReadBlock(block, want);
    } while (got == 0);
    if (got < 0) {
        delete space;
        std::free(block);
        return 0;
    }
    const auto n = static_cast<std::size_t>(got);
    // With 1000 bytes wanted and 300 received the block shrinks to 300; with 500 or more it stays.
    // If realloc fails the old block is still valid and is kept.
    if (n < want / 2)
        if (auto* fitted = static_cast<std::uint8_t*>(std::realloc(block, n))) block = fitted;
    space->data = block;
    space->capacity = n;
    input_.Add(space);
    bytesIn_ += n;
    return 1;
}

// Takes exactly n bytes or fails. A null target consumes the bytes without copying them, which
// Skip relies on. On the queued path nothing is consumed until all n bytes are there, so a failed
// read leaves the queue intact.
int Buffer::Read(void* target, std::size_t n) {
    if (n == 0) return 1;
    // The test is on the shortfall, not on n: with 100 bytes queued, a read of 100 + kReadPiece
    // goes direct and one byte less goes through the queue.
    if (target && n > bytesIn_ && n - bytesIn_ >= kReadPiece)
        return ReadDirect(static_cast<std::uint8_t*>(target), n);
    while (bytesIn_ < n) {
        if (!Fill()) {
            inputFailed_ = true;
            return 0;
        }
    }
    auto* out = static_cast<std::uint8_t*>(target);
    std::size_t left = n;
    while (left > 0) {
        BufferSpace* space = input_.First()->element;
        // A value may span several blocks, so each round takes only what the front block still
        // holds.
        std::size_t take = std::min(left, space->capacity - space->used);
        if (out) {
            std::memcpy(out, space->data + space->used, take);
            out += take;
        }
        space->used += take;
        left -= take;
        // A drained block leaves the queue at once, so the next round finds unread bytes at the
        // front.
        if (space->used == space->capacity) {
            delete space;
            input_.Remove(0);
        }
    }
    bytesIn_ -= n;
    return 1;
}

// A large read takes the queued bytes, then the rest straight from the
// source into the target: a pixel value is not copied twice. On failure the
// target may hold part of the bytes.
int Buffer::ReadDirect(std::uint8_t* target, std::size_t n) {
    // Kept in a local because the Read below lowers bytesIn_. That call asks for exactly what is
    // queued, so it has no shortfall and cannot come back here.
    std::size_t queued = bytesIn_;
    if (queued && !Read(target, queued)) return 0;
    std::size_t left = n - queued;
    target += queued;
    while (left > 0) {
        long got = ReadBlock(target, left);
        if (got < 0) {
            inputFailed_ = true;
            return 0;
        }
        target += got;
        left -= static_cast<std::size_t>(got);
    }
    return 1;
}

Buffer& Buffer::ReadByte(std::uint8_t& value) {
    std::uint8_t b;
    if (Read(&b, 1)) value = b;
    return *this;
}

Buffer& Buffer::ReadUInt16(std::uint16_t& value) {
    std::uint8_t b[2];
    if (!Read(b, 2)) return *this;
    // The bytes 34 12 give 0x1234 in little endian order and 0x3412 in big endian order.
    value = inputOrder_ == kLittleEndian ? static_cast<std::uint16_t>(b[0] | (b[1] << 8))
                                         : static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    return *this;
}

// Two 16-bit halves in the input order, the first half low for little endian.
Buffer& Buffer::ReadUInt32(std::uint32_t& value) {
    std::uint8_t b[4];
    if (!Read(b, 4)) return *this;
    if (inputOrder_ == kLittleEndian)
        value = std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
                (std::uint32_t{b[3]} << 24);
    else
        value = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    return *this;
}

// Skipped bytes are dropped piece by piece: a hostile length near 2^32 must
// not become one allocation.
int Buffer::Skip(std::size_t n) {
    while (n > 0) {
        // The null target also keeps Read off the direct path, so each piece passes through the
        // queue and is freed there.
        std::size_t piece = n < kReadPiece ? n : kReadPiece;
        if (!Read(nullptr, piece)) return 0;
        n -= piece;
    }
    return 1;
}

bool Buffer::AppendOutputSpace(std::size_t capacity) {
    auto* space = new (std::nothrow) BufferSpace();
    std::uint8_t* data = static_cast<std::uint8_t*>(std::malloc(capacity));
    if (!space || !data) {
        delete space;
        std::free(data);
        return false;
    }
    space->data = data;
    space->capacity = capacity;
    output_.Add(space);
    return true;
}

// Copies the bytes into the queue, so the caller may reuse its memory on return. Nothing reaches
// the sink before a flush.
int Buffer::Write(const void* bytes, std::size_t n) {
    if (n == 0) return 1;
    if (output_.Count() == 0 && !AppendOutputSpace(blockSize_)) {
        outputFailed_ = true;
        return 0;
    }
    auto* in = static_cast<const std::uint8_t*>(bytes);
    std::size_t left = n;
    while (left > 0) {
        BufferSpace* space = output_.Last()->element;
        if (space->used == space->capacity) {
            // What was placed before the failure stays queued, so bytesOut_ grows by that part
            // only: n - left.
            if (!AppendOutputSpace(kBlockSize)) {
                outputFailed_ = true;
                bytesOut_ += n - left;
                return 0;
            }
            continue;
        }
        std::size_t put = std::min(left, space->capacity - space->used);
        std::memcpy(space->data + space->used, in, put);
        space->used += put;
        in += put;
        left -= put;
    }
    bytesOut_ += n;
    return 1;
}

Buffer& Buffer::WriteByte(std::uint8_t value) {
    Write(&value, 1);
    return *this;
}

Buffer& Buffer::WriteUInt16(std::uint16_t value) {
    std::uint8_t b[2];
    if (outputOrder_ == kLittleEndian) b[0] = value & 0xFF, b[1] = value >> 8;
    else b[0] = value >> 8, b[1] = value & 0xFF;
    Write(b, 2);
    return *this;
}

Buffer& Buffer::WriteUInt32(std::uint32_t value) {
    auto low = static_cast<std::uint16_t>(value & 0xFFFF);
    auto high = static_cast<std::uint16_t>(value >> 16);
    // Both halves go through WriteUInt16, which orders the bytes within each. For 0x01020304
    // little endian writes 04 03 and then 02 01; big endian writes 01 02 and then 03 04.
    if (outputOrder_ == kLittleEndian) WriteUInt16(low).WriteUInt16(high);
    else WriteUInt16(high).WriteUInt16(low);
    return *this;
}

int Buffer::SendSpace(BufferSpace& space, std::size_t n) {
    // An empty space counts as sent and the sink is not called for it.
    if (n == 0) return 1;
    return SendBlock(space.data, n);
}

// A sink that refuses a block makes the whole flush fail: the bytes after it
// would reach the peer out of place, so they are dropped too.
int Buffer::Flush() {
    int ok = 1;
    for (auto* node = output_.First(); node; node = node->next) {
        if (ok && !SendSpace(*node->element, node->element->used)) ok = 0;
    }
    DropOutputSpaces();
    if (!ok) outputFailed_ = true;
    return ok;
}

// Sends the first n queued bytes and keeps the rest in order. Asking for more than is queued
// flushes everything.
int Buffer::FlushPart(std::size_t n) {
    if (n > bytesOut_) return Flush();
    bytesOut_ -= n;
    std::size_t left = n;
    while (left > 0 && output_.Count() > 0) {
        BufferSpace* space = output_.First()->element;
        // With spaces of 10 and 20 bytes and n = 15, the first goes out whole and left drops to 5.
        // The second then sends 5 bytes and keeps 15.
        if (space->used <= left) {
            int sent = SendSpace(*space, space->used);
            left -= space->used;
            delete space;
            output_.Remove(0);
            if (!sent) return outputFailed_ = true, 0;
            continue;
        }
        int sent = SendSpace(*space, left);
        // The unsent rest moves to the front of its space, because sending always starts at data.
        // The ranges may overlap, hence memmove. The room freed at the end can take later writes.
        std::memmove(space->data, space->data + left, space->used - left);
        space->used -= left;
        left = 0;
        if (!sent) return outputFailed_ = true, 0;
    }
    // Reached only when the queue ran empty before n bytes were found; the count is set to match
    // the empty queue.
    if (left > 0) {
        bytesOut_ = 0;
        return 0;
    }
    return 1;
}

// Hands over all queued output as one malloc block that the caller must free. Returns its length,
// 0 when there is nothing to take, or -1 on failure, in which case the queue is kept.
long Buffer::TakeOutput(std::uint8_t** out) {
    if (bytesOut_ == 0 || !out) return 0;
    auto* block = static_cast<std::uint8_t*>(std::malloc(bytesOut_ + 1));
    if (!block) return -1;
    std::size_t copied = 0;
    for (auto* node = output_.First(); node; node = node->next) {
        BufferSpace* space = node->element;
        // The block was sized from bytesOut_, so each space is checked against that count before
        // it is copied.
        if (copied + space->used > bytesOut_) {
            std::free(block);
            return -1;
        }
        std::memcpy(block + copied, space->data, space->used);
        copied += space->used;
    }
    DropOutputSpaces();
    *out = block;
    return static_cast<long>(copied);
}

// Queues at least n bytes beyond those already waiting, without consuming any.
int Buffer::Prefetch(std::size_t n) {
    if (n == 0) return 1;
    std::size_t target = bytesIn_ + n;
    int ok = 1;
    while (bytesIn_ < target) {
        // Asking for just the missing amount keeps Fill from requesting bytes past the target.
        blockSize_ = target - bytesIn_;
        if (!Fill()) {
            ok = 0;
            inputFailed_ = true;
            break;
        }
    }
    // Restored after failure as well, since Write sizes its first output space from the same
    // field.
    blockSize_ = kBlockSize;
    return ok;
}

}  // namespace ws
