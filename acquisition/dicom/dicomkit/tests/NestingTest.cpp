// Files and received data sets whose items nest deeper than the kit's
// limit are refused before DCMTK parses them (its reader recurses per level
// and a few thousand levels overflow the stack), in every coding the reader
// takes; files up to the limit, and wide ones, load as before.

#include "acq/dicomkit/LDicomDS.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "testing/TempFolder.h"

using namespace dicomkit;

namespace {

constexpr std::uint32_t kUndefined = 0xFFFFFFFF;
constexpr std::uint32_t kReferencedSopSequence = Tag(0x0008, 0x1199);
constexpr std::uint32_t kReferencedSopInstance = Tag(0x0008, 0x1155);
constexpr std::uint32_t kPrivateCreator = Tag(0x0009, 0x0010);
constexpr std::uint32_t kPrivateSequence = Tag(0x0009, 0x1010);

enum class Syntax { kImplicitLittle, kExplicitLittle, kExplicitBig, kDeflated };

const char* SyntaxUid(Syntax syntax) {
    switch (syntax) {
    case Syntax::kImplicitLittle: return "1.2.840.10008.1.2";
    case Syntax::kExplicitLittle: return "1.2.840.10008.1.2.1";
    case Syntax::kExplicitBig: return "1.2.840.10008.1.2.2";
    case Syntax::kDeflated: return "1.2.840.10008.1.2.1.99";
    }
    return "";
}

// Writes DICOM data element by element in one coding.
class Coder {
public:
    Coder(bool explicitVr, bool bigEndian) : explicit_(explicitVr), big_(bigEndian) {}
    std::vector<std::uint8_t> bytes;

    void Short(std::uint16_t v) {
        if (big_) bytes.insert(bytes.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        else bytes.insert(bytes.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    }
    void Long(std::uint32_t v) {
        if (big_) { Short(std::uint16_t(v >> 16)); Short(std::uint16_t(v)); }
        else { Short(std::uint16_t(v)); Short(std::uint16_t(v >> 16)); }
    }
    void TagOf(std::uint32_t tag) {
        Short(TagGroup(tag));
        Short(TagElement(tag));
    }
    // An element header; long VRs take the 4-byte length form.
    void Header(std::uint32_t tag, const char* vrName, std::uint32_t length) {
        TagOf(tag);
        if (!explicit_) return Long(length);
        bytes.insert(bytes.end(), {std::uint8_t(vrName[0]), std::uint8_t(vrName[1])});
        const std::string name(vrName);
        if (name == "SQ" || name == "UN" || name == "OB") {
            Short(0);
            Long(length);
        } else {
            Short(static_cast<std::uint16_t>(length));
        }
    }
    void Text(std::uint32_t tag, const char* vrName, std::string value) {
        if (value.size() % 2) value.push_back(vrName == std::string("UI") ? '\0' : ' ');
        Header(tag, vrName, static_cast<std::uint32_t>(value.size()));
        bytes.insert(bytes.end(), value.begin(), value.end());
    }
    void Delimiter(std::uint16_t element) {
        Short(0xFFFE);
        Short(element);
        Long(0);
    }
    std::size_t HeaderSize(const char* vrName) const {
        const std::string name(vrName);
        return !explicit_ || name == "SQ" || name == "UN" || name == "OB" ? (explicit_ ? 12 : 8) : 8;
    }
    bool Explicit() const { return explicit_; }

private:
    bool explicit_, big_;
};

struct Nesting {
    int depth = 1;
    bool undefinedLengths = true;
    // The sequence is a private element of VR UN (explicit VR) whose items
    // are coded in implicit VR little endian, as a router leaves it.
    bool unknownVr = false;
};

// A data set holding one sequence whose items nest `depth` deep, the
// innermost holding an instance UID; written front to back (no recursion).
std::vector<std::uint8_t> NestedDataSet(Syntax syntax, const Nesting& n) {
    const bool big = syntax == Syntax::kExplicitBig;
    Coder top(syntax != Syntax::kImplicitLittle, big);
    top.Text(Tag(0x0008, 0x0016), "UI", "1.2.840.10008.1.20.1");
    top.Text(Tag(0x0008, 0x0018), "UI", "1.2.826.0.1.3680043.10.543.99");
    if (n.unknownVr) top.Text(kPrivateCreator, "LO", "NORVIK TEST");
    // The items and everything in them: the sequence's own coding.
    Coder inner = n.unknownVr ? Coder(false, false) : Coder(top.Explicit(), big);
    const std::uint32_t tag = n.unknownVr ? kPrivateSequence : kReferencedSopSequence;
    const char* vrName = n.unknownVr ? "UN" : "SQ";
    Coder leaf = inner;
    leaf.Text(kReferencedSopInstance, "UI", "1.2.3.4.5");
    // Defined lengths: the sequence of level k holds an item header and the
    // item's content, the sequence of level k + 1 with its header.
    const std::size_t depth = static_cast<std::size_t>(n.depth);
    std::vector<std::uint32_t> sequence(depth + 2, 0);
    sequence[depth] = static_cast<std::uint32_t>(8 + leaf.bytes.size());
    for (std::size_t k = depth - 1; k >= 1; --k)
        sequence[k] = static_cast<std::uint32_t>(8 + inner.HeaderSize(vrName) + sequence[k + 1]);
    top.Header(tag, vrName, n.undefinedLengths ? kUndefined : sequence[1]);
    for (std::size_t k = 1; k <= depth; ++k) {
        inner.Short(0xFFFE);
        inner.Short(0xE000);
        inner.Long(n.undefinedLengths ? kUndefined : sequence[k] - 8);
        if (k < depth) inner.Header(tag, vrName, n.undefinedLengths ? kUndefined : sequence[k + 1]);
    }
    inner.bytes.insert(inner.bytes.end(), leaf.bytes.begin(), leaf.bytes.end());
    if (n.undefinedLengths)
        for (std::size_t k = depth; k >= 1; --k) {
            inner.Delimiter(0xE00D);
            inner.Delimiter(0xE0DD);
        }
    top.bytes.insert(top.bytes.end(), inner.bytes.begin(), inner.bytes.end());
    return top.bytes;
}

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& in) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(in.size())) + 2);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (out.size() % 2) out.push_back(0);
    return out;
}

// A Part-10 file: preamble, meta information, the data set in `syntax`.
std::vector<std::uint8_t> NestedFile(Syntax syntax, const Nesting& n) {
    std::vector<std::uint8_t> data = NestedDataSet(syntax, n);
    if (syntax == Syntax::kDeflated) data = Deflate(data);
    Coder meta(true, false);
    meta.Header(Tag(0x0002, 0x0001), "OB", 2);
    meta.bytes.insert(meta.bytes.end(), {0, 1});
    meta.Text(Tag(0x0002, 0x0002), "UI", "1.2.840.10008.1.20.1");
    meta.Text(Tag(0x0002, 0x0003), "UI", "1.2.826.0.1.3680043.10.543.99");
    meta.Text(Tag(0x0002, 0x0010), "UI", SyntaxUid(syntax));
    Coder file(true, false);
    file.bytes.assign(128, 0);
    file.bytes.insert(file.bytes.end(), {'D', 'I', 'C', 'M'});
    file.Header(Tag(0x0002, 0x0000), "UL", 4);
    file.Long(static_cast<std::uint32_t>(meta.bytes.size()));
    file.bytes.insert(file.bytes.end(), meta.bytes.begin(), meta.bytes.end());
    file.bytes.insert(file.bytes.end(), data.begin(), data.end());
    return file.bytes;
}

std::string Name(Syntax syntax, const Nesting& n) {
    return std::string(SyntaxUid(syntax)) + (n.undefinedLengths ? " undefined" : " defined") +
           (n.unknownVr ? " UN" : "") + " depth " + std::to_string(n.depth);
}

struct Shape {
    Syntax syntax;
    bool undefinedLengths;
    bool unknownVr;
};

// Every coding the reader takes, both length forms, and the UN form.
const Shape kShapes[] = {
    {Syntax::kImplicitLittle, true, false}, {Syntax::kImplicitLittle, false, false},
    {Syntax::kExplicitLittle, true, false}, {Syntax::kExplicitLittle, false, false},
    {Syntax::kExplicitBig, true, false},    {Syntax::kExplicitBig, false, false},
    {Syntax::kDeflated, true, false},       {Syntax::kDeflated, false, false},
    {Syntax::kExplicitLittle, true, true},  {Syntax::kExplicitLittle, false, true},
};

// The innermost item's instance UID, found by a tree search.
std::string Innermost(const LDicomDS& ds) {
    return ds.GetStringValue(ds.FindFirstElement(nullptr, kReferencedSopInstance, true)).value_or("");
}

}  // namespace

TEST(Nesting, FilesUpToTheLimitLoadAndDeeperOnesAreRefusedBeforeTheReaderRecurses) {
    testing_support::TempFolder folder("nesting");
    for (const Shape& shape : kShapes) {
        for (const int depth : {kMaxItemNesting, kMaxItemNesting + 1, 6000}) {
            const Nesting n{depth, shape.undefinedLengths, shape.unknownVr};
            SCOPED_TRACE(Name(shape.syntax, n));
            const std::vector<std::uint8_t> bytes = NestedFile(shape.syntax, n);
            const auto path = folder / "nested.dcm";
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
            LDicomDS fromFile, fromMemory;
            const int expected = depth <= kMaxItemNesting ? kSuccess : kErrorFileFormat;
            ASSERT_EQ(fromFile.LoadDS(path), expected);
            ASSERT_EQ(fromMemory.LoadDS(std::span<const std::uint8_t>(bytes)), expected);
            if (expected != kSuccess) {
                EXPECT_TRUE(fromFile.IsEmpty());
                continue;
            }
            // An item of VR UN keeps its bytes unparsed below the first level.
            if (!shape.unknownVr) {
                EXPECT_EQ(Innermost(fromFile), "1.2.3.4.5");
            }
            EXPECT_EQ(fromFile.GetStringValue(fromFile.FindFirstElement(nullptr, Tag(0x0008, 0x0018), false)),
                      "1.2.826.0.1.3680043.10.543.99");
        }
    }
}

TEST(Nesting, ReceivedDataSetsAreCheckedInTheirTransferSyntax) {
    for (const Shape& shape : kShapes) {
        for (const int depth : {kMaxItemNesting, kMaxItemNesting + 1, 50000}) {
            const Nesting n{depth, shape.undefinedLengths, shape.unknownVr};
            SCOPED_TRACE(Name(shape.syntax, n));
            std::vector<std::uint8_t> bytes = NestedDataSet(shape.syntax, n);
            if (shape.syntax == Syntax::kDeflated) bytes = Deflate(bytes);
            LDicomDS ds;
            ASSERT_EQ(ds.LoadDataSet(bytes, SyntaxUid(shape.syntax)), depth <= kMaxItemNesting ? kSuccess : kErrorFileFormat);
            if (depth <= kMaxItemNesting && !shape.unknownVr) {
                EXPECT_EQ(Innermost(ds), "1.2.3.4.5");
            }
        }
    }
    LDicomDS ds;
    EXPECT_EQ(ds.LoadDataSet(NestedDataSet(Syntax::kExplicitLittle, {}), "1.2.3.4"), kErrorTransferSyntax);
}

// Without meta information the reader guesses the coding; every coding is
// checked.
TEST(Nesting, ABareDataSetIsCheckedInEveryCodingTheReaderMightGuess) {
    for (const Syntax syntax : {Syntax::kImplicitLittle, Syntax::kExplicitLittle, Syntax::kExplicitBig}) {
        for (const int depth : {kMaxItemNesting, 6000}) {
            const Nesting n{depth, depth > kMaxItemNesting, false};
            SCOPED_TRACE(Name(syntax, n));
            const std::vector<std::uint8_t> bytes = NestedDataSet(syntax, n);
            LDicomDS ds;
            ASSERT_EQ(ds.LoadDS(std::span<const std::uint8_t>(bytes)), depth <= kMaxItemNesting ? kSuccess : kErrorFileFormat);
        }
    }
}

namespace {

// The process's peak virtual memory in kilobytes (it only grows).
long PeakVirtualMemory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmPeak:", 0) == 0) return std::stol(line.substr(7));
    return -1;
}

}  // namespace

// From a compressed stream DCMTK cannot tell that a value claims more bytes
// than there are, and allocated what a forged length claimed (a fuzzer
// found it): such a deflated data set is refused before DCMTK reads it.
TEST(Nesting, ADeflatedValueThatClaimsMoreThanTheDataHoldsIsRefusedUnread) {
    Coder c(true, false);
    c.Text(Tag(0x0008, 0x0016), "UI", "1.2.840.10008.1.20.1");
    c.Text(Tag(0x0008, 0x0018), "UI", "1.2.826.0.1.3680043.10.543.97");
    c.Header(Tag(0x0009, 0x1001), "OB", 512u << 20);  // 512 MB claimed, 16 bytes there
    c.bytes.insert(c.bytes.end(), 16, 0x55);
    const std::vector<std::uint8_t> deflated = Deflate(c.bytes);
    const long before = PeakVirtualMemory();
    LDicomDS ds;
    EXPECT_EQ(ds.LoadDataSet(deflated, SyntaxUid(Syntax::kDeflated)), kErrorFileFormat);
    EXPECT_LT(PeakVirtualMemory() - before, 256L * 1024) << "kilobytes more at the peak";
    // Uncompressed, DCMTK checks the same value against the data itself.
    EXPECT_EQ(ds.LoadDataSet(c.bytes, SyntaxUid(Syntax::kExplicitLittle)), kErrorFileFormat);
}

// Breadth is no depth: thousands of sibling items, each with a sequence of
// its own, load.
TEST(Nesting, ManySiblingItemsAreNoDeepNesting) {
    Coder c(true, false);
    c.Text(Tag(0x0008, 0x0016), "UI", "1.2.840.10008.1.20.1");
    c.Text(Tag(0x0008, 0x0018), "UI", "1.2.826.0.1.3680043.10.543.98");
    c.Header(kReferencedSopSequence, "SQ", kUndefined);
    for (int i = 0; i < 5000; ++i) {
        c.Short(0xFFFE);
        c.Short(0xE000);
        c.Long(kUndefined);
        c.Header(Tag(0x0040, 0xA730), "SQ", kUndefined);  // Content Sequence, one item
        c.Short(0xFFFE);
        c.Short(0xE000);
        c.Long(kUndefined);
        c.Text(kReferencedSopInstance, "UI", "1.2.3." + std::to_string(i));
        c.Delimiter(0xE00D);
        c.Delimiter(0xE0DD);
        c.Delimiter(0xE00D);
    }
    c.Delimiter(0xE0DD);
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDataSet(c.bytes, "1.2.840.10008.1.2.1"), kSuccess);
    pDICOMELEMENT sequence = ds.FindFirstElement(nullptr, kReferencedSopSequence, false);
    int items = 0;
    for (pDICOMELEMENT item = ds.GetChildElement(sequence); item != nullptr; item = ds.GetNextElement(item)) ++items;
    EXPECT_EQ(items, 5000);
}
