// One operator's road with the real controller over the emulated reader:
// the scan dialog, the scan, the stored DICOM file and its rows, the image
// shown, the dialog opening again for the next plate.

#include "AppTestSupport.h"
#include "Station.h"

#include "acq/app/CMainFrame.h"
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
#include <QProcess>

#include <sys/wait.h>
#include <unistd.h>

namespace app {
namespace {

namespace com = platform::com;
namespace fs = std::filesystem;

class ScanEndToEndTest : public test::AppDatabaseTest {
protected:
    void SetUp() override {
        AppDatabaseTest::SetUp();
        fs::create_directories(folder / "bin");
        fs::create_directories(folder / "storage");
        fs::create_directories(folder / "module");
        // A short erase after each plate keeps the road of two plates quick.
        std::ofstream(folder / "module" / "KSController.ini") << "[K-Series]\nEraseTime=2\n";
        app.SetAppFolder(folder / "bin");
        app.Config().imageStoragePath = (folder / "storage").string() + "/";
        app.SetSession(true, true, 1, "anna");
        secrets::WriteSecret(secrets::kControllerKey, secrets::kFullAccessCodeValue, "DeskCodeOfTheTest");
        ASSERT_TRUE(test::InstallStation(folder / "bin"));

        imageobject::ImageEnvironment environment;
        environment.imageStoragePath = folder / "storage";
        environment.spoolerFolder = folder / "spool";
        imageobject::SetImageEnvironment(environment);
        records::SetImageFactory([](const std::string& name) -> std::unique_ptr<records::CImageRecord> {
            return std::make_unique<imageobject::CAImage>(name);
        });

        // The controller over the emulated reader, as the desk makes it.
        ASSERT_EQ(com::CoCreateInstance(ksctrl::kKSCtrlVersionIndependentProgId, nullptr, com::CLSCTX_ALL,
                                        ksctrl::IID_IKSCtrl, controller.PutVoid()),
                  com::S_OK);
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
        select->UseKit(&kit);

        dataaccess::CDataAccess::SetDefaultConnectionString(app.DataSource().ConnectionString(app.DataFolder()));
        view = new CTessaroView(app);
        frame = std::make_unique<CMainFrame>(view);
        frame->resize(1280, 860);
        frame->show();
        view->InitialUpdate(*frame, controller.Get());
    }
    void TearDown() override {
        frame.reset();
        controller.Reset();
        records::SetImageFactory({});
        AppDatabaseTest::TearDown();
    }
    // Fills the dialog for one plate; the patient fields only when they are open.
    static void Fill(CScanVetDlg* d) {
        if (d->PatientIdEdit()->isEnabled()) {
            d->PatientIdEdit()->setText("P-17");
            d->PatientNameEdit()->setText("Rex");
            d->OwnerLastNameEdit()->setText("Smith");
            d->AccessionEdit()->setText("A100");
        }
        d->ExamCombo()->setCurrentIndex(0);
    }
    long Count(const char* table) {
        auto rows = app.OpenDatabase()->GetActiveConnection()->Execute(std::string("SELECT * FROM ") + table, {});
        return static_cast<long>(rows.rows.size());
    }

    emulated_reader::EmulatedKit kit;  // outlives the controller
    com::ComPtr<ksctrl::IKSCtrl> controller;
    CTessaroView* view = nullptr;
    std::unique_ptr<CMainFrame> frame;
};

TEST_P(ScanEndToEndTest, APatientIsScannedToAStoredShownImageAndTheNextPlateJoinsTheStudy) {
    view->ConnectReader();
    ASSERT_TRUE(view->ReaderConnected()) << (prompt.Asked().empty() ? "" : prompt.Asked().back().text);
    EXPECT_EQ(frame->ConnectionText(), QStringLiteral("Connected"));

    int dialogs = 0;
    std::function<void(CScanVetDlg*)> answer = [&](CScanVetDlg* d) {
        ++dialogs;
        if (dialogs <= 2) {
            Fill(d);
            // The operator takes the next plate once the reader has put the last one away.
            test::PumpUntil([&] {
                std::int32_t ready = -1;
                controller->ReaderReady(&ready);
                return ready == 0;
            }, std::chrono::seconds(60));
            if (dialogs == 1) screenshots::Save(*d, "CScanVetDlg-filled");
            screenshots::WhenModal<CScanVetDlg>(answer);
            d->accept();
        } else {
            d->reject();  // the third opening: the operator is done
        }
    };
    screenshots::WhenModal<CScanVetDlg>(answer);
    view->OnAcquireStudy();
    QListWidget* thumbnails = frame->GetThumbnailList();
    ASSERT_TRUE(test::PumpUntil([&] { return thumbnails->count() == 2 && dialogs == 3; }, std::chrono::seconds(120)))
        << "thumbnails " << thumbnails->count() << ", dialogs " << dialogs << ", asked "
        << (prompt.Asked().empty() ? "" : prompt.Asked().back().text) << "\n" << LogText();

    records::CStudy* study = view->CurrentStudy();
    ASSERT_NE(study, nullptr);
    ASSERT_EQ(study->GetSeriesCount(), 2);
    EXPECT_EQ(study->SeriesList()[0]->GetSeriesNumber(), 1);
    EXPECT_EQ(study->SeriesList()[1]->GetSeriesNumber(), 2);
    const auto* image = static_cast<imageobject::CAImage*>(study->SeriesList()[0]->Images()[0].get());
    const fs::path file = folder / "storage" / (image->GetSOPInstanceUID() + ".dcm");
    ASSERT_TRUE(fs::exists(file)) << file;
    QProcess dump;
    dump.start(QStringLiteral("dcmdump"), {QString::fromStdString(file.string())});
    ASSERT_TRUE(dump.waitForFinished(30000));
    const std::string listing = dump.readAllStandardOutput().toStdString();
    EXPECT_NE(listing.find("(0008,0060) CS [CR]"), std::string::npos) << listing;
    EXPECT_NE(listing.find("(0018,1030) LO [" + study->SeriesList()[0]->GetProtocolName() + "]"), std::string::npos);
    EXPECT_EQ(Count("Patient"), 1);
    EXPECT_EQ(Count("Study"), 1);
    EXPECT_EQ(Count("Series"), 2);
    EXPECT_EQ(Count("Image"), 2);
    EXPECT_NE(LogText().find("New scan for Smith, Rex (ID: P-17)"), std::string::npos);
    frame->SetMessageText(QStringLiteral("Scan of P-17 stored"));
    screenshots::Save(*frame, "MainFrame-scanned", {1280, 860});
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
    ASSERT_TRUE(test::PumpUntil([&] { return view->IsScanning(); }, std::chrono::seconds(60))) << LogText();
    prompt.Queue(platform::PromptAnswer::Yes);
    frame->close();
    EXPECT_TRUE(frame->isVisible());
    ASSERT_FALSE(prompt.Asked().empty());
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
