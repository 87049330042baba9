/*
 * Lists a DICOM file as text lines that can be compared with dcmdump's. PrintFile prints the meta
 * group and then the data set through Print, which pops one element at a time, so both objects end
 * up empty. PrintElement hands encapsulated pixel data to PrintPixelItems, sequences to
 * PrintSequence, which calls Print again for each item, and other elements straight to PrintLine.
 * The lengths the file held come from an optional StreamLayout that is searched by the addresses
 * of data sets and elements, so the very objects recorded there must be passed in, not copies.
 */
#include "DumpWriter.h"

#include "ws/dicomdata/RTC.h"
#include "ws/dicomdata/TransferSyntaxUID.h"

#include <cinttypes>
#include <cstring>
#include <memory>
#include <vector>

using namespace ws;

namespace wsdcm {

namespace {

// dcmdump pads a value to this width before its comment, and cuts a value
// longer than kShortValue unless asked for the whole of it.
constexpr std::size_t kValueWidth = 40;
constexpr std::size_t kShortValue = 64;

// Group FFFE holds the item and delimiter tags; they are not popped from a data set but written as
// extra lines by PrintSequence and PrintPixelItems.
constexpr std::uint16_t kItemGroup = 0xFFFE;
constexpr std::uint16_t kItem = 0xE000, kItemEnd = 0xE00D, kSequenceEnd = 0xE0DD;
// The 32-bit offsets in (7FE0,000F) tell where each frame starts within the bytes of (7FE0,0010).
constexpr std::uint16_t kPixelGroup = 0x7FE0, kPixelData = 0x0010, kFrameOffsets = 0x000F;

// Copies the value bytes into a typed vector, which avoids reading through a pointer that may not
// be aligned for T. Bytes that do not fill a whole T are dropped: 7 bytes read as 16-bit numbers
// give 3 values. Null data gives an empty vector.
template <typename T>
std::vector<T> Values(const VR& e) {
    std::vector<T> values(e.data ? e.length / sizeof(T) : 0);
    if (!values.empty()) std::memcpy(values.data(), e.data, values.size() * sizeof(T));
    return values;
}

// The format must suit T after the usual argument promotions, since snprintf cannot check it. The
// values 1, 2 and 3 with "%u" become 1\2\3, and an empty vector gives an empty string.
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

std::string Bytes(const std::uint8_t* bytes, std::uint32_t n) {
    // Returning here also covers the null pointer that an empty offset table may pass in.
    if (n == 0) return "(no value available)";
    return Join(std::vector<std::uint8_t>(bytes, bytes + n), "%02x");
}

// Blanks and NULs are stripped from the end only, as they pad a value to even length; leading
// blanks stay visible inside the brackets. Needs non-null data, which FormatValue checks first.
std::string Text(const VR& e) {
    std::string text(reinterpret_cast<const char*>(e.data), e.length);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return "[" + text + "]";
}

// Each tag takes four bytes, the group before the element, so 8 bytes give two tags. The loop
// bound leaves out an incomplete tag at the end.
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

// The dictionary's name, or the role the standard gives the tag.
std::string Name(std::uint16_t group, std::uint16_t element) {
    RTC* rtc = GetDictionary();
    // One byte more than Lookup is told about, and zeroed, so the name starts out empty and stays
    // so when there is no dictionary.
    char name[65] = {};
    if (rtc) rtc->Lookup(group, element, name, 64);
    if (name[0]) return name;
    // Odd groups are private in DICOM. If the dictionary gives no name, (0009,0010) is listed as
    // PrivateCreator, while (0009,1001) falls through to the unknown name.
    const bool odd = group & 1u;
    if (element == 0x0000) return odd ? "PrivateGroupLength" : "GenericGroupLength";
    if (odd && element >= 0x0010 && element <= 0x00FF) return "PrivateCreator";
    return "Unknown Tag & Data";
}

std::string LengthText(std::uint32_t length) {
    return length == kUndefinedLength ? "u/l" : std::to_string(length);
}

// A texts's values are separated by backslashes; these VRs hold one text.
bool SingleText(std::uint16_t code) {
    return code == vr::LT || code == vr::ST || code == vr::UT || code == vr::UR;
}

// dcmdump's names of the transfer syntaxes; others are shown by UID.
std::string SyntaxName(const char* uid) {
    struct Named {
        const char* uid;
        const char* name;
    };
    static constexpr Named kNames[] = {
        {"1.2.840.10008.1.2", "Little Endian Implicit"},
        {"1.2.840.10008.1.2.1", "Little Endian Explicit"},
        {"1.2.840.10008.1.2.1.99", "Deflated Explicit VR Little Endian"},
        {"1.2.840.10008.1.2.2", "Big Endian Explicit"},
        {"1.2.840.10008.1.2.4.50", "JPEG Baseline"},
        {"1.2.840.10008.1.2.4.51", "JPEG Extended, Process 2+4"},
        {"1.2.840.10008.1.2.4.57", "JPEG Lossless, Non-hierarchical, Process 14"},
        {"1.2.840.10008.1.2.4.70", "JPEG Lossless, Non-hierarchical, 1st Order Prediction"},
        {"1.2.840.10008.1.2.4.80", "JPEG-LS Lossless"},
        {"1.2.840.10008.1.2.4.81", "JPEG-LS Lossy (Near-lossless)"},
        {"1.2.840.10008.1.2.4.90", "JPEG 2000 (Lossless only)"},
        {"1.2.840.10008.1.2.4.91", "JPEG 2000"},
        {"1.2.840.10008.1.2.5", "RLE Lossless"}};
    // A missing UID must be caught before strcmp. PrintFile relies on this when the meta group has
    // no transfer syntax.
    if (!uid || !uid[0]) return "Unknown Transfer Syntax";
    for (const Named& n : kNames) {
        if (std::strcmp(n.uid, uid) == 0) return n.name;
    }
    return uid;
}

std::string SyntaxLine(const char* uid) { return "# Used TransferSyntax: " + SyntaxName(uid); }

}  // namespace

// The code packs the two letters with the first in the high byte: 0x5553 gives "US".
std::string VRLetters(std::uint16_t code) {
    if (!code) return "??";  // no VR from stream or dictionary: unknown bytes
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// Null or empty values are answered first, so the branches below can read the data. OW is shown as
// 16-bit hex words, OB, UN and elements without a VR as single bytes, and a VR not listed as
// bracketed text.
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
        // Seventeen significant digits tell any two doubles apart, at the price of showing 0.1 as
        // 0.10000000000000001.
        case vr::FD: case vr::OD: return Join(Values<double>(e), "%.17g");
        case vr::AT: return AttributeTags(e);
        case vr::OW: return Join(Values<std::uint16_t>(e), "%04x");
        case vr::OB: case vr::UN: case 0: return Bytes(e.data, e.length);
        default: return Text(e);
    }
}

// Binary VRs are counted from the length alone, so a US value of 6 bytes has 3 values and an empty
// one has 0. The bulk VRs and SQ return before the check for empty values and count as 1 even with
// no data.
unsigned long Multiplicity(const VR& e) {
    switch (e.vr) {
        case vr::OB: case vr::OW: case vr::OF: case vr::OD: case vr::OL: case vr::OV: case vr::UN: case 0:
        case vr::SQ:
            return 1;  // one value, however long
        case vr::US: case vr::SS: return e.length / 2;
        case vr::UL: case vr::SL: case vr::FL: case vr::AT: return e.length / 4;
        case vr::FD: case vr::SV: case vr::UV: return e.length / 8;
        default: break;
    }
    if (!e.data || e.length == 0) return 0;
    if (SingleText(e.vr)) return 1;
    // A text has one value more than it has backslashes: A\B\C gives 3, and A\\C also gives 3
    // because the empty middle value counts.
    unsigned long n = 1;
    for (std::uint32_t i = 0; i < e.length; ++i) n += e.data[i] == '\\';
    return n;
}

void DumpWriter::PrintLine(int depth, std::uint16_t group, std::uint16_t element, const std::string& vr,
                           std::string info, const std::string& length, unsigned long multiplicity,
                           const std::string& name) {
    // Applies to the whole value column, the bracketed remarks on sequences and items included. A
    // cut value is 67 characters long, 64 plus the dots.
    if (!full_ && info.size() > kShortValue) info = info.substr(0, kShortValue) + "...";
    char tag[16];
    std::snprintf(tag, sizeof tag, "(%04x,%04x)", group, element);
    std::string line(2 * static_cast<std::size_t>(depth), ' ');
    line += std::string(tag) + " " + vr + " " + info;
    // Only the value is padded, not the indentation, so the comment moves right with the depth. A
    // value of 12 characters gets 28 blanks; one of 40 or more gets none.
    if (info.size() < kValueWidth) line += std::string(kValueWidth - info.size(), ' ');
    std::fprintf(out_, "%s # %3s,%2lu %s\n", line.c_str(), length.c_str(), multiplicity, name.c_str());
}

// The flag found is needed because 0 may also be a recorded length. It stays false without a
// layout, for an unknown data set and for a group with no recorded length.
std::uint32_t DumpWriter::StoredGroupLength(const DICOMObject& dataSet, std::uint16_t group, bool& found) const {
    found = false;
    if (!layout_) return 0;
    auto set = layout_->groupLengths.find(&dataSet);
    if (set == layout_->groupLengths.end()) return 0;
    auto at = set->second.find(group);
    if (at == set->second.end()) return 0;
    found = true;
    return at->second;
}

// Must run before Print empties the item. The count follows what Print will list: the frame index
// is taken off because it is never shown, and the group lengths recorded for this item are added.
unsigned long DumpWriter::ElementCount(const DICOMObject& item) const {
    unsigned long n = 0;
    for (const auto& [number, group] : item.PushedGroups()) {
        n += group->Count();
        if (group->FindElement(kFrameOffsets) && number == kPixelGroup) --n;
    }
    if (layout_) {
        if (auto set = layout_->groupLengths.find(&item); set != layout_->groupLengths.end()) n += set->second.size();
    }
    return n;
}

// A sequence or item without a recorded length is shown as undefined, which is also the result
// without a layout. Items stand one level below the sequence and their elements two levels below.
void DumpWriter::PrintSequence(VR& e, int depth) {
    std::uint32_t length = kUndefinedLength;
    if (layout_) {
        if (auto at = layout_->sequenceLengths.find(&e); at != layout_->sequenceLengths.end()) length = at->second;
    }
    const bool defined = length != kUndefinedLength;
    // An SQ element may have no sequence object; it is then listed with 0 items and its delimiter.
    const std::uint32_t count = e.sequence ? e.sequence->Count() : 0;
    PrintLine(depth, e.group, e.element, "SQ",
              std::string("(Sequence with ") + (defined ? "explicit" : "undefined") + " length #=" +
                  std::to_string(count) + ")",
              LengthText(length), 1, Name(e.group, e.element));
    for (auto* node = e.sequence ? e.sequence->First() : nullptr; node; node = node->next) {
        DICOMObject& item = *node->element;
        std::uint32_t itemLength = kUndefinedLength;
        if (layout_) {
            if (auto at = layout_->itemLengths.find(&item); at != layout_->itemLengths.end()) itemLength = at->second;
        }
        const bool itemDefined = itemLength != kUndefinedLength;
        PrintLine(depth + 1, kItemGroup, kItem, "na",
                  std::string("(Item with ") + (itemDefined ? "explicit" : "undefined") + " length #=" +
                      std::to_string(ElementCount(item)) + ")",
                  LengthText(itemLength), 1, "Item");
        Print(item, depth + 2);
        // The delimiter line appears even if the length was explicit and the file needed no
        // delimiter; the wording then says it is for re-encoding.
        PrintLine(depth + 1, kItemGroup, kItemEnd, "na",
                  itemDefined ? "(ItemDelimitationItem for re-encoding)" : "(ItemDelimitationItem)", "0", 0,
                  "ItemDelimitationItem");
    }
    PrintLine(depth, kItemGroup, kSequenceEnd, "na",
              defined ? "(SequenceDelimitationItem for re-encod.)" : "(SequenceDelimitationItem)", "0", 0,
              "SequenceDelimitationItem");
}

// Each item as the file stored it (offset table first); a data set that was
// not read from a file shows its frames as the items they would be written.
void DumpWriter::PrintPixelItems(VR& e, int depth, const VR* frameOffsets) {
    std::vector<std::uint32_t> lengths;
    std::vector<std::uint8_t> table;
    const StreamLayout::PixelItems* stored = nullptr;
    if (layout_) {
        if (auto at = layout_->pixelItems.find(&e); at != layout_->pixelItems.end()) stored = &at->second;
    }
    if (stored) {
        table = stored->offsetTable;
        lengths = stored->fragmentLengths;
    } else {
        // Appending the total length turns the frame starts into differences. Offsets 0 and 100
        // with 250 bytes of data give lengths 100 and 150; a start that does not rise gives 0
        // instead of wrapping around.
        std::vector<std::uint32_t> starts = Values<std::uint32_t>(*frameOffsets);
        starts.push_back(e.length);
        for (std::size_t i = 0; i + 1 < starts.size(); ++i)
            lengths.push_back(starts[i + 1] > starts[i] ? starts[i + 1] - starts[i] : 0);
    }
    const std::string name = Name(e.group, e.element);
    // The offset table is an item too, hence one more than the number of fragments.
    PrintLine(depth, e.group, e.element, "OB", "(PixelSequence #=" + std::to_string(lengths.size() + 1) + ")",
              "u/l", 1, name);
    PrintLine(depth + 1, kItemGroup, kItem, "pi", Bytes(table.data(), static_cast<std::uint32_t>(table.size())),
              std::to_string(table.size()), 1, "Item");
    // Being 64 bits wide, the position cannot wrap when a 32-bit length is added. A length that
    // would reach past the end of the data is still printed, but with no bytes, and the position
    // stays where it is.
    std::uint64_t at = 0;
    for (std::uint32_t length : lengths) {
        std::uint32_t n = at + length <= e.length ? length : 0;
        PrintLine(depth + 1, kItemGroup, kItem, "pi", Bytes(e.data + at, n), std::to_string(length), 1, "Item");
        at += n;
    }
    PrintLine(depth, kItemGroup, kSequenceEnd, "na", "(SequenceDelimitationItem)", "0", 0,
              "SequenceDelimitationItem");
}

void DumpWriter::PrintElement(VR& e, int depth, const VR* frameOffsets) {
    // A frame index popped earlier marks the pixel data as encapsulated. Without one, the pixel
    // data is listed like any other value.
    if (e.group == kPixelGroup && e.element == kPixelData && frameOffsets) {
        PrintPixelItems(e, depth, frameOffsets);
        return;
    }
    // Items decide before the VR does, so an element that holds items is listed as a sequence even
    // when its VR is not SQ.
    if (e.HasItems() || e.vr == vr::SQ) {
        PrintSequence(e, depth);
        return;
    }
    PrintLine(depth, e.group, e.element, VRLetters(e.vr), FormatValue(e), std::to_string(e.length),
              Multiplicity(e), Name(e.group, e.element));
}

void DumpWriter::Print(DICOMObject& dataSet, int depth) {
    // The meta group's lengths were recorded against the data set it was read with.
    const DICOMObject& key = depth == 0 && topLevel_ && &dataSet != topLevel_ ? *topLevel_ : dataSet;
    // Kept until the pixel data comes up, so (7FE0,000F) has to be popped before (7FE0,0010).
    std::unique_ptr<VR> frameOffsets;
    // Pop hands over ownership, and each element is freed at the end of its pass. Layout entries
    // keyed by its address are therefore looked up while it is being printed.
    while (VR* popped = dataSet.Pop()) {
        std::unique_ptr<VR> element(popped);
        if (element->element == 0x0000) {
            // The coder makes group lengths anew; list the one the file held.
            bool found = false;
            std::uint32_t stored = StoredGroupLength(key, element->group, found);
            if (found) {
                // Puts the recorded length into the element so that the ordinary printing path
                // shows it. A group length that was not recorded is left out of the listing.
                std::memcpy(element->data, &stored, 4);
                PrintElement(*element, depth, nullptr);
            }
            continue;
        }
        if (element->group == kPixelGroup && element->element == kFrameOffsets) {
            frameOffsets = std::move(element);  // the toolkit's own frame index
            continue;
        }
        PrintElement(*element, depth, frameOffsets.get());
    }
}

void DumpWriter::PrintFile(DICOMObject& dataSet, DICOMObject& meta) {
    // Lets Print find the meta group's lengths under the data set's address. It is cleared at the
    // end so that a later call to Print does not use a stale pointer.
    topLevel_ = &dataSet;
    char syntax[65] = {};
    meta.GetString(syntax, sizeof syntax, 0x0002, 0x0010);
    // The meta group is always encoded as explicit little endian, so its heading does not depend
    // on the syntax of the data set. Without (0002,0010) the heading says the syntax is unknown.
    std::fprintf(out_, "\n# Dicom-File-Format\n\n# Dicom-Meta-Information-Header\n%s\n",
                 SyntaxLine(meta.Find(0x0002, 0x0010) ? uid::kExplicitLittle : nullptr).c_str());
    Print(meta, 0);
    std::fprintf(out_, "\n# Dicom-Data-Set\n%s\n", SyntaxLine(dataSet.TransferSyntaxUID()).c_str());
    Print(dataSet, 0);
    topLevel_ = nullptr;
}

}  // namespace wsdcm
