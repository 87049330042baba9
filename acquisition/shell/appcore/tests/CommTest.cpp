/*
 * Checks the static helpers of cComm, then the command line parser, the login delay, the idle
 * clock and the patient text used in logs. Tests that touch files work in a temporary folder. The
 * tests of the server image block replace clock and UID source with predictable ones, so the whole
 * block can be compared byte for byte with one that is built independently from a list of entries.
 * Further cases cover a missing cassette size, full text fields, short buffers and a raw data file
 * whose name is already taken.
 */
#include "AppcoreTestSupport.h"

#include "acq/appcore/cComm.h"
#include "acq/appcore/CTessaroApp.h"

#include <gtest/gtest.h>

#include "dicomutil/CUidSource.h"
#include "dicomutil/IClock.h"
#include "dicomutil/ScannedImageAttributes.h"

#include <cstring>
#include <iterator>
#include <tuple>
#include <fstream>

namespace appcore {
namespace {

namespace fs = std::filesystem;

// The name is split at underscores. The view is the last part; the body part is the second, but
// only when there are at least three. "A_B_C_D" gives B and D, while "Cat_Thorax" has no body part
// and Thorax as its view.
TEST(CommProtocol, BodyPartAndViewPositionFromTheProtocolName) {
    struct Case {
        const char* protocol;
        const char* bodyPart;
        const char* view;
    };
    for (const Case& c : {Case{"Cat_Thorax_LAT", "Thorax", "LAT"}, Case{"Cat_Thorax", "", "Thorax"},
                          Case{"Chest", "", "Chest"}, Case{"A_B_C_D", "B", "D"}, Case{"", "", ""}}) {
        EXPECT_EQ(cComm::GetBodyPartFromProtocol(c.protocol), c.bodyPart) << c.protocol;
        EXPECT_EQ(cComm::GetViewPositionFromProtocol(c.protocol), c.view) << c.protocol;
    }
}

TEST(CommSensitivity, TableAndBeyond) {
    // Seven table values, then the 0 that index 7 gives as the first one beyond the table.
    const std::uint16_t expected[] = {50, 75, 100, 200, 300, 400, 800, 0};
    for (std::uint16_t i = 0; i < 8; ++i) EXPECT_EQ(cComm::SensitivityFromIndex(i), expected[i]) << i;
    EXPECT_EQ(cComm::SensitivityFromIndex(0xFFFF), 0);
}

TEST(CommVariant, BytesRoundTripAndAnythingElseIsClearedAndRefused) {
    const std::uint8_t bytes[] = {1, 2, 3};
    platform::com::Variant variant;
    ASSERT_TRUE(cComm::BytesToVariant(variant, bytes, 3));
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(cComm::VariantToBytes(variant, out));
    EXPECT_EQ(out, std::vector<std::uint8_t>({1, 2, 3}));
    // Reading takes the content out: the variant is empty afterwards, on success as well as on
    // refusal.
    EXPECT_EQ(variant.Type(), platform::com::VT_EMPTY);

    platform::com::Variant text(platform::com::Bstr("no bytes"));
    EXPECT_FALSE(cComm::VariantToBytes(text, out));
    EXPECT_EQ(text.Type(), platform::com::VT_EMPTY);
}

class CommFiles : public test::PrivateHiveTest {};

TEST_F(CommFiles, PresentationFileReplacesOnlyTheLastExtension) {
    std::string pre;
    // The name is filled in although the file doesn't exist yet, and the dots inside the UID-like
    // name survive.
    EXPECT_FALSE(cComm::FindPresentationFile((folder / "1.2.3.dcm").string(), pre));
    EXPECT_EQ(pre, (folder / "1.2.3.pre").string());
    std::ofstream(folder / "1.2.3.pre") << "x";
    EXPECT_TRUE(cComm::FindPresentationFile((folder / "1.2.3.dcm").string(), pre));
}

TEST_F(CommFiles, FolderAndFileChecks) {
    EXPECT_FALSE(cComm::FolderExists("/t"));  // under three characters
    EXPECT_TRUE(cComm::FolderExists("/tmp"));
    EXPECT_FALSE(cComm::FolderExists((folder / "none").string()));
    // theApp() outlives the test, so this setting stays in place afterwards; a test that depends
    // on the path has to set it itself.
    theApp().Config().imageStoragePath = folder.Path().string() + "/";
    EXPECT_TRUE(cComm::FolderExists(""));  // the storage folder
    std::ofstream(folder / "a.dcm") << "x";
    EXPECT_TRUE(cComm::FileExists((folder / "*.dcm").string()));
    EXPECT_FALSE(cComm::FileExists((folder / "*.dat").string()));
}

TEST_F(CommFiles, LocalFolderIsMadeOneLevelDeep) {
    // The trailing slash must not count as an empty last part, or no folder would be made.
    cComm::CreateLocalFolder((folder / "one").string() + "/");
    EXPECT_TRUE(fs::is_directory(folder / "one"));
    // "two" doesn't exist, so its child can't be made and "two" must not appear as a side effect.
    cComm::CreateLocalFolder((folder / "two" / "three").string());
    EXPECT_FALSE(fs::exists(folder / "two"));
}

TEST_F(CommFiles, CopyFolderCopiesTreesAndReportsAFailure) {
    fs::create_directories(folder / "src" / "sub");
    std::ofstream(folder / "src" / "a.dcm") << "a";
    std::ofstream(folder / "src" / "sub" / "b.pre") << "b";
    EXPECT_TRUE(cComm::CopyFolder((folder / "src").string(), (folder / "dst").string()));
    // A file one level down shows that the copy goes into subfolders.
    EXPECT_TRUE(fs::exists(folder / "dst" / "sub" / "b.pre"));
    EXPECT_FALSE(cComm::CopyFolder((folder / "missing").string(), (folder / "dst2").string()));
}

TEST_F(CommFiles, FlaggedNamesLieInTheSpoolerFolder) {
    // The slash at the end belongs to the setting; the name functions add none.
    theApp().Config().spoolerFolder = "/spool/";
    EXPECT_EQ(cComm::MakeFlaggedNameA("1.2.3"), "/spool/1.2.3.dcm!^a");
    EXPECT_EQ(cComm::MakeFlaggedNameE("1.2.3"), "/spool/1.2.3.dcm!^e");
}

}  // namespace
}  // namespace appcore

#include "acq/appcore/CCommandLineInfoEx.h"

namespace appcore {
namespace {

// Both "/" and "-" start a flag. A flag with no plain parameter after it gets the value "TRUE".
TEST(CommandLine, FlagsTakeTheFollowingPlainParameterAsTheirValue) {
    CCommandLineInfoEx line;
    line.Parse({"/nologo", "-lang", "DEU", "/a", "/b", "study.dcm"});
    std::string value;
    EXPECT_TRUE(line.GetOption("nologo", value));
    EXPECT_EQ(value, "TRUE");
    EXPECT_TRUE(line.GetOption("lang", value));
    EXPECT_EQ(value, "DEU");
    EXPECT_TRUE(line.GetOption("a", value));
    EXPECT_EQ(value, "TRUE");  // followed by another flag
    EXPECT_TRUE(line.GetOption("b", value));
    EXPECT_EQ(value, "study.dcm");
    EXPECT_FALSE(line.GetOption("missing"));
    // study.dcm was taken as the value of /b, so it no longer counts as a file.
    EXPECT_TRUE(line.Files().empty());
}

}  // namespace
}  // namespace appcore

#include "acq/appcore/CIdleClock.h"
#include "acq/appcore/CLoginThrottle.h"

namespace appcore {
namespace {

// The wait starts at 1000 ms and doubles with each failure. The sixth would be 32000 and is cut to
// 30000, where it stays; one success sets it back to 0.
TEST(LoginThrottle, EachFailureDoublesTheWaitUpToHalfAMinuteAndASuccessEndsIt) {
    CLoginThrottle throttle;
    EXPECT_EQ(throttle.DelayMs(), 0);
    const std::int64_t expected[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
    for (std::int64_t delay : expected) {
        throttle.RecordFailure();
        EXPECT_EQ(throttle.DelayMs(), delay) << throttle.Failures();
    }
    throttle.RecordSuccess();
    EXPECT_EQ(throttle.DelayMs(), 0);
}

// A clock the test moves by hand. The constructor sets the last input to 0, the same value now
// starts with, so the idle time begins at zero.
class FakeIdleClock final : public CIdleClock {
public:
    FakeIdleClock() { Reset(0); }
    std::int64_t NowMs() const override { return now; }
    std::int64_t now = 0;
};

TEST(IdleClock, LongWorkCountsAsActivityWithoutAnyKeyPress) {
    FakeIdleClock clock;
    UseIdleClock(&clock);
    clock.now = 600000;
    // 600000 ms without input are 600 seconds; RecordActivity then moves the last input to the
    // present, with no key pressed.
    EXPECT_EQ(IdleClock().IdleSeconds(), 600);
    cComm::RecordActivity();
    EXPECT_EQ(IdleClock().IdleSeconds(), 0);
    // The clock is a local variable, so the global pointer must be reset. The checks above are
    // EXPECT and not ASSERT, so a failing one still gets here.
    UseIdleClock(nullptr);
}

// With logging on the text is the patient's name. With the switch at 0 it is only the ID, because
// forced lines are written even then.
TEST_F(CommFiles, ForcedLinesNamePatientsOnlyWhileLoggingIsOn) {
    EXPECT_EQ(PatientForLog("Smith, Rex", "P-17"), "Smith, Rex");
    Machine().SetDword("SOFTWARE\\Norvik\\Tessaro\\General", "Enable Log", 0);
    // Replaces the logger from the fixture with one created after the switch was changed.
    UseLogger(std::make_unique<logger::CLogger>(LogPath()));
    EXPECT_EQ(PatientForLog("Smith, Rex", "P-17"), "ID P-17");
}


// ---- the attribute block of a server-processed image ---------------------------

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Always the same moment, with one-digit hour, minute and second: 9:05:07 has to appear as 090507,
// so missing leading zeros would show.
struct FixedClock final : dicomutil::IClock {
    dicomutil::LocalDateTime LocalNow() const override { return {2026, 12, 19, 9, 5, 7}; }
    std::uint64_t MicrosecondsSinceEpoch() const override { return 0; }
};
// Numbers its UIDs in the order they are asked for, so the expected block also fixes which one is
// drawn first.
struct CountingUids final : dicomutil::IUidSource {
    int next = 1;
    std::string MakeUID() override { return "1.2.826.0.1.3680043.10.543.5." + std::to_string(next++); }
};

// Builds a record with the texts at their fixed offsets. The zero fill ends each text, since put
// copies no terminator; put doesn't check lengths either, so a text must fit its field.
std::vector<std::uint8_t> ServerRecord(const std::string& plate, const std::string& protocol,
                                       const std::string& cassette) {
    std::vector<std::uint8_t> record(kServerImageRecordSize, 0);
    auto put = [&record](std::size_t offset, const std::string& text) {
        std::memcpy(record.data() + offset, text.data(), text.size());
    };
    put(0, plate);
    put(33, protocol);
    put(225, "0.1\\0.1");
    put(257, "1520");
    put(273, cassette);
    // Non-zero bytes between the last text and the numbers: a read that starts one byte early
    // would give a wrong sensitivity.
    record[289] = 0x5A;  // not read
    record[290] = 200, record[291] = 0;   // sensitivity 200
    record[292] = 0x00, record[293] = 0x0A;  // rows 2560
    record[294] = 0x00, record[295] = 0x08;  // columns 2048
    return record;
}

// The block as the tag-stream form spells it: tag, VR letters as one number,
// length, value, zeros to the next multiple of 8.
std::vector<std::uint8_t> Golden(const std::vector<std::tuple<std::uint32_t, std::string, std::string>>& entries) {
    std::vector<std::uint8_t> block(kServerAttributeBlockSize, 0);
    std::size_t at = 0;
    for (const auto& [tag, vr, value] : entries) {
        // The first letter goes into the high byte and the number is stored low byte first, so
        // "CS" appears as 0x53, 0x43.
        const std::uint16_t code = static_cast<std::uint16_t>(vr[0] << 8 | vr[1]);
        const std::uint8_t head[8] = {std::uint8_t(tag), std::uint8_t(tag >> 8), std::uint8_t(tag >> 16),
                                      std::uint8_t(tag >> 24), std::uint8_t(code), std::uint8_t(code >> 8),
                                      std::uint8_t(value.size()), std::uint8_t(value.size() >> 8)};
        std::memcpy(&block[at], head, 8);
        std::memcpy(&block[at + 8], value.data(), value.size());
        // The length field holds the real size, but the position moves on by whole groups of 8: a
        // value of 2 bytes takes 8 + 8 = 16, one of 16 bytes takes 8 + 16 = 24.
        at += 8 + (value.size() + 7) / 8 * 8;
    }
    return block;
}

// Built from a list of two characters, so a zero byte is kept: 2560 becomes 0x00, 0x0A and 1
// becomes 0x01, 0x00.
std::string Us(std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

TEST(CommServerImage, TheBlockOfAFixedRecordClockAndUidSourceIsTheGoldenOne) {
    testing_support::TempFolder folder("serverimage");
    std::ofstream(folder / kCorrectedRawDataFile) << "corrected";
    FixedClock clock;
    CountingUids uids;
    // Filled with a value other than zero, so the comparison also proves that the unused rest of
    // the block is cleared.
    std::vector<std::uint8_t> block(kServerAttributeBlockSize, 0xEE);
    ASSERT_TRUE(cComm::MakeServerImageAttributes(ServerRecord("P-0042", "Dog_Thorax_LAT", "14INX17IN"), block, clock,
                                                 uids, "KS10", folder.Path().string()));
    // The series takes the first UID and the image the second, following the order of the MakeUID
    // calls.
    const std::string sop = "1.2.826.0.1.3680043.10.543.5.2", series = "1.2.826.0.1.3680043.10.543.5.1";
    // The tag-stream form stores group × 65536 + element as a little-endian
    // 32-bit number: (0008,0008) is 08 00 08 00.
    const auto tag = [](std::uint16_t group, std::uint16_t element) { return std::uint32_t{group} << 16 | element; };
    // Listed in the order they are written, which is not strictly ascending: (0018,1405) comes
    // before (0018,1403). The comparison is by position, so the order matters.
    const std::vector<std::tuple<std::uint32_t, std::string, std::string>> entries = {
        {tag(0x0008, 0x0008), "CS", "ORIGINAL\\PRIMARY"}, {tag(0x0008, 0x0016), "UI", "1.2.840.10008.5.1.4.1.1.1"},
        {tag(0x0008, 0x0018), "UI", sop},                 {tag(0x0008, 0x0021), "DA", "20261219"},
        {tag(0x0008, 0x0023), "DA", "20261219"},          {tag(0x0008, 0x0031), "TM", "090507"},
        {tag(0x0008, 0x0033), "TM", "090507"},            {tag(0x0008, 0x0060), "CS", "CR"},
        {tag(0x0008, 0x0068), "CS", "FOR PROCESSING"},    {tag(0x0008, 0x0070), "LO", "Fenwright"},
        {tag(0x0008, 0x1090), "LO", "KS10"},              {tag(0x0018, 0x1004), "LO", "P-0042"},
        {tag(0x0018, 0x1030), "LO", "Dog_Thorax_LAT"},    {tag(0x0018, 0x1164), "DS", "0.1\\0.1"},
        {tag(0x0018, 0x1404), "US", Us(1)},               {tag(0x0018, 0x1405), "IS", "1520"},
        {tag(0x0018, 0x1403), "CS", "14INX17IN"},         {tag(0x0018, 0x6000), "US", Us(200)},
        {tag(0x0020, 0x000E), "UI", series},              {tag(0x0020, 0x0013), "IS", "1"},
        {tag(0x0028, 0x0002), "US", Us(1)},               {tag(0x0028, 0x0004), "CS", "MONOCHROME1"},
        {tag(0x0028, 0x0010), "US", Us(2560)},            {tag(0x0028, 0x0011), "US", Us(2048)},
        {tag(0x0028, 0x0030), "DS", "0.1\\0.1"},          {tag(0x0028, 0x0100), "US", Us(16)},
        {tag(0x0028, 0x0101), "US", Us(12)},              {tag(0x0028, 0x0102), "US", Us(11)},
        {tag(0x0028, 0x0103), "US", Us(0)},               {tag(0x0028, 0x0106), "US", Us(0)},
        {tag(0x0028, 0x0107), "US", Us(4095)},            {tag(0x0065, 0x1313), "UI", "1.2.840.10008.1.2.1"}};
    const std::vector<std::uint8_t> golden = Golden(entries);
    // Written out by hand, so a mistake shared by Golden and the writer would still show: tag
    // (0008,0008), the letters CS, length 16.
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 8),
              (std::vector<std::uint8_t>{0x08, 0x00, 0x08, 0x00, 0x53, 0x43, 0x10, 0x00}));
    EXPECT_EQ(block, golden);
    // The corrected raw data is the image's now.
    EXPECT_FALSE(fs::exists(folder / kCorrectedRawDataFile));
    // The content shows that the file was renamed and not created anew, under the image's UID and
    // not the series UID.
    EXPECT_EQ(ReadAll(folder / (sop + ".dat")), "corrected");
}

TEST(CommServerImage, CassetteSizeLongProtocolsShortRecordsAndAnExistingRawFile) {
    testing_support::TempFolder folder("serverimage");
    FixedClock clock;
    CountingUids uids;
    // Used again for the following calls without being cleared; each call zeroes it before
    // writing.
    std::vector<std::uint8_t> block(kServerAttributeBlockSize, 0);
    // No cassette size: no (0018,1403), every other entry there.
    ASSERT_TRUE(cComm::MakeServerImageAttributes(ServerRecord("P-1", "Cat_Abdomen_VD", ""), block, clock, uids, "KS10",
                                                 folder.Path().string()));
    EXPECT_FALSE(dicomutil::FindAttribute(block, dicomutil::tag::CassetteSize));
    int entries = 0;
    dicomutil::ForEachAttribute(block, [&entries](const dicomutil::AttributeRecord& r) {
        // Tag 0 marks the cleared rest of the block, so counting stops there. The full list has 32
        // entries; without the cassette size 31 remain.
        if (r.tag == 0) return false;
        ++entries;
        return true;
    });
    EXPECT_EQ(entries, 31);
    // A protocol of 191 characters goes whole; the next entry starts on an 8-byte boundary.
    const std::string protocol(191, 'P');
    ASSERT_TRUE(cComm::MakeServerImageAttributes(ServerRecord("P-2", protocol, "8INX10IN"), block, clock, uids, "KS10",
                                                 folder.Path().string()));
    const auto value = dicomutil::FindAttribute(block, dicomutil::tag::ProtocolName);
    ASSERT_TRUE(value);
    EXPECT_EQ(std::string(value->begin(), value->end()), protocol);
    // 191 bytes are padded to 192, so the next entry starts 192 bytes after the value's first
    // byte.
    const std::size_t next = static_cast<std::size_t>(value->data() - block.data()) + 192;
    EXPECT_EQ(next % 8, 0u);
    // The low byte of element 0x1164; two bytes further on comes the low byte of group 0x0018.
    EXPECT_EQ(block[next], 0x64);  // (0018,1164) follows
    EXPECT_EQ(block[next + 2], 0x18);
    // A text that fills its field has no terminator: the field's end ends it.
    std::vector<std::uint8_t> full = ServerRecord("", protocol, "");
    // All 33 bytes of the plate field are used, and the protocol's text follows directly. A size
    // of 33 shows that reading stops at the field's end.
    std::memset(full.data(), 'X', 33);
    ASSERT_TRUE(cComm::MakeServerImageAttributes(full, block, clock, uids, "KS10", folder.Path().string()));
    EXPECT_EQ(dicomutil::FindAttribute(block, dicomutil::tag::PlateId)->size(), 33u);
    // A short record or block changes nothing.
    std::vector<std::uint8_t> untouched(kServerAttributeBlockSize, 0xEE);
    const auto shortRecord = ServerRecord("P-3", "x", "");
    // 305 bytes are too few, although every field that is read would fit: the size of the whole
    // record is what counts.
    EXPECT_FALSE(cComm::MakeServerImageAttributes(std::span(shortRecord).first(305), untouched, clock, uids, "KS10",
                                                  folder.Path().string()));
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(kServerAttributeBlockSize, 0xEE));
    std::vector<std::uint8_t> small(100, 0);
    EXPECT_FALSE(cComm::MakeServerImageAttributes(shortRecord, small, clock, uids, "KS10", folder.Path().string()));
    // A raw file of the new name stays; the corrected file keeps its name.
    CountingUids again;
    again.next = 1;  // the next SOP UID is ...5.2
    std::ofstream(folder / kCorrectedRawDataFile) << "new";
    // The second UID of the new source names this file, so the target already exists when the
    // rename is considered.
    std::ofstream(folder / "1.2.826.0.1.3680043.10.543.5.2.dat") << "old";
    // Still succeeds: raw data that keeps its old name doesn't make the call fail.
    ASSERT_TRUE(cComm::MakeServerImageAttributes(shortRecord, block, clock, again, "KS10", folder.Path().string()));
    EXPECT_EQ(ReadAll(folder / "1.2.826.0.1.3680043.10.543.5.2.dat"), "old");
    EXPECT_TRUE(fs::exists(folder / kCorrectedRawDataFile));
}

}  // namespace
}  // namespace appcore
