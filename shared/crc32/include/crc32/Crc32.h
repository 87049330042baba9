#pragma once
// CRC-32 of IEEE 802.3 and zlib, computed bit by bit. The controller guards
// its exam definition file with it; the tool that writes that file uses the
// same routine.

#include <cstddef>
#include <cstdint>

namespace crc32 {

// Reflected generator polynomial of IEEE 802.3.
inline constexpr std::uint32_t kPolynomial = 0xEDB88320u;
// Initial running value; the final CRC is its complement.
inline constexpr std::uint32_t kInitial = 0xFFFFFFFFu;

// Folds `count` bytes into a running value and returns it without the final
// complement, so that a CRC can be carried over several buffers.
std::uint32_t Crc32Update(std::uint32_t value, const std::uint8_t* bytes, std::size_t count);

// The complete CRC-32 of `count` bytes of `buffer` starting at `offset`.
// A null buffer counts as no bytes.
std::uint32_t Crc32(const std::uint8_t* buffer, std::size_t offset, std::size_t count);

}  // namespace crc32
