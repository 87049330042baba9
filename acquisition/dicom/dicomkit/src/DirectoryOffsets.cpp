/*
 * Walks the bytes of a DICOMDIR from front to back and notes where the items of its directory
 * record sequence start. One cursor is shared by the steps: the meta information is passed first
 * to learn the transfer syntax, then elements of the data set are skipped until the record
 * sequence is met, and its items are stepped over one by one. A step that cannot be followed ends
 * the walk with nothing rather than a partial list. Values are not copied; the list of offsets is
 * what grows.
 */
#include "DirectoryOffsets.h"

#include <cstring>
#include <limits>
#include <string_view>

namespace dicomkit::directory {

namespace {

constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFF;
// Tags are held with the group in the high half and the element in the low half, so (FFFE,E000) is
// 0xFFFEE000 and comparing two tags as numbers gives their order in a data set.
constexpr std::uint32_t kItem = 0xFFFEE000;
constexpr std::uint32_t kItemEnd = 0xFFFEE00D;
constexpr std::uint32_t kSequenceEnd = 0xFFFEE0DD;
constexpr std::uint32_t kRecordSequence = 0x00041220;
constexpr std::uint32_t kTransferSyntaxUid = 0x00020010;
constexpr std::size_t kPreamble = 128;  // bytes before "DICM"
constexpr std::string_view kExplicitLittleEndian = "1.2.840.10008.1.2.1";
// Deeper than the kit's nesting limit: such a file never reaches here.
constexpr int kMaxDepth = 130;

// The VR stays zero for items, delimiters and implicit VR elements, whose headers carry none.
struct Header {
    std::uint32_t tag = 0;
    char vr[2] = {0, 0};
    std::uint32_t length = 0;
};

// These VRs are followed by two reserved bytes and a 32-bit length, 12 bytes of header in all; the
// others have a 16-bit length and 8 bytes. Taking one form for the other would misplace the cursor
// for the rest of the walk.
bool IsLongForm(const char vr[2]) {
    static constexpr const char* kLongForms[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                 "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* form : kLongForms)
        if (vr[0] == form[0] && vr[1] == form[1]) return true;
    return false;
}

// Follows the bytes as the reader does, for what a DICOMDIR can hold:
// explicit VR little endian, sequences and items of either length, values
// of unknown VR that hold implicit VR sequences, encapsulated fragments.
class Walker {
public:
    explicit Walker(std::span<const std::uint8_t> bytes) : data_(bytes) {}

    std::optional<std::vector<std::uint32_t>> Offsets() {
        if (data_.size() < kPreamble + 4 || std::memcmp(data_.data() + kPreamble, "DICM", 4) != 0) return std::nullopt;
        pos_ = kPreamble + 4;
        std::string_view syntax;
        // The meta information is explicit VR little endian whatever the data set uses, and it
        // ends where an element of another group begins, so its group length is not needed.
        while (Remaining() >= 8 && Short(pos_) == 0x0002) {
            Header header;
            if (!ReadHeader(true, header) || header.length == kUndefinedLength || header.length > Remaining())
                return std::nullopt;
            if (header.tag == kTransferSyntaxUid) syntax = Text(header.length);
            pos_ += header.length;
        }
        if (syntax != kExplicitLittleEndian) return std::nullopt;
        while (Remaining() >= 8) {
            Header header;
            if (!ReadHeader(true, header)) return std::nullopt;
            // Elements ascend: past the sequence's place there is none.
            if (header.tag > kRecordSequence) break;
            if (header.tag == kRecordSequence) return Records(header);
            if (!SkipValue(header, true, 0)) return std::nullopt;
        }
        // An empty list means a readable file without records, which the caller can tell from a
        // failed walk.
        return std::vector<std::uint32_t>{};
    }

private:
    // Cannot wrap below zero, because the cursor moves past a length after that length was checked
    // against what is left.
    std::size_t Remaining() const { return data_.size() - pos_; }
    std::uint16_t Short(std::size_t at) const { return static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8); }
    std::uint32_t Long(std::size_t at) const { return static_cast<std::uint32_t>(Short(at)) | std::uint32_t{Short(at + 2)} << 16; }
    // The bytes 04 00 20 12 give 0x00041220.
    std::uint32_t TagAt(std::size_t at) const { return std::uint32_t{Short(at)} << 16 | Short(at + 2); }
    // A UID of odd length is padded to an even one: the 19 characters of explicit little endian
    // fill 20 bytes, and would not compare equal with the padding left on.
    std::string_view Text(std::uint32_t length) const {
        std::string_view text(reinterpret_cast<const char*>(data_.data()) + pos_, length);
        while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.remove_suffix(1);
        return text;
    }

    // Leaves the cursor on the first byte of the value. Items and delimiters have no VR even in
    // explicit VR data, hence the test by tag.
    bool ReadHeader(bool explicitVr, Header& header) {
        if (Remaining() < 8) return false;
        header.tag = TagAt(pos_);
        header.vr[0] = header.vr[1] = 0;
        if (!explicitVr || header.tag == kItem || header.tag == kItemEnd || header.tag == kSequenceEnd) {
            header.length = Long(pos_ + 4);
            pos_ += 8;
            return true;
        }
        header.vr[0] = static_cast<char>(data_[pos_ + 4]);
        header.vr[1] = static_cast<char>(data_[pos_ + 5]);
        if (IsLongForm(header.vr)) {
            if (Remaining() < 12) return false;
            header.length = Long(pos_ + 8);
            pos_ += 12;
        } else {
            header.length = Short(pos_ + 6);
            pos_ += 8;
        }
        return true;
    }

    // A defined length is jumped over without looking inside; an undefined one has to be followed
    // to its delimiter.
    bool SkipValue(const Header& header, bool explicitVr, int depth) {
        if (header.length != kUndefinedLength) {
            if (header.length > Remaining()) return false;
            pos_ += header.length;
            return true;
        }
        const std::string_view vr(header.vr, 2);
        if (!explicitVr || vr == "SQ") return SkipItems(explicitVr, depth);
        // A value of unknown VR holds an implicit VR little endian sequence.
        if (vr == "UN") return SkipItems(false, depth);
        if (vr == "OB" || vr == "OW") return SkipFragments();
        return false;
    }

    bool SkipItems(bool explicitVr, int depth) {
        if (depth >= kMaxDepth) return false;
        for (;;) {
            if (Remaining() < 8) return false;
            const std::uint32_t tag = TagAt(pos_), length = Long(pos_ + 4);
            pos_ += 8;
            if (tag == kSequenceEnd) return true;
            if (tag != kItem) return false;
            if (!SkipItem(length, explicitVr, depth + 1)) return false;
        }
    }

    bool SkipItem(std::uint32_t length, bool explicitVr, int depth) {
        if (length != kUndefinedLength) {
            if (length > Remaining()) return false;
            pos_ += length;
            return true;
        }
        // Nested values can hold item end marks of their own, so the elements are read in turn
        // instead of searching for the mark.
        for (;;) {
            Header header;
            if (!ReadHeader(explicitVr, header)) return false;
            if (header.tag == kItemEnd) return true;
            if (header.tag == kItem || header.tag == kSequenceEnd) return false;
            if (!SkipValue(header, explicitVr, depth)) return false;
        }
    }

    bool SkipFragments() {
        for (;;) {
            if (Remaining() < 8) return false;
            const std::uint32_t tag = TagAt(pos_), length = Long(pos_ + 4);
            pos_ += 8;
            if (tag == kSequenceEnd) return true;
            if (tag != kItem || length == kUndefinedLength || length > Remaining()) return false;
            pos_ += length;
        }
    }

    std::optional<std::vector<std::uint32_t>> Records(const Header& sequence) {
        const bool defined = sequence.length != kUndefinedLength;
        if (defined && sequence.length > Remaining()) return std::nullopt;
        const std::size_t end = defined ? pos_ + sequence.length : data_.size();
        std::vector<std::uint32_t> offsets;
        while (pos_ < end) {
            if (end - pos_ < 8) return std::nullopt;
            // The offset is that of the item's tag, not of its content, because the links between
            // records point there.
            const std::size_t start = pos_;
            const std::uint32_t tag = TagAt(pos_), length = Long(pos_ + 4);
            pos_ += 8;
            if (tag == kSequenceEnd && !defined) return offsets;
            if (tag != kItem || start > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
            offsets.push_back(static_cast<std::uint32_t>(start));
            // An item that reaches beyond a sequence of defined length contradicts it, and the
            // offsets after it could not be relied on.
            if (!SkipItem(length, true, 1) || pos_ > end) return std::nullopt;
        }
        // An undefined sequence must end in its delimiter.
        if (!defined) return std::nullopt;
        return offsets;
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<std::uint32_t>> RecordItemOffsets(std::span<const std::uint8_t> bytes) {
    return Walker(bytes).Offsets();
}

}  // namespace dicomkit::directory
