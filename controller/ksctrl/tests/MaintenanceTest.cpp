// The maintenance dialogs driven through the controller: DoMaintenance opens
// "Reader Maintenance" over the real controller (simulated reader), and the
// host adaptor reaches the reader, the settings file, the password hash and
// calibration mode. The controller object is made here, in the test program,
// so that the dialogs' message-box replacement is the one it uses.

#include "CKSCtrl.h"
#include "CMaintenanceHost.h"
#include "ControllerFixture.h"
#include "DialogTestSupport.h"

#include "dialogs/CPMTCalibrationDialog.h"
#include "dialogs/CPassword.h"
#include "dialogs/CScannerOptions.h"
#include "dialogs/MaintenancePassword.h"
#include "platform/IniFile.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <sstream>

namespace ksctrl::test {
namespace {

using ksdialogs::CPassword;
using ksdialogs::CPMTCalibrationDialog;
using ksdialogs::CScannerOptions;
using ksdialogs::test::WhenModal;

template <typename W>
W* Control(QWidget& dialog, int id) {
    auto* w = dialog.findChild<W*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

class Maintenance : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        ControllerFixture::TearDown();  // the registry's object is not used
        object = new CKSCtrl;
        ctrl = com::ComPtr<IKSCtrl>::Attach(object);
        ASSERT_EQ(ctrl.As(IID_IKSCtrlHost, host), com::S_OK);
        host->UseClock(&clock);
        host->UsePrompt(&prompt);
        host->UseModuleFolder(Bstr((folder / "module").string()));
        com::ComPtr<com::IConnectionPointContainer> container;
        ASSERT_EQ(ctrl.As(com::IID_IConnectionPointContainer, container), com::S_OK);
        ASSERT_EQ(container->FindConnectionPoint(DIID__IKSCtrlEvents, point.Put()), com::S_OK);
        ASSERT_EQ(point->Advise(&sink, &cookie), com::S_OK);
    }
    void StartWithDialogs() {
        ksdialogs::test::EnsureApplication();
        ksdialogs::SetMessageBoxHandler([this](QWidget*, const ksdialogs::Message& m) { messages.push_back(m); });
        ASSERT_EQ(Unlock(), 0);
        ASSERT_EQ(Connect(), 0);
    }
    void TearDown() override {
        ksdialogs::SetMessageBoxHandler({});
        ControllerFixture::TearDown();
    }
    std::string IniValue(const char* key) {
        return platform::IniFile(folder / "module" / kIniFileName).GetString(kSeriesSection, key, "");
    }

    CKSCtrl* object = nullptr;
    std::vector<ksdialogs::Message> messages;
};

// Each test case runs in its own process: this one has no QApplication.
TEST_F(Maintenance, HeadlessProcessAnswersSFalse) {
    ASSERT_EQ(Unlock(), 0);
    EXPECT_EQ(ctrl->DoMaintenance(), com::S_FALSE);
}

TEST_F(Maintenance, LockedControllerIsRefused) {
    ksdialogs::test::EnsureApplication();
    EXPECT_EQ(ctrl->DoMaintenance(), com::E_ACCESSDENIED);
}

TEST_F(Maintenance, DialogOpensFromDoMaintenanceAndCancelReturns) {
    StartWithDialogs();
    bool seen = false;
    WhenModal<CScannerOptions>([&](CScannerOptions* dialog) {
        seen = true;
        EXPECT_EQ(Control<QLineEdit>(*dialog, 203)->text(), "120") << "the reader's erase time in seconds";
        dialog->reject();
    });
    EXPECT_EQ(ctrl->DoMaintenance(), com::S_OK);
    EXPECT_TRUE(seen);
}

TEST_F(Maintenance, EraseTimeAndAutoParkReachTheReaderTheFileAndTheController) {
    StartWithDialogs();
    WhenModal<CScannerOptions>([&](CScannerOptions* dialog) {
        Control<QLineEdit>(*dialog, 203)->setText("abc");
        Control<QPushButton>(*dialog, 204)->click();
        Control<QCheckBox>(*dialog, 205)->click();
        dialog->accept();
    });
    EXPECT_EQ(ctrl->DoMaintenance(), com::S_OK);
    EXPECT_EQ(object->ReaderEraseTimeMs(), 0);
    EXPECT_EQ(IniValue("EraseTime"), "abc");
    EXPECT_EQ(IniValue("AutoPark"), "1");
    EXPECT_EQ(object->Settings().eraseTime, 0);
    EXPECT_EQ(object->Settings().autoPark, 1);
}

TEST_F(Maintenance, PasswordOpensTheWizardInCalibrationModeAndCancelRestoresTheReader) {
    StartWithDialogs();
    bool wizardSeen = false;
    WhenModal<CScannerOptions>([&](CScannerOptions* dialog) {
        WhenModal<CPassword>([](CPassword* password) {
            Control<QLineEdit>(*password, 208)->setText("quenbrim");
            password->accept();
        });
        WhenModal<CPMTCalibrationDialog>([&](CPMTCalibrationDialog* wizard) {
            wizardSeen = true;
            EXPECT_TRUE(object->Calibrating());
            EXPECT_EQ(object->CalibrationProgress(), wizard);
            EXPECT_EQ(object->Resolution(), 150);
            EXPECT_EQ(object->ReaderEraseTimeMs(), 0);
            wizard->reject();
        });
        Control<QPushButton>(*dialog, 201)->click();
        dialog->reject();
    });
    EXPECT_EQ(ctrl->DoMaintenance(), com::S_OK);
    EXPECT_TRUE(wizardSeen);
    EXPECT_FALSE(object->Calibrating());
    EXPECT_EQ(object->CalibrationProgress(), nullptr);
    EXPECT_EQ(object->ReaderEraseTimeMs(), 120000);
    EXPECT_EQ(object->LastCalibrationDate(), "");
}

TEST_F(Maintenance, PasswordIsCheckedAgainstTheHashAndAPlainValueIsIgnored) {
    CMaintenanceHost maintenance(*object);
    auto machine = reg::Registry::Open(reg::Hive::LocalMachine);
    machine.SetString(ksdialogs::kMaintenancePasswordKey, "MaintenancePassword", "plain");
    EXPECT_FALSE(maintenance.CheckMaintenancePassword("plain"));
    EXPECT_TRUE(maintenance.CheckMaintenancePassword("quenbrim"));
    EXPECT_FALSE(maintenance.CheckMaintenancePassword("Quenbrim"));
    machine.SetString(ksdialogs::kMaintenancePasswordKey, ksdialogs::kMaintenancePasswordHashValue,
                      ksdialogs::HashMaintenancePassword("n3w-Secret"));
    EXPECT_TRUE(maintenance.CheckMaintenancePassword("n3w-Secret"));
    EXPECT_FALSE(maintenance.CheckMaintenancePassword("quenbrim"));
}

TEST_F(Maintenance, ExposureRangeAndNoResultBeforeACalculation) {
    CMaintenanceHost maintenance(*object);
    for (const double mr : {0.5, 1.0, 1.5}) EXPECT_TRUE(maintenance.SetAverageExposure(mr)) << mr;
    for (const double mr : {0.49, 1.51, 0.0}) EXPECT_FALSE(maintenance.SetAverageExposure(mr)) << mr;
    EXPECT_EQ(maintenance.CalibrationResult(), 65535);
    EXPECT_FALSE(maintenance.WriteSpeedClassTable()) << "the device server cannot store a table";
}

class NoProgress final : public ksdialogs::ICalibrationProgress {
public:
    void UpdatePMTCalibrationProgress(int, bool) override {}
    void SetReaderError() override {}
    void EnableStepButtons(bool) override {}
};

// A calibration scan reaches the client as "Scan done" but is no image: the
// client must not be handed an earlier image as if it were this scan.
TEST_F(Maintenance, CalibrationScanGoesToTheCalculatorAndHandsOutNoImage) {
    ASSERT_EQ(host->UseDevice(&fake), com::S_OK);
    fake.openState = reader::kReady;
    ASSERT_EQ(Unlock(), 0);
    ASSERT_EQ(Connect(), 0);
    const auto scanPlate = [this] {
        auto* block = static_cast<vanto::ImageBlock*>(std::calloc(1, sizeof(vanto::ImageBlock)));
        block->width = 400;
        block->height = 112;
        block->byteCount = 400 * 112 * 2;
        block->pixels = static_cast<std::uint16_t*>(std::malloc(block->byteCount));
        std::fill(block->pixels, block->pixels + 400 * 112, std::uint16_t{10000});
        fake.Fire(vanto::kDispidImageBuffer,
                  com::Variant(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(block))));
        std::vector<ClientEvent> seen;
        EXPECT_TRUE(PumpUntil(
            [](const ClientEvent& e) { return e.dispid == kDispidOnScan && e.state == SCAN_FINISHED; }, seen));
        return seen.empty() ? std::string() : seen.back().text;
    };
    Variant attributes, pixels;
    scanPlate();  // a clinical image first
    ASSERT_EQ(ctrl->GetScannedData(&attributes, &pixels), com::S_OK);

    NoProgress progress;
    CMaintenanceHost maintenance(*object);
    maintenance.EnterCalibrationMode(progress);
    maintenance.SetAverageExposure(1.0);
    EXPECT_EQ(scanPlate(), "Scan done");
    EXPECT_EQ(ctrl->GetScannedData(&attributes, &pixels), com::E_HANDLE);
    EXPECT_EQ(maintenance.CalibrationResult(), 65535) << "one scan of three";
    maintenance.LeaveCalibrationMode();
}

}  // namespace
}  // namespace ksctrl::test
