#include "crc32/Crc32.h"

namespace crc32 {

std::uint32_t Crc32Update(std::uint32_t value, const std::uint8_t* bytes, std::size_t count) {
    if (bytes == nullptr) return value;
    for (std::size_t i = 0; i < count; ++i) {
        value ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = (value & 1u) != 0;
            value >>= 1;
            if (carry) value ^= kPolynomial;
        }
    }
    return value;
}

// Works on the caller's bytes directly: a copy would change nothing but the
// memory it costs.
std::uint32_t Crc32(const std::uint8_t* buffer, std::size_t offset, std::size_t count) {
    if (buffer == nullptr) count = 0;
    return ~Crc32Update(kInitial, buffer == nullptr ? nullptr : buffer + offset, count);
}

}  // namespace crc32
