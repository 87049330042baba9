// Encoding of a DICOMObject into a coded stream: element headers in the
// three uncompressed codings, sequences and items (always of undefined
// length), group lengths, padding, and big-endian output.

#include "CoderTags.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/RTC.h"

#include <memory>

namespace ws {

struct DICOMCoder::WriteLevel {
    Buffer& out;
    DICOMObject* dataSet;
    int code;
    int depth;
    int pixelUnit = 0;
};

namespace {

// Values from this size on go to a file sink without a copy.
constexpr std::uint32_t kLargeValue = 65536;
// Largest value a 16-bit explicit length can describe.
constexpr std::uint32_t kShortLengthMax = 0xFFFF;

bool IsExplicit(int code) { return code == kCodingExplicitLittle || code == kCodingExplicitBig; }

// The meta group is explicit VR little endian in every file.
bool ExplicitFor(std::uint16_t group, int code) {
    return group == tag::kMetaGroup || (IsExplicit(code) && group != 0x0000);
}

std::uint32_t Even(std::uint32_t n) { return n + (n & 1u); }

std::uint32_t ValueLength(const VR& e) { return e.data ? Even(e.length) : 0; }

// The VR letters written in explicit VR: an unknown VR, and a value too long
// for the 16-bit length of its VR, go out as UN with a 32-bit length.
std::uint16_t WireVR(const VR& e) {
    if (!VR::IsKnownVRCode(e.vr)) return vr::UN;
    if (!HasLongHeader(e.vr) && !e.HasItems() && ValueLength(e) > kShortLengthMax) return vr::UN;
    return e.vr;
}

}  // namespace

// The exact number of bytes an element takes in the stream; group lengths
// are made from it so that they hold in every coding.
static std::uint32_t CodedLength(const DICOMCoder& coder, VR& e, int code);

static std::uint32_t ItemLength(const DICOMCoder& coder, DICOMObject& item, int code) {
    std::uint32_t total = 0;
    for (auto& [number, group] : item.PushedGroups()) {
        if (!IsExplicit(code) || number == 0x0000 || number == tag::kMetaGroup) total += 12;
        for (auto& [element, e] : group->InOrder()) total += CodedLength(coder, *e, code);
    }
    return total;
}

static std::uint32_t CodedLength(const DICOMCoder& coder, VR& e, int code) {
    if (e.group == tag::kPixelGroup && e.element == tag::kFrameOffsets) return 0;
    coder.ChooseVR(e, false);
    std::uint32_t header = 8;
    if (ExplicitFor(e.group, code) && HasLongHeader(WireVR(e))) header = 12;
    if (!e.HasItems()) return header + (e.vr == vr::SQ ? 0 : ValueLength(e));
    std::uint32_t total = header + 8;  // and the sequence delimiter
    for (auto* node = e.sequence->First(); node; node = node->next)
        total += 16 + ItemLength(coder, *node->element, code);
    return total;
}

void DICOMCoder::ChooseVR(VR& element, bool overwrite) const {
    if (element.group == tag::kPixelGroup && element.element == tag::kPixelData) {
        if (!element.HasItems() && element.vr == vr::OW) return;
        element.vr = vr::OB;
        return;
    }
    if (element.HasItems()) {
        // Items are given their VRs as the coder reaches them.
        element.vr = vr::SQ;
        return;
    }
    RTC* dictionary = GetDictionary();
    if (dictionary && dictionary->HasTable()) dictionary->SetVR(element, overwrite);
    // A private creator (odd group, element 0010-00FF) is LO by the
    // standard's rule; the dictionary cannot list every creator's group.
    if (element.vr == 0 && (element.group & 1u) && element.element >= 0x0010 && element.element <= 0x00FF)
        element.vr = vr::LO;
    // A long value nobody knows may be a private sequence of defined length:
    // as UN a reader that knows the tag can still read its items.
    if (element.vr == 0 && element.length >= 65536) element.vr = vr::UN;
}

bool DICOMCoder::WriteDataSet(DICOMObject* dataSet, Buffer& buffer, int code) {
    buffer.SetOutputByteOrder(ByteOrderOfCoding(code));
    errorCode = kCoderNoError;
    if (!dataSet) return Fail(kCoderNoMemory);
    WriteLevel level{buffer, dataSet, code, 0};
    return WriteElements(level);
}

bool DICOMCoder::WriteElements(WriteLevel& level) {
    bool ok = true;
    while (VR* popped = level.dataSet->Pop()) {
        std::unique_ptr<VR> element(popped);
        if (!ok) continue;  // writing empties the data set even when it fails
        if (element->element == 0x0000) ok = WriteGroupLength(level, element.get());
        else if (element->group == tag::kPixelGroup && element->element == tag::kFrameOffsets)
            ok = WriteEncapsulatedPixelData(level.out, level.dataSet, element.get());
        else ok = WriteElement(level, element.get());
        if (ok && level.out.OutputFailed()) ok = Fail(kCoderTooLong);
    }
    return ok;
}

bool DICOMCoder::WriteGroupLength(WriteLevel& level, VR* element) {
    std::uint16_t group = element->group;
    // Explicit VR streams carry only the command and meta group lengths.
    if (IsExplicit(level.code) && group != 0x0000 && group != tag::kMetaGroup) return true;
    std::uint32_t total = 0;
    if (VRGroupPQueue* queue = level.dataSet->ReadingGroup()) {
        for (auto& [number, e] : queue->InOrder()) total += CodedLength(*this, *e, level.code);
    }
    Buffer& out = level.out;
    int order = out.OutputByteOrder();
    if (group == tag::kMetaGroup) out.SetOutputByteOrder(kLittleEndian);
    out.WriteUInt16(group).WriteUInt16(0x0000);
    if (ExplicitFor(group, level.code)) out.WriteByte('U').WriteByte('L').WriteUInt16(4);
    else out.WriteUInt32(4);
    out.WriteUInt32(total);
    out.SetOutputByteOrder(order);
    return true;
}

bool DICOMCoder::WriteElement(WriteLevel& level, VR* element) {
    VR& e = *element;
    ChooseVR(e, false);
    if (!e.data) e.length = 0;
    Buffer& out = level.out;
    const bool meta = e.group == tag::kMetaGroup;
    const int order = out.OutputByteOrder();
    if (meta) out.SetOutputByteOrder(kLittleEndian);

    // Bits Allocated is read before a big-endian value is converted.
    std::uint16_t bits = 0;
    bool pixelBits = e.group == tag::kImageGroup && e.element == tag::kBitsAllocated;
    if (pixelBits) e.GetUShort(bits, 1);
    if (!meta && out.OutputByteOrder() == kBigEndian && !e.HasItems())
        e.SwapToHost(level.pixelUnit);
    if (pixelBits) level.pixelUnit = (bits + 7) / 8;
    // Native pixel data of more than 8 bits is a word value.
    if (e.group == tag::kPixelGroup && e.element == tag::kPixelData && !e.HasItems() && level.pixelUnit > 1)
        e.vr = vr::OW;

    const bool explicitVR = ExplicitFor(e.group, level.code);
    const std::uint16_t wire = WireVR(e);
    const std::uint32_t length = e.HasItems() ? kUndefinedLength : ValueLength(e);
    out.WriteUInt16(e.group).WriteUInt16(e.element);
    if (explicitVR) {
        out.WriteByte(static_cast<std::uint8_t>(wire >> 8)).WriteByte(static_cast<std::uint8_t>(wire));
        if (HasLongHeader(wire)) out.WriteUInt16(0).WriteUInt32(length);
        else out.WriteUInt16(static_cast<std::uint16_t>(length));
    } else {
        out.WriteUInt32(length);
    }
    bool ok = true;
    if (e.HasItems()) ok = WriteItems(level, e);
    else if (e.data && e.length) WriteValue(level, e, wire);
    out.SetOutputByteOrder(order);
    return ok;
}

// Character strings are padded with blanks (a zero pad byte left by the
// in-memory form becomes a blank); every other value with a zero byte.
void DICOMCoder::WriteValue(WriteLevel& level, VR& e, std::uint16_t) {
    Buffer& out = level.out;
    std::uint32_t n = e.length;
    if (IsTextVR(e.vr)) {
        std::uint32_t text = n;
        while (text > 0 && e.data[text - 1] == 0) --text;
        out.Write(e.data, text);
        for (std::uint32_t i = text; i < Even(n); ++i) out.WriteByte(' ');
        return;
    }
    if (n >= kLargeValue) out.WriteLarge(e.data, n);
    else out.Write(e.data, n);
    if (n & 1u) out.WriteByte(0);
}

bool DICOMCoder::WriteItems(WriteLevel& level, VR& e) {
    if (level.depth >= kMaxItemNesting) return Fail(kCoderBadStream);
    Buffer& out = level.out;
    for (auto* node = e.sequence->First(); node; node = node->next) {
        out.WriteUInt16(tag::kItemGroup).WriteUInt16(tag::kItem).WriteUInt32(kUndefinedLength);
        WriteLevel inner{out, node->element, level.code, level.depth + 1};
        if (!WriteElements(inner)) return false;
        out.WriteUInt16(tag::kItemGroup).WriteUInt16(tag::kItemDelimiter).WriteUInt32(0);
    }
    out.WriteUInt16(tag::kItemGroup).WriteUInt16(tag::kSequenceDelimiter).WriteUInt32(0);
    return true;
}

}  // namespace ws
