// The study list and the administration pages as Tessaro opens them: an
// imported study viewed from the Study List, a patient edited there, the
// Application Configuration sheet, and who gets which of these commands.

#include "ViewFixture.h"

#include "acq/app/CConfigurationSheet.h"
#include "acq/app/CDiscWriteDlg.h"
#include "acq/app/CPrintHost.h"
#include "acq/app/Commands.h"
#include "acq/appcore/GetResString.h"

#include "acq/acqdata/CUserAdministration.h"
#include "acq/admin/CAdminUser.h"
#include "acq/admin/CFacilityPages.h"
#include "acq/admin/CScannerUsage.h"
#include "acq/imageobject/ImageEnvironment.h"
#include "acq/admin/CPropertyPage.h"
#include "acq/dicomdialogs/CDicomInfo.h"
#include "acq/dicomdialogs/CDicomPrintDlg.h"
#include "acq/dicomdialogs/CImageStorageStatusDlg.h"
#include "acq/dicomnet/CStorageJobs.h"
#include "acq/widgets/COpenDialogList.h"
#include "dicom_peers/StoreScp.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/studylist/CEAStudyListDlg.h"
#include "acq/studylist/CEditPatientDlg.h"
#include "acq/studylist/CImportExportDlg.h"
#include "acq/studylist/CStudyListDlg.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "testing/RunProgram.h"

#include <fstream>

namespace app {
namespace {

class StudiesTest : public test::ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        records::SetImageFactory([](const std::string& name) -> std::unique_ptr<records::CImageRecord> {
            return std::make_unique<imageobject::CAImage>(name);
        });
        view->SetFolderChooser([this](bool, const std::filesystem::path&) { return std::optional(source.Path()); });
    }
    void TearDown() override {
        records::SetImageFactory({});
        ViewFixture::TearDown();
    }
    // One stored study of Doe^Rex, brought in through Import > DICOM Image.
    void ImportOneStudy() {
        imageobject::test::ImageSpec spec;
        spec.rows = 480;
        spec.columns = 384;
        spec.pixels = imageobject::test::Hills(spec.columns, spec.rows);
        ASSERT_TRUE(imageobject::test::WriteCrImage(source / "rex.dcm", spec));
        screenshots::WhenModal<studylist::CImportExportDlg>([](studylist::CImportExportDlg* d) {
            d->List()->selectAll();
            d->accept();
        });
        frame->UpdateCommandUI();
        frame->Action(cmd::kImportDicom)->trigger();
        ASSERT_EQ(prompt.Asked().back().text, "Studies imported successfully.");
        ASSERT_EQ(view->Patients().size(), 1u);
        sopUid = spec.sopUid;
    }
    std::size_t Rows(const std::string& table) {
        return app.OpenDatabase()->GetActiveConnection()->Execute("SELECT * FROM " + table, {}).rows.size();
    }
    std::string Cell(const std::string& sql) {
        auto rows = app.OpenDatabase()->GetActiveConnection()->Execute(sql, {}).rows;
        return rows.empty() ? "" : rows[0][0].String();
    }
    static void SelectFirst(QTreeWidget* list) {
        list->setCurrentItem(list->topLevelItem(0));
        list->topLevelItem(0)->setSelected(true);
    }
    static QPushButton* Button(QWidget& dialog, const QString& text) {
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == text) return button;
        return nullptr;
    }
    // The main window with a dialog over its middle, as the operator sees it.
    void SaveOverFrame(QWidget& dialog, QSize dialogSize, const QString& name) {
        dialog.resize(dialogSize);
        if (dialog.layout()) dialog.layout()->activate();
        QPixmap shot = frame->grab();
        QPainter painter(&shot);
        const QPixmap top = dialog.grab();
        painter.drawPixmap((shot.width() - top.width()) / 2, (shot.height() - top.height()) / 2, top);
        painter.end();
        ASSERT_TRUE(shot.save(testing_qt::ScreenshotPath(name)));
    }

    testing_support::TempFolder source{"import"};
    std::string sopUid;
};

TEST_P(StudiesTest, TheStudyListViewsAStoredStudyAndItsPatientEditReachesTheViewAndTheDatabase) {
    ImportOneStudy();
    ASSERT_TRUE(std::filesystem::exists(folder / "storage" / (sopUid + ".dcm")));
    EXPECT_EQ(Rows("Image"), 1u);
    view->UnloadStudy();
    screenshots::WhenModal<studylist::CStudyListDlg>([this](studylist::CStudyListDlg* d) {
        SelectFirst(d->PatientList());
        SelectFirst(d->StudyList());
        SaveOverFrame(*d, QSize(860, 560), "Tessaro-study-list");
        d->OnView();
    });
    frame->UpdateCommandUI();
    frame->Action(cmd::kStudyList)->trigger();
    ASSERT_NE(view->Cell(0)->GetImage(), nullptr);
    EXPECT_EQ(view->Cell(0)->GetImage()->GetSOPInstanceUID(), sopUid);
    EXPECT_EQ(frame->GetThumbnailList()->count(), 1);
    ASSERT_NE(view->LoadedPatient(), nullptr);
    EXPECT_EQ(view->LoadedPatient()->GetPatientID(), "P1");
    screenshots::Save(*frame, "Tessaro-study-viewed");

    // The viewed patient's name changed in the list: the view's record, the
    // patient summary and the database row follow; the list cannot delete
    // the study on display.
    screenshots::WhenModal<studylist::CEditPatientDlg>([](studylist::CEditPatientDlg* editor) {
        editor->LastNameEdit()->selectAll();
        QTest::keyClicks(editor->LastNameEdit(), "Roe");
        editor->accept();
    });
    screenshots::WhenModal<studylist::CStudyListDlg>([this](studylist::CStudyListDlg* d) {
        SelectFirst(d->PatientList());
        d->OnEditPatient();
        SelectFirst(d->StudyList());
        prompt.Queue(platform::PromptAnswer::Yes);
        prompt.Queue(platform::PromptAnswer::Yes);
        d->OnDelete();
        EXPECT_EQ(prompt.Asked().back().text,
                  "Study may have been loaded for viewing. Please unload study and try again.");
        d->reject();
    });
    frame->Action(cmd::kStudyList)->trigger();
    ASSERT_NE(view->LoadedPatient(), nullptr);
    EXPECT_EQ(view->LoadedPatient()->GetLastName(), "Roe");
    EXPECT_EQ(view->Cell(0)->GetImage()->GetSOPInstanceUID(), sopUid);
    EXPECT_EQ(Cell("SELECT Last_Name FROM Patient"), "Roe");
    EXPECT_EQ(Rows("Study"), 1u);
}

TEST_P(StudiesTest, AcquireFromTheStudyListScansForTheChosenPatient) {
    ImportOneStudy();
    screenshots::WhenModal<studylist::CStudyListDlg>([](studylist::CStudyListDlg* d) {
        SelectFirst(d->PatientList());
        d->OnAcquire();
    });
    screenshots::WhenModal<CScanVetDlg>([](CScanVetDlg* d) {
        EXPECT_EQ(d->PatientIdEdit()->text(), "P1");
        EXPECT_EQ(d->OwnerLastNameEdit()->text(), "Doe");
        d->ExamCombo()->setCurrentIndex(0);
        d->AccessionEdit()->setText("A8");
        d->accept();
    });
    frame->UpdateCommandUI();
    frame->Action(cmd::kStudyList)->trigger();
    ASSERT_TRUE(view->AcquisitionOpen());
    // The stored patient, not a second one with the same ID.
    EXPECT_EQ(view->Patients().size(), 1u);
    EXPECT_EQ(view->CurrentPatient()->GetStudyCount(), 2);
    frame->UpdateCommandUI();
    EXPECT_FALSE(frame->Action(cmd::kStudyList)->isEnabled());

    // Closing the study opens the list for the next one.
    bool listed = false;
    screenshots::WhenModal<studylist::CStudyListDlg>([&listed](studylist::CStudyListDlg* d) {
        listed = true;
        d->reject();
    });
    prompt.Queue(platform::PromptAnswer::Yes);  // "Are you sure you want to close the study?"
    frame->Action(cmd::kCloseStudy)->trigger();
    EXPECT_FALSE(view->AcquisitionOpen());
    EXPECT_TRUE(test::PumpUntil([&listed] { return listed; }));
}

// Administrators get the configuration, import, export and archive commands
// and the list's record changes; an operator the list, the storage queue and
// the tag list. CD/DVD stays off for both (no writer); the list's Archive
// waits for a storage node.
TEST_P(StudiesTest, OnlyAnAdministratorGetsTheAdministrationAndRecordChangeCommands) {
    ImportOneStudy();
    for (const bool administrator : {true, false}) {
        SCOPED_TRACE(administrator ? "administrator" : "operator");
        app.SetSession(true, administrator, administrator ? 1 : 2, administrator ? "anna" : "olaf");
        frame->UpdateCommandUI();
        for (int id : {cmd::kApplicationConfiguration, cmd::kDicomConfiguration, cmd::kImportDicom,
                       cmd::kImportDicomDir, cmd::kExportHardDrive, cmd::kArchiveStudy})
            EXPECT_EQ(frame->Action(id)->isEnabled(), administrator) << id;
        for (int id : {cmd::kTransferStatus, cmd::kDicomTags}) EXPECT_TRUE(frame->Action(id)->isEnabled()) << id;
        EXPECT_FALSE(frame->Action(cmd::kExportCd)->isEnabled());
        EXPECT_TRUE(frame->Action(cmd::kStudyList)->isEnabled());
        screenshots::WhenModal<studylist::CStudyListDlg>([administrator](studylist::CStudyListDlg* d) {
            SelectFirst(d->PatientList());
            SelectFirst(d->StudyList());
            EXPECT_EQ(Button(*d, "Edit Patient")->isEnabled(), administrator);
            EXPECT_EQ(Button(*d, "Merge Study")->isEnabled(), administrator);
            EXPECT_EQ(Button(*d, "Delete")->isEnabled(), administrator);
            EXPECT_FALSE(Button(*d, "Archive")->isEnabled());
            d->reject();
        });
        frame->Action(cmd::kStudyList)->trigger();
    }
}

TEST_P(StudiesTest, ApplicationConfigurationOpensItsPagesInOrderOverTheProgramsDatabase) {
    EXPECT_EQ(view->BackupDatabaseLocation().file, db->Name());
    screenshots::WhenModal<CConfigurationSheet>([this](CConfigurationSheet* sheet) {
        QStringList titles;
        for (int i = 0; i < sheet->PageCount(); ++i) titles << sheet->Tabs()->tabText(i);
        EXPECT_EQ(titles.size(), 6);
        EXPECT_EQ(sheet->windowTitle(), "Application Configuration");
        sheet->Tabs()->setCurrentIndex(1);
        auto* users = dynamic_cast<admin::CAdminUser*>(sheet->Page(1));
        ASSERT_NE(users, nullptr);
        EXPECT_EQ(users->UserList()->topLevelItemCount(), 1);  // the one administrator of the fixture
        SaveOverFrame(*sheet, QSize(700, 540), "Tessaro-admin-users");
        sheet->reject();
    });
    ASSERT_EQ(acqdata::AddUser(*app.OpenDatabase(), "anna", "a-long-secret", "Anna", "Berg", acqdata::kAdministrator),
              acqdata::UserChange::Done);
    frame->UpdateCommandUI();
    frame->Action(cmd::kApplicationConfiguration)->trigger();
}

// The usage page opens on the reader the program is connected to, of
// several in the database; a facility saved on its page is the institution
// of every copy written from then on.
TEST_P(StudiesTest, TheConfigurationFollowsTheConnectedReaderAndASavedFacility) {
    ado::CADOConnection& db = *app.OpenDatabase()->GetActiveConnection();
    for (const char* reader : {"11111", "12345", "99999"})
        db.Execute("INSERT INTO Scanners (Scanner_ID, Scans, Erases, Errors) VALUES (?, 7, 7, 0)",
                   {ado::CADOValue::Text(reader)});
    view->ConnectReader();
    ASSERT_TRUE(view->ReaderConnected());
    screenshots::WhenModal<CConfigurationSheet>([this](CConfigurationSheet* sheet) {
        auto* usage = dynamic_cast<admin::CScannerUsage*>(sheet->Page(2));
        ASSERT_NE(usage, nullptr);
        EXPECT_EQ(usage->CurrentReader(), "12345");  // the fake controller's reader
        sheet->Tabs()->setCurrentIndex(2);
        EXPECT_EQ(usage->ReaderList()->currentText(), QStringLiteral("12345"));
        SaveOverFrame(*sheet, QSize(760, 540), "Tessaro-admin-usage");
        auto* facility = dynamic_cast<admin::CFacilityInfo*>(sheet->Page(4));
        ASSERT_NE(facility, nullptr);
        sheet->Tabs()->setCurrentIndex(4);
        facility->OnEdit();
        facility->Box("Facility_Name")->setText(QStringLiteral("Vet Clinic North"));
        facility->Save();
        sheet->reject();
    });
    frame->UpdateCommandUI();
    frame->Action(cmd::kApplicationConfiguration)->trigger();
    EXPECT_EQ(imageobject::CurrentImageEnvironment()->facilityName, "Vet Clinic North");
    EXPECT_EQ(imageobject::CurrentImageEnvironment()->fileSettings.facilityName, "Vet Clinic North");
}

// Without presentation files an exported image carries what the operator
// did to it: the view renders it on the export's worker through the
// user-interface thread; the temporary copy is gone afterwards.
TEST_P(StudiesTest, ExportToHardDriveWritesTheRenderedStudyWithItsDirectory) {
    ImportOneStudy();
    testing_support::TempFolder medium{"medium"};
    view->SetFolderChooser([&medium](bool forExport, const std::filesystem::path&) {
        EXPECT_TRUE(forExport);
        return std::optional(medium.Path());
    });
    ASSERT_EQ(app.Config().usePresentationFile, 0);
    screenshots::WhenModal<studylist::CEAStudyListDlg>([](studylist::CEAStudyListDlg* d) {
        d->DaysEdit()->setText("100000");
        d->OnRefresh();
        ASSERT_EQ(d->List()->topLevelItemCount(), 1);
        d->List()->selectAll();
        d->OnOK();
    });
    frame->UpdateCommandUI();
    frame->Action(cmd::kExportHardDrive)->trigger();
    std::vector<std::filesystem::path> exported;
    for (const auto& entry : std::filesystem::directory_iterator(medium / "IMAGES"))
        if (!entry.path().has_extension()) exported.push_back(entry.path());  // named by its media file ID
    ASSERT_EQ(exported.size(), 1u);
    // The rendered copy, not the stored file.
    EXPECT_NE(test::ReadText(exported[0]), test::ReadText(folder / "storage" / (sopUid + ".dcm")));
    EXPECT_TRUE(std::filesystem::exists(medium / "DICOMDIR"));
    for (const auto& entry : std::filesystem::directory_iterator(folder / "spool"))
        ADD_FAILURE() << "left in the spooler: " << entry.path();
}

// Export to CD/DVD onto a file-backed drive: the study, its DICOMDIR and the
// viewer reach the disc as the export staged them, the stored file byte for
// byte; the staging folder is empty afterwards.
TEST_P(StudiesTest, ExportToCdWritesTheStudyItsDirectoryAndTheViewerOntoTheDisc) {
    ImportOneStudy();
    app.Config().usePresentationFile = 1;  // the stored files go as they are
    std::filesystem::create_directories(folder / "bin" / "Tools" / "Viewer");
    std::ofstream(folder / "bin" / "Tools" / "Viewer" / "viewer.html") << "<html>viewer</html>";
    const std::filesystem::path disc = folder / "disc.iso";
    view->SetDiscWriterFinder([&disc] { return std::vector<std::string>{"stdio:" + disc.string()}; });
    app.SetSession(true, false, 2, "olaf");
    frame->UpdateCommandUI();
    EXPECT_FALSE(frame->Action(cmd::kExportCd)->isEnabled());
    EXPECT_EQ(frame->DisabledReason(cmd::kExportCd), "Only an administrator may use this command.");
    app.SetSession(true, true, 1, "anna");
    frame->UpdateCommandUI();
    ASSERT_TRUE(frame->Action(cmd::kExportCd)->isEnabled());
    screenshots::WhenModal<studylist::CEAStudyListDlg>([](studylist::CEAStudyListDlg* d) {
        d->DaysEdit()->setText("100000");
        d->OnRefresh();
        ASSERT_EQ(d->List()->topLevelItemCount(), 1);
        d->List()->selectAll();
        d->OnOK();
    });
    frame->Action(cmd::kExportCd)->trigger();
    ASSERT_FALSE(prompt.Asked().empty());
    EXPECT_EQ(prompt.Asked().back().text, "The studies were written to the disc in stdio:" + disc.string() + ".");

    const std::filesystem::path out = folder / "read-back";
    const auto extracted = testing_support::RunProgram(
        {"/usr/bin/xorriso", "-osirrox", "on", "-indev", disc.string(), "-extract", "/", out.string()});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(test::ReadText(out / "viewer.html"), "<html>viewer</html>");
    std::vector<std::filesystem::path> images;
    for (const auto& entry : std::filesystem::directory_iterator(out / "IMAGES"))
        if (!entry.path().has_extension()) images.push_back(entry.path());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(test::ReadText(images[0]), test::ReadText(folder / "storage" / (sopUid + ".dcm")));
    const auto dump = testing_support::RunProgram(
        {"/usr/bin/dcmdump", "--search", "0004,1500", (out / "DICOMDIR").string()});
    EXPECT_NE(dump.out.find("IMAGES\\" + images[0].filename().string()), std::string::npos) << dump.out;
    // The plain ISO 9660 names are the DICOM file IDs.
    const auto listed = testing_support::RunProgram({"/usr/bin/isoinfo", "-i", disc.string(), "-f"});
    EXPECT_NE(listed.out.find("/IMAGES/" + images[0].filename().string() + ".;1"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("/DICOMDIR.;1"), std::string::npos) << listed.out;
    EXPECT_TRUE(std::filesystem::is_empty(db->Folder() / "CD Burning"));
}

// The Study List's Export, answered "to CD/DVD", ends on the disc as well.
TEST_P(StudiesTest, TheStudyListsExportToCdIsWrittenOntoTheDisc) {
    ImportOneStudy();
    std::filesystem::create_directories(folder / "bin" / "Tools" / "Viewer");
    const std::filesystem::path disc = folder / "disc.iso";
    view->SetDiscWriterFinder([&disc] { return std::vector<std::string>{"stdio:" + disc.string()}; });
    prompt.Queue(platform::PromptAnswer::Yes);  // "Export selected studies to CD/DVD?"
    screenshots::WhenModal<studylist::CStudyListDlg>([](studylist::CStudyListDlg* d) {
        SelectFirst(d->PatientList());
        d->StudyList()->selectAll();
        d->OnExport();
        d->reject();
    });
    frame->UpdateCommandUI();
    frame->Action(cmd::kStudyList)->trigger();
    ASSERT_TRUE(test::PumpUntil([this] {
        return !prompt.Asked().empty() && prompt.Asked().back().text.rfind("The studies were written", 0) == 0;
    }));
    const auto listed = testing_support::RunProgram({"/usr/bin/isoinfo", "-i", disc.string(), "-f"});
    EXPECT_NE(listed.out.find("/DICOMDIR.;1"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("/IMAGES/"), std::string::npos) << listed.out;
    EXPECT_TRUE(std::filesystem::is_empty(db->Folder() / "CD Burning"));
}

// A writer without a disc: the operator is told, may insert one and retry;
// giving up leaves nothing staged. Cancelling the export writes nothing.
TEST_P(StudiesTest, ACdExportWithoutADiscAsksToRetryAndThenLetsGo) {
    ImportOneStudy();
    std::filesystem::create_directories(folder / "bin" / "Tools" / "Viewer");
    view->SetDiscWriterFinder([] { return std::vector<std::string>{"stdio:"}; });
    frame->UpdateCommandUI();
    auto exportAll = [] {
        screenshots::WhenModal<studylist::CEAStudyListDlg>([](studylist::CEAStudyListDlg* d) {
            d->DaysEdit()->setText("100000");
            d->OnRefresh();
            d->List()->selectAll();
            d->OnOK();
        });
    };
    exportAll();
    prompt.Queue(platform::PromptAnswer::Ok);     // "Studies exported successfully."
    prompt.Queue(platform::PromptAnswer::Retry);  // the first "no disc"; the second is declined
    const std::size_t before = prompt.Asked().size();
    frame->Action(cmd::kExportCd)->trigger();
    std::vector<std::string> asked;
    for (std::size_t i = before; i < prompt.Asked().size(); ++i) asked.push_back(prompt.Asked()[i].text);
    const std::string noDisc =
        "There is no disc in the CD/DVD writer. Insert a blank disc.\n\nPress Retry to write the disc again.";
    EXPECT_EQ(asked, (std::vector<std::string>{"Studies exported successfully.", noDisc, noDisc}));
    EXPECT_TRUE(std::filesystem::is_empty(db->Folder() / "CD Burning"));
    EXPECT_NE(LogText().find("Export to CD/DVD on stdio:: There is no disc"), std::string::npos);

    // Cancel in the list: no export, nothing to write.
    screenshots::WhenModal<studylist::CEAStudyListDlg>([](studylist::CEAStudyListDlg* d) { d->reject(); });
    const std::size_t cancelled = prompt.Asked().size();
    frame->Action(cmd::kExportCd)->trigger();
    EXPECT_EQ(prompt.Asked().size(), cancelled);
}

// The box of the disc write, as the operator sees it half-way, and once
// Cancel was pressed.
TEST_P(StudiesTest, TheDiscWriteBoxShowsTheMegabytesAndTheCancelWarning) {
    CDiscWriteDlg box("/dev/sr0", view);
    box.ShowProgress({platform::DiscProgress::Phase::Writing, 12u * 1048576, 48u * 1048576});
    box.show();
    EXPECT_EQ(box.value(), 25);
    EXPECT_EQ(box.labelText(),
              "Writing the studies to the disc in /dev/sr0:\n12 of 48 MB written. Do not remove the disc.");
    EXPECT_FALSE(screenshots::Save(box, "Tessaro-disc-write").isEmpty());
    box.reject();
    EXPECT_TRUE(box.CancelRequested());
    EXPECT_TRUE(box.isVisible()) << "the box stays until the writer has stopped";
    EXPECT_EQ(box.labelText(), "Cancelling... A disc that was being written may be unusable.");
    EXPECT_FALSE(screenshots::Save(box, "Tessaro-disc-write-cancelling").isEmpty());
    box.hide();
}

// A folder without a DICOMDIR is named as such and the folder browser opens
// again.
TEST_P(StudiesTest, ADicomdirImportAsksAgainForAFolderWithoutOne) {
    int asked = 0;
    view->SetFolderChooser([&](bool forExport, const std::filesystem::path&) -> std::optional<std::filesystem::path> {
        EXPECT_FALSE(forExport);
        return ++asked == 1 ? std::optional(source.Path()) : std::nullopt;
    });
    frame->UpdateCommandUI();
    frame->Action(cmd::kImportDicomDir)->trigger();
    EXPECT_EQ(prompt.Asked().back().text,
              "DICOMDIR file is missing. Please select the folder that contains DICOMDIR file.");
    EXPECT_TRUE(test::PumpUntil([&asked] { return asked == 2; }));
    EXPECT_TRUE(view->Patients().empty());
}

// A restore first has the view unload its study and every connection let
// go; the program goes on over fresh connections (the list reloads).
TEST_P(StudiesTest, BeforeARestoreTheViewUnloadsAndLetsGoOfTheDatabaseAndThenReconnects) {
    ImportOneStudy();
    ASSERT_EQ(view->ShowImage(dynamic_cast<imageobject::CAImage*>(view->Patients()[0]->Studies()[0]->SeriesList()[0]->Images()[0].get()), true), 1);
    admin::IAdminHost& host = view->AdminHost();
    host.UnloadStudy();
    host.ReleaseDatabase();
    EXPECT_EQ(view->Cell(0)->GetImage(), nullptr);
    EXPECT_EQ(frame->GetThumbnailList()->count(), 0);
    screenshots::WhenModal<studylist::CStudyListDlg>([](studylist::CStudyListDlg* d) {
        EXPECT_EQ(d->PatientList()->topLevelItemCount(), 1);
        d->reject();
    });
    frame->UpdateCommandUI();
    frame->Action(cmd::kStudyList)->trigger();
    EXPECT_EQ(Rows("Patient"), 1u);
}

TEST_P(StudiesTest, DicomConfigurationOpensTheFourNodePagesInOrder) {
    screenshots::WhenModal<CConfigurationSheet>([this](CConfigurationSheet* sheet) {
        EXPECT_EQ(sheet->windowTitle(), "DICOM Configuration");
        EXPECT_TRUE(widgets::OpenDialogs().Contains(sheet));
        QStringList titles;
        for (int i = 0; i < sheet->PageCount(); ++i) titles << sheet->Tabs()->tabText(i);
        EXPECT_EQ(titles, (QStringList{"DICOM Local Configuration", "Modality Worklist", "Image Storage", "DICOM Print"}));
        SaveOverFrame(*sheet, QSize(560, 520), "Tessaro-dicom-configuration");
        sheet->reject();
    });
    frame->UpdateCommandUI();
    frame->Action(cmd::kDicomConfiguration)->trigger();
}

// Archive Study sends the chosen study to the storage node and the queue
// follows it; once the study is unloaded its entries are gone.
TEST_P(StudiesTest, ArchiveStudySendsTheStudyAndTheStorageQueueShowsIt) {
    dicom_peers::StoreScp peer;
    ASSERT_TRUE(peer.Start(folder / "received", "STORESCP"));
    appcore::CSystemConfiguration& config = app.Config();
    config.useImageStorage = 1;
    config.storageNodeCount = 1;
    config.storageNodes[0] = {"STORESCP", "127.0.0.1", "127.0.0.1", peer.Port(), 0, 0};
    config.showArchiveDays = 100000;  // the fixture's study is from 2024
    config.localAE = "TESSARO";
    // Without presentation files the derived copy goes, from the spool the
    // images write to.
    config.usePresentationFile = 0;
    config.spoolerFolder = (folder / "spool").string() + "/";
    ImportOneStudy();
    screenshots::WhenModal<studylist::CEAStudyListDlg>([](studylist::CEAStudyListDlg* d) {
        const QDeadlineTimer deadline(5000);
        while (d->List()->topLevelItemCount() == 0 && !deadline.hasExpired()) QCoreApplication::processEvents();
        ASSERT_EQ(d->List()->topLevelItemCount(), 1);
        SelectFirst(d->List());
        d->OnOK();
    });
    bool shown = false;
    screenshots::WhenModal<dicomdialogs::CImageStorageStatusDlg>([&](dicomdialogs::CImageStorageStatusDlg* d) {
        shown = true;
        EXPECT_TRUE(widgets::OpenDialogs().Contains(d));
        EXPECT_TRUE(test::PumpUntil([&] {
            return !d->Queue().empty() && d->Queue()[0]->status == dicomdialogs::StorageState::kSucceeded;
        })) << (d->Queue().empty() ? std::string("empty") : d->CellText(*d->Queue()[0], 0).toStdString()) << "\n"
            << LogText();
        SaveOverFrame(*d, QSize(900, 240), "Tessaro-storage-status");
        d->accept();
    });
    frame->UpdateCommandUI();
    ASSERT_TRUE(frame->Action(cmd::kArchiveStudy)->isEnabled());
    frame->Action(cmd::kArchiveStudy)->trigger();
    EXPECT_TRUE(shown);
    ASSERT_EQ(view->StudyListHost().StorageStatus().Queue().size(), 1u);
    EXPECT_EQ(view->StudyListHost().StorageStatus().Queue()[0]->image->GetSOPInstanceUID(), sopUid);
    EXPECT_TRUE(test::PumpUntil([&] { return view->StorageJobs().RunningJobs() == 0; }));
    EXPECT_EQ(peer.ReceivedFiles().size(), 1u) << peer.Log();

    // The queue stays between showings; an unloaded study leaves it.
    ASSERT_EQ(view->Studies().LoadStudy(view->Patients()[0]->Studies()[0].get()), 1);
    view->UnloadStudy();
    EXPECT_TRUE(view->StudyListHost().StorageStatus().Queue().empty());
}

TEST_P(StudiesTest, DicomTagsListsTheSelectedImagesElements) {
    ImportOneStudy();
    auto* image = dynamic_cast<imageobject::CAImage*>(
        view->Patients()[0]->Studies()[0]->SeriesList()[0]->Images()[0].get());
    ASSERT_EQ(view->ShowImage(image, true), 1);
    ASSERT_TRUE(view->Cell(0)->Select());
    bool shown = false;
    screenshots::WhenModal<dicomdialogs::CDicomInfo>([&](dicomdialogs::CDicomInfo* d) {
        shown = true;
        EXPECT_NE(d->Text().find("0010:0010 - PatientName - Doe^Rex\r\n"), std::string::npos);
        EXPECT_EQ(d->Text().find("7FE0:0010"), std::string::npos);
        SaveOverFrame(*d, QSize(640, 420), "Tessaro-dicom-tags");
        d->accept();
    });
    frame->UpdateCommandUI();
    frame->Action(cmd::kDicomTags)->trigger();
    EXPECT_TRUE(shown);
}

// DICOM Print shows the print composer; "Add" then a click on an image cell
// puts that image on the film with its print copy in the spool; a layout
// change picks the film format; while the composer is shown the worklist
// commands refuse with 5196.
TEST_P(StudiesTest, DicomPrintTakesImagesFromTheCellsAndHoldsOffTheWorklistCommands) {
    ImportOneStudy();
    view->UnloadStudy();
    screenshots::WhenModal<studylist::CStudyListDlg>([](studylist::CStudyListDlg* d) {
        SelectFirst(d->PatientList());
        SelectFirst(d->StudyList());
        d->OnView();
    });
    frame->UpdateCommandUI();
    frame->Action(cmd::kStudyList)->trigger();
    ASSERT_NE(view->Cell(0)->GetImage(), nullptr);
    frame->UpdateCommandUI();
    ASSERT_TRUE(frame->Action(cmd::kDicomPrint)->isEnabled());
    frame->Action(cmd::kDicomPrint)->trigger();
    dicomdialogs::CDicomPrintDlg* print = view->PrintHost().Dialog();
    ASSERT_NE(print, nullptr);
    ASSERT_TRUE(print->isVisible());
    EXPECT_EQ(print->parentWidget(), view);

    print->OnAdd();
    EXPECT_TRUE(print->InPickMode());
    const QPoint cell = view->Cell(0)->mapToGlobal(view->Cell(0)->rect().center());
    // The composer aside, so that the click lands on the cell; a click on
    // the composer itself picks nothing.
    print->move(cell + QPoint(40, 40));
    QTest::mouseClick(print, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(print->PortraitPreview()->Images().empty());
    print->OnAdd();
    QTest::mouseClick(print, Qt::LeftButton, {}, print->mapFromGlobal(cell));
    EXPECT_FALSE(print->InPickMode());
    ASSERT_EQ(print->PortraitPreview()->Images().size(), 1u);
    const std::string printFile = print->PortraitPreview()->Images()[0]->printFile;
    EXPECT_TRUE(std::filesystem::exists(printFile));
    EXPECT_EQ(std::filesystem::path(printFile).parent_path(), imageobject::CurrentImageEnvironment()->spoolerFolder);
    EXPECT_TRUE(print->PrintButton()->isEnabled());

    frame->Action(cmd::kLayout2x2)->trigger();
    EXPECT_EQ(print->DisplayFormatList()->currentText(), "4 on 1");

    const std::size_t asked = prompt.Asked().size();
    for (int command : {cmd::kStudyList, cmd::kCloseStudy, cmd::kAcquireStudy}) {
        SCOPED_TRACE(command);
        frame->UpdateCommandUI();
        if (QAction* action = frame->Action(command); action->isEnabled()) action->trigger();
        else view->PrintHost().RefusedWhileOpen();  // what the command does once it may run
        EXPECT_EQ(prompt.Asked().back().text, appcore::GetResString(5196));
    }
    EXPECT_GE(prompt.Asked().size(), asked + 3);
    EXPECT_NE(view->LoadedPatient(), nullptr);

    ASSERT_TRUE(print->OnClose());
    EXPECT_FALSE(std::filesystem::exists(printFile));
    EXPECT_FALSE(view->PrintHost().IsOpen());
}

INSTANTIATE_TEST_SUITE_P(SQLite, StudiesTest, ::testing::Values(testing_db::Engine::SQLite));

}  // namespace
}  // namespace app
