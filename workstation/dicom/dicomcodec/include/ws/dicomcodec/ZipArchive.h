#pragma once
// Codec 6: a byte block as the one entry of a ZIP archive held in memory
// (minizip over memory file functions), as the C-STORE requestor sends a
// serialised data set and the acceptor unpacks it.

#include "ws/dicomcodec/PixelFrame.h"

#include <cstddef>
#include <cstdint>

namespace ws {

// The name of the entry the codec writes.
inline constexpr const char* kZipEntryName = "t";

// The archive of one deflated entry "t" holding the bytes; empty when the
// archive, headers included, would not fit in `capacity` bytes.
CodecBuffer ZipEncode(const std::uint8_t* bytes, std::size_t size, std::size_t capacity, CodecError* error);

// Entry 0 of an archive in memory, checked against its CRC. Empty for data
// that is not an archive, an archive without entries, an entry that claims
// more than maxBytes (when above 0) or more than deflate can give from its
// compressed size, or one that does not unpack to what it claims.
CodecBuffer ZipDecode(const std::uint8_t* data, std::size_t size, std::size_t maxBytes, CodecError* error);

}  // namespace ws
