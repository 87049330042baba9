/*
 * Turns a list of tool bar commands into bytes and back, and filters a list read back against the
 * commands a bar knows. Decoding checks the form alone; whether the commands mean anything is left
 * to UsableLayout, which should run on the result before it is shown.
 */
#include "ws/toolbar/ToolBarLayout.h"

#include <algorithm>
#include <array>

namespace ws {

namespace {

constexpr std::array<std::uint8_t, 4> kMark = {'I', 'E', 'T', 'B'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 12;

// Writes the low byte first whatever the machine's own order: 257 becomes 1, 1, 0, 0.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t Get32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

std::vector<std::uint8_t> EncodeToolBarLayout(const std::vector<int>& commands) {
    // Longer layouts are cut here, because the decoder would refuse them whole.
    const std::size_t count = std::min(commands.size(), kMaxLayoutEntries);
    std::vector<std::uint8_t> out(kMark.begin(), kMark.end());
    Put32(out, kVersion);
    Put32(out, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) Put32(out, static_cast<std::uint32_t>(commands[i]));
    return out;
}

bool DecodeToolBarLayout(const std::uint8_t* data, std::size_t size, std::vector<int>& commands) {
    commands.clear();
    if (data == nullptr || size < kHeaderSize) return false;
    if (!std::equal(kMark.begin(), kMark.end(), data) || Get32(data + 4) != kVersion) return false;
    const std::uint32_t count = Get32(data + 8);
    // The length has to match exactly: two entries need 12 + 8 = 20 bytes. The limit is tested
    // first, which keeps the product small.
    if (count > kMaxLayoutEntries || size != kHeaderSize + 4 * static_cast<std::size_t>(count)) return false;
    commands.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        commands.push_back(static_cast<int>(static_cast<std::int32_t>(Get32(data + kHeaderSize + 4 * i))));
    return true;
}

std::vector<int> UsableLayout(const std::vector<int>& saved, const std::vector<int>& known) {
    std::vector<int> usable;
    for (int command : saved) {
        if (command == 0) {
            usable.push_back(0);
            continue;
        }
        const bool isKnown = std::find(known.begin(), known.end(), command) != known.end();
        // The first occurrence of a command sets its place.
        const bool seen = std::find(usable.begin(), usable.end(), command) != usable.end();
        if (isKnown && !seen) usable.push_back(command);
    }
    return usable;
}

}  // namespace ws
