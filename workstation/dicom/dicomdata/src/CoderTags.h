#pragma once
// Tags the coder treats specially.

#include <cstdint>

namespace ws::tag {

// Item tags, each followed by a 32-bit length.
inline constexpr std::uint16_t kItemGroup = 0xFFFE;
inline constexpr std::uint16_t kItem = 0xE000;
inline constexpr std::uint16_t kItemDelimiter = 0xE00D;
inline constexpr std::uint16_t kSequenceDelimiter = 0xE0DD;

// Pixel Data (7FE0,0010) and the toolkit's compressed-frame offsets
// (7FE0,000F), VR UL, one 32-bit start offset per frame.
inline constexpr std::uint16_t kPixelGroup = 0x7FE0;
inline constexpr std::uint16_t kPixelData = 0x0010;
inline constexpr std::uint16_t kFrameOffsets = 0x000F;

// Bits Allocated (0028,0100), Pixel Representation (0028,0103) and Number
// of Frames (0028,0008).
inline constexpr std::uint16_t kImageGroup = 0x0028;
inline constexpr std::uint16_t kBitsAllocated = 0x0100;
inline constexpr std::uint16_t kPixelRepresentation = 0x0103;
inline constexpr std::uint16_t kNumberOfFrames = 0x0008;

// Meta group: Transfer Syntax UID (0002,0010), version (0002,0001).
inline constexpr std::uint16_t kMetaGroup = 0x0002;
inline constexpr std::uint16_t kMetaVersion = 0x0001;
inline constexpr std::uint16_t kMetaTransferSyntax = 0x0010;

}  // namespace ws::tag
