// Encapsulated (compressed) pixel data: the item list of fragments in the
// stream, and in memory the frames one after another in (7FE0,0010) with
// their start offsets in (7FE0,000F). Also names the transfer syntax of
// compressed frames from their first bytes.

#include "CoderTags.h"
#include "ws/dicomdata/DICOMCoder.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace ws {

namespace {

// Transfer syntax of a JPEG process beside those TransferSyntaxUID.h names.
constexpr const char* kJPEGProgressive = "1.2.840.10008.1.2.4.55";
using uid::kJPEGExtended;

// Size of the RLE header: 16 32-bit words, the segment count and offsets.
constexpr std::uint32_t kRLEHeaderSize = 64;

struct Fragment {
    std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
};

struct FragmentList {
    std::vector<Fragment> fragments;
    std::vector<std::uint8_t> offsetTable;
    ~FragmentList() {
        for (Fragment& f : fragments) std::free(f.bytes);
    }
};

int FrameCount(DICOMObject& dataSet) {
    VR* frames = dataSet.Find(tag::kImageGroup, tag::kNumberOfFrames);
    int count = 1;
    if (frames && !frames->GetInt(count, 1)) count = 1;
    return count;
}

bool StartsFrame(const Fragment& f) {
    const std::uint8_t* b = f.bytes;
    if (f.length >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return true;   // JPEG SOI
    return f.length >= 4 && b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51;  // J2K SOC
}

// Frame starts from a filled basic offset table: each offset is the
// position of a fragment's item tag counted from the first fragment.
bool StartsFromOffsetTable(const FragmentList& list, int frames, std::vector<std::size_t>& starts) {
    if (list.offsetTable.size() != static_cast<std::size_t>(frames) * 4) return false;
    std::size_t index = 0;
    std::uint64_t position = 0;
    for (int i = 0; i < frames; ++i) {
        std::uint32_t offset = 0;
        std::memcpy(&offset, list.offsetTable.data() + 4 * i, 4);
        while (index < list.fragments.size() && position < offset)
            position += 8u + list.fragments[index++].length;
        if (position != offset || index >= list.fragments.size()) return false;
        if (!starts.empty() && starts.back() >= index) return false;
        starts.push_back(index);
    }
    return true;
}

// Which fragment starts each frame. Several fragments may make one frame;
// the offset table tells where frames start, or with an empty table the
// frames' own start markers do.
bool AssignFrames(const FragmentList& list, int frames, std::vector<std::size_t>& starts) {
    std::size_t count = list.fragments.size();
    if (count < static_cast<std::size_t>(frames)) return false;
    if (frames == 1) {
        starts.assign(1, 0);
        return true;
    }
    if (StartsFromOffsetTable(list, frames, starts)) return true;
    starts.clear();
    if (count == static_cast<std::size_t>(frames)) {
        for (std::size_t i = 0; i < count; ++i) starts.push_back(i);
        return true;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (StartsFrame(list.fragments[i])) starts.push_back(i);
    }
    return starts.size() == static_cast<std::size_t>(frames) && starts[0] == 0;
}

std::uint16_t BigEndian16(const std::uint8_t* b) { return static_cast<std::uint16_t>((b[0] << 8) | b[1]); }

// The JPEG process from the frame header (SOFn); lossless JPEG and JPEG-LS
// are told apart further by the scan header's predictor or NEAR value.
const char* JPEGSyntax(const std::uint8_t* b, std::uint32_t n) {
    const char* sof = nullptr;
    std::uint32_t i = 2;
    while (i + 4 <= n) {
        if (b[i] != 0xFF) return sof;
        std::uint8_t marker = b[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        std::uint32_t segment = BigEndian16(b + i + 2);
        if (marker == 0xC0) return uid::kJPEGBaseline;
        if (marker == 0xC1) return kJPEGExtended;
        if (marker == 0xC2) return kJPEGProgressive;
        if (marker == 0xC3) sof = uid::kJPEGLosslessSV1;
        if (marker == 0xF7) sof = uid::kJPEGLSLossless;
        if (marker == 0xDA && sof) {
            // Scan header: length, component count, two bytes per component,
            // then Ss (the predictor, or NEAR for JPEG-LS). A fragment may
            // end anywhere in it.
            if (i + 4 >= n) return sof;
            std::uint32_t at = i + 4 + 1 + 2u * b[i + 4];
            if (at >= n) return sof;
            if (sof == uid::kJPEGLosslessSV1) return b[at] == 1 ? uid::kJPEGLosslessSV1 : uid::kJPEGLossless;
            return b[at] == 0 ? uid::kJPEGLSLossless : uid::kJPEGLSNearLossless;
        }
        i += 2 + segment;
    }
    return sof;
}

// JPEG 2000: the COD segment's transform, 1 the reversible 5-3 wavelet.
const char* J2KSyntax(const std::uint8_t* b, std::uint32_t n) {
    for (std::uint32_t i = 4; i + 14 <= n; ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0x52) return b[i + 13] == 1 ? uid::kJPEG2000Lossless : uid::kJPEG2000;
    }
    return uid::kJPEG2000;
}

const char* SniffSyntax(const std::uint8_t* b, std::uint32_t n) {
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return JPEGSyntax(b, n);
    if (n >= 4 && b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51) return J2KSyntax(b, n);
    if (n >= kRLEHeaderSize) {
        std::uint32_t segments = 0, first = 0;
        std::memcpy(&segments, b, 4);
        std::memcpy(&first, b + 4, 4);
        if (segments >= 1 && segments <= 15 && first == kRLEHeaderSize) return uid::kRLE;
    }
    return nullptr;
}

bool IsEncapsulatedSyntax(const char* uidText) {
    return CodingOfSyntax(uidText) == kCodingExplicitLittle && std::strcmp(uidText, uid::kExplicitLittle) != 0 &&
           std::strcmp(uidText, uid::kDeflate) != 0;
}

}  // namespace

const char* DICOMCoder::SyntaxOfCompressedFrames(DICOMObject& dataSet) {
    if (IsEncapsulatedSyntax(dataSet.TransferSyntaxUID())) return dataSet.TransferSyntaxUID();
    VR* marker = dataSet.Find(tag::kPixelGroup, tag::kFrameOffsets);
    VR* pixels = dataSet.Find(tag::kPixelGroup, tag::kPixelData);
    std::uint32_t start = 0;
    if (!marker || !pixels || !pixels->data || !marker->GetUInt(start, 1) || start >= pixels->length)
        return nullptr;
    return SniffSyntax(pixels->data + start, pixels->length - start);
}

bool DICOMCoder::ReadEncapsulatedPixelData(Buffer& in, DICOMObject* dataSet, VR* header) {
    const std::uint16_t group = header->group, element = header->element;
    delete header;
    int frames = FrameCount(*dataSet);
    if (frames <= 0) return Fail(kCoderBadStream);
    FragmentList list;
    bool offsetTableRead = false;
    for (;;) {
        if (in.BytesLeft() < 8) return Fail(kCoderTooLong);
        std::uint16_t g = 0, e = 0;
        std::uint32_t length = 0;
        in.ReadUInt16(g).ReadUInt16(e).ReadUInt32(length);
        if (in.InputFailed()) return Fail(kCoderTooLong);
        if (g == tag::kItemGroup && e == tag::kSequenceDelimiter) break;
        if (g != tag::kItemGroup || e != tag::kItem || length == kUndefinedLength)
            return Fail(kCoderBadStream);
        if (!VR::FitsIn(length, in.BytesLeft())) return Fail(kCoderTooLong);
        auto* bytes = static_cast<std::uint8_t*>(std::malloc(length ? length : 1));
        if (!bytes) return Fail(kCoderNoMemory);
        if (!in.Read(bytes, length)) {
            std::free(bytes);
            return Fail(kCoderTooLong);
        }
        if (!offsetTableRead) {
            // The first item is always the basic offset table, empty or not.
            list.offsetTable.assign(bytes, bytes + length);
            std::free(bytes);
            offsetTableRead = true;
        } else {
            list.fragments.push_back({bytes, length});
        }
    }
    std::vector<std::size_t> starts;
    if (!AssignFrames(list, frames, starts)) return Fail(kCoderBadStream);

    std::uint64_t total = 0;
    for (const Fragment& f : list.fragments) total += f.length;
    if (total >= kUndefinedLength) return Fail(kCoderTooLong);
    auto pixels = std::make_unique<VR>(group, element, 0, false);
    auto marker = std::make_unique<VR>(group, static_cast<std::uint16_t>(element - 1),
                                       static_cast<std::uint32_t>(4 * starts.size()), true);
    pixels->data = static_cast<std::uint8_t*>(std::malloc(total ? total : 1));
    if (!pixels->data || !marker->data) return Fail(kCoderNoMemory);
    pixels->owns = 1;
    pixels->length = static_cast<std::uint32_t>(total);
    pixels->vr = vr::OB;
    marker->vr = vr::UL;
    std::uint32_t at = 0;
    std::size_t frame = 0;
    for (std::size_t i = 0; i < list.fragments.size(); ++i) {
        if (frame < starts.size() && starts[frame] == i) {
            std::memcpy(marker->data + 4 * frame, &at, 4);
            ++frame;
        }
        std::memcpy(pixels->data + at, list.fragments[i].bytes, list.fragments[i].length);
        at += list.fragments[i].length;
    }
    if (layout_) {
        StreamLayout::PixelItems& items = layout_->pixelItems[pixels.get()];
        items.offsetTable = list.offsetTable;
        for (const Fragment& f : list.fragments) items.fragmentLengths.push_back(f.length);
    }
    if (!dataSet->Push(marker.get())) return Fail(kCoderNoMemory);
    marker.release();
    if (!dataSet->Push(pixels.get())) return Fail(kCoderNoMemory);
    pixels.release();
    return true;
}

bool DICOMCoder::WriteEncapsulatedPixelData(Buffer& out, DICOMObject* dataSet, VR* marker) {
    if (!marker || marker->length < 4 || !marker->data) return true;
    std::unique_ptr<VR> pixels(dataSet->Pop());
    if (!pixels || pixels->group != marker->group || pixels->element != marker->element + 1 || !pixels->data)
        return Fail(kCoderBadStream);
    std::uint32_t frames = marker->length / 4;
    std::vector<std::uint32_t> offsets(frames);
    std::memcpy(offsets.data(), marker->data, 4u * frames);
    offsets.push_back(pixels->length);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Offsets that run backwards or past the value would read outside it.
        if (offsets[i] > offsets[i + 1]) return Fail(kCoderBadStream);
    }
    out.WriteUInt16(pixels->group).WriteUInt16(pixels->element);
    out.WriteByte('O').WriteByte('B').WriteUInt16(0).WriteUInt32(kUndefinedLength);
    out.WriteUInt16(tag::kItemGroup).WriteUInt16(tag::kItem).WriteUInt32(0);  // empty offset table
    for (std::uint32_t i = 0; i < frames; ++i) {
        std::uint32_t length = offsets[i + 1] - offsets[i];
        out.WriteUInt16(tag::kItemGroup).WriteUInt16(tag::kItem).WriteUInt32(length + (length & 1u));
        out.WriteLarge(pixels->data + offsets[i], length);
        if (length & 1u) out.WriteByte(0);
    }
    out.WriteUInt16(tag::kItemGroup).WriteUInt16(tag::kSequenceDelimiter).WriteUInt32(0);
    if (out.OutputFailed()) return Fail(kCoderTooLong);
    return true;
}

}  // namespace ws
