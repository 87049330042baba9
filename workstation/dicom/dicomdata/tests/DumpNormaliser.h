#pragma once
// The normalisation under which two dcmdump listings of the same data set
// written by different coders must agree (the README of this folder
// documents it):
// - only element lines count: "(gggg,eeee) VR value  # length, VM Name";
//   the comment after the value (length, multiplicity, name) is dropped;
// - the meta group (0002,xxxx), group lengths (gggg,0000) and item and
//   sequence delimiters are left out: the reader drops the first, the coder
//   makes the others anew;
// - a sequence line keeps only "SQ", an item line only "item": DCMTK
//   describes their length encoding, which the coder does not keep;
// - pixel data keeps only its tag; its bytes are compared separately;
// - bracketed texts lose trailing blanks and zero bytes (padding);
// - DCMTK's "??" (no VR known in an implicit stream) reads as UN;
// - floating-point values are compared at 6 (FL, OF) or 15 (FD, OD)
//   significant digits.
// Each line comes out as "depth gggg eeee VR value".

#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace dump_normaliser {

inline std::string Floats(const std::string& value, int digits) {
    std::string out;
    std::stringstream in(value);
    std::string piece;
    char text[64];
    while (std::getline(in, piece, '\\')) {
        std::snprintf(text, sizeof text, "%.*g", digits, std::strtod(piece.c_str(), nullptr));
        if (!out.empty()) out += '\\';
        out += text;
    }
    return out;
}

inline std::string NormaliseValue(const std::string& vr, std::string value) {
    if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
        std::string text = value.substr(1, value.size() - 2);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
        return "[" + text + "]";
    }
    if (value.rfind("(no value", 0) == 0) return value;
    if (vr == "FL" || vr == "OF") return Floats(value, 6);
    if (vr == "FD" || vr == "OD") return Floats(value, 15);
    return value;
}

// Splits "  (gggg,eeee) VR value   # 12, 1 Name" into its parts; false for
// any other line. Parsed by hand: dcmdump +L lines run to megabytes.
inline bool SplitLine(const std::string& text, std::size_t& depth, std::string& g, std::string& e,
                      std::string& vr, std::string& value) {
    std::size_t at = text.find_first_not_of(' ');
    if (at == std::string::npos || text.size() < at + 15 || text[at] != '(' || text[at + 5] != ',' ||
        text[at + 10] != ')' || text[at + 11] != ' ' || text[at + 14] != ' ')
        return false;
    depth = at / 2;
    g = text.substr(at + 1, 4), e = text.substr(at + 6, 4), vr = text.substr(at + 12, 2);
    // The comment is the last "# n, m " (or "# u/l, m ") on the line.
    for (std::size_t hash = text.rfind('#'); hash != std::string::npos && hash > at + 14;
         hash = text.rfind('#', hash - 1)) {
        std::size_t k = text.find_first_not_of(' ', hash + 1);
        if (k == std::string::npos) continue;
        if (text.compare(k, 3, "u/l") == 0) k += 3;
        else while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
        if (k + 2 >= text.size() || text[k] != ',' || text[k + 1] != ' ') continue;
        std::size_t end = text.find_last_not_of(' ', hash - 1);
        value = text.substr(at + 15, end + 1 - (at + 15));
        return true;
    }
    return false;
}

inline std::vector<std::string> Normalise(const std::string& dump) {
    std::vector<std::string> out;
    std::stringstream in(dump);
    std::string text, g, e, vr, value;
    std::size_t depth = 0;
    bool inPixelData = false;
    while (std::getline(in, text)) {
        if (!SplitLine(text, depth, g, e, vr, value)) continue;
        if (g == "0002" || e == "0000" || (g == "fffe" && (e == "e00d" || e == "e0dd"))) continue;
        if (inPixelData && vr == "pi") continue;
        inPixelData = g == "7fe0" && e == "0010";
        if (inPixelData) value = "pixel", vr = "--";
        if (vr == "SQ") value = "SQ";
        if (g == "fffe") value = "item";
        if (vr == "??") vr = "UN";
        out.push_back(std::to_string(depth) + " " + g + " " + e + " " + vr + " " + NormaliseValue(vr, value));
    }
    return out;
}

}  // namespace dump_normaliser
