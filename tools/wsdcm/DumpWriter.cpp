#include "DumpWriter.h"

#include "dicomdata/RTC.h"

#include <cinttypes>
#include <cstring>
#include <memory>
#include <vector>

using namespace ws;

namespace wsdcm {

namespace {

// Column where dcmdump starts its comment, for an element at depth 0.
constexpr std::size_t kCommentColumn = 52;

template <typename T>
std::vector<T> Values(const VR& e) {
    std::vector<T> values(e.data ? e.length / sizeof(T) : 0);
    if (!values.empty()) std::memcpy(values.data(), e.data, values.size() * sizeof(T));
    return values;
}

template <typename T>
std::string Join(const std::vector<T>& values, const char* format) {
    std::string text;
    char piece[64];
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::snprintf(piece, sizeof piece, format, values[i]);
        if (i) text += '\\';
        text += piece;
    }
    return text;
}

std::string Text(const VR& e) {
    std::string text(reinterpret_cast<const char*>(e.data), e.length);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return "[" + text + "]";
}

std::string AttributeTags(const VR& e) {
    std::string text;
    char piece[16];
    for (std::uint32_t i = 0; i + 4 <= e.length; i += 4) {
        std::uint16_t g, el;
        std::memcpy(&g, e.data + i, 2);
        std::memcpy(&el, e.data + i + 2, 2);
        std::snprintf(piece, sizeof piece, "(%04x,%04x)", g, el);
        if (i) text += '\\';
        text += piece;
    }
    return text;
}

std::string Name(std::uint16_t group, std::uint16_t element) {
    RTC* rtc = GetDictionary();
    char name[65] = {};
    if (rtc) rtc->Lookup(group, element, name, 64);
    return name[0] ? name : "Unknown Tag & Data";
}

}  // namespace

std::string VRLetters(std::uint16_t code) {
    if (!code) return "UN";  // no VR from stream or dictionary: unknown bytes
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

std::string FormatValue(const VR& e) {
    if (!e.data || e.length == 0) return "(no value available)";
    switch (e.vr) {
        case vr::US: return Join(Values<std::uint16_t>(e), "%u");
        case vr::SS: return Join(Values<std::int16_t>(e), "%d");
        case vr::UL: case vr::OL: return Join(Values<std::uint32_t>(e), "%u");
        case vr::SL: return Join(Values<std::int32_t>(e), "%d");
        case vr::UV: case vr::OV: return Join(Values<std::uint64_t>(e), "%" PRIu64);
        case vr::SV: return Join(Values<std::int64_t>(e), "%" PRId64);
        case vr::FL: case vr::OF: return Join(Values<float>(e), "%.8g");
        case vr::FD: case vr::OD: return Join(Values<double>(e), "%.17g");
        case vr::AT: return AttributeTags(e);
        case vr::OW: return Join(Values<std::uint16_t>(e), "%04x");
        case vr::OB: case vr::UN: case 0: return Join(Values<std::uint8_t>(e), "%02x");
        default: return Text(e);
    }
}

void DumpWriter::PrintLine(int depth, std::uint16_t group, std::uint16_t element, const std::string& vr,
                           const std::string& value, const std::string& length, const std::string& name) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "(%04x,%04x)", group, element);
    std::string line(2 * depth, ' ');
    line += std::string(tag) + " " + vr + " " + value;
    std::size_t column = kCommentColumn + 2 * depth;
    line += line.size() < column ? std::string(column - line.size(), ' ') : std::string(" ");
    std::fprintf(out_, "%s# %3s, 1 %s\n", line.c_str(), length.c_str(), name.c_str());
}

void DumpWriter::PrintElement(VR& e, int depth, const VR* frameOffsets) {
    std::string name = Name(e.group, e.element);
    if (e.group == 0x7FE0 && e.element == 0x0010) {
        std::string summary = frameOffsets ? "(PixelSequence #=" + std::to_string(frameOffsets->length / 4) + ")"
                                           : "(" + std::to_string(e.length) + " bytes)";
        PrintLine(depth, e.group, e.element, VRLetters(e.vr), summary, std::to_string(e.length), name);
        return;
    }
    if (e.HasItems() || e.vr == vr::SQ) {
        std::uint32_t count = e.sequence ? e.sequence->Count() : 0;
        PrintLine(depth, e.group, e.element, "SQ", "(Sequence #=" + std::to_string(count) + ")", "u/l", name);
        for (auto* node = e.sequence ? e.sequence->First() : nullptr; node; node = node->next) {
            PrintLine(depth + 1, 0xFFFE, 0xE000, "na", "(Item)", "u/l", "Item");
            Print(*node->element, depth + 2);
        }
        return;
    }
    PrintLine(depth, e.group, e.element, VRLetters(e.vr), FormatValue(e), std::to_string(e.length), name);
}

void DumpWriter::Print(DICOMObject& dataSet, int depth) {
    std::unique_ptr<VR> frameOffsets;
    while (VR* popped = dataSet.Pop()) {
        std::unique_ptr<VR> element(popped);
        if (element->element == 0x0000) continue;  // group lengths are the coder's business
        if (element->group == 0x7FE0 && element->element == 0x000F) {
            frameOffsets = std::move(element);  // the toolkit's own frame index
            continue;
        }
        PrintElement(*element, depth, frameOffsets.get());
    }
}

}  // namespace wsdcm
