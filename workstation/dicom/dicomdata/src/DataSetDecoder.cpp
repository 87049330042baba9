// Decoding of a coded data set into a DICOMObject: element headers in the
// three uncompressed codings, nested items, the switch of coding after the
// meta group, and the header-only stop.

#include "CoderTags.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/RTC.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace ws {

// One level of nesting being read: the top-level data set or one item.
struct DICOMCoder::ReadLevel {
    Buffer& in;
    DICOMObject* dataSet;
    int code;
    bool switchAfterMeta;
    bool headerOnly;
    int depth;
    // An item of undefined length ends only at its delimiter; a stream that
    // ends before it was cut short.
    bool untilDelimiter;
    bool openSequence = false;
    // The open sequence came as UN of undefined length: its items, and the
    // delimiters up to its end, are in implicit VR little endian.
    bool implicitItems = false;
    int pixelUnit = 0;
    // Pixel Representation (0028,0103) of this data set or the one around
    // it, -1 while unknown: implicit streams leave the VR of pixel values
    // (US or SS) to it.
    int pixelRepresentation = -1;
    char syntax[70] = {};
};

namespace {

// Element results of the reading loop.
constexpr int kElementFailed = 0;
constexpr int kElementRead = 1;
constexpr int kLevelDone = 2;

bool IsExplicit(int code) { return code == kCodingExplicitLittle || code == kCodingExplicitBig; }

std::uint16_t Swap16(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }

}  // namespace

bool DICOMCoder::ReadDataSet(Buffer& buffer, DICOMObject* dataSet, int code, bool switchAfterMeta,
                              bool headerOnly) {
    ReadLevel level{buffer, dataSet, code, switchAfterMeta, headerOnly, 0, false};
    if (switchAfterMeta) lastSyntax_.Set(nullptr);
    return ReadElements(level);
}

bool DICOMCoder::ReadElements(ReadLevel& level) {
    level.in.SetInputByteOrder(ByteOrderOfCoding(level.code));
    errorCode = kCoderNoError;
    if (!level.dataSet) return Fail(kCoderNoMemory);
    for (;;) {
        if (level.in.BytesLeft() == 0) {
            if (level.untilDelimiter || level.openSequence) return Fail(kCoderTooLong);
            errorCode = kCoderNoError;
            return !level.headerOnly;
        }
        int result = ReadOneElement(level);
        if (result == kElementFailed) return false;
        if (result == kLevelDone) return true;
    }
}

// After the meta group, the coding named by (0002,0010) takes over; the
// group just read was read in the old byte order.
bool DICOMCoder::SwitchCoding(ReadLevel& level, std::uint16_t& group) {
    std::size_t n = std::strlen(level.syntax);
    if (n > 0 && level.syntax[n - 1] == ' ') level.syntax[n - 1] = 0;
    int code = CodingOfSyntax(level.syntax);
    // A deflated data set is not element-coded: decoding it as explicit VR
    // would make a data set out of compressed bytes.
    bool deflated = std::strcmp(level.syntax, uid::kDeflate) == 0;
    level.syntax[0] = 0;
    if (code == kCodingUnknown || deflated) return Fail(kCoderBadStream);
    if (code == level.code) return true;
    if (ByteOrderOfCoding(code) != ByteOrderOfCoding(level.code)) {
        group = Swap16(group);
        level.in.SetInputByteOrder(ByteOrderOfCoding(code));
    }
    level.code = code;
    return true;
}

int DICOMCoder::ReadOneElement(ReadLevel& level) {
    Buffer& in = level.in;
    littleEndianInput = in.InputByteOrder() == kLittleEndian;
    std::uint16_t group = 0, number = 0;
    in.ReadUInt16(group);
    if (level.switchAfterMeta && group > 0x0002 && level.syntax[0] && !SwitchCoding(level, group))
        return kElementFailed;
    in.ReadUInt16(number);
    if (in.InputFailed()) return Fail(kCoderTooLong);
    if (group == tag::kItemGroup) return ReadItemTag(level, number);

    auto element = std::make_unique<VR>();
    element->group = group;
    element->element = number;
    element->owns = 1;
    std::uint32_t length = 0;
    if (IsExplicit(level.code) && group != 0x0000) {
        std::uint8_t letters[2] = {0, 0};
        in.Read(letters, 2);
        element->vr = VRCode(static_cast<char>(letters[0]), static_cast<char>(letters[1]));
        // The stream's letters decide the header; letters this toolkit does
        // not know are taken as a newer VR, which has the long header.
        bool known = VR::IsKnownVRCode(element->vr);
        if (!known || HasLongHeader(element->vr)) {
            in.Skip(2);
            in.ReadUInt32(length);
        } else {
            std::uint16_t shortLength = 0;
            in.ReadUInt16(shortLength);
            length = shortLength;
        }
        if (!known) element->vr = 0;
        ChooseVR(*element, false);
    } else {
        in.ReadUInt32(length);
        ChooseVR(*element, true);
        if (element->vr == vr::US && level.pixelRepresentation == 1) {
            RTC* dictionary = GetDictionary();
            if (dictionary && dictionary->IsSignedByPixels(group, number)) element->vr = vr::SS;
        }
    }
    if (in.InputFailed()) return Fail(kCoderTooLong);
    if (group == tag::kPixelGroup && number == tag::kPixelData && level.pixelUnit > 1 &&
        element->vr == vr::OB && !IsExplicit(level.code))
        element->vr = vr::OW;  // implicit streams leave it to Bits Allocated

    if (length == kUndefinedLength) {
        if (group == tag::kPixelGroup && number == tag::kPixelData)
            return ReadEncapsulatedPixelData(in, level.dataSet, element.release()) ? kElementRead
                                                                                   : kElementFailed;
        if (IsExplicit(level.code) && element->vr == vr::UN) {
            // A sequence relabelled UN by a system that did not know its tag
            // keeps the implicit VR little endian coding it came in with.
            element->vr = vr::SQ;
            level.implicitItems = true;
            in.SetInputByteOrder(ByteOrderOfCoding(kCodingImplicitLittle));
        }
        if (!level.dataSet->Push(element.get())) return Fail(kCoderNoMemory);
        if (layout_) layout_->sequenceLengths[element.get()] = kUndefinedLength;
        element.release();
        level.openSequence = true;
        return kElementRead;
    }
    element->length = length;
    return ReadValue(level, element.release());
}

// Reads the value of an element whose header has been read; the element is
// ours from here on.
int DICOMCoder::ReadValue(ReadLevel& level, VR* raw) {
    std::unique_ptr<VR> element(raw);
    Buffer& in = level.in;
    std::uint32_t length = element->length;
    bool sequence = element->vr == vr::SQ;
    bool fits = VR::FitsIn(length, in.BytesLeft());
    std::uint8_t* block = nullptr;
    if (fits && !sequence && length > 0) {
        block = static_cast<std::uint8_t*>(std::malloc(length));
        if (!block) return Fail(kCoderNoMemory);
        if (!in.Read(block, length)) {
            std::free(block);
            block = nullptr;
            fits = false;
        }
    }
    if (!fits) {
        errorCode = kCoderTooLong;
        element->length = 0;
        // Bytes after the pixel data are not part of the image: a file cut
        // there still reads.
        if (level.dataSet->Find(tag::kPixelGroup, tag::kPixelData)) return kLevelDone;
        if (level.dataSet->Push(element.get())) element.release();
        return kElementFailed;
    }
    if (layout_ && sequence) layout_->sequenceLengths[element.get()] = length;
    if (sequence || length == 0) {
        element->length = 0;  // a sequence's items follow as items of their own
    } else {
        element->data = block;
        if (level.switchAfterMeta && element->group == 0x0002 && element->element == 0x0010) {
            std::size_t n = length < 64 ? length : 64;
            std::memcpy(level.syntax, block, n);
            level.syntax[n] = 0;
            lastSyntax_.Set(level.syntax);
        }
        if (level.in.InputByteOrder() == kBigEndian) {
            element->SwapToHost(level.pixelUnit);
        } else if (element->group == tag::kImageGroup && element->element == tag::kBitsAllocated) {
            std::uint16_t bits = 0;
            element->GetUShort(bits, 1);
            level.pixelUnit = (bits + 7) / 8;
        }
        if (element->group == tag::kImageGroup && element->element == tag::kPixelRepresentation) {
            std::uint16_t representation = 0;
            if (element->GetUShort(representation, 1)) level.pixelRepresentation = representation;
        }
    }
    if (layout_ && element->element == 0x0000) {
        std::uint32_t value = 0;
        element->GetUInt(value, 1);
        layout_->groupLengths[level.dataSet][element->group] = value;
    }
    const std::uint16_t group = element->group;  // a pushed group length is freed at once
    if (!level.dataSet->Push(element.get())) return Fail(kCoderNoMemory);
    element.release();
    if (level.headerOnly && group > 0x0020) return FinishHeaderOnly(level);
    return kElementRead;
}

int DICOMCoder::FinishHeaderOnly(ReadLevel& level) {
    DICOMObject& set = *level.dataSet;
    bool identified = set.Find(0x0010, 0x0010) || set.Find(0x0008, 0x0018) || set.Find(0x0000, 0x0002);
    if (!identified) return kElementFailed;
    return set.Length() != 0 ? kLevelDone : kElementFailed;
}

int DICOMCoder::ReadItemTag(ReadLevel& level, std::uint16_t number) {
    std::uint32_t length = 0;
    level.in.ReadUInt32(length);
    if (level.in.InputFailed()) return Fail(kCoderTooLong);
    switch (number) {
        case tag::kSequenceDelimiter:
            level.openSequence = false;
            if (level.implicitItems) {
                level.implicitItems = false;
                level.in.SetInputByteOrder(ByteOrderOfCoding(level.code));
            }
            return kElementRead;
        case tag::kItemDelimiter:
            // Ends the item being read; outside an item it stands alone and
            // is passed over, so that nothing after it is lost.
            return level.depth > 0 ? kLevelDone : kElementRead;
        case tag::kItem:
            return ReadItem(level, length);
        default:
            return Fail(kCoderBadStream);
    }
}

int DICOMCoder::ReadItem(ReadLevel& level, std::uint32_t length) {
    if (level.depth >= kMaxItemNesting) return Fail(kCoderBadStream);
    auto item = std::make_unique<DICOMDataObject>();
    const int code = level.implicitItems ? kCodingImplicitLittle : level.code;
    bool ok;
    if (length == kUndefinedLength) {
        ReadLevel inner{level.in, item.get(), code, false, false, level.depth + 1, true};
        inner.pixelRepresentation = level.pixelRepresentation;
        ok = ReadElements(inner);
    } else {
        if (!VR::FitsIn(length, level.in.BytesLeft())) return Fail(kCoderTooLong);
        auto* block = static_cast<std::uint8_t*>(std::malloc(length ? length : 1));
        if (!block) return Fail(kCoderNoMemory);
        if (!level.in.Read(block, length)) {
            std::free(block);
            return Fail(kCoderTooLong);
        }
        MemoryBuffer bytes(block, length, true, level.in.InputByteOrder());
        ReadLevel inner{bytes, item.get(), code, false, false, level.depth + 1, false};
        inner.pixelRepresentation = level.pixelRepresentation;
        ok = ReadElements(inner);
    }
    level.in.SetInputByteOrder(ByteOrderOfCoding(code));
    if (!ok) return kElementFailed;
    if (layout_) layout_->itemLengths[item.get()] = length;
    // An item with no element before it belongs to nothing.
    if (!level.dataSet->AddSequenceItem(item.release(), true)) return Fail(kCoderBadStream);
    return kElementRead;
}

}  // namespace ws
