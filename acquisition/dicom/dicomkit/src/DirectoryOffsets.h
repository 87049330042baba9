#pragma once
// Where the directory records of a DICOMDIR lie in its file. A DICOMDIR
// links its records by byte offsets (the first record of the root, the next
// record of a level, the first record of the level below), and the toolkit's
// data set keeps no file positions: the offsets of the record items are read
// from the file's bytes, in the order the toolkit reads the items. Internal
// to the kit.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dicomkit::directory {

// The byte offsets, from the first byte of the file, of the items of the
// directory record sequence (0004,1220) at the top level of a Part-10 file
// in explicit VR little endian (the only coding of a DICOMDIR), in file
// order. Empty when the data set holds no record sequence; nothing when the
// file is not such a file or its bytes cannot be followed to the end of the
// sequence.
std::optional<std::vector<std::uint32_t>> RecordItemOffsets(std::span<const std::uint8_t> bytes);

}  // namespace dicomkit::directory
