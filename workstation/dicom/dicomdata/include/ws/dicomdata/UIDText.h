#pragma once
// UID texts and names of the upper layer: at most 64 characters, held in a
// zero-filled 65-byte field. Longer texts from a peer are cut and the read
// that met them reports failure.

#include <cstddef>
#include <cstring>

namespace ws {

inline constexpr std::size_t kMaxUIDText = 64;

struct UIDText {
    char text[kMaxUIDText + 1] = {};

    // False when the text had to be cut.
    bool Set(const char* value) {
        std::memset(text, 0, sizeof text);
        if (!value) return true;
        std::size_t n = std::strlen(value);
        std::memcpy(text, value, n < kMaxUIDText ? n : kMaxUIDText);
        return n <= kMaxUIDText;
    }
    std::size_t Length() const { return std::strlen(text); }
    bool Equals(const char* other) const { return other && std::strcmp(text, other) == 0; }
    bool StartsWith(const char* prefix) const {
        return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
    }
};

}  // namespace ws
