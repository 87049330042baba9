#pragma once
// The byte stream under all DICOM coding: bytes read from a source in blocks
// and queued, bytes queued for a sink until flushed, and 8/16/32-bit values
// in a byte order chosen separately for input and output. Each kind of
// buffer supplies the source (ReadBlock) and the sink (SendBlock).
//
// Reads that fail leave their target unchanged and set the input-failed
// flag; writes and flushes that fail (memory, a sink that refuses) return 0
// and set the output-failed flag. Both flags stay set until cleared, so a
// chain of reads or writes can be checked once at its end.

#include "ws/foundation/Array.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace ws {

// Byte-order codes of a buffer's input and output.
inline constexpr int kLittleEndian = 1;
inline constexpr int kBigEndian = 2;

struct BufferSpace {
    int borrowed = 0;              // 1: the data belongs to someone else
    std::uint8_t* data = nullptr;
    std::size_t capacity = 0;
    std::size_t used = 0;          // output: bytes filled; input: bytes taken
    ~BufferSpace();
};

class Buffer {
public:
    // Output is collected in blocks of this size.
    static constexpr std::size_t kBlockSize = 32600;
    // Input is taken from the source in pieces of at most this size.
    static constexpr std::size_t kReadPiece = 4096;

    Buffer() = default;
    virtual ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Fills at most n bytes; the count, 0 for nothing yet, negative for end
    // or error.
    virtual long ReadBlock(std::uint8_t* block, std::size_t n) = 0;
    // Hands n bytes to the sink; 1 or 0.
    virtual int SendBlock(const std::uint8_t* block, std::size_t n) = 0;

    int SetInputByteOrder(int order);
    int SetOutputByteOrder(int order);
    int InputByteOrder() const { return inputOrder_; }
    int OutputByteOrder() const { return outputOrder_; }

    int Read(void* target, std::size_t n);
    Buffer& ReadByte(std::uint8_t& value);
    Buffer& ReadUInt16(std::uint16_t& value);
    Buffer& ReadUInt32(std::uint32_t& value);
    int Skip(std::size_t n);

    int Write(const void* bytes, std::size_t n);
    // A large block: a sink that can take it at once (a file) gets it
    // without a copy into the output queue, after the queued bytes.
    virtual int WriteLarge(const void* bytes, std::size_t n) { return Write(bytes, n); }
    Buffer& WriteByte(std::uint8_t value);
    Buffer& WriteUInt16(std::uint16_t value);
    Buffer& WriteUInt32(std::uint32_t value);
    int Flush();
    int FlushPart(std::size_t n);
    // Moves the output queue into one new std::malloc block (the caller frees
    // it); the byte count, 0 when nothing is queued, -1 on failure.
    long TakeOutput(std::uint8_t** out);

    int Fill();
    int Prefetch(std::size_t n);
    // The most one Fill asks of the source (kReadPiece unless set): a
    // socket that returns what it holds gets a larger piece, so one receive
    // takes a whole small message instead of several.
    void SetReadPiece(std::size_t n) { readPiece_ = n ? n : kReadPiece; }

    std::size_t BytesIn() const { return bytesIn_; }
    // Queued input plus what the source still holds, when it can tell
    // (a file); a stream that cannot tell counts only the queued bytes.
    std::uint64_t BytesLeft() const { return bytesIn_ + UnreadSourceBytes(); }
    virtual std::uint64_t UnreadSourceBytes() const { return 0; }
    std::size_t BytesOut() const { return bytesOut_; }
    bool InputFailed() const { return inputFailed_; }
    bool OutputFailed() const { return outputFailed_; }
    void ClearFailures() { inputFailed_ = outputFailed_ = false; }
    void ClearInputFailure() { inputFailed_ = false; }
    void ClearOutputFailure() { outputFailed_ = false; }
    // Drops every queued input byte (a new association on the same buffer).
    void DiscardInput();

protected:
    // Queues a block that someone else owns as input (MemoryBuffer).
    bool QueueBorrowedInput(std::uint8_t* data, std::size_t n);
    void MarkOutputFailed() { outputFailed_ = true; }

private:
    int ReadDirect(std::uint8_t* target, std::size_t n);
    bool AppendOutputSpace(std::size_t capacity);
    void DropOutputSpaces();
    int SendSpace(BufferSpace& space, std::size_t n);

    std::size_t blockSize_ = kBlockSize;
    std::size_t readPiece_ = kReadPiece;
    int inputOrder_ = kLittleEndian;
    int outputOrder_ = kLittleEndian;
    std::size_t bytesIn_ = 0;
    std::size_t bytesOut_ = 0;
    bool inputFailed_ = false;
    bool outputFailed_ = false;
    Array<BufferSpace*> input_;
    Array<BufferSpace*> output_;
};

// Reads from and writes into another buffer.
class LinkedBuffer : public Buffer {
public:
    LinkedBuffer() = default;
    explicit LinkedBuffer(Buffer* linked) : linked_(linked) {}
    ~LinkedBuffer() override { linked_ = nullptr; }
    long ReadBlock(std::uint8_t* block, std::size_t n) override;
    int SendBlock(const std::uint8_t* block, std::size_t n) override;
    void Link(Buffer* linked) { linked_ = linked; }
    Buffer* Linked() const { return linked_; }

private:
    Buffer* linked_ = nullptr;  // not owned
};

// Serves one block of memory; any read beyond it fails. Cannot be written.
class MemoryBuffer : public LinkedBuffer {
public:
    // ownsData: the block came from std::malloc and is freed with the buffer.
    MemoryBuffer(std::uint8_t* data, std::size_t length, bool ownsData, int inputByteOrder);
    ~MemoryBuffer() override;
    long ReadBlock(std::uint8_t* block, std::size_t n) override;
    int SendBlock(const std::uint8_t*, std::size_t) override { return 0; }

private:
    bool ownsData_;
    std::uint8_t* data_;
    std::size_t length_;
    std::size_t readPosition_;
};

// Reads from and writes to a stdio file (neither owned nor closed). Reading
// starts at the file's current position.
class FileBuffer : public LinkedBuffer {
public:
    explicit FileBuffer(std::FILE* file);
    long ReadBlock(std::uint8_t* block, std::size_t n) override;
    int SendBlock(const std::uint8_t* block, std::size_t n) override;
    int WriteLarge(const void* bytes, std::size_t n) override;
    std::uint64_t UnreadSourceBytes() const override { return unread_; }

private:
    std::FILE* file_;
    std::uint64_t unread_ = 0;  // bytes from the position at opening to the end
};

}  // namespace ws
