/*
 * Runs the archive and export paths of the study list dialogs against a real database, real image
 * files and, for archiving, a storage peer on the same machine. The fixture writes the images,
 * registers them in the database and loads the patients into the host. A test then registers a
 * callback for the modal dialog and calls exec, and the callback selects rows, presses the buttons
 * and closes the dialog. Results are read from several sides: the recorded prompts, the host's
 * counters, the Image table, and the files and DICOMDIR that were written. Two plain tests at the
 * end cover the node chooser and the display texts of a study item.
 */
#include "dicom_files/DicomFixtures.h"

#include "dicom_peers/StoreScp.h"
#include "acq/imageobject/CAImage.h"
#include "platform/Prompt.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/records/DateStyle.h"
#include "screenshots/Screenshot.h"
#include "acq/studyfiles/DicomRecordReader.h"
#include "acq/studylist/CArchiveDestDlg.h"
#include "acq/studylist/CEAStudyListDlg.h"
#include "acq/studylist/CStudyListDlg.h"
#include "testing/BothEngines.h"
#include "testing/TempFolder.h"
#include "TestHost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <regex>

using namespace studylist;
using namespace records;
using studylist::test::TestHost;

namespace {

// Gives the local date as YYYYMMDD, the form of the study date field. The studies must be dated at
// run time because the lists show recent days only.
std::string Today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

// Processes events until the list shows rows (the list loads once its
// dialog is shown).
bool WaitForRows(QTreeWidget* list) {
    // The limit of five seconds turns a list that stays empty into a failed assertion instead of a
    // test that hangs.
    QDeadlineTimer deadline(5000);
    while (list->topLevelItemCount() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return list->topLevelItemCount() > 0;
}

// Matches the patient ID in column 1 and adds to the selection, so a patient with two studies gets
// both rows selected.
void SelectRows(QTreeWidget* list, const QString& patientId) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(1) == patientId)
            list->topLevelItem(i)->setSelected(true);
}

// Patient P1 with two studies of today (two images, then one), patient P2
// with one study of today and one from long ago, all stored in a database
// of each engine and loaded by the view as image objects.
class ArchiveExportTest : public studylist::test::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // A fatal assertion returns only from the function it stands in, so a failed base SetUp
        // has to be noticed here before the host is used.
        if (HasFatalFailure())
            return;
        appcore::CSystemConfiguration& config = host_->Config();
        config.imageStoragePath = storage_.string() + "/";
        config.usePresentationFile = 1;

        // The last digit of the study UID becomes the accession number, so these four calls give
        // A1 to A4, with five images in all.
        Store("P1", "Doe^Rex", "1.2.826.0.1.3680043.6.1", 2, Today());
        Store("P1", "Doe^Rex", "1.2.826.0.1.3680043.6.2", 1, Today());
        Store("P2", "Roe^Tom", "1.2.826.0.1.3680043.6.3", 1, Today());
        Store("P2", "Roe^Tom", "1.2.826.0.1.3680043.6.4", 1, "20010101");
        // Loading comes after storing, so the host's patient list contains what was just written
        // to the database.
        access_->SetPatientList(&host_->patients);
        ASSERT_TRUE(access_->LoadPatients());
    }
    // The view's images are image objects, as the storage jobs send them.
    std::unique_ptr<CImageRecord> MakeImage(const std::string& name) override {
        // The path points into the storage folder, where Store puts its copies.
        return std::make_unique<imageobject::CAImage>((storage_ / name).string());
    }
    void Store(const std::string& id, const std::string& name, const std::string& study, int images,
               const std::string& date) {
        for (int i = 1; i <= images; ++i) {
            fixtures::ImageFields fields;
            fields.patientId = id;
            fields.patientName = name;
            fields.studyUid = study;
            fields.seriesUid = study + ".1";
            fields.sopUid = study + ".1." + std::to_string(i);
            fields.studyDate = date;
            // Uses the last character of the study UID: a UID ending in ".3" gives "A3", which the
            // tests use to tell the rows apart.
            fields.accession = "A" + study.substr(study.size() - 1);
            const auto source = source_ / (fields.sopUid + ".dcm");
            ASSERT_TRUE(fixtures::WriteImage(source, fields));
            // The record is read back from the file, so the database row and the image file agree
            // by construction.
            std::unique_ptr<CPatient> tree = studyfiles::LoadDicomFile(source);
            ASSERT_TRUE(tree);
            std::filesystem::copy_file(source, storage_ / (fields.sopUid + ".dcm"));
            // AddImage gets a borrowed pointer; the tree owns the image and lives until the end of
            // this pass.
            ASSERT_TRUE(access_->AddImage(tree->Studies()[0]->SeriesList()[0]->Images()[0].get()));
        }
    }
    void AddNode(const std::string& aeTitle, int port) {
        appcore::CSystemConfiguration& config = host_->Config();
        // The old count is the index of the new entry and the increment makes it visible, so nodes
        // stand in the order they were added.
        appcore::StorageNode& node = config.storageNodes[size_t(config.storageNodeCount++)];
        node.aeTitle = aeTitle;
        node.hostName = "127.0.0.1";
        node.ipAddress = "127.0.0.1";
        node.port = port;
    }
    // Returns a pointer owned by the host's list, or null when no loaded patient has the ID.
    CPatient* Patient(const std::string& id) {
        for (const auto& patient : host_->patients)
            if (patient->GetPatientID() == id)
                return patient.get();
        return nullptr;
    }
    std::vector<std::string> Asked() {
        std::vector<std::string> texts;
        for (const auto& request : prompt_.Asked())
            texts.push_back(request.text);
        return texts;
    }
    // Archived and Storage1 of each Image row, by SOP instance UID.
    std::map<std::string, std::string> ArchiveMarks() {
        std::map<std::string, std::string> marks;
        auto rows = access_->Database().GetActiveConnection()->Execute(
            "SELECT SOP_Instance_UID, Archived, Storage1 FROM Image", {});
        // Joins the two columns with a colon: an image archived to the node reads "1:STORESCP", an
        // untouched one "0:". A null Archived counts as 0 and a null Storage1 as empty text.
        for (const auto& row : rows.rows)
            marks[row[0].String()] = std::to_string(row[1].IsNullOrEmpty() ? 0 : row[1].Integer()) + ":" +
                                     (row[2].IsNullOrEmpty() ? "" : row[2].String());
        return marks;
    }

    // Target of the exports. The images go to its IMAGES folder and the tests look for the
    // DICOMDIR beside that folder.
    testing_support::TempFolder medium_{"medium"};
};

// Follows an archive from the selection to the peer and back: the files received, the counters of
// the host, the database rows and the loaded records must agree on three images, two from the
// first study and one from the second.
TEST_P(ArchiveExportTest, ArchivingTwoStudiesSendsEveryImageAndMarksTheRowsWithTheNode) {
    testing_support::TempFolder received("received");
    dicom_peers::StoreScp peer;
    // The peer has to be started before the node is added, because its port is asked for
    // afterwards.
    ASSERT_TRUE(peer.Start(received.Path(), "STORESCP"));
    AddNode("STORESCP", peer.Port());

    CStudyListDlg list(*host_);
    // The callback is registered before exec, since exec does not return until the dialog is
    // closed.
    screenshots::WhenModal<CStudyListDlg>([&](CStudyListDlg* d) {
        for (int i = 0; i < d->PatientList()->topLevelItemCount(); ++i)
            if (d->PatientList()->topLevelItem(i)->text(1) == "P1")
                d->PatientList()->topLevelItem(i)->setSelected(true);
        // Selecting the patient row fills the study list at once; without its two rows the
        // selection below would send something else.
        ASSERT_EQ(d->StudyList()->topLevelItemCount(), 2);
        d->StudyList()->selectAll();
        d->OnArchive();  // one node: sent without asking
        d->reject();
    });
    list.exec();
    EXPECT_EQ(list.ResultCode(), kResultArchive);
    EXPECT_EQ(list.SelectedPatient(), Patient("P1"));
    EXPECT_EQ(host_->statusShown, 1);
    // One entry per image: 2 from the first study plus 1 from the second.
    EXPECT_EQ(host_->pendingEntries, std::vector<std::string>(3, "STORESCP"));
    EXPECT_EQ(host_->status.stored, 3) << peer.Log();
    EXPECT_EQ(peer.ReceivedFiles().size(), 3u) << peer.Log();

    const auto marks = ArchiveMarks();
    for (const char* uid : {"1.2.826.0.1.3680043.6.1.1.1", "1.2.826.0.1.3680043.6.1.1.2", "1.2.826.0.1.3680043.6.2.1.1"})
        EXPECT_EQ(marks.at(uid), "1:STORESCP") << uid;
    // Belongs to P2, which was not selected, so its row must keep the unarchived state.
    EXPECT_EQ(marks.at("1.2.826.0.1.3680043.6.3.1.1"), "0:");
    // The loaded records have to show the node as well, not just the database rows.
    for (const auto& study : Patient("P1")->Studies())
        for (const auto& image : study->SeriesList()[0]->Images())
            EXPECT_EQ(image->GetArchiveDestination(0), "STORESCP");

    // The archive list now tells the archived studies from the others.
    CEAStudyListDlg archive(*host_);
    archive.SetMode(kModeArchive, {}, true, false);
    screenshots::WhenModal<CEAStudyListDlg>([&](CEAStudyListDlg* d) {
        ASSERT_TRUE(WaitForRows(d->List()));
        std::map<QString, QString> archived;
        // Column 2 holds the accession number and column 4 the archived flag. The study from 2001,
        // A4, is not expected in the list.
        for (int i = 0; i < d->List()->topLevelItemCount(); ++i)
            archived[d->List()->topLevelItem(i)->text(2)] = d->List()->topLevelItem(i)->text(4);
        EXPECT_EQ(archived, (std::map<QString, QString>{{"A1", "Y"}, {"A2", "Y"}, {"A3", "N"}}));
        d->List()->topLevelItem(0)->setSelected(true);
        // The test runs once per engine; saving the picture for one of them is enough.
        if (GetParam() == testing_db::Engine::SQLite) {
            EXPECT_FALSE(screenshots::Save(*d, "EAStudyList_Archive").isEmpty());
        }
        d->reject();
    });
    archive.exec();
}

// Exports both studies of P1 from the list of recent studies and counts the image files named in
// the DICOMDIR. Nothing is selected at first, so the OK button must be off until SelectRows has
// run.
TEST_P(ArchiveExportTest, ExportingThreeImagesWritesThemWithADicomDir) {
    CEAStudyListDlg dialog(*host_);
    dialog.SetMode(kModeExport, medium_ / "IMAGES" / "", true, false);
    screenshots::WhenModal<CEAStudyListDlg>([&](CEAStudyListDlg* d) {
        ASSERT_TRUE(WaitForRows(d->List()));
        EXPECT_EQ(d->windowTitle(), "Export");
        EXPECT_EQ(d->List()->columnCount(), 4);
        EXPECT_EQ(d->List()->topLevelItemCount(), 3);  // the old study is beyond the 10 days
        EXPECT_FALSE(d->OkButton()->isEnabled());
        SelectRows(d->List(), "P1");
        EXPECT_TRUE(d->OkButton()->isEnabled());
        if (GetParam() == testing_db::Engine::SQLite) {
            EXPECT_FALSE(screenshots::Save(*d, "EAStudyList_Export").isEmpty());
        }
        d->OnOK();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.Images().size(), 3u);
    EXPECT_EQ(Asked(), std::vector<std::string>{"Studies exported successfully."});

    const std::string dump = fixtures::Dump(medium_ / "DICOMDIR");
    // Matches the file references of the DICOMDIR: the IMAGES folder, a backslash and a name of
    // eight hexadecimal digits. Three exported images must give three matches.
    const std::regex record(R"(\(0004,1500\) CS \[IMAGES\\[0-9A-F]{8}\])");
    EXPECT_EQ(std::distance(std::sregex_iterator(dump.begin(), dump.end(), record), std::sregex_iterator()), 3)
        << dump;
}

// Lets the second of three copies fail and checks that the export goes on with the rest, reports a
// failure naming the patient, and lists in the DICOMDIR no more than was copied.
TEST_P(ArchiveExportTest, AFailedCopyMakesTheExportAFailure) {
    // Rendered copies: the second image's copy cannot be read.
    host_->Config().usePresentationFile = 0;
    // A folder stands in for the copy: it exists, but it cannot be read as a file.
    std::filesystem::create_directory(root_ / "unreadable");
    int rendered = 0;
    // The callback holds references to locals of this test, so it must not be called after the
    // test returns. The count goes up before the comparison, which makes the second image the
    // failing one.
    host_->render = [&](CImageRecord& image) {
        if (++rendered == 2)
            return root_ / "unreadable";
        const auto copy = root_ / (image.GetSOPInstanceUID() + ".dcm!^e");
        std::filesystem::copy_file(image.GetFilePath(), copy);
        return copy;
    };
    host_->exportFolder = medium_.Path();
    CStudyListDlg list(*host_);
    screenshots::WhenModal<CStudyListDlg>([&](CStudyListDlg* d) {
        for (int i = 0; i < d->PatientList()->topLevelItemCount(); ++i)
            if (d->PatientList()->topLevelItem(i)->text(1) == "P1")
                d->PatientList()->topLevelItem(i)->setSelected(true);
        d->StudyList()->selectAll();
        d->OnExport();
        d->reject();
    });
    list.exec();
    EXPECT_EQ(list.ResultCode(), kResultExport);
    // Unlike archiving, which reports P1 above, an export leaves no selected patient behind.
    EXPECT_EQ(list.SelectedPatient(), nullptr);
    const std::vector<std::string> asked = Asked();
    ASSERT_EQ(asked.size(), 1u);
    // A search that may start only at position 0 tests for a prefix; the patient's name follows
    // further on in the same message.
    EXPECT_EQ(asked[0].rfind("Failed to export studies.", 0), 0u) << asked[0];
    EXPECT_NE(asked[0].find("Doe, Rex (P1)"), std::string::npos) << asked[0];
    // A copy that cannot be read is no full medium: the others went, and the
    // DICOMDIR lists exactly them.
    const std::string dump = fixtures::Dump(medium_ / "DICOMDIR");
    const std::regex record(R"(\(0004,1430\) CS \[IMAGE\])");
    const auto listed = std::distance(std::sregex_iterator(dump.begin(), dump.end(), record), std::sregex_iterator());
    // Compares the image records with the files really present, so neither a record without a file
    // nor a file without a record goes unnoticed.
    EXPECT_EQ(listed, std::distance(std::filesystem::directory_iterator(medium_ / "IMAGES"), {})) << dump;
    // With all three images rendered and one of them unreadable, 3 - 1 = 2 records must be listed.
    EXPECT_EQ(listed, rendered - 1) << dump;
}

INSTANTIATE_FOR_BOTH_ENGINES(ArchiveExportTest);

// The same fixture on SQLite only, for what does not depend on the engine.
using ArchiveExportListTest = ArchiveExportTest;

// Exports to the staging folder of the CD writer instead of a chosen folder. The viewer page and
// the DICOMDIR must lie at its top, the images in IMAGES.
TEST_P(ArchiveExportListTest, ExportToTheCdWriterCopiesTheViewer) {
    testing_support::TempFolder staging("staging");
    std::filesystem::create_directories(root_ / "Tools" / "Viewer");
    // The temporary stream is closed at the end of the statement, so the page is complete on disk
    // before the export copies it.
    std::ofstream(root_ / "Tools" / "Viewer" / "viewer.html") << "<html></html>";
    host_->viewerFolder = root_ / "Tools" / "Viewer";
    host_->cdStaging = staging.Path();
    // Queued ahead because OnExport asks while it runs and nobody is there to answer.
    prompt_.Queue(platform::PromptAnswer::Yes);  // "Export selected studies to CD/DVD?"
    CStudyListDlg list(*host_);
    screenshots::WhenModal<CStudyListDlg>([&](CStudyListDlg* d) {
        for (int i = 0; i < d->PatientList()->topLevelItemCount(); ++i)
            if (d->PatientList()->topLevelItem(i)->text(1) == "P2")
                d->PatientList()->topLevelItem(i)->setSelected(true);
        d->StudyList()->selectAll();
        d->OnExport();
        d->reject();
    });
    list.exec();
    EXPECT_EQ(Asked(), (std::vector<std::string>{"Export selected studies to CD/DVD?", "Studies exported successfully."}));
    EXPECT_TRUE(std::filesystem::exists(staging / "DICOMDIR"));
    EXPECT_TRUE(std::filesystem::exists(staging / "viewer.html"));
    // Both studies of P2 count here, the one from 2001 too, since this dialog lists a patient's
    // studies whatever their age.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(staging / "IMAGES"), {}), 2);
}

// Covers what surrounds an export: the number of days survives a cancelled dialog, header clicks
// toggle the order, and a refused OK leaves the dialog open with nothing written.
TEST_P(ArchiveExportListTest, DaysAreKeptSortingTogglesAndRefusalsKeepTheListOpen) {
    CEAStudyListDlg dialog(*host_);
    dialog.SetMode(kModeExport, medium_ / "IMAGES" / "", false, false);
    EXPECT_EQ(dialog.DaysEdit()->text(), "10");
    screenshots::WhenModal<CEAStudyListDlg>([&](CEAStudyListDlg* d) {
        d->DaysEdit()->setText("7");
        // The test asks for the list itself here, so it can count the rows right away without
        // waiting for events.
        d->OnRefresh();
        ASSERT_EQ(d->List()->topLevelItemCount(), 3);
        // A click on a column sorts it ascending, a second click descending.
        auto firstAccession = [&] { return d->List()->topLevelItem(0)->text(2); };
        // Emitting the header's signal stands for a mouse click on the column.
        d->List()->header()->sectionClicked(0);  // by name, ascending
        EXPECT_EQ(firstAccession(), "A1");
        d->List()->header()->sectionClicked(1);
        // The first click sorts P1 before P2 and the second turns that round, so the one recent
        // study of P2, A3, comes to the top.
        d->List()->header()->sectionClicked(1);  // patient ID descending
        EXPECT_EQ(firstAccession(), "A3");

        d->OnOK();  // nothing selected
        EXPECT_EQ(Asked().back(), "No study selected!");
        // No image storage folder: refused, the list stays.
        host_->Config().imageStoragePath = (root_ / "gone").string() + "/";
        SelectRows(d->List(), "P2");
        d->OnOK();
        EXPECT_EQ(Asked().back(), "Disk free space is too small to perform this operation.  Please free up more disk space.");
        EXPECT_TRUE(d->isVisible());
        d->reject();
    });
    dialog.exec();
    // The dialog was rejected, yet the days are kept in the configuration, and the next dialog
    // starts with them.
    EXPECT_EQ(host_->Config().showExportDays, 7);
    CEAStudyListDlg next(*host_);
    next.SetMode(kModeExport, medium_ / "IMAGES" / "", false, false);
    EXPECT_EQ(next.DaysEdit()->text(), "7");
    EXPECT_FALSE(std::filesystem::exists(medium_ / "DICOMDIR"));
}

// Without a node archiving is refused with a message; with two nodes a chooser opens, and
// cancelling it must leave the host untouched.
TEST_P(ArchiveExportListTest, ArchiveAsksForTheNodesOnlyWhenThereAreSeveral) {
    CEAStudyListDlg none(*host_);
    none.SetMode(kModeArchive, {}, true, false);
    screenshots::WhenModal<CEAStudyListDlg>([&](CEAStudyListDlg* d) {
        ASSERT_TRUE(WaitForRows(d->List()));
        EXPECT_EQ(d->windowTitle(), "Archive Study");
        EXPECT_EQ(d->List()->columnCount(), 5);
        SelectRows(d->List(), "P1");
        d->OnOK();
    });
    none.exec();
    EXPECT_EQ(Asked().back(),
              "Image storage destination has not been configured. Please config the image storage first.");

    // No peer listens for these two nodes; the test cancels before anything is sent.
    AddNode("PACS", 104);
    AddNode("ARCHIVE", 105);
    CEAStudyListDlg two(*host_);
    two.SetMode(kModeArchive, {}, true, false);
    bool asked = false;
    screenshots::WhenModal<CEAStudyListDlg>([&](CEAStudyListDlg* d) {
        ASSERT_TRUE(WaitForRows(d->List()));
        SelectRows(d->List(), "P1");
        // Has to be registered before OnOK, which opens the chooser and does not return until it
        // is closed.
        screenshots::WhenModal<CArchiveDestDlg>([&](CArchiveDestDlg* chooser) {
            asked = true;
            chooser->reject();  // Cancel sends nothing
        });
        d->OnOK();
    });
    two.exec();
    // Proves that the chooser really opened; otherwise the three checks below would also hold if
    // nothing had happened.
    EXPECT_TRUE(asked);
    EXPECT_TRUE(host_->pendingEntries.empty());
    EXPECT_EQ(host_->statusShown, 0);
    EXPECT_EQ(host_->prepared, 0);
}

// The alias gives these tests a suite name of their own, which is what allows them to be
// instantiated for SQLite alone.
INSTANTIATE_TEST_SUITE_P(SQLite, ArchiveExportListTest, ::testing::Values(testing_db::Engine::SQLite),
                         testing_db::EngineTestName);

// The list is sorted and leaves out the empty name, so a row number is not a node number. Rows 1
// and 2, PACS and PACS2, stood at places 1 and 0 of the input, hence the result {1, 0}.
TEST(ArchiveDestDlg, EveryNodeKeepsItsOwnEntry) {
    screenshots::EnsureApplication();
    CArchiveDestDlg dialog({"PACS2", "PACS", "", "ARCHIVE"});
    ASSERT_EQ(dialog.List()->count(), 3);
    EXPECT_EQ(dialog.List()->item(0)->text(), "ARCHIVE");
    EXPECT_EQ(dialog.List()->item(1)->text(), "PACS");
    EXPECT_EQ(dialog.List()->item(2)->text(), "PACS2");
    EXPECT_FALSE(dialog.SendButton()->isEnabled());
    dialog.List()->item(1)->setSelected(true);
    dialog.List()->item(2)->setSelected(true);
    EXPECT_TRUE(dialog.SendButton()->isEnabled());
    EXPECT_FALSE(screenshots::Save(dialog, "ArchiveDestDlg", QSize(300, 260)).isEmpty());
    dialog.OnSend();
    EXPECT_EQ(dialog.ChosenNodes(), (std::vector<int>{1, 0}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(StudyItem, DisplayFormsOfDatesTimesAndNames) {
    // The date style is shared by the whole process, so the default is put back below before other
    // tests run.
    SetDateStyle({kDayMonthYear, '.'});
    CStudyItem item;
    item.SetStudyDate("20240309");
    // The fraction of a second is dropped from the display.
    item.SetStudyTime("101500.25");
    EXPECT_EQ(item.DisplayDate(), "09.03.2024");
    EXPECT_EQ(item.DisplayTime(), "10:15:00");
    item.SetStudyDate("2024031");  // not eight characters: as it is
    // Four digits are too short for the full time form, so the text is shown as it stands.
    item.SetStudyTime("1015");
    EXPECT_EQ(item.DisplayDate(), "2024031");
    EXPECT_EQ(item.DisplayTime(), "1015");
    SetDateStyle({});

    // The comma depends on the first name alone: it appears without a last name but not without a
    // first name.
    struct Case {
        std::string last, first, name;
    } cases[] = {{"Doe", "Rex", "Doe, Rex"}, {"", "Rex", ", Rex"}, {"Doe", "", "Doe"}, {"", "", ""}};
    for (const Case& c : cases) {
        CStudyItem named;
        named.lastName = c.last;
        named.firstName = c.first;
        EXPECT_EQ(named.GetDisplayName(), c.name) << c.last << "/" << c.first;
    }
    // A changed name part makes it rebuild.
    CStudyItem renamed;
    renamed.lastName = "Doe";
    renamed.firstName = "Rex";
    // The result is dropped on purpose: the name has to be built once so that the check below can
    // catch a stale one.
    renamed.GetDisplayName();
    renamed.firstName = "Max";
    EXPECT_EQ(renamed.GetDisplayName(), "Doe, Max");
}

}  // namespace
