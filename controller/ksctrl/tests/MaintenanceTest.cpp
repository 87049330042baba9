// The maintenance dialogs driven through the controller: DoMaintenance opens
// "Reader Maintenance" over the real controller (simulated reader), and the
// host adaptor reaches the reader, the settings file, the password hash and
// calibration mode. The controller object is made here, in the test program,
// so that the dialogs' message-box replacement is the one it uses.

#include "CKSCtrl.h"
#include "CMaintenanceHost.h"
#include "ControllerFixture.h"
#include "DialogTestSupport.h"
#include "TestImageBlock.h"
#if WITH_ACQUISITION_DATABASE
#include "acq/acqdata/CAcquisitionSchema.h"
#include "ado/CADORecordset.h"
#include "testing/TestDatabase.h"
#endif

#include "dialogs/CPMTCalibrationDialog.h"
#include "dialogs/CPassword.h"
#include "dialogs/CScannerOptions.h"
#include "platform/IniFile.h"
#include "secrets/StationSecrets.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <QTimer>

#include <fstream>
#include <sstream>

namespace ksctrl::test {
namespace {

using ksdialogs::CPassword;
using ksdialogs::CPMTCalibrationDialog;
using ksdialogs::CScannerOptions;
using ksdialogs::test::WhenModal;

// Finds a dialog control by its numeric id, which the dialogs use as the Qt object name. EXPECT is
// used because ASSERT does not compile in a function that returns a value; the id in the message
// tells which control was missing.
template <typename W>
W* Control(QWidget& dialog, int id) {
    auto* w = dialog.findChild<W*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// Replaces the base fixture's controller with one created here and keeps a typed pointer to it, so
// tests can look at settings and calibration state that the COM interface does not show.
class Maintenance : public ControllerFixture {
protected:
    void SetUp() override {
        // The base runs one full round first; afterwards ctrl, host, point and cookie are filled
        // again with this test's own controller.
        ControllerFixture::SetUp();
        ControllerFixture::TearDown();  // the registry's object is not used
        ASSERT_EQ(secrets::SetMaintenancePassword("quenbrim"), 0);  // as the installation sets it
        BeforeController();
        object = new CKSCtrl;
        // ctrl takes over the reference from new. object is a bare pointer to the same controller
        // and is valid only as long as ctrl holds it.
        ctrl = com::ComPtr<IKSCtrl>::Attach(object);
        ASSERT_EQ(ctrl.As(IID_IKSCtrlHost, host), com::S_OK);
        host->UseClock(&clock);
        host->UsePrompt(&prompt);
        // IniValue and HistoryFolder look in this same folder for the settings file and the kept
        // calibrations.
        host->UseModuleFolder(Bstr((folder / "module").string()));
        com::ComPtr<com::IConnectionPointContainer> container;
        ASSERT_EQ(ctrl.As(com::IID_IConnectionPointContainer, container), com::S_OK);
        ASSERT_EQ(container->FindConnectionPoint(DIID__IKSCtrlEvents, point.Put()), com::S_OK);
        ASSERT_EQ(point->Advise(&sink, &cookie), com::S_OK);
    }
    // Settings the controller reads when it is made.
    virtual void BeforeController() {}
    // The application has to exist before any widget is made, and the handler has to be in place
    // before a dialog can show a message box, which would otherwise wait for a user.
    void StartWithDialogs() {
        ksdialogs::test::EnsureApplication();
        ksdialogs::SetMessageBoxHandler([this](QWidget*, const ksdialogs::Message& m) { messages.push_back(m); });
        ASSERT_EQ(Unlock(), 0);
        ASSERT_EQ(ConnectAtReaderPace(), 0);
    }
    void TearDown() override {
        // The handler captures this fixture, so it is taken out before the fixture goes away.
        ksdialogs::SetMessageBoxHandler({});
        ControllerFixture::TearDown();
    }
    // Opens the file anew on each call and so sees what is on disk now; a missing key gives an
    // empty string.
    std::string IniValue(const char* key) {
        return platform::IniFile(folder / "module" / kIniFileName).GetString(kSeriesSection, key, "");
    }

    CKSCtrl* object = nullptr;
    std::vector<ksdialogs::Message> messages;
};

// Each test case runs in its own process: this one has no QApplication.
TEST_F(Maintenance, HeadlessProcessAnswersSFalse) {
    // Unlocked first, so that S_FALSE comes from the missing application and not from the lock.
    ASSERT_EQ(Unlock(), 0);
    EXPECT_EQ(ctrl->DoMaintenance(), com::S_FALSE);
}

TEST_F(Maintenance, LockedControllerIsRefused) {
    // With an application present, the lock is what remains to refuse the call.
    ksdialogs::test::EnsureApplication();
    EXPECT_EQ(ctrl->DoMaintenance(), com::E_ACCESSDENIED);
}

TEST_F(Maintenance, DialogOpensFromDoMaintenanceAndCancelReturns) {
    StartWithDialogs();
    bool seen = false;
    // Registered before DoMaintenance, because that call does not return until the dialog closes.
    // The reject inside the callback is what ends it, and seen proves that the callback ran at
    // all.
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
        Control<QLineEdit>(*dialog, 203)->setText("45");
        Control<QPushButton>(*dialog, 204)->click();
        Control<QCheckBox>(*dialog, 205)->click();
        dialog->accept();
    });
    EXPECT_EQ(ctrl->DoMaintenance(), com::S_OK);
    // One entry of 45 seconds is followed to three places: the reader holds milliseconds (45 ×
    // 1000 = 45000), while the file and the controller's settings hold seconds.
    EXPECT_EQ(object->ReaderEraseTimeMs(), 45000);
    EXPECT_EQ(IniValue("EraseTime"), "45");
    EXPECT_EQ(IniValue("AutoPark"), "1");
    EXPECT_EQ(object->Settings().eraseTime, 45);
    EXPECT_EQ(object->Settings().autoPark, 1);
}

TEST_F(Maintenance, PasswordOpensTheWizardInCalibrationModeAndCancelRestoresTheReader) {
    StartWithDialogs();
    bool wizardSeen = false;
    // The callbacks for the password box and the wizard are set up before the click on 201, since
    // that click opens both, one after the other, and comes back when they are closed. The options
    // dialog is rejected last.
    WhenModal<CScannerOptions>([&](CScannerOptions* dialog) {
        WhenModal<CPassword>([](CPassword* password) {
            Control<QLineEdit>(*password, 208)->setText("quenbrim");
            password->accept();
        });
        WhenModal<CPMTCalibrationDialog>([&](CPMTCalibrationDialog* wizard) {
            wizardSeen = true;
            EXPECT_TRUE(object->Calibration().Calibrating());
            EXPECT_TRUE(object->Calibration().WizardOpen());
            EXPECT_EQ(object->ScanSetup().resolution, 150);
            // While the wizard is open the reader's own erase time is 0; the cancel below has to
            // bring back the earlier 120 seconds, 120000 ms.
            EXPECT_EQ(object->ReaderEraseTimeMs(), 0);
            wizard->reject();
        });
        Control<QPushButton>(*dialog, 201)->click();
        dialog->reject();
    });
    EXPECT_EQ(ctrl->DoMaintenance(), com::S_OK);
    EXPECT_TRUE(wizardSeen);
    EXPECT_FALSE(object->Calibration().Calibrating());
    EXPECT_FALSE(object->Calibration().WizardOpen());
    EXPECT_EQ(object->ReaderEraseTimeMs(), 120000);
    // A cancelled wizard leaves no calibration date behind.
    EXPECT_EQ(object->Calibration().LastCalibrationDate(), "");
}

TEST_F(Maintenance, PasswordIsCheckedAgainstTheHashAndAPlainValueIsIgnored) {
    CMaintenanceHost maintenance(*object);
    auto machine = reg::Registry::Open(reg::Hive::LocalMachine);
    // Writes a readable password next to the hash that SetUp stored. It must not be accepted, and
    // the hash must go on working.
    machine.SetString(secrets::kControllerKey, "MaintenancePassword", "plain");
    EXPECT_TRUE(maintenance.MaintenancePasswordSet());
    EXPECT_FALSE(maintenance.CheckMaintenancePassword("plain"));
    EXPECT_TRUE(maintenance.CheckMaintenancePassword("quenbrim"));
    EXPECT_FALSE(maintenance.CheckMaintenancePassword("Quenbrim"));
    ASSERT_EQ(secrets::SetMaintenancePassword("n3w-Secret"), 0);
    EXPECT_TRUE(maintenance.CheckMaintenancePassword("n3w-Secret"));
    EXPECT_FALSE(maintenance.CheckMaintenancePassword("quenbrim"));
    // The readable value is still in the registry at this point, so the two checks below also show
    // that it does not take the place of a deleted hash.
    machine.DeleteValue(secrets::kControllerKey, secrets::kMaintenancePasswordHashValue);
    EXPECT_FALSE(maintenance.MaintenancePasswordSet()) << "no built-in password stands in";
    EXPECT_FALSE(maintenance.CheckMaintenancePassword("quenbrim"));
}

TEST_F(Maintenance, ExposureRangeAndNoResultBeforeACalculation) {
    CMaintenanceHost maintenance(*object);
    // Both ends of the range 0.5 to 1.5 are accepted; the values 0.01 beyond either end are
    // refused, and so is 0.
    for (const double mr : {0.5, 1.0, 1.5}) EXPECT_TRUE(maintenance.SetAverageExposure(mr)) << mr;
    for (const double mr : {0.49, 1.51, 0.0}) EXPECT_FALSE(maintenance.SetAverageExposure(mr)) << mr;
    EXPECT_EQ(maintenance.CalibrationResult(), 65535);
}

// A single-plate scan parameter while the second plate of a pair is due:
// the operator is asked Yes/No twice, and only "No" then "Yes" drops the
// first plate.
TEST_F(Maintenance, SecondPlateIsDroppedOnlyWhenTheOperatorSaysNoThenYes) {
    ASSERT_EQ(Unlock(), 0);
    using platform::PromptAnswer;
    // Each case lists the answers in the order the questions will take them. A single Yes keeps
    // the pair, and a No needs a second answer, Yes, to drop it.
    const struct {
        std::vector<PromptAnswer> answers;
        bool secondPlateKept;
    } cases[] = {
        {{PromptAnswer::Yes}, true},
        {{PromptAnswer::No, PromptAnswer::No}, true},
        {{PromptAnswer::No, PromptAnswer::Yes}, false},
        {{}, true},  // nobody answers: the silent No keeps the pair
    };
    for (const auto& c : cases) {
        ASSERT_EQ(ctrl->SetScanParam(Bstr("u"), Bstr("exam"), 150, 0, 1), com::S_OK);
        // Puts the controller where it would be after a first plate, without scanning one.
        object->SetSecondPlatePending(true);
        // Queued after the first SetScanParam, so that call cannot use up an answer meant for the
        // second.
        for (PromptAnswer answer : c.answers) prompt.Queue(answer);
        // Asked() grows over all the cases, so the count taken here is the index of this case's
        // first question.
        const std::size_t asked = prompt.Asked().size();
        ASSERT_EQ(ctrl->SetScanParam(Bstr("u"), Bstr("exam"), 150, 0, 0), com::S_OK);
        EXPECT_EQ(object->SecondPlatePending(), c.secondPlateKept) << c.answers.size();
        ASSERT_GT(prompt.Asked().size(), asked);
        EXPECT_EQ(prompt.Asked()[asked].buttons, platform::PromptButtons::YesNo);
    }
}

// What the controller's event routing hands to an open wizard that is not a
// Qt object (it is then called on the device server's event thread).
class RecordingProgress final : public ksdialogs::ICalibrationProgress {
public:
    // The prefix keeps the two kinds apart: a scan at 100 is noted as "scan 100", an erase at 40
    // as "progress 40".
    void UpdatePMTCalibrationProgress(int percent, bool scanning) override {
        Add((scanning ? "scan " : "progress ") + std::to_string(percent));
    }
    void SetReaderError() override { Add("reader error"); }
    void EnableStepButtons(bool enable) override { Add(enable ? "buttons on" : "buttons off"); }
    // Hands over the calls and empties the list in one locked step, so each call is seen once. A
    // caller that polls has to gather the results itself.
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(calls_, {});
    }

private:
    void Add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// A uniform plate of 400 × 112 samples (the calculator's area of
// interest), handed over as the device server hands over a scan.
void FireUniformPlate(FakeScanner& fake, std::uint16_t value) {
    vanto::ImageBlock* block = UniformImageBlock(400, 112, value);
    // The pointer travels as a 64-bit integer. The receiver frees the block and its pixels, so the
    // test must not use the block after this call.
    fake.Fire(vanto::kDispidImageBuffer, com::Variant(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(block))));
}

// Polls for work that ends on other threads, every 5 ms for up to 20 seconds. The condition may
// run many times, so one with side effects, such as Take, must allow for that. It does not pump
// client events.
bool Eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool Contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Runs the controller on the hand-driven fake, so that a test decides when plates, errors and
// state changes arrive.
class Calibration : public Maintenance {
protected:
    void SetUp() override {
        Maintenance::SetUp();
        // Needs the host interface that the base SetUp fetched, and has to come before the test
        // connects.
        ASSERT_EQ(host->UseDevice(&fake), com::S_OK);
        // Makes Open fire a state change to ready, so that connecting finds a usable reader.
        fake.openState = reader::kReady;
    }
    // Pumps first so that events still under way reach the sink, then empties it. A call whose
    // result is dropped clears away what came before.
    std::vector<ClientEvent> ClientEvents() {
        Pump(100);
        return sink.Take();
    }
    std::vector<std::string> StoreCommands() {
        std::vector<std::string> stores;
        // Keeps commands that begin with the 13 characters "IOCommand 92 " and cuts those off,
        // leaving the table text such as "226,248,…".
        for (const std::string& c : fake.Commands())
            if (c.rfind("IOCommand 92 ", 0) == 0) stores.push_back(c.substr(13));
        return stores;
    }
    std::filesystem::path HistoryFolder() { return folder / "module" / "Calibration History"; }
    // The name is not checked against the serial number and date, so a caller has to pass matching
    // ones. The folder must already exist, because ofstream does not create it.
    void WriteHistory(const std::string& name, std::int32_t serial, const std::string& date,
                      std::uint16_t firstVolts) {
        calibration::PmtCalibrationRecord record;
        record.readerSerial = serial;
        record.dateTime = date;
        record.exposureMr = 1.0;
        // Only the first voltage differs between files, which is enough to tell which one was sent
        // to the reader.
        record.voltages = {firstVolts, 248, 265, 311, 341, 365, 428};
        std::ofstream(HistoryFolder() / name) << calibration::FormatPmtCalibrationFile(record);
    }
};

#if WITH_ACQUISITION_DATABASE
// A calibration scan wears the plate and the reader like any scan: their
// counters rise, but it adds no row to the scans (it is no patient image).
class CalibrationUsage : public Calibration {
protected:
    // The database, its schema and the data source entries must be there before the controller is
    // constructed. The registry values point the controller's data source at this test's SQLite
    // database.
    void BeforeController() override {
        testing_db::UsePrivateOdbcInst();
        ado::CADOConnection connection;
        connection.Open(database.ConnectionString(), 10);
        acqdata::CreateSchema(connection);
        auto machine = reg::Registry::Open(reg::Hive::LocalMachine);
        machine.SetString("Software\\ODBC\\ODBC.INI\\Tessaro Database", "Server", "(local)");
        machine.SetString("Software\\ODBC\\ODBC.INI\\Tessaro Database", "Driver", "SQLite3");
        machine.SetString("Software\\ODBC\\ODBC.INI\\Tessaro Database", "Database", database.Name());
    }
    int Count(const std::string& query) {
        auto connection = std::make_shared<ado::CADOConnection>();
        connection->Open(database.ConnectionString(), 10);
        ado::CADORecordset rs;
        EXPECT_TRUE(rs.Open(connection, query, ado::CADORecordset::openQuery));
        // Stays -1 when the query gives no row, so a missing reader is not taken for a count of 0.
        int value = -1;
        if (!rs.IsEOF()) rs.GetFieldValueByIndex(0, value);
        return value;
    }
    testing_db::TestDatabase database{testing_db::Engine::SQLite};
};

TEST_F(CalibrationUsage, CalibrationScanIsCountedWithoutAScansRow) {
    ASSERT_EQ(Unlock(), 0);
    ASSERT_EQ(ConnectAtReaderPace(), 0);
    const std::string readerScans = "SELECT Scans FROM Scanners WHERE Scanner_ID = '34567'";
    ASSERT_EQ(Count(readerScans), 99) << "synchronised with the reader at connection";
    RecordingProgress progress;
    CMaintenanceHost maintenance(*object);
    // progress is declared before this call and the mode is left before it goes out of scope,
    // because the controller calls it in between.
    maintenance.EnterCalibrationMode(progress);
    maintenance.SetAverageExposure(1.0);
    FireUniformPlate(fake, 10000);
    // Polled, since the counter may be written after the fired event has returned. The fake
    // reported 99, and one plate makes it 100.
    EXPECT_TRUE(Eventually([&] { return Count(readerScans) == 100; }));
    EXPECT_EQ(Count("SELECT Erases FROM Scanners WHERE Scanner_ID = '34567'"), 100);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Scans"), 0);
    maintenance.LeaveCalibrationMode();
}
#endif

// A calibration scan reaches the wizard, not the client: the client must
// not be handed an earlier image as if it were this scan.
TEST_F(Calibration, ScanGoesToTheCalculatorAndTheWizardNotTheClient) {
    ASSERT_EQ(Unlock(), 0);
    ASSERT_EQ(ConnectAtReaderPace(), 0);
    Variant attributes, pixels;
    // Gives the controller an image it could wrongly hand out later; without it, the E_HANDLE
    // below would prove little.
    FireUniformPlate(fake, 10000);  // a clinical image first
    std::vector<ClientEvent> seen;
    ASSERT_TRUE(PumpUntil([](const ClientEvent& e) { return e.dispid == kDispidOnScan && e.state == SCAN_FINISHED; },
                          seen));
    ASSERT_EQ(ctrl->GetScannedData(&attributes, &pixels), com::S_OK);

    RecordingProgress progress;
    CMaintenanceHost maintenance(*object);
    maintenance.EnterCalibrationMode(progress);
    maintenance.SetAverageExposure(1.0);
    FireUniformPlate(fake, 10000);
    std::vector<std::string> calls;
    EXPECT_TRUE(Eventually([&] {
        // Take empties the recorder on each poll, so the calls are collected here across polls.
        for (auto& c : progress.Take()) calls.push_back(c);
        return Contains(calls, "scan 100");
    })) << "the calculator took the scan and said so";
    for (const ClientEvent& e : ClientEvents()) EXPECT_NE(e.dispid, kDispidOnScan);
    EXPECT_EQ(ctrl->GetScannedData(&attributes, &pixels), com::E_HANDLE);
    EXPECT_EQ(maintenance.CalibrationResult(), 65535) << "one scan of three";
    maintenance.LeaveCalibrationMode();
}

TEST_F(Calibration, ReaderEventsReachTheOpenWizardAndOnlyWhileItIsOpen) {
    ASSERT_EQ(Unlock(), 0);
    ASSERT_EQ(ConnectAtReaderPace(), 0);
    // Drops the events from connecting, so that the checks below see only what is fired here.
    ClientEvents();
    RecordingProgress progress;
    CMaintenanceHost maintenance(*object);
    maintenance.EnterCalibrationMode(progress);

    // Each Fire waits for its event thread to finish, so the calls are recorded in the order of
    // these lines. The ready state at the end accounts for two of them: buttons on, then progress
    // 100.
    fake.FireLong(vanto::kDispidScanProgress, 100);
    fake.FireLong(vanto::kDispidEraseProgress, 40);
    fake.FireLong(vanto::kDispidStateChange, reader::kDoorOpen);
    fake.FireLong(vanto::kDispidError, 4111);
    fake.FireLong(vanto::kDispidStateChange, reader::kReady);
    const std::vector<std::string> calls = progress.Take();
    ASSERT_GE(calls.size(), 6u);
    // Only the kind of call is checked here; the percentage is left open.
    EXPECT_EQ(calls[0].rfind("scan ", 0), 0u);
    EXPECT_EQ(calls[1], "progress 40");
    EXPECT_EQ(calls[2], "buttons off");
    EXPECT_EQ(calls[3], "reader error");
    EXPECT_EQ(calls[4], "buttons on");
    EXPECT_EQ(calls[5], "progress 100") << "the ready notice ends a step";
    for (std::size_t i = 6; i < calls.size(); ++i) EXPECT_EQ(calls[i], "progress 0") << "the eraser's notice";
    int notices = 0;
    for (const ClientEvent& e : ClientEvents()) {
        EXPECT_NE(e.dispid, kDispidOnScan);
        EXPECT_NE(e.dispid, kDispidOnErase);
        // The comparison adds 1 for each notice and 0 for other events.
        notices += e.dispid == kDispidOnNotify;
    }
    EXPECT_GE(notices, 2) << "the client still hears of the reader's state";

    maintenance.LeaveCalibrationMode();
    // The same kinds of event as before, now with the wizard closed: nothing may reach progress,
    // and the client must get its scan event again.
    fake.FireLong(vanto::kDispidScanProgress, 50);
    fake.FireLong(vanto::kDispidError, 4111);
    EXPECT_TRUE(progress.Take().empty());
    bool scanEvent = false;
    for (const ClientEvent& e : ClientEvents()) scanEvent |= e.dispid == kDispidOnScan;
    EXPECT_TRUE(scanEvent);
}

// The whole procedure through the dialogs: three scans routed to the real
// wizard on the GUI thread, the result, Accept, and the table in the reader
// and in the calibration history.
TEST_F(Calibration, AFullCalibrationStoresTheTableInTheReaderAndKeepsItsHistory) {
    StartWithDialogs();
    // The mean doubles from scan to scan. The ids below are the check boxes that the wizard ticks,
    // one for each finished scan.
    constexpr std::uint16_t kMeans[] = {10000, 20000, 40000};
    constexpr int kDoneBoxes[] = {210, 212, 213};
    bool stalled = false;
    WhenModal<CScannerOptions>([&](CScannerOptions* dialog) {
        WhenModal<CPassword>([](CPassword* password) {
            Control<QLineEdit>(*password, 208)->setText("quenbrim");
            password->accept();
        });
        WhenModal<CPMTCalibrationDialog>([&](CPMTCalibrationDialog* wizard) {
            auto* stepButton = Control<QPushButton>(*wizard, 1);
            // The steps run on the GUI thread inside the wizard's modal loop and must not wait
            // there. Each one returns false when its condition is not met yet, and the timer tries
            // it again.
            std::vector<std::function<bool()>> steps;
            steps.push_back([=] {
                Control<QLineEdit>(*wizard, 220)->setText("1.0");
                stepButton->click();
                return true;
            });
            for (int i = 0; i < 3; ++i) {
                // Clicks only once the button is enabled; the comma expression then makes the step
                // return true.
                steps.push_back([=] { return stepButton->isEnabled() && (stepButton->click(), true); });
                // i is copied because the loop is over by the time the step runs. The rest is
                // captured by reference and lives in the test body or the fixture.
                steps.push_back([&, i] {
                    fake.FireLong(vanto::kDispidScanProgress, 50);
                    FireUniformPlate(fake, kMeans[i]);
                    return true;
                });
                // A reader is ready again only long after the calculator took
                // its scan; the wizard's bar at 100 % says it has.
                steps.push_back([=] {
                    return Control<QProgressBar>(*wizard, CPMTCalibrationDialog::kProgressBar)->value() == 100;
                });
                steps.push_back([&] {
                    fake.FireLong(vanto::kDispidStateChange, reader::kReady);
                    return true;
                });
                // Holds back the next scan until the wizard has ticked this one off.
                steps.push_back([=] { return Control<QCheckBox>(*wizard, kDoneBoxes[i])->isChecked(); });
            }
            steps.push_back([=] {
                // The same button serves all the steps, so its text tells when the result is ready
                // to be accepted.
                if (stepButton->text() != "Accept" || !stepButton->isEnabled()) return false;
                stepButton->click();
                return true;
            });
            // As a child of the wizard, the timer is deleted with it and cannot fire at a closed
            // dialog.
            auto* timer = new QTimer(wizard);
            auto next = std::make_shared<std::size_t>(0);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // The steps are copied into the slot, because this callback returns while the timer
            // goes on. The position is shared through a pointer, since the slot cannot change its
            // own copies. After 30 seconds the wizard is rejected, so a stuck step fails the test
            // instead of hanging it.
            QObject::connect(timer, &QTimer::timeout, [=, &stalled] {
                if (*next < steps.size() && steps[*next]()) ++*next;
                if (*next == steps.size()) timer->stop();
                if (std::chrono::steady_clock::now() > deadline && wizard->isVisible()) {
                    stalled = true;
                    wizard->reject();
                }
            });
            timer->start(5);
        });
        Control<QPushButton>(*dialog, 201)->click();
        dialog->reject();
    });
    EXPECT_EQ(ctrl->DoMaintenance(), com::S_OK);
    ASSERT_FALSE(stalled) << "the wizard did not get through its steps";

    const std::vector<std::string> stores = StoreCommands();
    ASSERT_EQ(stores.size(), 1u);
    // Seven voltages of three digits, each with a comma, make 7 × 4 = 28 characters. The 12 digits
    // after them are the date and time, as in 121726090507.
    EXPECT_EQ(stores[0].substr(0, 28), "226,248,265,311,341,365,428,");
    EXPECT_EQ(stores[0].size(), 28u + 12u);
    // The readable form, such as "12/17/26 09:05:07", has 8 + 1 + 8 = 17 characters.
    EXPECT_EQ(object->Calibration().LastCalibrationDate().size(), 17u);

    const auto kept = calibration::NewestPmtCalibrationFile(HistoryFolder(), 34567);
    ASSERT_TRUE(kept);
    calibration::PmtCalibrationRecord record;
    ASSERT_EQ(calibration::ReadPmtCalibrationFile(*kept, record), calibration::PmtFileStatus::Read);
    EXPECT_EQ(record.voltages, (std::array<std::uint16_t, 7>{226, 248, 265, 311, 341, 365, 428}));
    // The file and the reader must carry the same moment, so the file's date is brought into the
    // 12-digit form before comparing.
    EXPECT_EQ(calibration::RawCalibrationDateTime(record.dateTime), stores[0].substr(28));
}

TEST_F(Calibration, ATableTheReaderRefusesIsNotReportedAsStored) {
    ASSERT_EQ(Unlock(), 0);
    ASSERT_EQ(ConnectAtReaderPace(), 0);
    CMaintenanceHost maintenance(*object);
    EXPECT_FALSE(maintenance.WriteSpeedClassTable()) << "no calibration has passed";
    EXPECT_TRUE(StoreCommands().empty());

    RecordingProgress progress;
    maintenance.EnterCalibrationMode(progress);
    maintenance.SetAverageExposure(1.0);
    for (int i = 0; i < 3; ++i) {
        // The scans run at 400, 475 and 550 volts, and the shift below gives them means of 10000,
        // 20000 and 40000.
        ASSERT_TRUE(maintenance.StartCalibrationScan(i, 400 + 75 * i));
        FireUniformPlate(fake, std::uint16_t(10000 << i));
        // Waiting for this notice keeps each plate under its own scan index; Take also removes it,
        // so it cannot satisfy the next round.
        ASSERT_TRUE(Eventually([&] { return Contains(progress.Take(), "scan 100"); })) << i;
    }
    EXPECT_EQ(maintenance.CalibrationResult(), 0);
    // Any status other than 0 is a refusal. The command still goes out, hence one recorded store,
    // but the result is false and no history file is written.
    fake.storeStatus = 4221;
    EXPECT_FALSE(maintenance.WriteSpeedClassTable());
    EXPECT_EQ(StoreCommands().size(), 1u);
    EXPECT_FALSE(calibration::NewestPmtCalibrationFile(HistoryFolder(), 34567)) << "no history of a table not stored";
    fake.storeStatus = 0;
    // The accepted table is still held after the refusal, so the second attempt needs no new
    // scans.
    EXPECT_TRUE(maintenance.WriteSpeedClassTable());
    EXPECT_TRUE(calibration::NewestPmtCalibrationFile(HistoryFolder(), 34567));
    maintenance.LeaveCalibrationMode();
}

TEST_F(Calibration, RestoreTakesAValidFileOfThisReaderOnly) {
    ASSERT_EQ(Unlock(), 0);
    ASSERT_EQ(ConnectAtReaderPace(), 0);
    CMaintenanceHost maintenance(*object);
    WriteHistory("PMT_34567_20251231_235959.txt", 34567, "12/31/25 23:59:59", 200);
    WriteHistory("PMT_34567_20261217_090507.txt", 34567, "12/17/26 09:05:07", 226);
    // Later than both files of this reader, so a choice by date alone would pick it.
    WriteHistory("PMT_11111_20271231_000000.txt", 11111, "12/31/27 00:00:00", 230);
    std::ofstream(HistoryFolder() / "notes.txt") << "calibrated last week\n";

    EXPECT_EQ(object->Calibration().LastCalibrationDate(), "12/17/26 09:05:07") << "the newest kept calibration of this reader";
    std::string path;
    // With 1 and an empty path the newest file of this reader is chosen and its path is given
    // back; the cases below pass 0 and name the file themselves.
    EXPECT_EQ(maintenance.RestorePmtCalibration(path, 1), 0);
    EXPECT_EQ(std::filesystem::path(path).filename(), "PMT_34567_20261217_090507.txt");
    // The leading 226 shows that the newer file was sent; the older one starts with 200. The date
    // is the file's own, not the time of the restore.
    EXPECT_EQ(StoreCommands(), std::vector<std::string>{"226,248,265,311,341,365,428,121726090507"});
    EXPECT_EQ(object->Calibration().LastCalibrationDate(), "12/17/26 09:05:07");

    const struct {
        std::string file;
        int storeStatus;
        int expected;
    } cases[] = {
        {"PMT_11111_20271231_000000.txt", 0, 356},  // another reader's calibration
        {"notes.txt", 0, 359},
        {"missing.txt", 0, 355},
        {"PMT_34567_20251231_235959.txt", 4220, 357},  // the reader does not take it
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the count below belongs to that case alone.
        fake.ClearCommands();
        fake.storeStatus = c.storeStatus;
        path = (HistoryFolder() / c.file).string();
        EXPECT_EQ(maintenance.RestorePmtCalibration(path, 0), c.expected) << c.file;
        // Another reader's file, an unreadable one and a missing one are turned down before
        // anything is sent. Only the case with a refusing reader gets as far as a store command.
        EXPECT_EQ(StoreCommands().size(), c.storeStatus != 0 ? 1u : 0u) << c.file;
    }
    EXPECT_EQ(object->Calibration().LastCalibrationDate(), "12/17/26 09:05:07") << "failed restores leave the date";
}

}  // namespace
}  // namespace ksctrl::test
