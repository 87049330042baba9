#include "AppcoreTestSupport.h"

#include "acq/appcore/cComm.h"
#include "acq/appcore/CTessaroApp.h"

#include <gtest/gtest.h>

#include <fstream>

namespace appcore {
namespace {

namespace fs = std::filesystem;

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
    EXPECT_EQ(variant.Type(), platform::com::VT_EMPTY);

    platform::com::Variant text(platform::com::Bstr("no bytes"));
    EXPECT_FALSE(cComm::VariantToBytes(text, out));
    EXPECT_EQ(text.Type(), platform::com::VT_EMPTY);
}

class CommFiles : public test::PrivateHiveTest {};

TEST_F(CommFiles, PresentationFileReplacesOnlyTheLastExtension) {
    std::string pre;
    EXPECT_FALSE(cComm::FindPresentationFile((folder / "1.2.3.dcm").string(), pre));
    EXPECT_EQ(pre, (folder / "1.2.3.pre").string());
    std::ofstream(folder / "1.2.3.pre") << "x";
    EXPECT_TRUE(cComm::FindPresentationFile((folder / "1.2.3.dcm").string(), pre));
}

TEST_F(CommFiles, FolderAndFileChecks) {
    EXPECT_FALSE(cComm::FolderExists("/t"));  // under three characters
    EXPECT_TRUE(cComm::FolderExists("/tmp"));
    EXPECT_FALSE(cComm::FolderExists((folder / "none").string()));
    theApp().Config().imageStoragePath = folder.Path().string() + "/";
    EXPECT_TRUE(cComm::FolderExists(""));  // the storage folder
    std::ofstream(folder / "a.dcm") << "x";
    EXPECT_TRUE(cComm::FileExists((folder / "*.dcm").string()));
    EXPECT_FALSE(cComm::FileExists((folder / "*.dat").string()));
}

TEST_F(CommFiles, LocalFolderIsMadeOneLevelDeep) {
    cComm::CreateLocalFolder((folder / "one").string() + "/");
    EXPECT_TRUE(fs::is_directory(folder / "one"));
    cComm::CreateLocalFolder((folder / "two" / "three").string());
    EXPECT_FALSE(fs::exists(folder / "two"));
}

TEST_F(CommFiles, CopyFolderCopiesTreesAndReportsAFailure) {
    fs::create_directories(folder / "src" / "sub");
    std::ofstream(folder / "src" / "a.dcm") << "a";
    std::ofstream(folder / "src" / "sub" / "b.pre") << "b";
    EXPECT_TRUE(cComm::CopyFolder((folder / "src").string(), (folder / "dst").string()));
    EXPECT_TRUE(fs::exists(folder / "dst" / "sub" / "b.pre"));
    EXPECT_FALSE(cComm::CopyFolder((folder / "missing").string(), (folder / "dst2").string()));
}

TEST_F(CommFiles, FlaggedNamesLieInTheSpoolerFolder) {
    theApp().Config().spoolerFolder = "/spool/";
    EXPECT_EQ(cComm::MakeFlaggedNameA("1.2.3"), "/spool/1.2.3.dcm!^a");
    EXPECT_EQ(cComm::MakeFlaggedNameE("1.2.3"), "/spool/1.2.3.dcm!^e");
}

}  // namespace
}  // namespace appcore

#include "acq/appcore/CCommandLineInfoEx.h"

namespace appcore {
namespace {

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
    EXPECT_TRUE(line.Files().empty());
}

}  // namespace
}  // namespace appcore

#include "acq/appcore/CIdleClock.h"
#include "acq/appcore/CLoginThrottle.h"

namespace appcore {
namespace {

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
    EXPECT_EQ(IdleClock().IdleSeconds(), 600);
    cComm::RecordActivity();
    EXPECT_EQ(IdleClock().IdleSeconds(), 0);
    UseIdleClock(nullptr);
}

TEST_F(CommFiles, ForcedLinesNamePatientsOnlyWhileLoggingIsOn) {
    EXPECT_EQ(PatientForLog("Smith, Rex", "P-17"), "Smith, Rex");
    Machine().SetDword("SOFTWARE\\Norvik\\Tessaro\\General", "Enable Log", 0);
    UseLogger(std::make_unique<logger::CLogger>(LogPath()));
    EXPECT_EQ(PatientForLog("Smith, Rex", "P-17"), "ID P-17");
}

}  // namespace
}  // namespace appcore
