#pragma once
// The tool bar's saved layout: the commands of its buttons in their order
// on the bar, 0 for a separator. It is kept as a binary registry value that
// a person may have edited, so the reader trusts nothing in it.
//
// Form (little-endian): the mark "IETB", the version 1 (32 bits), the
// number of entries (32 bits, at most kMaxLayoutEntries), then each entry
// as a signed 32-bit command.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ws {

inline constexpr std::size_t kMaxLayoutEntries = 256;

std::vector<std::uint8_t> EncodeToolBarLayout(const std::vector<int>& commands);

// False (and `commands` empty) when the bytes are not a layout of this form:
// another mark or version, too many entries, or a length that disagrees.
bool DecodeToolBarLayout(const std::uint8_t* data, std::size_t size, std::vector<int>& commands);

// What a bar whose buttons have the commands `known` can show of a saved
// layout: its separators, and each known command once, in the saved order.
std::vector<int> UsableLayout(const std::vector<int>& saved, const std::vector<int>& known);

}  // namespace ws
