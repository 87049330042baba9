#pragma once
// Synthetic frames for the codec tests: smooth anatomy-like gradients with
// noise, flat areas, hard edges and full-range noise, in any frame format.

#include "ws/dicomcodec/PixelFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace codec_test {

// Saturated: rows that ramp up into the largest value, then rows that ramp
// down into the smallest (for signed formats the ends of the two's
// complement range).
enum class Pattern { Smooth, Flat, Edges, Noise, Saturated };

inline ws::FrameFormat Format(int rows, int columns, int bits, int components = 1, bool isSigned = false) {
    ws::FrameFormat f;
    f.rows = rows;
    f.columns = columns;
    f.components = components;
    f.bytesPerSample = bits > 8 ? 2 : 1;
    f.precision = bits;
    f.isSigned = isSigned;
    return f;
}

// Samples of `format` (little-endian), within `precision` bits; signed
// formats hold two's complement values extended over the whole sample.
inline std::vector<std::uint8_t> MakeFrame(const ws::FrameFormat& f, Pattern pattern, unsigned seed = 1) {
    std::mt19937 random(seed);
    const long top = (1L << f.precision) - 1;
    std::vector<std::uint8_t> bytes(f.Bytes());
    std::size_t at = 0;
    for (int y = 0; y < f.rows; ++y) {
        for (int x = 0; x < f.columns; ++x) {
            for (int c = 0; c < f.components; ++c) {
                long v = 0;
                switch (pattern) {
                    case Pattern::Smooth: {
                        double s = 0.5 + 0.35 * std::sin(x / 9.0 + c) * std::cos(y / 13.0);
                        v = static_cast<long>(s * top) + static_cast<long>(random() % 7) - 3;
                        break;
                    }
                    case Pattern::Flat: v = top / 3; break;
                    case Pattern::Edges: v = ((x / 5 + y / 3 + c) % 2) ? top : 0; break;
                    case Pattern::Noise: v = static_cast<long>(random() % (top + 1)); break;
                    case Pattern::Saturated: {
                        const long ramp = std::max(0L, 40L - 5L * x);
                        const long highest = f.isSigned ? top / 2 : top, lowest = f.isSigned ? top / 2 + 1 : 0;
                        v = y < f.rows / 2 ? highest - ramp : lowest + ramp;
                        break;
                    }
                }
                v = std::clamp(v, 0L, top);
                if (f.isSigned && v > top / 2) v -= top + 1;  // negative half of the range
                auto u = static_cast<std::uint32_t>(v);
                if (f.bytesPerSample == 1) {
                    bytes[at++] = static_cast<std::uint8_t>(u);
                } else {
                    bytes[at++] = static_cast<std::uint8_t>(u);
                    bytes[at++] = static_cast<std::uint8_t>(u >> 8);
                }
            }
        }
    }
    return bytes;
}

}  // namespace codec_test
