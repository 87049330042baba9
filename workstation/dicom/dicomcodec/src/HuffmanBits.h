#pragma once
// The entropy-coded bits of a Huffman JPEG scan (T.81 F.1.2.3 and F.2.2.5):
// most significant bit first, a 0x00 byte stuffed after every 0xFF data byte,
// markers where the coded data ends.

#include "HuffmanTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ws::jpeg {

// Reads coded bits. At a marker, or past the end of the data, it feeds 1
// bits (no code of a valid table is all ones) and counts them: a scan that
// needed any of them was cut short.
class HuffmanBitReader {
public:
    HuffmanBitReader(const std::uint8_t* data, std::size_t size, std::size_t pos) : data_(data), size_(size), pos_(pos) {}

    // The next n (1..25) bits without taking them.
    std::uint32_t Peek(int n) {
        if (count_ < n) Fill();
        return static_cast<std::uint32_t>(buffer_ >> (64 - n));
    }
    void Skip(int n) {
        buffer_ <<= n;
        count_ -= n;
    }
    std::uint32_t Get(int n) {
        std::uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    // Decodes one Huffman value; -1 for a code no table holds.
    int Decode(const HuffmanDecoder& table) {
        const std::uint32_t look = Peek(HuffmanDecoder::kLookahead);
        const std::uint16_t entry = table.fast[look];
        if (entry) {
            Skip(entry >> 8);
            return entry & 0xFF;
        }
        std::uint32_t word = Peek(16);
        int length = HuffmanDecoder::kLookahead + 1;
        std::int32_t code = static_cast<std::int32_t>(word >> (16 - length));
        while (code > table.maxCode[length]) {
            if (++length > 16) return -1;
            code = static_cast<std::int32_t>(word >> (16 - length));
        }
        Skip(length);
        return table.values[(table.valueIndex[length] + code) & 0xFF];
    }

    // Drops the bits left in the current byte and moves to the marker that
    // follows the coded data; the marker code, 0 when there is none.
    std::uint8_t FinishAtMarker() {
        count_ = 0;
        buffer_ = 0;
        std::size_t p = markerAt_ != kNone ? markerAt_ : pos_;
        while (p < size_ && data_[p] != 0xFF) ++p;  // bytes after the last code
        while (p + 1 < size_ && data_[p + 1] == 0xFF) ++p;
        pos_ = p + 2;
        markerAt_ = kNone;
        return p + 1 < size_ ? data_[p + 1] : 0;
    }
    // Whether decoding took bits that the data did not hold.
    bool RanPastData() const { return padded_ > static_cast<std::uint64_t>(count_); }
    std::size_t Position() const { return pos_; }
    void Restart(std::size_t pos) {
        pos_ = pos;
        buffer_ = 0;
        count_ = 0;
        padded_ = 0;
        markerAt_ = kNone;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    void Fill() {
        while (count_ <= 56) {
            std::uint32_t byte;
            if (markerAt_ == kNone && pos_ < size_) {
                byte = data_[pos_];
                if (byte == 0xFF) {
                    if (pos_ + 1 < size_ && data_[pos_ + 1] == 0x00) {
                        pos_ += 2;
                    } else {
                        markerAt_ = pos_;  // a marker (or the data's end) ends the coded bits
                        continue;
                    }
                } else {
                    ++pos_;
                }
            } else {
                byte = 0xFF;
                padded_ += 8;
            }
            buffer_ |= static_cast<std::uint64_t>(byte) << (56 - count_);
            count_ += 8;
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_;
    std::uint64_t buffer_ = 0;
    int count_ = 0;
    std::uint64_t padded_ = 0;  // fill bits put into the buffer
    std::size_t markerAt_ = kNone;
};

// Writes coded bits into a growing std::malloc block.
class HuffmanBitWriter {
public:
    bool Reserve(std::size_t capacity) {
        auto* grown = static_cast<std::uint8_t*>(std::realloc(out_, capacity));
        if (!grown) return false;
        out_ = grown;
        capacity_ = capacity;
        return true;
    }
    ~HuffmanBitWriter() { std::free(out_); }

    // n (0..24) bits of v.
    void Put(std::uint32_t v, int n) {
        accumulator_ = accumulator_ << n | (v & ((1u << n) - 1));
        count_ += n;
        while (count_ >= 8) {
            count_ -= 8;
            const auto byte = static_cast<std::uint8_t>(accumulator_ >> count_);
            Byte(byte);
            if (byte == 0xFF) Byte(0x00);
        }
    }
    // Completes the last byte with 1 bits.
    void PadWithOnes() {
        if (count_ > 0) Put(0x7F, 8 - count_);
    }
    void Byte(std::uint8_t b) {
        if (size_ == capacity_ && !Reserve(capacity_ + capacity_ / 2 + 1024)) {
            failed_ = true;
            return;
        }
        out_[size_++] = b;
    }
    void Bytes(const std::uint8_t* b, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) Byte(b[i]);
    }
    void Marker(std::uint8_t code) {
        Byte(0xFF);
        Byte(code);
    }
    void Word(std::uint16_t w) {
        Byte(static_cast<std::uint8_t>(w >> 8));
        Byte(static_cast<std::uint8_t>(w));
    }
    bool Failed() const { return failed_; }
    std::size_t Size() const { return size_; }
    std::uint8_t* Take() {
        std::uint8_t* b = out_;
        out_ = nullptr;
        return b;
    }

private:
    std::uint8_t* out_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    std::uint64_t accumulator_ = 0;
    int count_ = 0;
    bool failed_ = false;
};

}  // namespace ws::jpeg
