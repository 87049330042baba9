#pragma once
// What every pixel codec takes and gives: one frame of samples row by row,
// top row first, pixel-interleaved; samples of up to 8 bits one byte each,
// of 9 to 16 bits two bytes little-endian. The coded or decoded bytes come
// back in a block from std::malloc that the caller owns (a data element can
// adopt it as its value).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace ws {

// An owned std::malloc block and its byte count; empty after a failure.
class CodecBuffer {
public:
    CodecBuffer() = default;
    // Adopts a std::malloc block.
    CodecBuffer(std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    ~CodecBuffer() { std::free(bytes_); }
    CodecBuffer(CodecBuffer&& other) noexcept : bytes_(other.bytes_), size_(other.size_) {
        other.bytes_ = nullptr;
        other.size_ = 0;
    }
    CodecBuffer& operator=(CodecBuffer&& other) noexcept {
        if (this != &other) {
            std::free(bytes_);
            bytes_ = other.bytes_, size_ = other.size_;
            other.bytes_ = nullptr, other.size_ = 0;
        }
        return *this;
    }
    CodecBuffer(const CodecBuffer&) = delete;
    CodecBuffer& operator=(const CodecBuffer&) = delete;

    // An uninitialised block of `size` bytes (at least one byte is taken, so
    // an empty result is still told apart from a failure); empty when the
    // memory cannot be had.
    static CodecBuffer Allocate(std::size_t size);

    explicit operator bool() const { return bytes_ != nullptr; }
    std::uint8_t* data() { return bytes_; }
    const std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }
    // Shortens the byte count (the block keeps its size).
    void Shrink(std::size_t size) {
        if (size < size_) size_ = size;
    }
    // Hands the block to the caller, who frees it with std::free.
    std::uint8_t* Release() {
        std::uint8_t* bytes = bytes_;
        bytes_ = nullptr;
        size_ = 0;
        return bytes;
    }

private:
    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
};

// The shape of one frame of samples.
struct FrameFormat {
    int rows = 0;
    int columns = 0;
    // Samples per pixel: 1 (grey) or 3 (colour, pixel-interleaved).
    int components = 1;
    // 1 or 2 (little-endian); RLE also takes 4.
    int bytesPerSample = 1;
    // Bits stored of each sample; the codecs keep the low `precision` bits.
    int precision = 8;
    // Samples are two's complement in `precision` bits: an encoder codes the
    // low bits only, and a decoder extends the sign bit into the rest of the
    // sample again.
    bool isSigned = false;

    std::size_t Pixels() const { return static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns); }
    std::size_t Samples() const { return Pixels() * static_cast<std::size_t>(components); }
    std::size_t Bytes() const { return Samples() * static_cast<std::size_t>(bytesPerSample); }
    // Whether the sizes are usable at all: positive dimensions and a sample
    // width the codecs handle.
    bool IsValid() const;
};

// The samples of a frame with every bit above `precision` cleared, or null
// when none is set (nothing to do). An encoder codes from the copy, so the
// caller's buffer is never changed: a signed image keeps its negative values.
CodecBuffer MaskedCopy(const std::uint8_t* samples, const FrameFormat& format);
// In place: the sign bit of each `precision`-bit sample extended into the
// bits above it (two-byte samples only; nothing for unsigned formats).
void RestoreSign(std::uint8_t* samples, const FrameFormat& format);

// Why the last coding of a codec failed: a short text for logs and tools.
using CodecError = std::string;

}  // namespace ws
