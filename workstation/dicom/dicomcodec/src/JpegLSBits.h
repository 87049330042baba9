#pragma once
// The coded bits of a JPEG-LS scan (T.87 A.1): most significant bit first;
// after a 0xFF byte the next byte holds only 7 bits, its top bit 0, so that
// 0xFF followed by a byte of 0x80 or more can only be a marker.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ws::jls {

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size, std::size_t pos)
        : data_(data), end_(data + size), p_(data + pos) {
        FindNextFF();
    }

    // Keeps at least 57 bits ready (zeros past the coded data).
    void Fill() {
        if (valid_ > 56) return;
        if (!prevFF_ && nextFF_ - p_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p_, 8);
            word = __builtin_bswap64(word);
            const int take = (64 - valid_) / 8;
            word &= ~std::uint64_t{0} << (64 - 8 * take);
            cache_ |= word >> valid_;
            valid_ += 8 * take;
            p_ += take;
            return;
        }
        while (valid_ <= 56) {
            if (ended_ || p_ >= end_) {
                // Past the coded data: zero bits, counted.
                padded_ += static_cast<std::uint64_t>(64 - valid_);
                valid_ = 64;
                ended_ = true;
                return;
            }
            const std::uint8_t b = *p_;
            if (b == 0xFF && (p_ + 1 >= end_ || (p_[1] & 0x80))) {
                ended_ = true;  // a marker: the coded data end here
                continue;
            }
            if (prevFF_) {
                cache_ |= static_cast<std::uint64_t>(b & 0x7F) << (57 - valid_);
                valid_ += 7;
            } else {
                cache_ |= static_cast<std::uint64_t>(b) << (56 - valid_);
                valid_ += 8;
            }
            prevFF_ = b == 0xFF;
            ++p_;
            if (p_ > nextFF_) FindNextFF();
        }
    }
    std::uint32_t Peek8() {
        Fill();
        return static_cast<std::uint32_t>(cache_ >> 56);
    }
    void Skip(int n) {
        cache_ <<= n;
        valid_ -= n;
    }
    // n bits, 1 to 32.
    std::uint32_t Read(int n) {
        if (valid_ < n) Fill();
        const auto v = static_cast<std::uint32_t>(cache_ >> (64 - n));
        Skip(n);
        return v;
    }
    bool ReadBit() {
        if (valid_ < 1) Fill();
        const bool bit = (cache_ >> 63) != 0;
        Skip(1);
        return bit;
    }
    // The count of 0 bits before the next 1 bit, which is taken too; -1 when
    // there are more than `most` zeros (not a valid code).
    int ReadZeroRun(int most) {
        int total = 0;
        for (;;) {
            Fill();  // at least 57 bits ready
            const int zeros = std::countl_zero(cache_);  // 64 for no 1 bit at all
            if (zeros < valid_) {
                total += zeros;
                if (total > most) return -1;
                Skip(zeros + 1);
                return total;
            }
            total += valid_;
            cache_ = 0;
            valid_ = 0;
            if (total > most) return -1;
        }
    }

    // Whether decoding took bits beyond the coded data.
    bool RanPastData() const { return padded_ > static_cast<std::uint64_t>(valid_); }
    // The position of the marker after the coded data (bits left in the last
    // byte are padding); the data's end when there is none.
    std::size_t MarkerPosition() const {
        const std::uint8_t* p = p_;
        while (p < end_ && !(p[0] == 0xFF && (p + 1 >= end_ || (p[1] & 0x80)))) ++p;
        return static_cast<std::size_t>(p - data_);
    }

private:
    void FindNextFF() {
        const void* ff = p_ < end_ ? std::memchr(p_, 0xFF, static_cast<std::size_t>(end_ - p_)) : nullptr;
        nextFF_ = ff ? static_cast<const std::uint8_t*>(ff) : end_;
    }

    const std::uint8_t* data_;
    const std::uint8_t* end_;
    const std::uint8_t* p_;
    const std::uint8_t* nextFF_ = nullptr;
    std::uint64_t cache_ = 0;
    int valid_ = 0;
    bool prevFF_ = false;
    bool ended_ = false;
    std::uint64_t padded_ = 0;
};

// Writes coded bits into a growing std::malloc block.
class BitWriter {
public:
    ~BitWriter() { std::free(out_); }
    bool Reserve(std::size_t capacity) {
        auto* grown = static_cast<std::uint8_t*>(std::realloc(out_, capacity));
        if (!grown) return false;
        out_ = grown;
        capacity_ = capacity;
        return true;
    }
    // n bits of v (0 to 32).
    void Put(std::uint32_t v, int n) {
        if (n == 0) return;
        bits_ += n;
        acc_ |= static_cast<std::uint64_t>(v) << (64 - bits_);
        if (bits_ >= 32) Flush();
    }
    void PutZeros(int n) {
        while (n > 32) {
            Put(0, 32);
            n -= 32;
        }
        Put(0, n);
    }
    // Completes the last byte with 0 bits; after a final 0xFF one more byte
    // (seven 0 bits), so that no marker can seem to start in the data.
    void EndScan() {
        Flush();
        if (bits_ > 0) Emit(lastFF_ ? 7 : 8);
        if (lastFF_) Emit(7);
        acc_ = 0;
        bits_ = 0;
        lastFF_ = false;
    }
    void Byte(std::uint8_t b) {
        if (size_ == capacity_ && !Reserve(capacity_ + capacity_ / 2 + 4096)) {
            failed_ = true;
            return;
        }
        out_[size_++] = b;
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
    void Flush() {
        while (bits_ >= (lastFF_ ? 7 : 8)) Emit(lastFF_ ? 7 : 8);
    }
    void Emit(int width) {
        const auto b = static_cast<std::uint8_t>(acc_ >> (64 - width));
        acc_ <<= width;
        bits_ = bits_ > width ? bits_ - width : 0;
        lastFF_ = b == 0xFF;
        if (size_ == capacity_ && !Reserve(capacity_ + capacity_ / 2 + 4096)) {
            failed_ = true;
            return;
        }
        out_[size_++] = b;
    }

    std::uint8_t* out_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    std::uint64_t acc_ = 0;
    int bits_ = 0;
    bool lastFF_ = false;
    bool failed_ = false;
};

}  // namespace ws::jls
