// The wildcard clean-up of text values, by the character set that says
// which bytes of a value are characters.

#include "ws/dicomdata/VR.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace ws {
namespace {

enum class Coding {
    kSingleByte,  // every byte below 0x80 is an ASCII character (UTF-8 too)
    kISO2022,     // escapes may put a two-byte set into G0, where 0x21-0x7E are halves
    kGB,          // a lead byte 0x81-0xFE takes the next (or next three) bytes with it
    kUnknown,     // a character set this code cannot read: no byte is known to be a character
};

constexpr std::uint8_t kEscape = 0x1B;

std::string_view Trimmed(std::string_view term) {
    while (!term.empty() && term.front() == ' ') term.remove_prefix(1);
    while (!term.empty() && (term.back() == ' ' || term.back() == '\0')) term.remove_suffix(1);
    return term;
}

bool IsSingleByteSet(std::string_view term) {
    static constexpr std::string_view kSets[] = {
        "",           "ISO_IR 6",   "ISO_IR 100", "ISO_IR 101", "ISO_IR 109", "ISO_IR 110",
        "ISO_IR 144", "ISO_IR 127", "ISO_IR 126", "ISO_IR 138", "ISO_IR 148", "ISO_IR 203",
        "ISO_IR 166", "ISO_IR 13",  "ISO_IR 192"};
    return std::find(std::begin(kSets), std::end(kSets), term) != std::end(kSets);
}

// Sets that are designated into G0 with two bytes a character.
bool IsTwoByteG0Set(std::string_view term) { return term == "ISO 2022 IR 87" || term == "ISO 2022 IR 159"; }

Coding CodingOf(std::string_view characterSet, bool& startsTwoByte) {
    Coding coding = Coding::kSingleByte;
    startsTwoByte = false;
    bool first = true;
    while (true) {
        std::size_t separator = characterSet.find('\\');
        std::string_view term = Trimmed(characterSet.substr(0, separator));
        if (term == "GB18030" || term == "GBK") return Coding::kGB;
        if (term.rfind("ISO 2022", 0) == 0) {
            coding = Coding::kISO2022;
            if (first && IsTwoByteG0Set(term)) startsTwoByte = true;
        } else if (!IsSingleByteSet(term)) {
            return Coding::kUnknown;
        }
        if (separator == std::string_view::npos) return coding;
        characterSet.remove_prefix(separator + 1);
        first = false;
    }
}

// The length of the escape sequence at `at` and whether it puts a two-byte
// set into G0 (ESC $ F, ESC $ ( F) or a one-byte set (ESC ( F); other
// designations (G1-G3) leave G0 as it is.
std::uint32_t Escape(const std::uint8_t* data, std::uint32_t length, std::uint32_t at, bool& twoByteG0) {
    std::uint32_t end = at + 1;
    while (end < length && data[end] >= 0x20 && data[end] <= 0x2F) ++end;  // intermediate bytes
    const std::uint32_t intermediates = end - at - 1;
    if (intermediates >= 1 && data[at + 1] == '$' && (intermediates == 1 || data[at + 2] == '('))
        twoByteG0 = true;
    else if (intermediates == 1 && data[at + 1] == '(')
        twoByteG0 = false;
    return std::min(end + 1, length) - at;  // with the final byte
}

bool Clean(std::uint8_t& byte) {
    const std::uint8_t before = byte;
    if (byte == '*') byte = ' ';
    else if (byte == '?') byte = '.';
    else if (byte == '\\') byte = '/';
    return byte != before;
}

}  // namespace

// Wildcards and separators of a value must not reach a query or a file
// name; but a byte is a wildcard only where it is a character of its own,
// never half of a kanji (ISO 2022 IR 87 codes both bytes in 0x21-0x7E) or the
// trail byte of a GBK character.
bool VR::MakeTextSafe(std::string_view specificCharacterSet) {
    if (!data) return false;
    bool twoByteG0 = false;
    const Coding coding = CodingOf(specificCharacterSet, twoByteG0);
    if (coding == Coding::kUnknown) return false;
    bool changed = false;
    for (std::uint32_t i = 0; i < length;) {
        const std::uint8_t byte = data[i];
        if (coding == Coding::kGB && byte >= 0x81 && byte <= 0xFE) {
            const bool fourBytes = i + 1 < length && data[i + 1] >= 0x30 && data[i + 1] <= 0x39;
            i += fourBytes ? 4 : 2;
        } else if (coding == Coding::kISO2022 && byte == kEscape) {
            i += Escape(data, length, i, twoByteG0);
        } else if (coding == Coding::kISO2022 && twoByteG0 && byte >= 0x21 && byte <= 0x7E) {
            ++i;  // either half of a two-byte character
        } else {
            changed = Clean(data[i]) || changed;
            ++i;
        }
    }
    return changed;
}

}  // namespace ws
