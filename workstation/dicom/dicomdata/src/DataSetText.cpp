// Data sets as text: the value and description lines of the views and logs,
// the summaries the logs append, and the corner texts of the image view.

#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/foundation/XML.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include "platform/StdioFile.h"

namespace ws {
namespace {

// While this is null, AppendDump falls back to ListElements.
std::atomic<DataSetReporter> g_reporter{nullptr};

// A corner text line is cut to this many characters.
constexpr std::size_t kCornerLine = 254;
constexpr std::size_t kCornerValue = 256;
// The quoted value of a description line.
constexpr std::size_t kDescribedValue = 31;

using platform::FileCloser;

// Stops at the first zero byte or at the limit. Bytes below 32 or above 125 become one space each,
// so a multi-byte character shows as several spaces. The data pointer must not be null; Format
// checks that first.
std::string Shown(const VR& e, std::size_t limit) {
    std::string text;
    for (std::uint32_t i = 0; i < e.length && text.size() < limit; ++i) {
        unsigned char c = e.data[i];
        if (c == 0) break;
        text.push_back(c < 32 || c > 125 ? ' ' : static_cast<char>(c));
    }
    return text;
}

// A missing or unreadable element gives 0, which the caller cannot tell from a stored 0.
std::uint32_t Command(DICOMObject& set, std::uint16_t element, int bytes) {
    VR* e = set.Find(0x0000, element);
    if (!e) return 0;
    if (bytes == 2) {
        std::uint16_t v = 0;
        return e->GetUShort(v) ? v : 0;
    }
    std::uint32_t v = 0;
    return e->GetUInt(v) ? v : 0;
}

std::string CommandText(DICOMObject& set, std::uint16_t element) {
    // Room for a UID of 64 characters, the longest DICOM allows, and the terminator.
    char text[65] = {};
    set.GetString(text, sizeof text, 0x0000, element);
    return text;
}

void WriteCommand(DICOMObject& set, std::FILE* f) {
    std::fprintf(f, "\n   SOP: %s", CommandText(set, 0x0002).c_str());
    // The precision gives at least four hex digits, and the # adds 0x only to values other than
    // zero: 1 prints as 0x0001, 0 as 0000.
    std::fprintf(f, "\n   Command: %#4.4x", Command(set, 0x0100, 2));
    std::fprintf(f, "   MsgID: %u", Command(set, 0x0110, 2));
    // Here and for the suboperation counts, a zero is left out just like a missing element. The
    // texts further down depend on presence instead, so an empty one still gets its line.
    if (std::uint32_t resp = Command(set, 0x0120, 2)) std::fprintf(f, "  (Resp to MsgID: %u)", resp);
    std::fprintf(f, "\n   Priority: %u", Command(set, 0x0700, 2));
    std::fprintf(f, "   Data flag: %#4.4x", Command(set, 0x0800, 2));
    std::fprintf(f, "   Status: %#4.4x", Command(set, 0x0900, 2));
    if (std::uint32_t n = Command(set, 0x1021, 2)) std::fprintf(f, "\n   Completed subop: %u", n);
    if (std::uint32_t n = Command(set, 0x1022, 2)) std::fprintf(f, "\n   Failed subop: %u", n);
    if (set.Find(0x0000, 0x0600)) std::fprintf(f, "\n   Move Destination: %s", CommandText(set, 0x0600).c_str());
    if (set.Find(0x0000, 0x1000)) std::fprintf(f, "\n   Affected SOPInstUID: %s", CommandText(set, 0x1000).c_str());
    if (set.Find(0x0000, 0x1030)) {
        std::fprintf(f, "\n   Originator AE: %s", CommandText(set, 0x1030).c_str());
        std::fprintf(f, "   Originator MsgID: %u", Command(set, 0x1031, 2));
    }
}

// Without the study database's report: the elements, one line each.
bool ListElements(DICOMObject& set, std::FILE* f) {
    // Describe leaves its buffer untouched unless it has 64 bytes beyond the indent, so with an
    // indent of 2 this must not shrink below 66.
    char line[160];
    set.WalkAndRestore([&](VR* e) {
        e->Describe(line, sizeof line, 2);
        std::fprintf(f, "\n%s", line);
        return true;
    });
    return !std::ferror(f);
}

}  // namespace

// Writes a short readable form of the value, always zero-terminated. Sizes up to 3 give an empty
// string. A null data pointer is tested before the length, so an element without data shows as
// NULL even when its length is 0.
void VR::Format(char* buffer, std::size_t size, bool quoted) const {
    if (!buffer || size == 0) return;
    std::memset(buffer, 0, size);
    if (size <= 3) return;
    const char* open = quoted ? "<" : "";
    const char* close = quoted ? ">" : "";
    if (!data) {
        std::snprintf(buffer, size, "%sNULL%s", open, close);
        return;
    }
    if (length == 0) {
        std::snprintf(buffer, size, "%sEmpty%s", open, close);
        return;
    }
    std::size_t frame = quoted ? 2 : 0;
    // Leaves room for the quotes and the terminator with some to spare, so the closing quote is
    // never cut off a text. A quoted value in 31 bytes shows up to 31 - 4 - 2 = 25 characters, an
    // unquoted one in 256 bytes up to 254.
    std::size_t limit = size > 2 * frame + 2 ? size - 2 * frame - 2 : 0;
    auto text = [&] { std::snprintf(buffer, size, "%s%s%s", open, Shown(*this, limit).c_str(), close); };
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    float f32 = 0;
    double f64 = 0;
    std::uint16_t g = 0, el = 0;
    switch (vr) {
        // Without a value representation the length has to decide: 2 or 4 bytes are taken for a
        // number, anything else for text. Two bytes holding 512 show as 512|0x0200.
        case 0:
            if (length == 2) {
                // The modality is often just two letters, such as CT, and would otherwise be shown
                // as a number.
                if (group == 0x0008 && element == 0x0060) return text();
                GetUShort(u16);
                std::snprintf(buffer, size, "%s%u|%#4.4x%s", open, u16, u16, close);
            } else if (length == 4) {
                GetUInt(u32);
                std::snprintf(buffer, size, "%s%lu|%#4.4x%s", open, static_cast<unsigned long>(u32), u32, close);
            } else {
                text();
            }
            return;
        case vr::AT:
            GetAttributeTag(g, el);
            std::snprintf(buffer, size, "%s%#4.4x, %#4.4x%s", open, g, el, close);
            return;
        case vr::FD: GetDoubleValue(f64); std::snprintf(buffer, size, "%s%lf%s", open, f64, close); return;
        case vr::FL: GetFloat(f32); std::snprintf(buffer, size, "%s%f%s", open, static_cast<double>(f32), close); return;
        case vr::SL:
            GetUInt(u32);
            // The bits are read unsigned and then reinterpreted, so 0xFFFFFFFF shows as -1. SS
            // below does the same with 16 bits.
            std::snprintf(buffer, size, "%s%ld%s", open, static_cast<long>(static_cast<std::int32_t>(u32)), close);
            return;
        case vr::UL: GetUInt(u32); std::snprintf(buffer, size, "%s%lu%s", open, static_cast<unsigned long>(u32), close); return;
        case vr::SS: GetUShort(u16); std::snprintf(buffer, size, "%s%d%s", open, static_cast<std::int16_t>(u16), close); return;
        case vr::US: GetUShort(u16); std::snprintf(buffer, size, "%s%u%s", open, u16, close); return;
        // Bulk values are only named, which keeps pixel data and the like out of logs and corner
        // texts.
        case vr::OB: case vr::UN: case vr::OD: case vr::OL: case vr::OV:
            std::snprintf(buffer, size, "%sBinary byte data string%s", open, close);
            return;
        case vr::OF: std::snprintf(buffer, size, "%sDecimal data string%s", open, close); return;
        case vr::OW: std::snprintf(buffer, size, "%sBinary word data string%s", open, close); return;
        case vr::SQ: std::snprintf(buffer, size, "%sSequence Item%s", open, close); return;
        case vr::UT: std::snprintf(buffer, size, "%sUnlimited text string%s", open, close); return;
        default: text(); return;
    }
}

void VR::Describe(char* buffer, std::size_t size, std::size_t indent) const {
    if (!buffer || size < indent + 64) return;
    // The spaces put here remain in front of the text as its indent, because the printing below
    // starts at buffer + indent and ends the string itself.
    std::memset(buffer, ' ', size - 1);
    buffer[size - 1] = 0;
    char value[kDescribedValue];
    Format(value, sizeof value, true);
    unsigned long bytes = length;
    // The representation holds its two letters in one number, the first in the high byte. With 0
    // there are no letters to print, so that part of the line is left out.
    if (vr)
        std::snprintf(buffer + indent, size - indent, "(%#4.4x, %#4.4x), %8lu bytes, VR=[%c%c], %s", group, element,
                      bytes, static_cast<char>(vr >> 8), static_cast<char>(vr & 0xFF), value);
    else
        std::snprintf(buffer + indent, size - indent, "(%#4.4x, %#4.4x), %8lu bytes,  %s", group, element, bytes,
                      value);
}

void SetDataSetReporter(DataSetReporter reporter) { g_reporter.store(reporter); }

// Appends one of three forms: a fixed line for a set being read out, a command summary if the set
// has a command field (0000,0100), or else the report of an ordinary data set. The file is closed
// on every way out.
bool DICOMObject::AppendDump(const char* path) {
    if (!path) return false;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "a"));
    if (!file) return false;
    if (readOut) {
        // Its elements are on their way out: none can be found any more.
        std::fputs("\n Packaged DICOM object.", file.get());
        return !std::ferror(file.get());
    }
    if (!Find(0x0000, 0x0100)) {
        // Loaded once, so that the test and the call see the same function even if another thread
        // replaces it in between.
        DataSetReporter reporter = g_reporter.load();
        return reporter ? reporter(*this, file.get()) : ListElements(*this, file.get());
    }
    WriteCommand(*this, file.get());
    return !std::ferror(file.get());
}

// The template section named after the modality says which elements appear in the two corners and
// with what wording. Without a modality or its section the result is false and texts keeps its old
// content. Lines follow the order of the elements in the data set, not that of the template.
bool DICOMObject::FillCornerTexts(XML& texts, XML& templates) {
    std::string modality = GetModality();
    if (modality.empty() || !templates.SelectNode(modality.c_str(), false)) return false;
    XMLNode* section = templates.Current();
    texts.Clear();
    XMLNode* corners[2] = {texts.Root().AppendChild("LB", "0"), texts.Root().AppendChild("RB", "0")};
    // Either corner may be missing from the template; its node in texts then stays without lines.
    XMLNode* templateCorners[2] = {section->FindChild("LB"), section->FindChild("RB")};
    WalkAndRestore([&](VR* e) {
        char tag[9];
        // Eight lower-case hex digits, such as 7fe00010, which is how template entries must be
        // named to be found.
        std::snprintf(tag, sizeof tag, "%.4x%.4x", e->group, e->element);
        for (int c = 0; c < 2; ++c) {
            XMLNode* entry = templateCorners[c] ? templateCorners[c]->FindChild(tag) : nullptr;
            if (!entry || !entry->Value()) continue;
            std::string pattern = entry->Value();
            // The first '@' marks where the value goes: "Age: @ years" with 045Y gives "Age: 045Y
            // years". Without one, the value follows the whole pattern.
            std::size_t at = pattern.find('@');
            std::string before = at == std::string::npos ? pattern : pattern.substr(0, at);
            std::string after = at == std::string::npos ? "" : pattern.substr(at + 1);
            // Text in front of the value takes from its room. If that text alone fills the limit,
            // one byte remains and Format returns an empty value.
            std::size_t room = kCornerValue > before.size() ? kCornerValue - before.size() : 1;
            std::string value(room, '\0');
            e->Format(value.data(), value.size(), false);
            // Format fills the whole buffer, so the string is cut at the first zero; otherwise the
            // zeros would stand between the value and the text after it.
            value.resize(std::strlen(value.c_str()));
            std::string line = before + value + after;
            if (line.size() > kCornerLine) line.resize(kCornerLine);
            // The newline is added after the cut, so even a shortened line keeps it and may reach
            // 255 characters.
            corners[c]->AppendChild(tag, (line + "\n").c_str());
            // An element goes into one corner only: if both list it, LB wins.
            break;
        }
        return true;
    });
    templates.SelectNode(nullptr, false);
    return true;
}

// An exception from the callback ends here and counts as 0, the same answer as when no callback is
// set, so callers need no handling of their own.
int CallProgress(const ProgressCallback& callback, int event, int value) {
    if (!callback.function) return 0;
    try {
        return callback.function(callback.argument, event, value);
    } catch (...) {
        return 0;
    }
}

}  // namespace ws
