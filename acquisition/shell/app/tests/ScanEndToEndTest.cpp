// One operator's road with the real controller over the emulated reader:
// the scan dialog, the scan, the stored DICOM file and its rows, the image
// shown, the dialog opening again for the next plate.

#include "AppTestSupport.h"
#include "Station.h"

#include "acq/app/CMainFrame.h"
#include "acq/app/CStudyFlow.h"
#include "acq/app/Commands.h"
#include "acq/dicomdialogs/CModalityWorklist.h"
#include "acq/dicomnet/CLTDicomNet.h"
#include "dicom_peers/WorklistPeers.h"
#include "acq/app/CScanVetDlg.h"
#include "acq/app/CTessaroView.h"

#include "acq/dataaccess/CDataAccess.h"
#include "emulated_reader/EmulatedKit.h"
#include "emulated_reader/EmulatedReader.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/ImageEnvironment.h"
#include "ksctrl/IKSCtrl.h"
#include "ksctrl/IKSCtrlHost.h"
#include "platform/SharedLibrary.h"
#include "platform/com/ClassRegistry.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "secrets/StationSecrets.h"
#include "vanto/IScanner.h"
#include "vanto/IScannerKitSelect.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QProcess>

#include <sys/wait.h>
#include <unistd.h>

namespace app {
namespace {

namespace com = platform::com;
namespace fs = std::filesystem;

// Runs the scan flow against a real database, storage folder and controller; only the reader and
// its kit are emulated. SetUp wires the parts from the bottom up: folders and settings, image
// factory, controller with the emulated reader plugged in, then view and frame on top. The tests
// act through the view, the frame and the modal dialogs, and afterwards check the database rows,
// the files in the storage folder and the log.
class ScanEndToEndTest : public test::AppDatabaseTest {
protected:
    void SetUp() override {
        AppDatabaseTest::SetUp();
        fs::create_directories(folder / "bin");
        fs::create_directories(folder / "storage");
        fs::create_directories(folder / "module");
        // A short erase after each plate keeps the road of two plates quick.
        std::ofstream(folder / "module" / "KSController.ini") << "[K-Series]\nEraseTime=2\n";
        // The folders must exist and KSController.ini must be written before the controller is
        // given the module folder further down. The same storage folder is set twice, in the
        // application's configuration as a string with a trailing slash and in the image
        // environment as a path.
        app.SetAppFolder(folder / "bin");
        app.Config().imageStoragePath = (folder / "storage").string() + "/";
        app.SetSession(true, true, 1, "anna");
        secrets::WriteSecret(secrets::kControllerKey, secrets::kFullAccessCodeValue, "DeskCodeOfTheTest");
        ASSERT_TRUE(test::InstallStation(folder / "bin"));

        imageobject::ImageEnvironment environment;
        environment.imageStoragePath = folder / "storage";
        environment.spoolerFolder = folder / "spool";
        imageobject::SetImageEnvironment(environment);
        // The record classes get their image objects from this factory. Because it makes CAImage
        // objects, the tests may static_cast an image of a series to CAImage.
        records::SetImageFactory([](const std::string& name) -> std::unique_ptr<records::CImageRecord> {
            return std::make_unique<imageobject::CAImage>(name);
        });

        // The controller over the emulated reader, as the desk makes it.
        ASSERT_EQ(com::CoCreateInstance(ksctrl::kKSCtrlVersionIndependentProgId, nullptr, com::CLSCTX_ALL,
                                        ksctrl::IID_IKSCtrl, controller.PutVoid()),
                  com::S_OK);
        // This is a second interface of the same controller object. It is needed before the view
        // sees the controller, because the module folder and the device's kit have to be in place
        // when ConnectReader is called.
        com::ComPtr<ksctrl::IKSCtrlHost> host;
        ASSERT_EQ(controller.As(ksctrl::IID_IKSCtrlHost, host), com::S_OK);
        host->UseModuleFolder(ksctrl::Bstr((folder / "module").string()));
        emulated_reader::ReaderConfig config;
        config.carouselCode = 1;  // carousel type 257: a plain plate
        config.oemText = emulated_reader::OemTextWithSpeedTable();
        kit.Plug(std::make_shared<emulated_reader::EmulatedReader>(config), emulated_reader::kReaderSecondVendorId);
        com::ComPtr<vanto::IScanner> device;
        com::ComPtr<vanto::IScannerKitSelect> select;
        ASSERT_EQ(host->GetDevice(device.Put()), com::S_OK);
        ASSERT_EQ(device.As(vanto::IID_IScannerKitSelect, select), com::S_OK);
        // The device gets a bare pointer to the fixture's kit, with the emulated reader already
        // plugged into it. The kit must therefore stay alive as long as the controller can use the
        // device.
        select->UseKit(&kit);

        // Points the data access layer at the database this fixture's application uses, so that
        // rows stored by a scan are the ones Count() reads back.
        dataaccess::CDataAccess::SetDefaultConnectionString(app.DataSource().ConnectionString(app.DataFolder()));
        // The view is handed to the frame and the fixture never deletes it. The member is a plain
        // pointer for the tests' use and must not be followed once the frame is reset.
        view = new CTessaroView(app);
        frame = std::make_unique<CMainFrame>(view);
        frame->resize(1280, 860);
        frame->show();
        view->InitialUpdate(*frame, controller.Get());
    }
    // Tears down from the top: the frame goes while the controller it was started with still
    // exists, then the fixture's controller reference is dropped. The image factory was set
    // through a free function and would outlive the fixture, so it is replaced by an empty one
    // before the base class cleans up.
    void TearDown() override {
        frame.reset();
        controller.Reset();
        records::SetImageFactory({});
        AppDatabaseTest::TearDown();
    }
    // Fills the dialog for one plate; the patient fields only when they are open.
    static void Fill(CScanVetDlg* d) {
        // For the second plate of a study the patient is already fixed and its fields can be
        // closed. Typing into them then would test something an operator cannot do, so the exam
        // alone is chosen.
        if (d->PatientIdEdit()->isEnabled()) {
            d->PatientIdEdit()->setText("P-17");
            d->PatientNameEdit()->setText("Rex");
            d->OwnerLastNameEdit()->setText("Smith");
            d->AccessionEdit()->setText("A100");
        }
        d->ExamCombo()->setCurrentIndex(0);
    }
    // Opens the database anew on each call and counts the rows it fetched. The table name is put
    // straight into the SQL text, so callers pass literal names.
    long Count(const char* table) {
        auto rows = app.OpenDatabase()->GetActiveConnection()->Execute(std::string("SELECT * FROM ") + table, {});
        return static_cast<long>(rows.rows.size());
    }

    emulated_reader::EmulatedKit kit;  // outlives the controller
    // Members are destroyed in reverse order of declaration: frame, controller, then kit. Keep
    // this order, since it protects the kit even when TearDown has not released everything.
    com::ComPtr<ksctrl::IKSCtrl> controller;
    CTessaroView* view = nullptr;
    std::unique_ptr<CMainFrame> frame;
};

// Scans two plates in one run. The dialog opens three times: openings 1 and 2 are filled in and
// accepted, opening 3 is rejected and ends the study's scanning. The outcome is one patient and
// one study with two series of one image each.
TEST_P(ScanEndToEndTest, APatientIsScannedToAStoredShownImageAndTheNextPlateJoinsTheStudy) {
    view->ConnectReader();
    ASSERT_TRUE(view->ReaderConnected()) << (prompt.Asked().empty() ? "" : prompt.Asked().back().text);
    EXPECT_EQ(frame->ConnectionText(), QStringLiteral("Connected"));

    int dialogs = 0;
    // A std::function, because the handler has to name itself to be armed again for the next
    // dialog; a lambda held in an auto variable could not do that. It captures by reference, so it
    // and the counter must live until the last dialog is answered.
    std::function<void(CScanVetDlg*)> answer = [&](CScanVetDlg* d) {
        ++dialogs;
        if (dialogs <= 2) {
            Fill(d);
            // The operator takes the next plate once the reader has put the last one away.
            test::PumpUntil([&] {
                // Starts at -1 so that a call which leaves the value untouched is not taken for
                // ready, which is 0.
                std::int32_t ready = -1;
                controller->ReaderReady(&ready);
                return ready == 0;
            }, std::chrono::seconds(60));
            if (dialogs == 1) screenshots::Save(*d, "CScanVetDlg-filled");
            // Armed again before accept(), because accepting starts the scan that leads to the
            // next dialog, and the handler must already be waiting when that one opens.
            screenshots::WhenModal<CScanVetDlg>(answer);
            d->accept();
        } else {
            d->reject();  // the third opening: the operator is done
        }
    };
    screenshots::WhenModal<CScanVetDlg>(answer);
    view->OnAcquireStudy();
    QListWidget* thumbnails = frame->GetThumbnailList();
    // Waits for both conditions, since the second thumbnail and the third dialog need not come at
    // the same moment. Stopping at the thumbnails alone could leave the third dialog unanswered
    // while the checks run.
    ASSERT_TRUE(test::PumpUntil([&] { return thumbnails->count() == 2 && dialogs == 3; }, std::chrono::seconds(120)))
        << "thumbnails " << thumbnails->count() << ", dialogs " << dialogs << ", asked "
        << (prompt.Asked().empty() ? "" : prompt.Asked().back().text) << "\n" << LogText();

    records::CStudy* study = view->CurrentStudy();
    ASSERT_NE(study, nullptr);
    // An ASSERT rather than an EXPECT, because the lines below index both series and would read
    // past the end if one were absent.
    ASSERT_EQ(study->GetSeriesCount(), 2);
    EXPECT_EQ(study->SeriesList()[0]->GetSeriesNumber(), 1);
    EXPECT_EQ(study->SeriesList()[1]->GetSeriesNumber(), 2);
    const auto* image = static_cast<imageobject::CAImage*>(study->SeriesList()[0]->Images()[0].get());
    const fs::path file = folder / "storage" / (image->GetSOPInstanceUID() + ".dcm");
    ASSERT_TRUE(fs::exists(file)) << file;
    // Reads the stored file with DCMTK's dcmdump, so the check does not depend on the program's
    // own DICOM code. The tool must be on the search path; if it cannot start, waitForFinished
    // returns false and the test fails here.
    QProcess dump;
    dump.start(QStringLiteral("dcmdump"), {QString::fromStdString(file.string())});
    ASSERT_TRUE(dump.waitForFinished(30000));
    const std::string listing = dump.readAllStandardOutput().toStdString();
    EXPECT_NE(listing.find("(0008,0060) CS [CR]"), std::string::npos) << listing;
    EXPECT_NE(listing.find("(0018,1030) LO [" + study->SeriesList()[0]->GetProtocolName() + "]"), std::string::npos);
    // The counts show that the second plate joined the first one's study: two series and two
    // images, but still one patient and one study.
    EXPECT_EQ(Count("Patient"), 1);
    EXPECT_EQ(Count("Study"), 1);
    EXPECT_EQ(Count("Series"), 2);
    EXPECT_EQ(Count("Image"), 2);
    EXPECT_NE(LogText().find("New scan for Smith, Rex (ID: P-17)"), std::string::npos);
    frame->SetMessageText(QStringLiteral("Scan of P-17 stored"));
    screenshots::Save(*frame, "MainFrame-scanned", {1280, 860});
}

// F4 over the real controller and the emulated reader: the exam comes from
// the worklist (wlmscpfs), its step starts (N-CREATE at the MPPS double) once
// the reader took the scan, and completes with the plate's series at the close.
TEST_P(ScanEndToEndTest, AWorklistExamIsScannedAndItsStepStartsAndCompletes) {
    dicom_peers::WlmScp worklist;
    ASSERT_TRUE(worklist.Start(folder / "wl", "WLMSCP",
                               {"(0008,0050) SH [ACC009]\n(0008,0090) PN [Doe^Jane]\n(0010,0010) PN [Rex]\n(0010,0020) LO [VET-9]\n"
                                "(0010,0030) DA [20100102]\n(0010,0040) CS [M]\n(0010,2297) PN [Smith^John]\n"
                                "(0020,000d) UI [1.2.826.0.1.3680043.10.543.77.9]\n(0032,1060) LO [Thorax]\n"
                                "(0040,1001) SH [RP-9]\n(0040,0100) SQ\n(fffe,e000) -\n(0008,0060) CS [CR]\n"
                                "(0040,0001) AE [TESSARO]\n(0040,0002) DA [20261219]\n(0040,0003) TM [093000]\n"
                                "(0040,0007) LO [Thorax]\n(0040,0009) SH [SPS-9]\n(fffe,e00d) -\n(fffe,e0dd) -\n"}));
    dicom_peers::MppsScp mpps("WLMSCP");
    ASSERT_TRUE(mpps.Start());
    // A reference to the live configuration, so the port change made later in the worklist
    // dialog's handler reaches the program while it runs.
    appcore::CSystemConfiguration& config = app.Config();
    config.localAE = "TESSARO";
    config.useMWL = 1;
    config.mwlAE = "WLMSCP";
    // The address is a 32-bit number with the first octet in the highest byte: 0x7F 00 00 01 is
    // 127.0.0.1.
    config.mwlAddress = 0x7F000001;
    config.mwlPort = worklist.Port();
    config.defaultWorklist = 1;
    config.connectionTimeout = 10;
    view->ConnectReader();
    ASSERT_TRUE(view->ReaderConnected());
    screenshots::WhenModal<dicomdialogs::CModalityWorklist>([&](dicomdialogs::CModalityWorklist* d) {
        ASSERT_TRUE(test::PumpUntil([d] { return d->RowTexts().size() == 1; })) << worklist.Log();
        d->List()->setCurrentItem(d->List()->topLevelItem(0));
        // The worklist query and the procedure step use the same configured address and port. The
        // switch therefore has to come after the row has arrived and before OnAcquire() goes on to
        // the scan.
        config.mwlPort = mpps.Port();  // the steps go to the double
        d->OnAcquire();
    });
    bool next = false;
    screenshots::WhenModal<CScanVetDlg>([&](CScanVetDlg* d) {
        EXPECT_EQ(d->PatientIdEdit()->text(), QStringLiteral("VET-9"));
        d->ExamCombo()->setCurrentIndex(0);
        // Before OK nothing is reported.
        EXPECT_TRUE(mpps.Requests().empty());
        // Armed inside the first handler and before accept(), so it catches the dialog's second
        // opening. Rejecting that one ends the scanning after a single plate, and the flag tells
        // the waiting test so.
        screenshots::WhenModal<CScanVetDlg>([&next](CScanVetDlg* again) {
            next = true;
            again->reject();
        });
        d->accept();
    });
    // A disabled QAction ignores trigger(), so the command states are brought up to date with the
    // connected reader first.
    frame->UpdateCommandUI();
    frame->Action(cmd::kModalityWorklist)->trigger();
    ASSERT_TRUE(test::PumpUntil([&] { return frame->GetThumbnailList()->count() == 1 && next; },
                                std::chrono::seconds(120)))
        << LogText();
    // With the plate stored and shown, the step has been started and nothing more; the completing
    // request may come only when the study is closed.
    ASSERT_EQ(mpps.Requests().size(), 1u);
    EXPECT_EQ(mpps.Requests()[0].command, "N-CREATE");
    ASSERT_TRUE(test::PumpUntil([&] { return !view->StudyListHost().DicomNet().IsBusy(); }));
    // The UID is read while the study is still open, to be compared with what the closing request
    // refers to.
    const std::string sop = view->CurrentStudy()->SeriesList()[0]->Images()[0]->GetSOPInstanceUID();
    view->CloseStudy();
    // Nothing pumps events between CloseStudy() and this check, so the completing request must
    // have reached the double by the time the call returns.
    ASSERT_EQ(mpps.Requests().size(), 2u);
    EXPECT_EQ(mpps.Requests()[1].status, "COMPLETED");
    EXPECT_EQ(mpps.Requests()[1].referencedImages, std::vector<std::string>{sop});
}

// Quit while the reader reads a plate: the program asks, waits until the
// plate's image, its patient and its study are stored, and then ends; the
// raw data got its name (no "Image_Data_Corrected.tmp" is left).
TEST_P(ScanEndToEndTest, QuittingDuringAScanStoresThePlateFirst) {
    view->ConnectReader();
    ASSERT_TRUE(view->ReaderConnected()) << (prompt.Asked().empty() ? "" : prompt.Asked().back().text);
    int dialogs = 0;
    screenshots::WhenModal<CScanVetDlg>([&](CScanVetDlg* d) {
        ++dialogs;
        Fill(d);
        d->accept();
    });
    view->OnAcquireStudy();
    // The close below must fall in the middle of a scan; without this wait the window could simply
    // close with nothing to store.
    ASSERT_TRUE(test::PumpUntil([&] { return view->IsScanning(); }, std::chrono::seconds(60))) << LogText();
    // The answer is queued first because the question is asked inside close().
    prompt.Queue(platform::PromptAnswer::Yes);
    frame->close();
    // close() has returned although the answer was Yes, and the window is still there: the end is
    // put off until the plate is stored. The later wait for the window to vanish covers the second
    // half.
    EXPECT_TRUE(frame->isVisible());
    ASSERT_FALSE(prompt.Asked().empty());
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this sentence.
    EXPECT_EQ(prompt.Asked().back().text.rfind("A plate is being scanned.", 0), 0u) << prompt.Asked().back().text;
    ASSERT_TRUE(test::PumpUntil([&] { return !frame->isVisible(); }, std::chrono::seconds(120))) << LogText();
    EXPECT_EQ(dialogs, 1);  // no dialog for a next plate
    EXPECT_EQ(Count("Patient"), 1);
    EXPECT_EQ(Count("Study"), 1);
    EXPECT_EQ(Count("Image"), 1);
    ASSERT_NE(view->CurrentStudy(), nullptr);
    const auto* image = static_cast<imageobject::CAImage*>(view->CurrentStudy()->SeriesList()[0]->Images()[0].get());
    EXPECT_TRUE(fs::exists(folder / "storage" / (image->GetSOPInstanceUID() + ".dcm")));
    EXPECT_TRUE(fs::exists(folder / "storage" / (image->GetSOPInstanceUID() + ".dat")));
    EXPECT_FALSE(fs::exists(folder / "storage" / "Image_Data_Corrected.tmp"));
}

// One engine is enough for the whole road; the rows' SQL runs on both in the data layer's tests.
INSTANTIATE_TEST_SUITE_P(SQLite, ScanEndToEndTest, ::testing::Values(testing_db::Engine::SQLite));

}  // namespace
}  // namespace app
