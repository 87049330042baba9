#pragma once
// A plain pixel buffer as the algorithms of this module take it: rows top
// row first, each row `stride` bytes apart (rows may be padded past their
// last pixel), pixels of 1 to 4 bytes. Values of 2 bytes are unsigned
// little-endian; 3 bytes are b0 | b1 << 8 | b2 << 16 (a colour pixel holds
// blue, green, red in that order, so it reads as 0xRRGGBB); 4 bytes are the
// stored 32-bit value as a signed int.
//
// Nothing here knows images, series or settings: parameters in, result
// out, and a progress callback for the long loops.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

namespace ws {

// Called now and then with a percentage 0..100 of the work done.
using ProgressFn = std::function<void(int percent)>;

// Rows are padded to this many bytes, as bitmaps and QImage take them.
inline constexpr int kRowAlignment = 4;

// The bytes of one row of `width` pixels, padded to kRowAlignment.
inline std::size_t PaddedRowBytes(int width, int bytesPerPixel) {
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel);
    return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

struct PixelView {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    int bytesPerPixel = 1;

    std::uint8_t* Row(int y) const { return data + static_cast<std::size_t>(y) * stride; }
    std::uint8_t* At(int x, int y) const { return Row(y) + static_cast<std::size_t>(x) * bytesPerPixel; }
    bool Empty() const { return !data || width <= 0 || height <= 0; }
};

struct ConstPixelView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    int bytesPerPixel = 1;

    ConstPixelView() = default;
    ConstPixelView(const std::uint8_t* d, int w, int h, std::size_t s, int bpp)
        : data(d), width(w), height(h), stride(s), bytesPerPixel(bpp) {}
    ConstPixelView(const PixelView& v)  // NOLINT: a writable view reads as well
        : data(v.data), width(v.width), height(v.height), stride(v.stride), bytesPerPixel(v.bytesPerPixel) {}

    const std::uint8_t* Row(int y) const { return data + static_cast<std::size_t>(y) * stride; }
    const std::uint8_t* At(int x, int y) const { return Row(y) + static_cast<std::size_t>(x) * bytesPerPixel; }
    bool Empty() const { return !data || width <= 0 || height <= 0; }
};

// The value of one pixel of bytesPerPixel bytes (see the top of the file);
// widths outside 2..4 read one byte.
inline std::int32_t LoadValue(const std::uint8_t* p, int bytesPerPixel) {
    switch (bytesPerPixel) {
        case 2: return p[0] | p[1] << 8;
        case 3: return p[0] | p[1] << 8 | p[2] << 16;
        case 4: {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default: return p[0];
    }
}

// The value as stored, unsigned at every width: a 32-bit image's values
// reach 2^32 - 1, which LoadValue's signed int cannot hold.
inline std::int64_t LoadStoredValue(const std::uint8_t* p, int bytesPerPixel) {
    if (bytesPerPixel == 4) return static_cast<std::uint32_t>(LoadValue(p, 4));
    return LoadValue(p, bytesPerPixel);
}

// Stores the low bytes of v (3 bytes low byte first).
inline void StoreValue(std::uint8_t* p, int bytesPerPixel, std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    switch (bytesPerPixel) {
        case 2: p[0] = static_cast<std::uint8_t>(u), p[1] = static_cast<std::uint8_t>(u >> 8); break;
        case 3:
            p[0] = static_cast<std::uint8_t>(u), p[1] = static_cast<std::uint8_t>(u >> 8);
            p[2] = static_cast<std::uint8_t>(u >> 16);
            break;
        case 4: std::memcpy(p, &u, 4); break;
        default: p[0] = static_cast<std::uint8_t>(u); break;
    }
}

// The grey value at column x, row y: 0 left of or above the buffer, the
// last column or row past its right or bottom edge; a colour pixel gives
// the integer mean of its three bytes. 0 for an empty buffer.
inline std::int32_t GreyAt(const ConstPixelView& v, bool colour, int x, int y) {
    if (x < 0 || y < 0 || v.Empty()) return 0;
    if (x >= v.width) x = v.width - 1;
    if (y >= v.height) y = v.height - 1;
    const std::uint8_t* p = v.At(x, y);
    if (colour) return (p[0] + p[1] + p[2]) / 3;
    return LoadValue(p, v.bytesPerPixel);
}

}  // namespace ws
