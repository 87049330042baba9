// The data-set coder on hand-made streams and data sets: codings, padding,
// value representations, group lengths, encapsulated pixel data, the meta
// group, Part-10 writing, and hostile input.

#include "DictionaryEnvironment.h"
#include "testing/TempFolder.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/RTC.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace ws;
using testing_support::TempFolder;

namespace {

const auto* const kDictionary = ::testing::AddGlobalTestEnvironment(new DictionaryEnvironment);

using Bytes = std::vector<std::uint8_t>;

// Little-endian stream builder.
struct Stream {
    Bytes b;
    Stream& U16(std::uint16_t v) { return b.push_back(v & 0xFF), b.push_back(v >> 8), *this; }
    Stream& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Stream& Text(const char* t) { return b.insert(b.end(), t, t + std::strlen(t)), *this; }
    Stream& Raw(const Bytes& bytes) { return b.insert(b.end(), bytes.begin(), bytes.end()), *this; }
    // Explicit VR little endian element with a short or long header.
    Stream& Short(std::uint16_t g, std::uint16_t e, const char* vr, const std::string& value) {
        U16(g).U16(e).Text(vr).U16(static_cast<std::uint16_t>(value.size()));
        return b.insert(b.end(), value.begin(), value.end()), *this;
    }
    Stream& Long(std::uint16_t g, std::uint16_t e, const char* vr, std::uint32_t length) {
        return U16(g).U16(e).Text(vr).U16(0).U32(length);
    }
    Stream& Item(std::uint16_t e, std::uint32_t length) { return U16(0xFFFE).U16(e).U32(length); }
};

VR* Element(std::uint16_t g, std::uint16_t e, std::uint16_t vrCode, const void* bytes, std::uint32_t n) {
    auto* v = new VR(g, e, 0, false);
    if (n) {
        auto* copy = static_cast<std::uint8_t*>(std::malloc(n));
        std::memcpy(copy, bytes, n);
        v->SetData(copy, n, 1);
    }
    v->vr = vrCode;
    return v;
}

VR* Text(std::uint16_t g, std::uint16_t e, std::uint16_t vrCode, const char* text) {
    return Element(g, e, vrCode, text, static_cast<std::uint32_t>(std::strlen(text)));
}

Bytes Encode(DICOMObject& set, int code, DICOMCoder* coder = nullptr) {
    DICOMCoder local;
    DICOMCoder& c = coder ? *coder : local;
    LinkedBuffer out;
    EXPECT_TRUE(c.WriteDataSet(&set, out, code)) << "error " << c.errorCode;
    std::uint8_t* block = nullptr;
    long n = out.TakeOutput(&block);
    Bytes bytes(block, block + (n > 0 ? n : 0));
    std::free(block);
    return bytes;
}

bool Decode(const Bytes& bytes, DICOMObject& set, int code, DICOMCoder& coder) {
    auto* copy = static_cast<std::uint8_t*>(std::malloc(bytes.size() + 1));
    std::memcpy(copy, bytes.data(), bytes.size());
    MemoryBuffer in(copy, bytes.size(), true, ByteOrderOfCoding(code));
    return coder.ReadDataSet(in, &set, code, false, false);
}

std::string Value(DICOMObject& set, std::uint16_t g, std::uint16_t e) {
    VR* v = set.Find(g, e);
    return v && v->data ? std::string(reinterpret_cast<char*>(v->data), v->length) : std::string();
}

Bytes ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A small image data set: identity, size, 16-bit pixels.
void FillImage(DICOMObject& set, std::uint32_t pixelBytes = 8) {
    set.Push(Text(0x0008, 0x0016, vr::UI, "1.2.840.10008.5.1.4.1.1.1"));
    set.Push(Text(0x0008, 0x0018, vr::UI, "1.2.3.4"));
    set.Push(Text(0x0010, 0x0010, vr::PN, "Doe^Jane"));
    std::uint16_t bits = 16, rows = 2;
    set.Push(Element(0x0028, 0x0010, vr::US, &rows, 2));
    set.Push(Element(0x0028, 0x0100, vr::US, &bits, 2));
    Bytes pixels(pixelBytes);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);
    set.Push(Element(0x7FE0, 0x0010, vr::OW, pixels.data(), static_cast<std::uint32_t>(pixels.size())));
}

// ---------------------------------------------------------------- codings

class Coding : public ::testing::TestWithParam<int> {};

TEST_P(Coding, DataSetRoundTrips) {
    DICOMDataObject set;
    FillImage(set);
    std::uint16_t at[2] = {0x0010, 0x0020};
    double fd = -2.5;
    set.Push(Element(0x0020, 0x9165, vr::AT, at, 4));
    set.Push(Element(0x0008, 0x1163, vr::FD, &fd, 8));
    set.Push(Text(0x0008, 0x0060, vr::CS, "CR"));
    auto* sequence = new VR(0x0008, 0x1140, 0, false);
    set.Push(sequence);
    auto* item = new DICOMDataObject();
    item->Push(Text(0x0008, 0x1155, vr::UI, "1.2.3"));
    set.AddSequenceItem(item, true);
    Bytes bytes = Encode(set, GetParam());

    DICOMDataObject back;
    DICOMCoder coder;
    ASSERT_TRUE(Decode(bytes, back, GetParam(), coder)) << coder.errorCode;
    EXPECT_EQ(back.GetUShort(0x0028, 0x0010), 2);
    std::uint16_t g = 0, e = 0;
    ASSERT_TRUE(back.Find(0x0020, 0x9165)->GetAttributeTag(g, e));
    EXPECT_EQ(g, 0x0010);
    EXPECT_EQ(e, 0x0020);
    double readFd = 0;
    back.Find(0x0008, 0x1163)->GetDoubleValue(readFd);
    EXPECT_EQ(readFd, -2.5);
    EXPECT_EQ(Value(back, 0x0008, 0x0060), "CR");
    VR* pixels = back.Find(0x7FE0, 0x0010);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(pixels->length, 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pixels->data[i], static_cast<std::uint8_t>(i * 7 + 1));
    VR* readSequence = back.Find(0x0008, 0x1140);
    ASSERT_TRUE(readSequence && readSequence->HasItems());
    EXPECT_EQ(Value(*readSequence->sequence->First()->element, 0x0008, 0x1155), std::string("1.2.3\0", 6));
}

INSTANTIATE_TEST_SUITE_P(AllCodings, Coding,
                         ::testing::Values(kCodingImplicitLittle, kCodingExplicitLittle, kCodingExplicitBig));

// ---------------------------------------------------------------- padding and VRs

TEST(CoderWrite, OddValuesArePaddedByTheirKind) {
    struct Case {
        std::uint16_t vrCode;
        const char* value;
        std::uint8_t pad;
    } cases[] = {{vr::LO, "ABCDE", ' '}, {vr::UI, "1.2.3", 0}, {vr::OB, "\x01\x02\x03", 0}, {vr::PN, "Doe", ' '}};
    for (const Case& c : cases) {
        DICOMDataObject set;
        set.Push(Text(0x0009, 0x1001, c.vrCode, c.value));
        Bytes bytes = Encode(set, kCodingImplicitLittle);
        std::size_t n = std::strlen(c.value);
        // group length (12 bytes), then tag, 32-bit length, value
        ASSERT_EQ(bytes.size(), 12 + 8 + n + 1);
        EXPECT_EQ(bytes[12 + 4], n + 1);
        EXPECT_EQ(bytes.back(), c.pad) << c.value;
    }
}

// The in-memory form pads texts with a zero byte; on the wire it is a blank.
TEST(CoderWrite, ZeroPaddedTextIsWrittenWithABlank) {
    DICOMDataObject set;
    auto* v = new VR(0x0008, 0x0060, 0, false);
    v->SetString("ABC");  // "ABC\0"
    v->vr = vr::CS;
    set.Push(v);
    Bytes bytes = Encode(set, kCodingExplicitLittle);
    EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "ABC ");
}

// Unknown VRs go out as UN with a 32-bit length, never as two zero bytes.
TEST(CoderWrite, UnknownVRIsWrittenAsUN) {
    DICOMDataObject set;
    set.Push(Text(0x0009, 0x1010, 0, "ab"));
    Bytes bytes = Encode(set, kCodingExplicitLittle);
    Stream expected;
    expected.Long(0x0009, 0x1010, "UN", 2).Text("ab");
    EXPECT_EQ(bytes, expected.b);
}

TEST(CoderWrite, TextTooLongForAShortLengthIsWrittenAsUN) {
    DICOMDataObject set;
    std::string text(70000, 'x');
    set.Push(Text(0x0020, 0x4000, vr::LT, text.c_str()));
    Bytes bytes = Encode(set, kCodingExplicitLittle);
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 6), "UN");
    DICOMDataObject back;
    DICOMCoder coder;
    ASSERT_TRUE(Decode(bytes, back, kCodingExplicitLittle, coder));
    EXPECT_EQ(back.Find(0x0020, 0x4000)->length, 70000u);
}

// Newer VRs and VRs the toolkit does not know keep the stream in step.
TEST(CoderRead, NewerAndUnknownVRsKeepTheStreamInStep) {
    Stream s;
    s.Long(0x0008, 0x0119, "UC", 4).Text("abcd");
    s.Long(0x0072, 0x0083, "UV", 8).U32(5).U32(0);
    s.Long(0x0073, 0x1001, "XX", 2).Text("zz");  // a VR of a later edition
    s.Short(0x0080, 0x0001, "US", std::string("\x07\x00", 2));
    DICOMDataObject set;
    DICOMCoder coder;
    ASSERT_TRUE(Decode(s.b, set, kCodingExplicitLittle, coder)) << coder.errorCode;
    EXPECT_EQ(set.Find(0x0008, 0x0119)->vr, vr::UC);
    EXPECT_EQ(Value(set, 0x0073, 0x1001), "zz");
    EXPECT_EQ(set.GetUShort(0x0080, 0x0001), 7);
}

// Pixel values read from an implicit stream are SS when Pixel
// Representation says the pixels are signed (in the items of the data set
// too), so that they go on in explicit VR with their sign; lookup-table
// descriptors stay US.
TEST(CoderRead, ImplicitPixelValuesFollowPixelRepresentation) {
    const struct {
        int pixelRepresentation;  // -1: none
        std::uint16_t vrCode;
        const char* letters;
    } cases[] = {{1, vr::SS, "SS"}, {0, vr::US, "US"}, {-1, vr::US, "US"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixelRepresentation);
        DICOMDataObject set;
        const std::int16_t padding = -2000, descriptor[3] = {256, -100, 16};
        if (c.pixelRepresentation >= 0) {
            const std::uint16_t representation = static_cast<std::uint16_t>(c.pixelRepresentation);
            set.Push(Element(0x0028, 0x0103, vr::US, &representation, 2));
        }
        set.Push(Element(0x0028, 0x0120, vr::SS, &padding, 2));
        set.Push(Element(0x0028, 0x1101, vr::SS, descriptor, 6));
        set.Push(new VR(0x0040, 0x9096, 0, false));
        auto* item = new DICOMDataObject();
        item->Push(Element(0x0040, 0x9216, vr::SS, &padding, 2));
        set.AddSequenceItem(item, true);

        DICOMDataObject back;
        DICOMCoder coder;
        ASSERT_TRUE(Decode(Encode(set, kCodingImplicitLittle), back, kCodingImplicitLittle, coder));
        EXPECT_EQ(back.Find(0x0028, 0x0120)->vr, c.vrCode);
        EXPECT_EQ(back.Find(0x0028, 0x1101)->vr, vr::US);
        VR* mapping = back.Find(0x0040, 0x9096);
        ASSERT_TRUE(mapping && mapping->HasItems());
        EXPECT_EQ(mapping->sequence->First()->element->Find(0x0040, 0x9216)->vr, c.vrCode);
        Bytes explicitBytes = Encode(back, kCodingExplicitLittle);
        Stream padded;
        padded.Short(0x0028, 0x0120, c.letters, std::string("\x30\xF8", 2));
        EXPECT_NE(std::search(explicitBytes.begin(), explicitBytes.end(), padded.b.begin(), padded.b.end()),
                  explicitBytes.end());
    }
}

TEST(CoderWrite, EmptySequenceIsKept) {
    DICOMDataObject set;
    auto* empty = new VR(0x0008, 0x1110, 0, false);
    empty->vr = vr::SQ;
    set.Push(empty);
    Bytes bytes = Encode(set, kCodingExplicitLittle);
    Stream expected;
    expected.Long(0x0008, 0x1110, "SQ", 0);
    EXPECT_EQ(bytes, expected.b);
}

TEST(CoderWrite, GroupLengthsByCoding) {
    auto build = [](DICOMDataObject& set) {
        set.Push(Element(0x0002, 0x0001, vr::OB, "\x00\x01", 2));
        set.Push(Text(0x0002, 0x0010, vr::UI, "1.2.840.10008.1.2"));
        set.Push(Text(0x0008, 0x0060, vr::CS, "CR"));
        set.Push(Text(0x0010, 0x0010, vr::PN, "X^Y"));
    };
    DICOMDataObject explicitSet, implicitSet;
    build(explicitSet);
    build(implicitSet);
    Bytes e = Encode(explicitSet, kCodingExplicitLittle);
    Stream expected;
    // (0002,0000) counts the real header sizes: 12 for OB, 8 for UI.
    expected.Short(0x0002, 0x0000, "UL", std::string("\x28\x00\x00\x00", 4));
    expected.Long(0x0002, 0x0001, "OB", 2).U16(0x0100);
    expected.Short(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2\0", 18));
    expected.Short(0x0008, 0x0060, "CS", "CR").Short(0x0010, 0x0010, "PN", "X^Y ");
    EXPECT_EQ(e, expected.b);
    Bytes i = Encode(implicitSet, kCodingImplicitLittle);
    // implicit: every group length is written; group 0008 holds 8 + 2 bytes
    auto at = std::search(i.begin(), i.end(), std::begin("\x08\x00\x00\x00"), std::end("\x08\x00\x00\x00") - 1);
    ASSERT_NE(at, i.end());
    EXPECT_EQ(at[8], 10);
}

// ---------------------------------------------------------------- big endian

TEST(CoderRead, BigEndianValuesComeOutInHostOrder) {
    DICOMDataObject set;
    FillImage(set);
    float fl = 1.25f;
    set.Push(Element(0x0018, 0x1100, vr::FL, &fl, 4));
    Bytes bytes = Encode(set, kCodingExplicitBig);
    // Rows (0028,0010) = 2 is 00 02 on the wire
    Bytes rows = {0x00, 0x28, 0x00, 0x10, 'U', 'S', 0x00, 0x02, 0x00, 0x02};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), rows.begin(), rows.end()), bytes.end());
    // an attribute tag is two 16-bit numbers, each big endian on the wire
    DICOMDataObject withTag;
    std::uint16_t at[2] = {0x0010, 0x0020};
    withTag.Push(Element(0x0020, 0x9165, vr::AT, at, 4));
    Bytes tagBytes = Encode(withTag, kCodingExplicitBig);
    EXPECT_EQ(Bytes(tagBytes.end() - 4, tagBytes.end()), (Bytes{0x00, 0x10, 0x00, 0x20}));
    DICOMDataObject back;
    DICOMCoder coder;
    ASSERT_TRUE(Decode(bytes, back, kCodingExplicitBig, coder));
    float readFl = 0;
    back.Find(0x0018, 0x1100)->GetFloat(readFl);
    EXPECT_EQ(readFl, 1.25f);
    EXPECT_EQ(back.Find(0x7FE0, 0x0010)->vr, vr::OW);
}

// Implicit streams carry no VR: 16-bit pixel data is a word value (OW) in
// explicit VR, not OB.
TEST(CoderRead, ImplicitWordPixelsBecomeOW) {
    DICOMDataObject set;
    FillImage(set);
    Bytes implicitBytes = Encode(set, kCodingImplicitLittle);
    DICOMDataObject back;
    DICOMCoder coder;
    ASSERT_TRUE(Decode(implicitBytes, back, kCodingImplicitLittle, coder));
    EXPECT_EQ(back.Find(0x7FE0, 0x0010)->vr, vr::OW);
    back.Find(0x7FE0, 0x0010)->vr = 0;  // as a caller may leave it
    Bytes explicitBytes = Encode(back, kCodingExplicitLittle);
    EXPECT_EQ(std::string(explicitBytes.end() - 8 - 12 + 4, explicitBytes.end() - 8 - 12 + 6), "OW");
}

// ---------------------------------------------------------------- encapsulated

Stream EncapsulatedHeader() {
    Stream s;
    s.Long(0x7FE0, 0x0010, "OB", kUndefinedLength);
    return s;
}

void PushFrames(DICOMObject& set, int frames) {
    std::string n = std::to_string(frames);
    set.Push(Text(0x0028, 0x0008, vr::IS, n.c_str()));
}

struct EncapsulatedCase {
    const char* what;
    int frames;
    Bytes offsetTable;
    std::vector<Bytes> fragments;
    std::vector<std::uint32_t> frameStarts;  // empty: must fail
};

class Encapsulated : public ::testing::TestWithParam<EncapsulatedCase> {};

TEST_P(Encapsulated, FramesAreJoinedFromTheirFragments) {
    const EncapsulatedCase& c = GetParam();
    Stream s = EncapsulatedHeader();
    s.Item(0xE000, static_cast<std::uint32_t>(c.offsetTable.size())).Raw(c.offsetTable);
    Bytes all;
    for (const Bytes& f : c.fragments) {
        s.Item(0xE000, static_cast<std::uint32_t>(f.size())).Raw(f);
        all.insert(all.end(), f.begin(), f.end());
    }
    s.Item(0xE0DD, 0);
    DICOMDataObject set;
    PushFrames(set, c.frames);
    DICOMCoder coder;
    bool ok = Decode(s.b, set, kCodingExplicitLittle, coder);
    if (c.frameStarts.empty()) {
        EXPECT_FALSE(ok) << c.what;
        return;
    }
    ASSERT_TRUE(ok) << c.what << " error " << coder.errorCode;
    VR* pixels = set.Find(0x7FE0, 0x0010);
    VR* marker = set.Find(0x7FE0, 0x000F);
    ASSERT_TRUE(pixels && marker);
    EXPECT_EQ(Bytes(pixels->data, pixels->data + pixels->length), all) << c.what;
    std::vector<std::uint32_t> starts(marker->length / 4);
    std::memcpy(starts.data(), marker->data, marker->length);
    EXPECT_EQ(starts, c.frameStarts) << c.what;
}

Bytes Offsets(std::initializer_list<std::uint32_t> values) {
    Stream s;
    for (std::uint32_t v : values) s.U32(v);
    return s.b;
}

const Bytes kA = {1, 2, 3, 4}, kB = {5, 6}, kC = {7, 8, 9, 10, 11, 12};
const Bytes kJpegA = {0xFF, 0xD8, 0xFF, 0xC3}, kJpegB = {0xFF, 0xD8, 0xFF, 0xC4};

INSTANTIATE_TEST_SUITE_P(
    Cases, Encapsulated,
    ::testing::Values(
        EncapsulatedCase{"one fragment per frame, filled table", 2, Offsets({0, 12}), {kA, kB}, {0, 4}},
        EncapsulatedCase{"one fragment per frame, empty table", 2, {}, {kA, kB}, {0, 4}},
        EncapsulatedCase{"one frame in two fragments, empty table", 1, {}, {kA, kB}, {0}},
        EncapsulatedCase{"one frame in two fragments, filled table", 1, Offsets({0}), {kA, kB}, {0}},
        EncapsulatedCase{"two frames in three fragments, filled table", 2, Offsets({0, 22}), {kA, kB, kC}, {0, 6}},
        EncapsulatedCase{"two JPEG frames in three fragments, empty table", 2, {}, {kJpegA, kB, kJpegB}, {0, 6}},
        EncapsulatedCase{"fewer fragments than frames", 3, {}, {kA, kB}, {}},
        EncapsulatedCase{"frames not told apart", 2, {}, {kA, kB, kC}, {}},
        EncapsulatedCase{"offset inside a fragment", 2, Offsets({0, 5}), {kA, kB, kC}, {}}));

// Two offsets {0, 1001} over 2000 bytes: an empty offset table, items of
// 1002 and 1000 bytes (each odd frame padded with a zero), the delimiter.
TEST(CoderWrite, CompressedFramesAreWrittenAsItems) {
    DICOMDataObject set;
    std::uint32_t offsets[2] = {0, 1001};
    Bytes pixels(2000, 0xAB);
    set.Push(Element(0x7FE0, 0x000F, vr::UL, offsets, 8));
    set.Push(Element(0x7FE0, 0x0010, vr::OB, pixels.data(), 2000));
    Bytes bytes = Encode(set, kCodingExplicitLittle);
    Stream expected = EncapsulatedHeader();
    expected.Item(0xE000, 0).Item(0xE000, 1002).Raw(Bytes(1001, 0xAB)).Raw({0});
    expected.Item(0xE000, 1000).Raw(Bytes(999, 0xAB)).Raw({0}).Item(0xE0DD, 0);
    EXPECT_EQ(bytes, expected.b);
}

// ---------------------------------------------------------------- meta group and files

TEST(CoderFile, MetaGroupNamesTheEncodingOfCompressedFrames) {
    TempFolder dir("wscoder");
    struct Case {
        const char* kept;
        Bytes firstBytes;
        const char* written;
    } cases[] = {
        {"1.2.840.10008.1.2.4.80", {1, 2, 3, 4}, "1.2.840.10008.1.2.4.80"},  // kept from the file read
        {"", {0xFF, 0xD8, 0xFF, 0xC0, 0, 4, 0, 0}, "1.2.840.10008.1.2.4.50"},
        {"", {0xFF, 0xD8, 0xFF, 0xF7, 0, 4, 0, 0}, "1.2.840.10008.1.2.4.80"},
        {"1.2.840.10008.1.2.1", {0xFF, 0xD8, 0xFF, 0xC3, 0, 4, 0, 0}, "1.2.840.10008.1.2.4.70"},
    };
    for (const Case& c : cases) {
        DICOMDataObject set;
        FillImage(set);
        set.SetTransferSyntaxUID(c.kept);
        std::uint32_t offset = 0;
        Bytes frame = c.firstBytes;
        frame.resize(64, 0);
        set.Push(Element(0x7FE0, 0x000F, vr::UL, &offset, 4));
        set.Push(Element(0x7FE0, 0x0010, vr::OB, frame.data(), 64));
        auto path = (dir / "c.dcm").string();
        DICOMCoder coder;
        ASSERT_TRUE(coder.WriteFile(path.c_str(), kFilePart10Explicit, &set, false)) << c.written;
        DICOMDataObject back;
        ASSERT_TRUE(back.LoadFile(path.c_str(), false));
        EXPECT_STREQ(back.TransferSyntaxUID(), c.written);
    }
}

TEST(CoderFile, CompressedFramesOfUnknownEncodingAreNotWritten) {
    TempFolder dir("wscoder");
    DICOMDataObject set;
    FillImage(set);
    std::uint32_t offset = 0;
    set.Push(Element(0x7FE0, 0x000F, vr::UL, &offset, 4));
    auto path = (dir / "x.dcm").string();
    DICOMCoder coder;
    EXPECT_FALSE(coder.WriteFile(path.c_str(), kFilePart10Explicit, &set, true));
    EXPECT_EQ(coder.errorCode, kCoderBadStream);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(CoderFile, Part10FormatsReadBack) {
    TempFolder dir("wscoder");
    for (int format : {kFileBareImplicit, kFilePart10Implicit, kFilePart10Explicit}) {
        DICOMDataObject set;
        FillImage(set);
        auto path = (dir / ("f" + std::to_string(format) + ".dcm")).string();
        ASSERT_TRUE(set.SaveFile(path.c_str(), true, nullptr, format));
        EXPECT_NE(set.Find(0x0010, 0x0010), nullptr);  // kept
        Bytes bytes = ReadAll(path);
        EXPECT_EQ(bytes.size() > 132 && std::memcmp(bytes.data() + 128, "DICM", 4) == 0,
                  format != kFileBareImplicit);
        DICOMDataObject back;
        ASSERT_TRUE(back.LoadFile(path.c_str(), false)) << format;
        EXPECT_EQ(Value(back, 0x0010, 0x0010), "Doe^Jane");
        EXPECT_EQ(back.Find(0x0002, 0x0010), nullptr);  // the meta group is not part of the data set
    }
}

// A failed write leaves neither a half-written file nor a temporary one, and
// an older file under the final name stays as it was.
TEST(CoderFile, FailedWriteLeavesNothingBehind) {
    TempFolder dir("wscoder");
    auto path = (dir / "image.dcm").string();
    {
        DICOMDataObject set;
        FillImage(set);
        ASSERT_TRUE(set.SaveFile(path.c_str(), false));
    }
    Bytes before = ReadAll(path);
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;  // the file system refuses a file larger than this
    setrlimit(RLIMIT_FSIZE, &small);
    DICOMDataObject big;
    FillImage(big, 200000);
    DICOMCoder coder;
    bool written = coder.WriteFile(path.c_str(), kFilePart10Explicit, &big, false);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(written);
    EXPECT_NE(coder.errorCode, kCoderNoError);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    EXPECT_FALSE(big.SaveFile((dir / "missing" / "x.dcm").string().c_str(), false));
}

TEST(CoderFile, SavedFileIsReadableByOthers) {
    TempFolder dir("wscoder");
    auto path = (dir / "image.dcm").string();
    DICOMDataObject set;
    FillImage(set);
    ASSERT_TRUE(set.SaveFile(path.c_str(), false));
    auto perms = std::filesystem::status(path).permissions();
    EXPECT_NE(perms & std::filesystem::perms::others_read, std::filesystem::perms::none);
}

TEST(CoderFile, MemoryImageRoundTrips) {
    DICOMDataObject set;
    FillImage(set);
    std::uint8_t* bytes = nullptr;
    long n = set.SaveToMemory(&bytes);
    ASSERT_GT(n, 0);
    EXPECT_EQ(set.Find(0x0010, 0x0010), nullptr);  // emptied
    Bytes image(bytes, bytes + n);
    std::free(bytes);
    // A memory image starts with the meta group, so it also reads with a
    // preamble put in front of it.
    Bytes withPreamble(128, 0);
    withPreamble.insert(withPreamble.end(), {'D', 'I', 'C', 'M'});
    withPreamble.insert(withPreamble.end(), image.begin(), image.end());
    for (const Bytes& b : {image, withPreamble}) {
        DICOMDataObject back;
        ASSERT_TRUE(back.LoadFromMemory(b.data(), b.size(), false));
        EXPECT_EQ(Value(back, 0x0010, 0x0010), "Doe^Jane");
        EXPECT_STREQ(back.TransferSyntaxUID(), "1.2.840.10008.1.2");
    }
}

// Header-only reads stop after group 0020; when the first 10000 bytes end
// inside a long element before that, the read is repeated as a full one.
TEST(CoderFile, HeaderOnlyReads) {
    TempFolder dir("wscoder");
    DICOMDataObject set;
    FillImage(set);
    set.Push(Text(0x0020, 0x0013, vr::IS, "1"));
    auto path = (dir / "h.dcm").string();
    ASSERT_TRUE(set.SaveFile(path.c_str(), true));
    DICOMDataObject header;
    ASSERT_TRUE(header.LoadFile(path.c_str(), true));
    EXPECT_NE(header.Find(0x0028, 0x0010), nullptr);  // the first element past 0020 ends it
    EXPECT_EQ(header.Find(0x7FE0, 0x0010), nullptr);

    std::string longText(20000, 'p');
    set.Push(Text(0x0019, 0x1001, vr::UN, longText.c_str()));
    ASSERT_TRUE(set.SaveFile(path.c_str(), true));
    DICOMDataObject retried;
    ASSERT_TRUE(retried.LoadFile(path.c_str(), true));
    EXPECT_EQ(retried.Find(0x0019, 0x1001)->length, 20000u);
}

TEST(CoderFile, ExplicitStreamWithoutPreambleIsSniffed) {
    Stream s;
    s.Short(0x0008, 0x0005, "CS", "ISO_IR 100").Short(0x0010, 0x0010, "PN", "Doe^John");
    s.b.resize(140, 0);
    EXPECT_TRUE(LooksLikeDICOMStream(s.b.data()));
    DICOMDataObject set;
    DICOMCoder coder;
    Stream exact;
    exact.Short(0x0008, 0x0005, "CS", "ISO_IR 100").Short(0x0010, 0x0010, "PN", std::string(114, 'A'));
    ASSERT_TRUE(coder.ReadMemoryFile(exact.b.data(), exact.b.size(), &set, false)) << coder.errorCode;
    EXPECT_EQ(Value(set, 0x0008, 0x0005), "ISO_IR 100");
    EXPECT_STREQ(set.TransferSyntaxUID(), "1.2.840.10008.1.2.1");
}

// ---------------------------------------------------------------- hostile input

Bytes ValidFile() {
    DICOMDataObject set;
    FillImage(set, 4000);
    auto* sequence = new VR(0x0008, 0x1140, 0, false);
    set.Push(sequence);
    auto* item = new DICOMDataObject();
    item->Push(Text(0x0008, 0x1155, vr::UI, "1.2.3"));
    set.AddSequenceItem(item, true);
    std::uint8_t* bytes = nullptr;
    long n = set.SaveToMemory(&bytes);
    Bytes b(128, 0);
    b.insert(b.end(), {'D', 'I', 'C', 'M'});
    b.insert(b.end(), bytes, bytes + n);
    std::free(bytes);
    return b;
}

// Every cut inside an element is refused; only a cut between two elements
// can look complete, and never one inside the pixel data.
TEST(CoderHostile, TruncatedStreamsAreRefused) {
    Bytes file = ValidFile();
    std::size_t pixelTag = file.size() - 4000 - 8;
    for (std::size_t cut = 133; cut < file.size(); ++cut) {
        DICOMDataObject set;
        DICOMCoder coder;
        bool ok = coder.ReadMemoryFile(file.data(), cut, &set, false);
        if (cut > pixelTag) {
            EXPECT_FALSE(ok) << cut;
            EXPECT_EQ(coder.errorCode, kCoderTooLong) << cut;
        }
    }
}

// The encoding of compressed frames is sniffed from their first bytes; a
// fragment may end anywhere in a JPEG header, and nothing past its last byte
// is read (the sanitizer build fails this test on such a read).
TEST(CoderHostile, FragmentEndingInsideAJPEGHeaderIsNotReadPast) {
    const std::uint8_t lossless[] = {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x02, 0xFF, 0xDA,
                                     0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00};
    for (std::size_t n = 6; n <= sizeof lossless; ++n) {
        DICOMDataObject set;
        auto* marker = new VR(0x7FE0, 0x000F, 4, true);
        marker->vr = vr::UL;
        auto* pixels = new VR(0x7FE0, 0x0010, 0, false);
        pixels->SetData(std::malloc(n), static_cast<std::uint32_t>(n), 1);
        std::memcpy(pixels->data, lossless, n);
        set.Push(marker);
        set.Push(pixels);
        EXPECT_STREQ(DICOMCoder::SyntaxOfCompressedFrames(set), "1.2.840.10008.1.2.4.70") << n;
    }
}

TEST(CoderHostile, TruncatedFileIsRefused) {
    TempFolder dir("wscoder");
    Bytes file = ValidFile();
    file.erase(file.end() - 100, file.end());
    auto path = (dir / "cut.dcm").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    DICOMDataObject set;
    DICOMCoder coder;
    EXPECT_FALSE(coder.ReadFile(path.c_str(), &set, false));
    EXPECT_EQ(coder.errorCode, kCoderTooLong);
}

TEST(CoderHostile, LengthsPastTheEndAreRefused) {
    struct Case {
        const char* what;
        Stream stream;
    } cases[3];
    cases[0].what = "value";
    cases[0].stream.Long(0x0009, 0x1001, "OB", 0xFFFFFFF0u).Text("ab");
    cases[1].what = "item";
    cases[1].stream.Long(0x0008, 0x1140, "SQ", kUndefinedLength).Item(0xE000, 0x7FFFFFF0u).Text("ab");
    cases[2].what = "fragment";
    cases[2].stream = EncapsulatedHeader();
    cases[2].stream.Item(0xE000, 0).Item(0xE000, 0xFFFFFF00u).Text("ab");
    for (Case& c : cases) {
        DICOMDataObject set;
        DICOMCoder coder;
        EXPECT_FALSE(Decode(c.stream.b, set, kCodingExplicitLittle, coder)) << c.what;
        EXPECT_EQ(coder.errorCode, kCoderTooLong) << c.what;
    }
}

// A cut-off element after the pixel data is not part of the image.
TEST(CoderHostile, CutElementAfterPixelDataIsDropped) {
    Stream s;
    s.Short(0x0028, 0x0010, "US", std::string("\x02\x00", 2));
    s.Long(0x7FE0, 0x0010, "OW", 4).U32(0x01020304);
    s.Long(0xFFFA, 0xFFFA, "OB", 5000).Text("tail");
    DICOMDataObject set;
    DICOMCoder coder;
    EXPECT_TRUE(Decode(s.b, set, kCodingExplicitLittle, coder));
    EXPECT_EQ(coder.errorCode, kCoderTooLong);
    EXPECT_EQ(set.Find(0xFFFA, 0xFFFA), nullptr);
}

// Sequences nested `levels` deep around one short element, built in one
// pass (each level adds a 12-byte sequence and an 8-byte item header).
Stream Nested(int levels, bool definedItems) {
    Stream s;
    const std::uint32_t innermost = 10;
    for (int i = 0; i < levels; ++i) {
        std::uint32_t inner = innermost + 20u * static_cast<std::uint32_t>(levels - 1 - i);
        s.Long(0x0040, 0x0008, "SQ", definedItems ? inner + 8 : kUndefinedLength);
        s.Item(0xE000, definedItems ? inner : kUndefinedLength);
    }
    s.Short(0x0008, 0x0100, "SH", "C1");
    for (int i = 0; i < levels && !definedItems; ++i) s.Item(0xE00D, 0).Item(0xE0DD, 0);
    return s;
}

TEST(CoderHostile, DeepNestingIsRefused) {
    for (bool defined : {false, true}) {
        DICOMDataObject set;
        DICOMCoder coder;
        EXPECT_FALSE(Decode(Nested(10000, defined).b, set, kCodingExplicitLittle, coder)) << defined;
        EXPECT_EQ(coder.errorCode, kCoderBadStream);
    }
    DICOMDataObject set;
    DICOMCoder coder;
    EXPECT_TRUE(Decode(Nested(50, false).b, set, kCodingExplicitLittle, coder));
}

TEST(CoderHostile, UnterminatedItemIsRefused) {
    Stream s;
    s.Long(0x0008, 0x1140, "SQ", kUndefinedLength).Item(0xE000, kUndefinedLength);
    s.Short(0x0008, 0x1155, "UI", "1.2.3\0");
    DICOMDataObject set;
    DICOMCoder coder;
    EXPECT_FALSE(Decode(s.b, set, kCodingExplicitLittle, coder));
}

TEST(CoderHostile, DeflatedOrUnknownSyntaxIsRefused) {
    for (const char* syntax : {"1.2.840.10008.1.2.1.99", "1.2.3.4"}) {
        DICOMDataObject set;
        set.Push(Element(0x0002, 0x0001, vr::OB, "\x00\x01", 2));
        set.Push(Text(0x0002, 0x0010, vr::UI, syntax));
        set.Push(Text(0x0010, 0x0010, vr::PN, "X^Y"));
        Bytes bytes = Encode(set, kCodingExplicitLittle);
        auto* copy = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
        std::memcpy(copy, bytes.data(), bytes.size());
        MemoryBuffer in(copy, bytes.size(), true, kLittleEndian);
        DICOMDataObject back;
        DICOMCoder coder;
        EXPECT_FALSE(coder.ReadDataSet(in, &back, kCodingExplicitLittle, true, false)) << syntax;
        EXPECT_EQ(coder.errorCode, kCoderBadStream);
    }
}

}  // namespace

// A pending file shows under its final name only once committed; one that
// is discarded (or dropped) leaves nothing, and an older file under the
// final name stays as it was until the commit.
// A pending file never takes the place of anything but a file: a pipe or a
// device (an output named /dev/null) stays what it is.
TEST(CoderFile, APendingFileNeverReplacesAPipeOrAFolder) {
    TempFolder dir("wscoder");
    const std::string pipe = (dir / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.dcm");
    for (const std::string& path : {pipe, (dir / "folder.dcm").string()}) {
        DICOMDataObject set;
        FillImage(set);
        PendingFile pending;
        DICOMCoder coder;
        ASSERT_TRUE(coder.WriteFilePending(path.c_str(), kFilePart10Implicit, &set, true, pending));
        EXPECT_FALSE(pending.Commit()) << path;
    }
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.dcm"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);  // no temporary left
}

// A sealed pending file carries its length and digest in its name: a
// restart tells it whole from one cut short or changed, and only then may
// give it its final name. Commit syncs bytes written unsynced first.
TEST(CoderFile, SealedPendingFileTellsWhetherItIsWhole) {
    TempFolder dir("wscoder");
    const std::string path = (dir / "image.dcm").string();
    DICOMDataObject set;
    FillImage(set);
    DICOMCoder coder;
    PendingFile pending;
    ASSERT_TRUE(coder.WriteFileUnsynced(path.c_str(), kFilePart10Explicit, &set, true, pending));
    const std::string unsealed = pending.TemporaryPath();
    EXPECT_FALSE(IsWholeSealedFile(unsealed));
    ASSERT_TRUE(pending.Seal());
    const std::string sealed = pending.TemporaryPath();
    EXPECT_TRUE(IsPendingFileName(sealed)) << sealed;
    EXPECT_EQ(PendingFileTarget(sealed), path);
    EXPECT_TRUE(IsWholeSealedFile(sealed));
    EXPECT_FALSE(std::filesystem::exists(unsealed));

    const Bytes bytes = ReadAll(sealed);
    struct Case {
        const char* what;
        Bytes content;
    } cases[] = {{"cut short", Bytes(bytes.begin(), bytes.end() - 1)},
                 {"a byte changed", bytes},
                 {"a page of zeros", bytes},
                 {"longer", bytes}};
    cases[1].content[bytes.size() / 2] ^= 1;
    std::fill(cases[2].content.begin() + 132, cases[2].content.begin() + std::min<std::size_t>(bytes.size(), 4096), 0);
    cases[3].content.push_back(0);
    const std::string copy = sealed.substr(0, sealed.rfind('/')) + "/other.dcm" + sealed.substr(sealed.rfind(".tmp"));
    for (const Case& c : cases) {
        std::ofstream(copy, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.content.data()), static_cast<std::streamsize>(c.content.size()));
        EXPECT_FALSE(IsWholeSealedFile(copy)) << c.what;
    }
    std::filesystem::remove(copy);
    ASSERT_TRUE(pending.Commit(false, true));
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// A sealed file's final name given as a second name: readable at once,
// the sealed name kept (and kept by Release); without replacing, a name
// another file holds stays that file's; replacing takes it in one step and
// leaves no third name behind.
TEST(CoderFile, ALinkGivesTheFinalNameAndKeepsTheSealedOne) {
    TempFolder dir("wscoder");
    const std::string path = (dir / "image.dcm").string();
    DICOMDataObject set;
    FillImage(set);
    DICOMCoder coder;
    PendingFile pending;
    ASSERT_TRUE(coder.WriteFileUnsynced(path.c_str(), kFilePart10Explicit, &set, true, pending));
    ASSERT_TRUE(pending.Seal());
    const std::string sealed = pending.TemporaryPath();
    const Bytes bytes = ReadAll(sealed);
    std::ofstream(path, std::ios::binary) << "another file";
    EXPECT_FALSE(pending.Link(false));
    EXPECT_TRUE(pending.NameWasTaken());
    EXPECT_EQ(ReadAll(path), Bytes({'a', 'n', 'o', 't', 'h', 'e', 'r', ' ', 'f', 'i', 'l', 'e'}));
    ASSERT_TRUE(pending.Link(true));
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_TRUE(std::filesystem::equivalent(path, sealed));
    // The same file again under its own name: nothing changes.
    ASSERT_TRUE(pending.Link(true));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
    EXPECT_EQ(pending.Release(), sealed);
    EXPECT_FALSE(pending.Ready());
    EXPECT_TRUE(IsWholeSealedFile(sealed));
    std::filesystem::remove(path);
    PendingFile fresh;
    ASSERT_TRUE(coder.WriteFileUnsynced(path.c_str(), kFilePart10Explicit, &set, true, fresh));
    ASSERT_TRUE(fresh.Link(false));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 3);
}

// The seal carries the digest of the bytes the coder wrote, taken as they
// were written: a file changed on disk before it is sealed is not whole.
TEST(CoderFile, TheSealIsOfTheBytesAsWritten) {
    TempFolder dir("wscoder");
    const std::string path = (dir / "image.dcm").string();
    for (bool change : {false, true}) {
        DICOMDataObject set;
        FillImage(set);
        DICOMCoder coder;
        PendingFile pending;
        ASSERT_TRUE(coder.WriteFileUnsynced(path.c_str(), kFilePart10Explicit, &set, true, pending));
        Bytes bytes = ReadAll(pending.TemporaryPath());
        if (change) {
            bytes[bytes.size() / 2] ^= 1;
            std::ofstream(pending.TemporaryPath(), std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        ASSERT_TRUE(pending.Seal());
        EXPECT_EQ(IsWholeSealedFile(pending.TemporaryPath()), !change) << pending.TemporaryPath();
    }
}

TEST(CoderFile, PendingFileTakesItsNameOnlyWhenCommitted) {
    TempFolder dir("wscoder");
    auto path = (dir / "image.dcm").string();
    DICOMCoder coder;
    for (bool commit : {false, true}) {
        DICOMDataObject set;
        FillImage(set);
        PendingFile pending;
        ASSERT_TRUE(coder.WriteFilePending(path.c_str(), kFilePart10Implicit, &set, true, pending));
        EXPECT_TRUE(pending.Ready());
        EXPECT_FALSE(std::filesystem::exists(path));
        // What a crash here would leave is known by its name.
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            EXPECT_TRUE(IsPendingFileName(entry.path().string())) << entry.path();
        }
        if (commit) {
            EXPECT_TRUE(pending.Commit());
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    DICOMDataObject back;
    ASSERT_TRUE(back.LoadFile(path.c_str(), false));
    EXPECT_EQ(Value(back, 0x0010, 0x0010), "Doe^Jane");

    DICOMDataObject other;
    FillImage(other);
    PendingFile replacing;
    ASSERT_TRUE(coder.WriteFilePending(path.c_str(), kFilePart10Explicit, &other, false, replacing));
    Bytes before = ReadAll(path);
    replacing.Discard();
    EXPECT_FALSE(replacing.Commit());
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    EXPECT_FALSE(IsPendingFileName(path));
    for (const char* name : {"s/1.2.dcm.tmp12-3", "s/1.2.dcm.tmp12-3-4-5", "s/1.2.dcm.tmpx-3-4", "s/.tmp12-3-4",
                             "s.tmp1-2-3/1.2.dcm", "1.2.dcm.tmp12-3-4-"}) {
        EXPECT_FALSE(IsPendingFileName(name)) << name;
    }
}

// A pool file is written into only while it is as the pool made it (an
// empty file of one name): one holding bytes, or a second name of another
// file, is left as it is, and the write fails (the caller then writes the
// object the way without the pool).
TEST(CoderFile, APoolFileIsWrittenOnlyWhenEmptyAndOfOneName) {
    TempFolder dir("wscoder");
    std::filesystem::create_directory(dir / "study");
    const std::string path = (dir / "study" / "image.dcm").string();
    const std::string pool = (dir / ".arrival-0123456789abcdef").string();
    const std::string other = (dir / "other.dcm").string();
    DICOMCoder coder;
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a second name of another file" : "holding bytes");
        std::ofstream(linked ? other : pool, std::ios::binary | std::ios::trunc) << "keep";
        if (linked) std::filesystem::create_hard_link(other, pool);
        DICOMDataObject set;
        FillImage(set);
        PendingFile pending;
        EXPECT_FALSE(coder.WriteFileIntoPool(path.c_str(), pool, kFilePart10Explicit, &set, true, pending));
        EXPECT_FALSE(pending.Ready());
        EXPECT_FALSE(std::filesystem::exists(path));
        if (linked) {
            EXPECT_EQ(ReadAll(other), Bytes({'k', 'e', 'e', 'p'}));
        }
        std::error_code ec;
        std::filesystem::remove(pool, ec);
    }
    std::ofstream(pool, std::ios::binary);
    DICOMDataObject set;
    FillImage(set);
    PendingFile pending;
    ASSERT_TRUE(coder.WriteFileIntoPool(path.c_str(), pool, kFilePart10Explicit, &set, true, pending));
    ASSERT_TRUE(pending.Seal());
    EXPECT_EQ(pending.TemporaryPath(), pool);
    ASSERT_TRUE(pending.SyncBytes());
    EXPECT_EQ(std::filesystem::hard_link_count(pool), 1u);
    ASSERT_TRUE(pending.Commit(false, true));
    EXPECT_TRUE(std::filesystem::equivalent(path, pool));
    EXPECT_EQ(pending.ReleaseNames(), std::vector<std::string>{pool});
}

// The seal of an arrival pool file is read back from outside data: only the
// form it is written in parses.
TEST(CoderFile, ArrivalSealsParseOnlyAsWritten) {
    // The present form (the name's digest) and the earlier one (the name).
    const struct {
        ArrivalSeal seal;
        const char* text;
    } written[] = {{{612, 18446744073709551615ULL, "", 7}, "2 612 18446744073709551615 7"},
                   {{612, 18446744073709551615ULL, "STUDY/1.2.3.dcm", 0}, "1 612 18446744073709551615 STUDY/1.2.3.dcm"}};
    for (const auto& w : written) {
        EXPECT_EQ(FormatArrivalSeal(w.seal), w.text);
        ArrivalSeal read;
        ASSERT_TRUE(ParseArrivalSeal(w.text, read)) << w.text;
        EXPECT_EQ(read.length, w.seal.length);
        EXPECT_EQ(read.digest, w.seal.digest);
        EXPECT_EQ(read.target, w.seal.target);
        EXPECT_EQ(read.targetDigest, w.seal.targetDigest);
    }
    // The longest seal of the present form for a file under 1 TB stays
    // within the 60 bytes an ext4 inode of 256 bytes keeps for its value.
    EXPECT_LE(FormatArrivalSeal({999999999999ULL, 18446744073709551615ULL, "", 18446744073709551615ULL}).size(), 60u);
    EXPECT_NE(ArrivalTargetDigest("STUDY/1.2.3.dcm"), ArrivalTargetDigest("STUDY/1.2.4.dcm"));
    ArrivalSeal read;
    for (const std::string& bad :
         {std::string("2 612 5 a/b"), std::string("1 612 5"), std::string("1 612 5 "), std::string("1 0612 5 a/b"),
          std::string("1 612  5 a/b"), std::string("1 -612 5 a/b"), std::string("1 18446744073709551616 5 a/b"),
          std::string("1 612 5x a/b"), std::string("1 612 5 a/b\0c", 13), std::string(""), std::string("2 612 5"),
          std::string("2 612 5 "), std::string("2 612 5 7 "), std::string("2 612 5 07"), std::string("2 612 5 7 8"),
          std::string("2 612 5 18446744073709551616"), std::string("3 612 5 7"), std::string("2 612 5 7\0", 10)}) {
        EXPECT_FALSE(ParseArrivalSeal(bad, read)) << bad;
    }
    EXPECT_TRUE(IsArrivalPoolName("/db/.arrival-0123456789abcdef"));
    for (const char* name : {"/db/.arrival-", "/db/.arrival-0123X", "/db/x.arrival-01", "/db/.arrival-01/x"})
        EXPECT_FALSE(IsArrivalPoolName(name)) << name;
}
