#pragma once
// The deflated explicit VR little endian transfer syntax: the data set's
// explicit little-endian bytes as a raw deflate stream (no zlib header),
// inside the P-DATA-TF PDUs like any other encoding.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ws::deflate {

// A data set inflates to at most this much: a peer's stream of a few
// kilobytes must not be able to claim gigabytes.
inline constexpr std::size_t kMaxInflated = std::size_t{1} << 30;

bool Compress(const std::uint8_t* bytes, std::size_t n, std::vector<std::uint8_t>& out);
// False for a stream that is damaged, cut short or inflates beyond the limit.
bool Decompress(const std::uint8_t* bytes, std::size_t n, std::vector<std::uint8_t>& out,
                std::size_t limit = kMaxInflated);

}  // namespace ws::deflate
