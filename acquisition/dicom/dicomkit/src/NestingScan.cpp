#include "NestingScan.h"

#include <zlib.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dctag.h>
#include <dcmtk/dcmdata/dcvr.h>

namespace dicomkit::nesting {

namespace {

constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFF;
constexpr std::uint32_t kItem = 0xFFFEE000;
constexpr std::uint32_t kItemEnd = 0xFFFEE00D;
constexpr std::uint32_t kSequenceEnd = 0xFFFEE0DD;
constexpr std::uint32_t kPixelData = 0x7FE00010;
constexpr std::uint32_t kMetaGroupLength = 0x00020000;
constexpr std::uint32_t kTransferSyntaxUid = 0x00020010;
constexpr std::size_t kPreamble = 128;  // bytes before "DICM"
constexpr std::size_t kNoEnd = std::numeric_limits<std::size_t>::max();

struct Coding {
    bool explicitVr;
    bool bigEndian;
};
constexpr Coding kImplicitLittle{false, false};
constexpr Coding kExplicitLittle{true, false};
constexpr Coding kEveryUncompressedCoding[] = {{false, false}, {true, false}, {true, true}, {false, true}};

enum class Outcome {
    kEnd,          // the container ended where the reader ends it
    kSequenceEnd,  // a sequence delimiter closed an item and its sequence
    kStuck,        // the reader fails here and parses nothing further
    kTooDeep,
};

struct Header {
    std::uint32_t tag = 0;
    DcmEVR vr = EVR_UNKNOWN;  // as read, in explicit VR
    std::uint32_t length = 0;
};

// What the meta information holds for the data set after it.
struct MetaInformation {
    Outcome outcome = Outcome::kEnd;
    std::size_t dataSetStart = 0;
    std::string transferSyntax;  // empty: none named
};

bool IsDelimiter(std::uint32_t tag) { return tag == kItem || tag == kItemEnd || tag == kSequenceEnd; }

// What the reader makes of the two characters of an explicit VR: its VR
// and whether a 4-byte length follows. The toolkit's own answer, looked up
// once per pair of characters (its lookup compares the name with each VR in
// turn, which would cost more than the rest of the scan).
struct VrOfName {
    DcmEVR vr;
    bool extendedLength;
};

VrOfName LookUpVr(std::uint8_t first, std::uint8_t second) {
    // Per pair: 0 not looked up yet, else the VR + 1 and the length flag.
    static std::array<std::atomic<std::uint16_t>, 65536> known{};
    constexpr std::uint16_t kExtended = 0x8000;
    std::atomic<std::uint16_t>& entry = known[static_cast<std::size_t>(first) << 8 | second];
    std::uint16_t value = entry.load(std::memory_order_relaxed);
    if (value == 0) {
        const char name[3] = {static_cast<char>(first), static_cast<char>(second), 0};
        const DcmVR vr(name);
        value = static_cast<std::uint16_t>((static_cast<int>(vr.getEVR()) + 1) |
                                           (vr.usesExtendedLengthEncoding() ? kExtended : 0));
        entry.store(value, std::memory_order_relaxed);
    }
    return {static_cast<DcmEVR>((value & ~kExtended) - 1), (value & kExtended) != 0};
}

class Scanner {
public:
    // `checkLengths`: values must lie within the data (a deflated data set).
    Scanner(std::span<const std::uint8_t> data, int limit, bool checkLengths = false)
        : data_(data), limit_(limit), checkLengths_(checkLengths) {}

    // Whether a value ran past the end of the data (with `checkLengths`).
    bool Overrun() const { return overrun_; }

    Outcome DataSet(std::size_t start, Coding coding) {
        pos_ = start;
        return Elements(coding, kNoEnd, 0, false);
    }

    // The meta information at `start` as the reader takes it: its coding
    // guessed from the first bytes, its end given by its group length when
    // it starts with one, else by the first element of another group.
    MetaInformation Meta(std::size_t start) {
        MetaInformation meta;
        meta.dataSetStart = start;
        if (!NextIsMetaGroup(start)) return meta;
        const Coding coding = GuessCoding(start);
        pos_ = start;
        Header first;
        std::size_t end = kNoEnd;
        if (ReadHeader(coding, first) && first.tag == kMetaGroupLength && first.length >= 4 &&
            Size() - pos_ >= first.length)
            end = pos_ + first.length + Long(pos_, coding.bigEndian);
        pos_ = start;
        while (pos_ < Size() && (end != kNoEnd ? pos_ < end : NextIsMetaGroup(pos_))) {
            Header header;
            if (!ReadHeader(coding, header) || header.tag == kItem || header.tag == kSequenceEnd) {
                meta.outcome = Outcome::kStuck;
                return meta;
            }
            if (header.tag == kItemEnd) break;
            if (header.tag == kTransferSyntaxUid && meta.transferSyntax.empty()) meta.transferSyntax = Text(header.length);
            const bool sequence = IsSequenceStart(header, coding);
            const Outcome outcome = Element(header, coding, 0);
            // No meta information holds a sequence; one that does could
            // name its transfer syntax where the reader finds it first.
            if (sequence || outcome == Outcome::kTooDeep) {
                meta.outcome = Outcome::kTooDeep;
                return meta;
            }
            if (outcome == Outcome::kStuck) {
                meta.outcome = outcome;
                return meta;
            }
        }
        meta.dataSetStart = pos_;
        return meta;
    }

private:
    std::size_t Size() const { return data_.size(); }
    std::uint16_t Short(std::size_t at, bool big) const {
        return big ? static_cast<std::uint16_t>(data_[at] << 8 | data_[at + 1])
                   : static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8);
    }
    std::uint32_t Long(std::size_t at, bool big) const {
        const std::uint32_t low = Short(at, big), high = Short(at + 2, big);
        return big ? low << 16 | high : high << 16 | low;
    }
    std::uint32_t TagAt(std::size_t at, bool big) const {
        return static_cast<std::uint32_t>(Short(at, big)) << 16 | Short(at + 2, big);
    }
    std::size_t EndOf(std::uint32_t length) const { return length == kUndefinedLength ? kNoEnd : pos_ + length; }
    void Skip(std::uint32_t length) {
        if (length > Size() - pos_) {
            overrun_ = overrun_ || checkLengths_;
            pos_ = Size();
        } else {
            pos_ += length;
        }
    }
    std::string Text(std::uint32_t length) const {
        std::string text(reinterpret_cast<const char*>(data_.data()) + pos_, std::min<std::size_t>(length, Size() - pos_));
        while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
        return text;
    }

    // The reader's test for one more element of the meta information: its
    // group is 0002 in either byte order.
    bool NextIsMetaGroup(std::size_t at) const {
        return Size() - at >= 2 && ((data_[at] == 0x02 && data_[at + 1] == 0x00) ||
                                    (data_[at] == 0x00 && data_[at + 1] == 0x02));
    }

    // The reader's guess of a stream's coding from its first tag and VR.
    Coding GuessCoding(std::size_t at) const {
        if (Size() - at < 6) return kExplicitLittle;
        const std::uint8_t* p = data_.data() + at;
        const Uint16 group = static_cast<Uint16>(p[0] | p[1] << 8), element = static_cast<Uint16>(p[2] | p[3] << 8);
        const DcmTag little(group, element);
        const DcmTag big(static_cast<Uint16>(group >> 8 | group << 8), static_cast<Uint16>(element >> 8 | element << 8));
        const char name[3] = {static_cast<char>(p[4]), static_cast<char>(p[5]), 0};
        const bool explicitVr = std::isalpha(p[4]) && std::isalpha(p[5]) && DcmVR(name).isStandard();
        const bool littleKnown = little.error().good(), bigKnown = big.error().good();
        bool bigEndian = false;
        if (littleKnown && bigKnown) bigEndian = little.getGTag() > 0xFF && big.getGTag() <= 0xFF;
        else bigEndian = bigKnown;
        return {explicitVr, bigEndian};
    }

    // One element header at the position; false when the reader fails on it.
    bool ReadHeader(Coding coding, Header& header) {
        if (Size() - pos_ < 8) return false;
        const bool big = coding.bigEndian;
        header.tag = TagAt(pos_, big);
        header.vr = EVR_UNKNOWN;
        if (!coding.explicitVr || IsDelimiter(header.tag)) {
            header.length = Long(pos_ + 4, big);
            pos_ += 8;
            return true;
        }
        const VrOfName vr = LookUpVr(data_[pos_ + 4], data_[pos_ + 5]);
        header.vr = vr.vr;
        if (header.vr == EVR_na) return false;  // the reader takes no such element
        if (vr.extendedLength) {
            if (Size() - pos_ < 12) return false;
            header.length = Long(pos_ + 8, big);
            pos_ += 12;
        } else {
            header.length = Short(pos_ + 6, big);
            pos_ += 8;
        }
        return true;
    }

    bool IsSequenceStart(const Header& header, Coding coding) const {
        if (header.length == kUndefinedLength) return true;
        if (coding.explicitVr && header.vr == EVR_SQ) return true;
        return header.length >= 8 && Size() - pos_ >= 8 && TagAt(pos_, coding.bigEndian) == kItem;
    }

    // The elements of a data set or an item up to `end`, or to its
    // delimiter, or to the end of the data.
    Outcome Elements(Coding coding, std::size_t end, int depth, bool inItem) {
        while (pos_ < end && pos_ < Size()) {
            Header header;
            if (!ReadHeader(coding, header)) return Outcome::kStuck;
            // Delimiters outside an item: the reader ends the data set there;
            // going on past them only scans more.
            if (header.tag == kItemEnd) {
                if (inItem) return Outcome::kEnd;
                continue;
            }
            if (header.tag == kSequenceEnd) {
                if (inItem) return Outcome::kSequenceEnd;
                continue;
            }
            if (header.tag == kItem) return Outcome::kStuck;
            const Outcome outcome = Element(header, coding, depth);
            if (outcome == Outcome::kStuck || outcome == Outcome::kTooDeep) return outcome;
        }
        return Outcome::kEnd;
    }

    // One element's value, by what the reader makes of it.
    Outcome Element(const Header& header, Coding coding, int depth) {
        const bool undefined = header.length == kUndefinedLength;
        if (!coding.explicitVr) {
            // Whether a value is a sequence depends on the reader's
            // dictionary: read it as either.
            if (!undefined) return MaybeSequence(coding, header.length, depth);
            return header.tag == kPixelData ? PixelSequence(coding, kNoEnd) : Contents(coding, header.length, depth, true);
        }
        switch (header.vr) {
        case EVR_SQ: return Contents(coding, header.length, depth, false);
        case EVR_UN:
        case EVR_UNKNOWN:
        case EVR_UNKNOWN2B:
            // A value of unknown VR holds a sequence in implicit VR little
            // endian (the reader reads one of undefined length so).
            return undefined ? Contents(kImplicitLittle, header.length, depth, false)
                             : MaybeSequence(kImplicitLittle, header.length, depth);
        case EVR_OB:
        case EVR_OW:
        case EVR_ox:
        case EVR_px:
            if (!undefined) break;
            return header.tag == kPixelData ? PixelSequence(coding, kNoEnd) : Contents(coding, header.length, depth, true);
        default:
            if (undefined) return Contents(coding, header.length, depth, false);
            break;
        }
        Skip(header.length);
        return Outcome::kEnd;
    }

    // A value read as items; `pixelFallback`: a value that is no sequence
    // of data sets may still be the fragments of private pixel data.
    Outcome Contents(Coding items, std::uint32_t length, int depth, bool pixelFallback) {
        const std::size_t start = pos_, end = EndOf(length);
        Outcome outcome = Sequence(items, end, depth);
        if (outcome == Outcome::kStuck && pixelFallback) {
            pos_ = start;
            outcome = PixelSequence(items, end);
        }
        return outcome;
    }

    // A value of defined length that may or may not be read as a sequence:
    // both readings are followed.
    Outcome MaybeSequence(Coding items, std::uint32_t length, int depth) {
        const std::size_t start = pos_;
        if (length >= 8 && Size() - pos_ >= 8 && TagAt(pos_, items.bigEndian) == kItem) {
            const std::size_t end = start + length;
            const Outcome outcome = Sequence(items, end, depth);
            if (outcome == Outcome::kTooDeep) return outcome;
            // Items that run past their sequence's own length leave two
            // readings that go on at different places.
            if (outcome == Outcome::kEnd && pos_ != end) return Outcome::kTooDeep;
        }
        pos_ = start;
        Skip(length);
        return Outcome::kEnd;
    }

    Outcome Sequence(Coding items, std::size_t end, int depth) {
        while (pos_ < end) {
            if (Size() - pos_ < 8) return Outcome::kStuck;
            const std::uint32_t tag = TagAt(pos_, items.bigEndian), length = Long(pos_ + 4, items.bigEndian);
            pos_ += 8;
            if (tag == kSequenceEnd) return Outcome::kEnd;
            if (tag != kItem) return Outcome::kStuck;
            if (depth >= limit_) return Outcome::kTooDeep;
            const Outcome outcome = Elements(items, EndOf(length), depth + 1, true);
            if (outcome == Outcome::kSequenceEnd) return Outcome::kEnd;
            if (outcome != Outcome::kEnd) return outcome;
        }
        return Outcome::kEnd;
    }

    // Fragments of encapsulated pixel data: items of defined length that
    // hold no elements.
    Outcome PixelSequence(Coding coding, std::size_t end) {
        while (pos_ < end) {
            if (Size() - pos_ < 8) return Outcome::kStuck;
            const std::uint32_t tag = TagAt(pos_, coding.bigEndian), length = Long(pos_ + 4, coding.bigEndian);
            pos_ += 8;
            if (tag == kSequenceEnd) return Outcome::kEnd;
            if (tag != kItem || length == kUndefinedLength) return Outcome::kStuck;
            Skip(length);
        }
        return Outcome::kEnd;
    }

    std::span<const std::uint8_t> data_;
    int limit_;
    bool checkLengths_;
    bool overrun_ = false;
    std::size_t pos_ = 0;
};

// Raw deflate, as the reader inflates a deflated data set, as far as the
// stream is sound.
bool Inflate(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    bool ok = true;
    std::size_t consumed = 0;
    try {
        out.resize(std::max<std::size_t>(in.size() * 2, 1 << 16));
        for (;;) {
            if (stream.avail_in == 0 && consumed < in.size()) {
                const std::size_t chunk = std::min<std::size_t>(in.size() - consumed, 1u << 30);
                stream.next_in = const_cast<Bytef*>(in.data() + consumed);
                stream.avail_in = static_cast<uInt>(chunk);
                consumed += chunk;
            }
            if (stream.total_out == out.size()) out.resize(out.size() * 2);
            stream.next_out = out.data() + stream.total_out;
            stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - stream.total_out, 1u << 30));
            // Z_BUF_ERROR: the input is used up; any other error: the reader
            // stops there too.
            if (inflate(&stream, Z_NO_FLUSH) != Z_OK) break;
        }
        out.resize(stream.total_out);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    inflateEnd(&stream);
    return ok;
}

Verdict ScanFrom(std::span<const std::uint8_t> bytes, std::size_t start, E_TransferSyntax xfer, int limit) {
    if (xfer == EXS_Unknown) {
        for (const Coding coding : kEveryUncompressedCoding)
            if (Scanner(bytes, limit).DataSet(start, coding) == Outcome::kTooDeep) return Verdict::kTooDeep;
        return Verdict::kWithin;
    }
    const DcmXfer syntax(xfer);
    const Coding coding{syntax.isExplicitVR() == OFTrue, syntax.isBigEndian() == OFTrue};
    switch (syntax.getStreamCompression()) {
    case ESC_none: break;
    case ESC_zlib: {
        std::vector<std::uint8_t> inflated;
        if (!Inflate(bytes.subspan(std::min(start, bytes.size())), inflated)) return Verdict::kNoMemory;
        Scanner scanner(inflated, limit, true);
        if (scanner.DataSet(0, coding) == Outcome::kTooDeep) return Verdict::kTooDeep;
        return scanner.Overrun() ? Verdict::kDamaged : Verdict::kWithin;
    }
    default: return Verdict::kWithin;  // the reader refuses a compression it does not know
    }
    return Scanner(bytes, limit).DataSet(start, coding) == Outcome::kTooDeep ? Verdict::kTooDeep : Verdict::kWithin;
}

}  // namespace

Verdict ScanFile(std::span<const std::uint8_t> bytes, int limit) {
    std::size_t start = 0;
    if (bytes.size() >= kPreamble + 4 && std::memcmp(bytes.data() + kPreamble, "DICM", 4) == 0) start = kPreamble + 4;
    const MetaInformation meta = Scanner(bytes, limit).Meta(start);
    if (meta.outcome == Outcome::kTooDeep) return Verdict::kTooDeep;
    if (meta.outcome == Outcome::kStuck) return Verdict::kWithin;  // the reader fails in the meta information
    const E_TransferSyntax xfer =
        meta.transferSyntax.empty() ? EXS_Unknown : DcmXfer(meta.transferSyntax.c_str()).getXfer();
    return ScanFrom(bytes, meta.dataSetStart, xfer, limit);
}

Verdict ScanDataSet(std::span<const std::uint8_t> bytes, E_TransferSyntax xfer, int limit) {
    return ScanFrom(bytes, 0, xfer, limit);
}

}  // namespace dicomkit::nesting
