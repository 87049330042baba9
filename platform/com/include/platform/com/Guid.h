/*
 * Lays a GUID out as four fields and converts its 36-character text form, with or without braces,
 * into them. MakeGuid and ParseGuid share one constexpr parser and differ only in how they treat
 * bad text: the first stops the build, the second returns nullopt. ToString gives the braced form,
 * which the parser accepts back.
 */
#pragma once
// GUIDs as COM lays them out (IID, CLSID), written and parsed in the
// registry form "{981A191D-5E14-4B32-A0B6-E5FE3EAF2593}".

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::com {

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
    constexpr bool operator==(const Guid&) const = default;
    // Compares data1 first and data4 last, byte by byte, so the order matches that of the
    // upper-case text.
    constexpr auto operator<=>(const Guid&) const = default;
};
using IID = Guid;
using CLSID = Guid;

namespace detail {
constexpr int Hex(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}
constexpr std::optional<Guid> Parse(std::string_view text) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
    // With the four dashes checked above, at most 32 characters are left to store, so n cannot run
    // past the array.
    std::uint64_t digits[32]{};
    int n = 0;
    for (char c : text) {
        if (c == '-') continue;
        const int d = Hex(c);
        if (d < 0) return std::nullopt;
        digits[n++] = static_cast<std::uint64_t>(d);
    }
    auto field = [&](int from, int count) {
        std::uint64_t v = 0;
        for (int i = 0; i < count; ++i) v = v * 16 + digits[from + i];
        return v;
    };
    Guid g;
    g.data1 = static_cast<std::uint32_t>(field(0, 8));
    g.data2 = static_cast<std::uint16_t>(field(8, 4));
    g.data3 = static_cast<std::uint16_t>(field(12, 4));
    // The last 16 digits pair up in text order: "A0B6-E5FE..." gives data4[0] = 0xA0, data4[1] =
    // 0xB6, data4[2] = 0xE5.
    for (int i = 0; i < 8; ++i) g.data4[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(field(16 + 2 * i, 2));
    return g;
}
}  // namespace detail

// For GUID constants: "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", braces optional.
consteval Guid MakeGuid(std::string_view text) {
    const auto g = detail::Parse(text);
    // In a consteval function a reached throw is a compile error, so a mistyped constant never
    // gets into a binary.
    if (!g) throw std::invalid_argument("malformed GUID");
    return *g;
}
constexpr std::optional<Guid> ParseGuid(std::string_view text) { return detail::Parse(text); }
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, as the registry keeps it.
std::string ToString(const Guid& guid);

inline constexpr IID IID_NULL{};

}  // namespace platform::com
