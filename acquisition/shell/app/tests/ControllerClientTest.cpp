/*
 * Drives CScannerController as the acquisition program does, mostly against a FakeController whose
 * answers each test sets, and once against a registered controller with a simulated reader. The
 * fixture installs a prompt and an application object as process-wide current ones and stores an
 * access code that the fake accepts. A test then builds a client, calls Initialize, often Connect,
 * and checks what reached the fake, the prompt, the log or the application's configuration. Errors
 * are judged by the exact text the operator would see, so rewording a message breaks these tests.
 */
#include "AppTestSupport.h"
#include "FakeController.h"
#include "Station.h"

#include "acq/app/CScannerController.h"

#include "acq/appcore/CTessaroApp.h"
#include "dicomutil/CScannerDICOMUtil.h"
#include "dicomutil/ScannedImageAttributes.h"
#include "acq/imageobject/CAImage.h"
#include "ksctrl/IKSCtrlHost.h"
#include "platform/SharedLibrary.h"
#include "platform/com/ClassRegistry.h"
#include "acq/records/CSeries.h"
#include "secrets/StationSecrets.h"

#include <QSignalSpy>

#include <cstdlib>

namespace app {
namespace {

namespace com = platform::com;
using dicomutil::CScannerDICOMUtil;
namespace tag = dicomutil::tag;

// Each test starts from a station that Initialize accepts: a matching access code, a storage
// folder and an empty exam list. Tests then spoil or replace one part of that state before they
// call the client.
class ControllerClientTest : public test::AppTest {
protected:
    // The base SetUp runs first because the paths below build on its folder.
    void SetUp() override {
        AppTest::SetUp();
        platform::SetCurrentPrompt(&prompt);
        appcore::SetTheApp(&app);
        app.Config().imageStoragePath = (folder / "storage").string() + "/";
        // Zero exam names still make a valid array, so Initialize has something to read in tests
        // that don't care about exams.
        fake.examTypes = com::Variant(com::SafeArray<com::Bstr>(0));
        // As the installation sets up a station (ks-setup full-access-code).
        secrets::WriteSecret(secrets::kControllerKey, secrets::kFullAccessCodeValue, fake.accessCode);
    }
    // The global pointers refer to members of this fixture, so they are cleared before those
    // members are destroyed.
    void TearDown() override {
        appcore::SetTheApp(nullptr);
        platform::SetCurrentPrompt(nullptr);
        AppTest::TearDown();
    }
    // Gives the prompt texts in the order they were shown, so one comparison checks both the
    // wording and the number of messages.
    std::vector<std::string> Asked() const {
        std::vector<std::string> texts;
        for (const auto& request : prompt.Asked()) texts.push_back(request.text);
        return texts;
    }

    platform::AnsweringPrompt prompt;
    appcore::CTessaroApp app;
    // Clients are locals of the test bodies and so are gone before this object. The fake ignores
    // reference counts, and no client can delete it.
    test::FakeController fake;
};

// SetUp has already stored the fake's former code, so changing it here makes the stored code the
// wrong one.
TEST_F(ControllerClientTest, AWrongAccessCodeIsReportedWithItsText) {
    fake.accessCode = "another";
    CScannerController client(app);
    EXPECT_FALSE(client.Initialize(&fake));
    EXPECT_EQ(Asked(), std::vector<std::string>({"Invalid Passward."}));
}

// No code is built in: a station whose installation made none asks the
// controller for nothing and says who can set it up.
TEST_F(ControllerClientTest, AStationWithoutItsAccessCodeSaysSoAndLeavesTheControllerLocked) {
    Machine().DeleteValue(secrets::kControllerKey, secrets::kFullAccessCodeValue);
    fake.accessCode = "qUoTmaRbIlePoX";  // the code that was once built in
    CScannerController client(app);
    EXPECT_FALSE(client.Initialize(&fake));
    EXPECT_EQ(Asked(), std::vector<std::string>({"The reader controller's access code is not set up on this station. "
                                                 "An administrator sets it with \"ks-setup full-access-code\"."}));
}

// A code without a text of its own gets the general message with the number appended. Texts are
// compared exactly, including the trailing space of -14.
TEST_F(ControllerClientTest, ReturnCodesHaveTheirTexts) {
    EXPECT_EQ(CScannerController::GetErrorText(0), "");
    EXPECT_EQ(CScannerController::GetErrorText(-5000), "Unknown COM server error message. (-5000)");
    EXPECT_EQ(CScannerController::GetErrorText(-1002), "Reader door is opened.");
    EXPECT_EQ(CScannerController::GetErrorText(-1010), "Invalid Calibration file.");
    EXPECT_EQ(CScannerController::GetErrorText(-14), "All available message ports have been locked. ");
}

TEST_F(ControllerClientTest, ExamTypesAreReadByTheArraysOwnBounds) {
    // Three elements with lower bound 1, so the valid indexes are 1 to 3. A reader that counted
    // from 0 to 2 would ask for a missing element and lose the last name.
    com::SafeArray<com::Bstr> names(3, 1);
    names.PutElement(1, com::Bstr("Cat_Thorax_LAT"));
    names.PutElement(2, com::Bstr("Cat_Thorax_VD"));
    names.PutElement(3, com::Bstr("Dog_Skull_DV"));
    fake.examTypes = com::Variant(std::move(names));
    CScannerController client(app);
    ASSERT_TRUE(client.Initialize(&fake));
    EXPECT_EQ(ExamTypes(), std::vector<std::string>({"Cat_Thorax_LAT", "Cat_Thorax_VD", "Dog_Skull_DV"}));
    // Initialize also hands the configured storage folder to the controller.
    EXPECT_EQ(fake.storageFolder, app.Config().imageStoragePath);
}

TEST_F(ControllerClientTest, AMissingExamFileIsNamed) {
    // The expected message contains the full path of the exam file, which is built from this
    // folder.
    app.SetAppFolder(folder.Path());
    fake.examCode = -4;
    CScannerController client(app);
    EXPECT_FALSE(client.Initialize(&fake));
    EXPECT_EQ(Asked(), std::vector<std::string>({"Invalid file or folder for Exam Types.\nThe exam file " +
                                                 (folder / "Tessaro.exm").string() + " was not found."}));
}

// While the last plate is erased the reader is busy: the operator learns
// that, how far the erase is and about how long is left.
TEST_F(ControllerClientTest, ABusyReaderThatErasesSaysHowLongIsLeft) {
    CScannerController client(app);
    ASSERT_TRUE(client.Initialize(&fake));
    ASSERT_TRUE(client.Connect());
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // The lambda holds a reference, so assigning to now moves the client's clock without any
    // waiting.
    client.SetClock([&now] { return now; });
    fake.readyCode = ksctrl::rtn::kBusy;
    struct Step {
        std::int32_t state, percentage;
        int seconds;  // since the erase started
        const char* says;
    };
    // The time left is the elapsed time scaled by what remains: 25 % after 30 s leaves 30 * 75 /
    // 25 = 90 s, and 90 % after 108 s leaves 108 * 10 / 90 = 12 s. At 0 % there is nothing to
    // scale, so no estimate is expected.
    const Step steps[] = {
        {ksctrl::ERASE_STARTING, 0, 0, "The reader is erasing the last plate. Start the next scan when it has finished."},
        {ksctrl::ERASE_IN_PROGRESS, 25, 30,
         "The reader is erasing the last plate (25 % done, about 1 min 30 s left). Start the next scan when it has "
         "finished."},
        {ksctrl::ERASE_IN_PROGRESS, 90, 108,
         "The reader is erasing the last plate (90 % done, about 12 s left). Start the next scan when it has finished."},
        {ksctrl::ERASE_FINISHED, 100, 120, "Reader is busy."},  // busy for another reason
    };
    // Kept apart from now so that each step's seconds count from the start of the erase and not
    // from the step before.
    const auto start = now;
    for (const Step& step : steps) {
        now = start + std::chrono::seconds(step.seconds);
        client.OnEraseEvent(step.state, step.percentage);
        EXPECT_FALSE(client.ReaderReady());
        EXPECT_EQ(Asked().back(), step.says);
    }
}

TEST_F(ControllerClientTest, ScanNeedsAConnectionAndAFailedConnectionMayBeRetried) {
    CScannerController client(app);
    ASSERT_TRUE(client.Initialize(&fake));
    // Refused by the client itself: the fake's scan counter stays at 0.
    EXPECT_FALSE(client.Scan());
    EXPECT_EQ(fake.scanCalls, 0);
    fake.connectCode = ksctrl::rtn::kDoorOpen;
    // Two queued answers give two attempts: the first failure is retried, the second is cancelled
    // and ends Connect with false.
    prompt.Queue(platform::PromptAnswer::Retry);
    prompt.Queue(platform::PromptAnswer::Cancel);
    EXPECT_FALSE(client.Connect());
    EXPECT_EQ(fake.connectCalls, 2);
    EXPECT_EQ(app.Config().versions.quillon, "Q 1.0");  // read after a cancelled connection too
    fake.connectCode = 0;
    EXPECT_TRUE(client.Connect());
    EXPECT_EQ(app.Config().versions.readerSerial, "12345");
    app.SetSession(true, false, 3, "anna");
    EXPECT_TRUE(client.SetScanParam(std::string(300, 'x'), 1200, 2, 0));
    EXPECT_EQ(fake.lastProtocol.size(), 259u);  // texts reach the controller as at most 259 characters
    EXPECT_EQ(fake.lastUser, "anna");
    EXPECT_TRUE(client.Scan());
}

TEST_F(ControllerClientTest, CombinedScansGoToTheServerAndOthersBecomeImages) {
    CScannerController client(app);
    ASSERT_TRUE(client.Initialize(&fake));
    QSignalSpy combined(&client, &CScannerController::combinedScan);
    // 4 rows of 3 columns at 2 bytes a sample, matching the default size in ScanAttributes.
    fake.pixels.assign(4 * 3 * 2, 0x10);
    struct Case {
        const char* plate;
        std::int32_t dpi;
        bool combined;
    };
    // The resolution matters as well as the plate: 3191 is combined at 600 but an ordinary image
    // at 300, while 2731 is combined at both 150 and 600.
    for (const Case& c : {Case{"2731", 150, true}, Case{"2731", 600, true}, Case{"3191", 600, true},
                          Case{"3201", 600, true}, Case{"3191", 300, false}, Case{"257", 600, false}}) {
        fake.attributes = test::ScanAttributes(c.plate, c.dpi);
        combined.clear();
        ScannedImage scanned = client.GetScannedImage(0);
        EXPECT_EQ(combined.count(), c.combined ? 1 : 0) << c.plate << " at " << c.dpi;
        EXPECT_EQ(scanned.image == nullptr, c.combined) << c.plate << " at " << c.dpi;
        // The expectations above don't stop the test, so the pointer is checked again before it is
        // used.
        if (!c.combined && scanned.image) {
            EXPECT_EQ(scanned.image->GetSOPInstanceUID(), "1.2.826.0.1.77.1");
            EXPECT_EQ(scanned.image->GetPlateID(), c.plate);
            // The attribute block carries 2 here, so the image reports a translated value and not
            // the raw one.
            EXPECT_EQ(scanned.image->GetSensitivity(), 100.0);
            EXPECT_EQ(scanned.series->GetProtocolName(), "Dog_Thorax_LAT");
            // Taken from the middle part of the protocol name Dog_Thorax_LAT.
            EXPECT_EQ(scanned.series->GetBodyPartExamined(), "Thorax");
            EXPECT_EQ(scanned.image->GetSeries(), scanned.series.get());
        }
    }
    fake.attributes = test::ScanAttributes("2731", 150);
    client.GetScannedImage(0);
    EXPECT_EQ(combined.takeLast().at(0).toInt(), 0);  // carousel 273: server mode 0
    EXPECT_EQ(client.ServerRecord().size(), kServerRecordSize);
    // Read as a C string, so the record must begin with the plate number followed by a zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(client.ServerRecord().data())), "2731");
    // The name is the SOP instance UID with .dat added.
    EXPECT_EQ(client.ServerScanText(), "1.2.826.0.1.77.1.dat");
}

TEST_F(ControllerClientTest, PixelsShorterThanTheImageAreRefused) {
    CScannerController client(app);
    ASSERT_TRUE(client.Initialize(&fake));
    fake.attributes = test::ScanAttributes("257", 300, 4, 3);
    // One byte less than the 24 that 4 x 3 samples of 16 bits need.
    fake.pixels.assign(4 * 3 * 2 - 1, 0);
    EXPECT_EQ(client.GetScannedImage(0).image, nullptr);
    EXPECT_NE(LogText().find("Scanned image refused: 23 pixel bytes for 4 x 3"), std::string::npos);
    fake.attributes.clear();  // E_HANDLE: no image, no message
    EXPECT_EQ(client.GetScannedImage(0).image, nullptr);
    // Covers both calls above: neither the refusal nor the missing data prompts the operator.
    EXPECT_TRUE(prompt.Asked().empty());
}

// The real controller over the simulated reader, made through the class registry.
class RealControllerTest : public ControllerClientTest {
protected:
    // A failed assertion in here keeps GoogleTest from running the test body, so no test goes on
    // with a half-installed station.
    void SetUp() override {
        ControllerClientTest::SetUp();
        platform::registry::Registry::Open(platform::registry::Hive::CurrentUser)
            .SetBinary("Software\\NORVIK\\VantorSTUB", "boolSTUB", {1, 0, 0, 0});
        std::filesystem::create_directories(folder / "bin");
        app.SetAppFolder(folder / "bin");
        ASSERT_TRUE(test::InstallStation(folder / "bin"));
    }
};

TEST_F(RealControllerTest, TheSimulatedReaderConnectsAndReportsItsVersions) {
    CScannerController client(app);
    // Without an argument the client obtains the controller itself. The last prompt text is
    // printed on failure, since it tells why.
    ASSERT_TRUE(client.Initialize()) << (Asked().empty() ? "" : Asked().back());
    EXPECT_FALSE(ExamTypes().empty());
    // Fatal, because the next statement dereferences the host.
    ASSERT_NE(client.Host(), nullptr);
    // Set before Connect, so the connection is made with the test's own module folder.
    client.Host()->UseModuleFolder(ksctrl::Bstr((folder / "module").string()));
    EXPECT_TRUE(client.Connect()) << (Asked().empty() ? "" : Asked().back());
    EXPECT_FALSE(app.Config().versions.readerBoard.empty());
    EXPECT_FALSE(app.Config().versions.readerSerial.empty());
}

}  // namespace
}  // namespace app
