// The coder against DCMTK on the corpus made at build time (tests/corpus):
// `wsdcm dump --full` prints what `dcmdump +L -Un` prints, line for line
// (meta header, lengths as stored, multiplicities, names, every item of
// sequences and of encapsulated pixel data), and a file converted to explicit VR
// little endian and back is accepted by dcmdump and dcmftest with the same
// elements and the same pixel data.

#include "DictionaryEnvironment.h"
#include "DumpNormaliser.h"
#include "testing/TempFolder.h"
#include "ToolRunner.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/RTC.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace ws;
using testing_support::TempFolder;

namespace {

const std::string kCorpus = WS_DICOM_CORPUS;
const std::string kWsdcm = WS_DICOM_WSDCM;

const auto* const kDictionary = ::testing::AddGlobalTestEnvironment(new DictionaryEnvironment);

std::vector<std::string> DcmDump(const std::string& path) {
    ToolResult r = RunTool({"dcmdump", "+L", "-Un", "-q", path});
    EXPECT_EQ(r.status, 0) << "dcmdump refused " << path;
    return dump_normaliser::Normalise(r.output);
}

// The pixel bytes of a file: native data as stored, compressed frames one
// after another (all fragments of a frame joined).
std::vector<std::uint8_t> PixelBytes(const std::string& path, std::vector<std::uint32_t>* frames = nullptr) {
    DICOMDataObject set;
    DICOMCoder coder;
    EXPECT_TRUE(coder.ReadFile(path.c_str(), &set, false)) << path << " error " << coder.errorCode;
    std::vector<std::uint8_t> bytes;
    if (VR* pixels = set.Find(0x7FE0, 0x0010); pixels && pixels->data)
        bytes.assign(pixels->data, pixels->data + pixels->length);
    if (VR* offsets = set.Find(0x7FE0, 0x000F); offsets && frames) {
        frames->resize(offsets->length / 4);
        std::memcpy(frames->data(), offsets->data, offsets->length);
    }
    return bytes;
}

struct CorpusFile {
    const char* name;
    const char* backOption;  // wsdcm convert option back to the original coding
};

const CorpusFile kFiles[] = {
    {"vrs-el.dcm", "--explicit"},        {"vrs-el-undef.dcm", "--explicit"},
    {"vrs-il.dcm", "--implicit"},        {"vrs-il-undef.dcm", "--implicit"},
    {"vrs-eb.dcm", "--big"},             {"vrs-el-nopreamble.dcm", "--explicit"},
    {"vrs-il-nopreamble.dcm", "--implicit"}, {"frames16-el.dcm", "--explicit"},
    {"frames16-il.dcm", "--implicit"},   {"frames16-eb.dcm", "--big"},
    {"frames8-el.dcm", "--explicit"},    {"frames8-eb.dcm", "--big"},
    {"single16-el.dcm", "--explicit"},   {"jpll.dcm", "--explicit"},
    {"jpll-frag.dcm", "--explicit"},     {"jpll-frag-noot.dcm", "--explicit"},
    {"jpll-single-frag.dcm", "--explicit"}, {"jpeg8.dcm", "--explicit"},
    {"rle.dcm", "--explicit"},           {"rle-frag.dcm", "--explicit"},
    {"jls.dcm", "--explicit"},           {"jls-frag-noot.dcm", "--explicit"},
    {"overlay-el.dcm", "--explicit"},    {"overlay-il.dcm", "--implicit"},
    {"overlay-eb.dcm", "--big"},
    {"unsequence-el.dcm", "--explicit"}, {"unsequence-eb.dcm", "--big"},
};

class Corpus : public ::testing::TestWithParam<CorpusFile> {
protected:
    std::string Source() const { return kCorpus + "/" + GetParam().name; }
    TempFolder dir_{"wscorpus"};
};

TEST_P(Corpus, FullDumpIsDcmdumpsListing) {
    ToolResult ours = RunTool({kWsdcm, "dump", "--full", Source()});
    ToolResult theirs = RunTool({"dcmdump", "+L", "-Un", Source()});
    ASSERT_EQ(ours.status, 0);
    ASSERT_EQ(theirs.status, 0);
    EXPECT_EQ(ours.output, theirs.output);
}

TEST_P(Corpus, ExplicitLittleEndianAndBackKeepsElementsAndPixels) {
    std::string explicitFile = (dir_ / "explicit.dcm").string();
    std::string back = (dir_ / "back.dcm").string();
    ASSERT_EQ(RunTool({kWsdcm, "convert", "--explicit", Source(), explicitFile}).status, 0);
    ASSERT_EQ(RunTool({kWsdcm, "convert", GetParam().backOption, explicitFile, back}).status, 0);
    std::vector<std::string> original = DcmDump(Source());
    for (const std::string& file : {explicitFile, back}) {
        EXPECT_EQ(RunTool({"dcmftest", file}).status, 0) << file;
        EXPECT_EQ(DcmDump(file), original) << file;
        EXPECT_EQ(PixelBytes(file), PixelBytes(Source())) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(kFiles),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name) c = c == '-' ? '_' : c;
                             return name;
                         });

// Fragments of one frame are one frame: the same encoder's output split into
// 1 KB fragments (with or without an offset table) gives the same frames as
// one fragment per frame.
TEST(CorpusFrames, FragmentedFramesEqualWholeFrames) {
    struct Pair {
        const char* whole;
        const char* fragmented;
    } pairs[] = {{"jpll.dcm", "jpll-frag.dcm"},
                 {"jpll.dcm", "jpll-frag-noot.dcm"},
                 {"rle.dcm", "rle-frag.dcm"},
                 {"jls.dcm", "jls-frag-noot.dcm"}};
    for (const Pair& p : pairs) {
        std::vector<std::uint32_t> wholeFrames, fragmentedFrames;
        auto whole = PixelBytes(kCorpus + "/" + p.whole, &wholeFrames);
        auto fragmented = PixelBytes(kCorpus + "/" + p.fragmented, &fragmentedFrames);
        EXPECT_EQ(wholeFrames.size(), 3u) << p.whole;
        EXPECT_EQ(fragmentedFrames, wholeFrames) << p.fragmented;
        EXPECT_EQ(fragmented, whole) << p.fragmented;
    }
}

// A single frame in several fragments behind an empty offset table keeps
// every fragment (none is mistaken for an offset table).
TEST(CorpusFrames, SingleFrameKeepsAllFragments) {
    std::vector<std::uint32_t> frames;
    auto bytes = PixelBytes(kCorpus + "/jpll-single-frag.dcm", &frames);
    ToolResult dump = RunTool({"dcmdump", "+L", "-q", kCorpus + "/jpll-single-frag.dcm"});
    std::size_t fragmentBytes = 0, fragments = 0, at = 0;
    while ((at = dump.output.find("(fffe,e000) pi ", at)) != std::string::npos) {
        std::size_t hash = dump.output.find("# ", at);
        std::size_t length = std::strtoul(dump.output.c_str() + hash + 2, nullptr, 10);
        if (length) ++fragments, fragmentBytes += length;
        at = hash;
    }
    EXPECT_GT(fragments, 1u);
    EXPECT_EQ(frames, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(bytes.size(), fragmentBytes);
}

// Repeating groups in a big-endian file come out in host order, swapped by
// their VRs (overlay, curve and variable pixel data groups).
TEST(CorpusBigEndian, RepeatingGroupsAreSwappedByTheirVR) {
    DICOMDataObject big, little;
    DICOMCoder coder;
    ASSERT_TRUE(coder.ReadFile((kCorpus + "/overlay-eb.dcm").c_str(), &big, false));
    ASSERT_TRUE(coder.ReadFile((kCorpus + "/overlay-el.dcm").c_str(), &little, false));
    EXPECT_EQ(big.GetUShort(0x6000, 0x0010), 96);
    EXPECT_EQ(big.GetUShort(0x6000, 0x0011), 128);
    std::int16_t origin[2] = {};
    ASSERT_NE(big.Find(0x6000, 0x0050), nullptr);
    std::memcpy(origin, big.Find(0x6000, 0x0050)->data, 4);
    EXPECT_EQ(origin[0], 1);
    EXPECT_EQ(origin[1], 1);
    EXPECT_EQ(big.GetUShort(0x5000, 0x0010), 3);
    EXPECT_EQ(big.GetUShort(0x7F00, 0x0011), 258);
    for (auto [g, e] : {std::pair<std::uint16_t, std::uint16_t>{0x6000, 0x3000}, {0x5000, 0x0104}, {0x7F00, 0x0020}}) {
        VR* b = big.Find(g, e);
        VR* l = little.Find(g, e);
        ASSERT_TRUE(b && l && b->length == l->length);
        EXPECT_EQ(std::memcmp(b->data, l->data, b->length), 0) << std::hex << g << "," << e;
    }
}

// Private elements that no dictionary knows, read from an implicit VR file,
// come back as UN in explicit VR with their bytes.
TEST(CorpusPrivate, UnknownPrivateElementsSurviveAsUN) {
    TempFolder dir("wscorpus");
    std::string explicitFile = (dir / "explicit.dcm").string();
    ASSERT_EQ(RunTool({kWsdcm, "convert", kCorpus + "/vrs-il.dcm", explicitFile}).status, 0);
    std::vector<std::string> dump = DcmDump(explicitFile);
    EXPECT_NE(std::find(dump.begin(), dump.end(), "0 0009 1001 UN 6f\\64\\64\\20"), dump.end());
    EXPECT_NE(std::find(dump.begin(), dump.end(), "0 0009 1003 UN 01\\02\\03\\00"), dump.end());
    EXPECT_NE(std::find(dump.begin(), dump.end(), "0 0009 0010 LO [WSTEST]"), dump.end());
}

}  // namespace
