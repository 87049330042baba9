/*
 * Drives the study list dialogs the way a user would and checks the outcome in the database, the
 * image files and the host's patient list. Tests store patients with Store, bring them into the
 * host with LoadPatients, and work on the dialog from a callback registered before exec. Questions
 * go to a prompt whose answers are queued beforehand and whose texts are recorded. The merge
 * dialog is tested without a database, on patients built in memory.
 */
#include "dicom_files/DicomFixtures.h"

#include "ado/CADONamedStatements.h"
#include "platform/Prompt.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "screenshots/Screenshot.h"
#include "acq/studyfiles/DicomRecordReader.h"
#include "acq/studylist/CEditPatientDlg.h"
#include "acq/studylist/CImportExportDlg.h"
#include "acq/studylist/CMergeStudyDlg.h"
#include "acq/studylist/CStudyListDlg.h"
#include "acq/studylist/IStudyListHost.h"
#include "TestHost.h"
#include "testing/BothEngines.h"
#include "testing/TempFolder.h"

#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace studylist;
using namespace records;

namespace {

using studylist::test::TestHost;

// Adds helpers for storing patients and for reading and operating the lists. A test calls
// LoadPatients after its Store calls; what is stored later is in the database but not in the
// loaded list.
class StudyListDialogsTest : public studylist::test::ViewTest {
protected:
    // A stored patient with one study of one image file.
    void Store(const std::string& name, const std::string& id, const std::string& accession, int n) {
        fixtures::ImageFields fields;
        fields.patientName = name;
        fields.patientId = id;
        fields.accession = accession;
        fields.studyUid = "1.2.7." + std::to_string(n);
        fields.seriesUid = fields.studyUid + ".1";
        fields.sopUid = fields.seriesUid + ".1";
        // The source file is named after the patient, the stored copy after the image, so two
        // studies of one patient still leave two files in storage.
        ASSERT_TRUE(fixtures::WriteImage(source_ / (id + ".dcm"), fields));
        std::unique_ptr<CPatient> tree = studyfiles::LoadDicomFile(source_ / (id + ".dcm"));
        // The reference points into the tree, which must stay alive until AddImage is done.
        CSeries& series = *tree->Studies()[0]->SeriesList()[0];
        std::filesystem::copy_file(source_ / (id + ".dcm"), storage_ / (fields.sopUid + ".dcm"));
        ASSERT_TRUE(access_->AddImage(series.Images()[0].get()));
    }
    void LoadPatients() {
        access_->SetPatientList(&host_->patients);
        ASSERT_TRUE(access_->LoadPatients());
    }
    size_t Count(const std::string& table) {
        return access_->Database().GetActiveConnection()->Execute("SELECT * FROM " + table, {}).rows.size();
    }
    // Returns the texts in the order shown, so comparing them checks the sorting as well as the
    // content.
    static QStringList Column(QTreeWidget* list, int column) {
        QStringList texts;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            texts << list->topLevelItem(i)->text(column);
        return texts;
    }
    // In the patient list a row can be given by name, column 0, or by ID, column 1. It becomes the
    // current row as well as a selected one.
    static void Select(QTreeWidget* list, const QString& text) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == text || list->topLevelItem(i)->text(1) == text) {
                list->setCurrentItem(list->topLevelItem(i));
                list->topLevelItem(i)->setSelected(true);
            }
    }
    // Empties the field and sends key events one by one, so the field treats the text as typed
    // input, which setText would not do.
    static void Type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, text);
    }
    std::string LastAsked() {
        auto asked = prompt_.Asked();
        return asked.empty() ? "" : asked.back().text;
    }

};

// Searches by last name, first name and accession number in turn, then acquires for the patient
// found.
TEST_P(StudyListDialogsTest, SearchFindsByWildcardsOrByAccessionNumber) {
    Store("Smith^John", "P1", "A1", 1);
    Store("SMALL^Bob", "P2", "A2", 2);
    Store("Jones^Rex", "P3", "A3", 3);
    Store("Brown^Alex", "P4", "A4", 4);
    LoadPatients();
    CStudyListDlg dialog(*host_);
    screenshots::WhenModal<CStudyListDlg>([&](CStudyListDlg* d) {
        EXPECT_EQ(d->PatientList()->topLevelItemCount(), 4);
        auto edits = d->findChildren<QLineEdit*>();
        // The fields are taken by position: 0 is the last name, 1 the first name and 3 the
        // accession number. The count catches a changed layout before a wrong field is filled.
        ASSERT_EQ(edits.size(), 4);
        edits[0]->setText("Sm*");
        d->OnSearch();
        // Case is ignored in matching and sorting alike, so SMALL comes first, a standing before
        // i.
        EXPECT_EQ(Column(d->PatientList(), 0), (QStringList{"SMALL, Bob", "Smith, John"}));
        d->OnClearFilters();
        // The question mark stands for exactly one character: Rex matches, while Alex has two
        // before its "ex".
        edits[1]->setText("?ex");
        d->OnSearch();
        EXPECT_EQ(Column(d->PatientList(), 0), (QStringList{"Jones, Rex"}));
        edits[0]->setText("Sm*"); // ignored beside an accession number
        edits[3]->setText("a4");
        d->OnSearch();
        EXPECT_EQ(Column(d->PatientList(), 0), (QStringList{"Brown, Alex"}));
        d->OnClearFilters();
        // Searching with empty filters brings all patients back, so that Smith can be selected
        // again.
        d->OnSearch();
        Select(d->PatientList(), "Smith, John");
        EXPECT_EQ(Column(d->StudyList(), 1), (QStringList{"A1"}));
        EXPECT_EQ(Column(d->StudyList(), 6), (QStringList{"1/1"}));
        screenshots::Save(*d, "study_list", QSize(860, 640));
        d->OnAcquire();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.ResultCode(), kResultAcquire);
    ASSERT_NE(dialog.SelectedPatient(), nullptr);
    EXPECT_EQ(dialog.SelectedPatient()->GetPatientID(), "P1");
}

// Tries the same deletion twice. While the host views the patient nothing may go; afterwards the
// image, study and patient rows, the file and the loaded patient must all be gone.
TEST_P(StudyListDialogsTest, DeletingTheLastStudyDeletesThePatientUnlessItIsBeingViewed) {
    Store("Smith^John", "P1", "A1", 1);
    LoadPatients();
    const std::filesystem::path file = storage_ / "1.2.7.1.1.1.dcm";
    CStudyListDlg dialog(*host_);
    host_->viewed = host_->patients[0].get();
    screenshots::WhenModal<CStudyListDlg>([&](CStudyListDlg* d) {
        Select(d->PatientList(), "P1");
        d->StudyList()->selectAll();
        // Two Yes answers are queued ahead of each delete, because the questions come up while
        // OnDelete runs.
        prompt_.Queue(platform::PromptAnswer::Yes);
        prompt_.Queue(platform::PromptAnswer::Yes);
        d->OnDelete();
        EXPECT_EQ(LastAsked(), "Study may have been loaded for viewing. Please unload study and try again.");
        EXPECT_EQ(Count("Study"), 1u);

        host_->viewed = nullptr;
        d->StudyList()->selectAll();
        prompt_.Queue(platform::PromptAnswer::Yes);
        prompt_.Queue(platform::PromptAnswer::Yes);
        d->OnDelete();
        d->reject();
    });
    dialog.exec();
    EXPECT_EQ(Count("Image"), 0u);
    EXPECT_EQ(Count("Study"), 0u);
    EXPECT_EQ(Count("Patient"), 0u);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(host_->patients.empty());
    // One removal after two attempts: the refused one did not reach the storage.
    EXPECT_EQ(host_->storageRemovals, 1);
}

// A patient's count of stored studies that cannot be read is no count of 0:
// the study another station stored after the list was read stays, and so
// does the patient.
TEST_P(StudyListDialogsTest, APatientWhoseStudiesCannotBeCountedIsNotDeleted) {
    Store("Smith^John", "P1", "A1", 1);
    LoadPatients();
    // The studies are loaded now, so the one stored next is known to the database alone.
    ASSERT_TRUE(access_->LoadStudies(host_->patients[0].get()));
    Store("Smith^John", "P1", "A2", 2);  // not in the loaded list
    // Keeps a copy of the real statement so that it can be registered again after the failure.
    const std::optional<ado::CADONamedStatement> studies = ado::FindNamedStatement("getStudy");
    ASSERT_TRUE(studies);
    // From here on the patient's studies cannot be read.
    ado::RegisterNamedStatement("getStudy", {"SELECT * FROM NoSuchTable WHERE Patient_ID = ?",
                                             "SELECT * FROM NoSuchTable WHERE Patient_ID = ?", {"PatID"}});
    CStudyListDlg dialog(*host_);
    screenshots::WhenModal<CStudyListDlg>([&](CStudyListDlg* d) {
        Select(d->PatientList(), "P1");
        d->StudyList()->selectAll();
        // The dialog shows the one study it had loaded, so just that one can be selected and
        // deleted.
        EXPECT_EQ(d->StudyList()->topLevelItemCount(), 1);
        prompt_.Queue(platform::PromptAnswer::Yes);
        prompt_.Queue(platform::PromptAnswer::Yes);
        d->OnDelete();
        // Put back as soon as the delete is done, since the statements are shared with the code
        // that runs later.
        ado::RegisterNamedStatement("getStudy", *studies);
        EXPECT_EQ(LastAsked(), "The patient's studies could not be counted in the database. The patient was not deleted.");
        EXPECT_EQ(Column(d->PatientList(), 1), (QStringList{"P1"}));
        d->reject();
    });
    dialog.exec();
    // Repeated for the case that the callback ended early; a broken statement would spoil the
    // tests that follow.
    ado::RegisterNamedStatement("getStudy", *studies);
    EXPECT_EQ(Count("Study"), 1u);  // the selected one went, the other stays
    EXPECT_EQ(Count("Patient"), 1u);
    EXPECT_EQ(host_->patients.size(), 1u);
}

// Enters an impossible date, then a valid one with a new last name, and follows the change into
// the list row, the file and the database.
TEST_P(StudyListDialogsTest, EditingAPatientRewritesItsFilesAndRow) {
    Store("Doe^Rex", "P1", "A1", 1);
    LoadPatients();
    CStudyListDlg dialog(*host_);
    // Registered before the list's callback because the editor opens inside it, from
    // OnEditPatient.
    screenshots::WhenModal<CEditPatientDlg>([&](CEditPatientDlg* editor) {
        screenshots::Save(*editor, "edit_patient", QSize(420, 300));
        // 2001 is no leap year, so February ends at 28 and the day is refused; 2004 below has the
        // 29th.
        Type(editor->BirthDateEdit(), "02/29/2001");
        editor->accept();
        EXPECT_EQ(LastAsked(), "Invalid data in date of birth field: bad day");
        EXPECT_TRUE(editor->isVisible());
        Type(editor->BirthDateEdit(), "02/29/2004");
        Type(editor->LastNameEdit(), "Roe");
        editor->accept();
    });
    screenshots::WhenModal<CStudyListDlg>([&](CStudyListDlg* d) {
        Select(d->PatientList(), "P1");
        d->OnEditPatient();
        EXPECT_EQ(Column(d->PatientList(), 0), (QStringList{"Roe, Rex"}));
        d->reject();
    });
    dialog.exec();
    std::string dump = fixtures::Dump(storage_ / "1.2.7.1.1.1.dcm");
    // Only the last name was typed, so the first name Rex must survive in the file.
    EXPECT_NE(dump.find("(0010,0010) PN [Roe^Rex]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0010,0030) DA [20040229]"), std::string::npos);
    auto rows = access_->Database().GetActiveConnection()->Execute("SELECT Last_Name, Birth_Date FROM Patient", {}).rows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].String(), "Roe");
    EXPECT_EQ(rows[0][1].String(), "20040229");
}

// Imports one study made of two images, after an attempt with nothing selected that must leave the
// dialog open.
TEST_P(StudyListDialogsTest, ImportTakesTheChosenStudyOnceAndRefusesAnEmptyChoice) {
    fixtures::ImageFields first, second = first;
    // Only the image UID differs, so both files belong to the same study and the list shows a
    // single row.
    second.sopUid += ".2";
    ASSERT_TRUE(fixtures::WriteImage(source_ / "a.dcm", first));
    ASSERT_TRUE(fixtures::WriteImage(source_ / "b.dcm", second));
    dataaccess::PatientList candidates;
    ASSERT_EQ(studyfiles::ReadImportFolder(source_.Path(), candidates), 0);
    CImportExportDlg dialog;
    dialog.SetImportSource(kModeImport, source_.Path(), &candidates);
    dialog.SetImportTarget(storage_, db_->ConnectionString());
    screenshots::WhenModal<CImportExportDlg>([&](CImportExportDlg* d) {
        EXPECT_EQ(d->List()->topLevelItemCount(), 1);
        screenshots::Save(*d, "import_studies", QSize(620, 360));
        d->accept();
        EXPECT_EQ(LastAsked(), "No study selected!");
        d->List()->selectAll();
        d->accept();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(LastAsked(), "Studies imported successfully.");
    EXPECT_TRUE(dialog.AllImported());
    EXPECT_EQ(Count("Study"), 1u);
    EXPECT_EQ(Count("Image"), 2u);
    // The imported patients are handed over to the caller's list and checked there.
    dataaccess::PatientList imported = dialog.TakeImported();
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0]->Studies()[0]->GetImageCount(), 2);
}

} // namespace

INSTANTIATE_FOR_BOTH_ENGINES(StudyListDialogsTest);

namespace {

// Looks up a known ID, then an unknown one, then none. A known patient fills the fields and locks
// them; an unknown ID opens them for a new patient.
TEST(MergeStudyDlgTest, AnIdFindsALoadedPatientOrOpensTheFieldsForANewOne) {
    screenshots::EnsureApplication();
    platform::AnsweringPrompt prompt;
    // The prompt is a local object installed for the whole process, so it has to be taken out
    // again before the test ends.
    platform::SetCurrentPrompt(&prompt);
    dataaccess::PatientList loaded;
    for (const char* name : {"Doe^Rex", "Poe^Ann"}) {
        loaded.push_back(std::make_unique<CPatient>());
        loaded.back()->SetPatientName(name);
        // The patient is already in the list here, so the size counts from 1 and gives P1 and P2.
        loaded.back()->SetPatientID(std::string("P") + std::to_string(loaded.size()));
        loaded.back()->SetSex("F");
        loaded.back()->SetBirthDate("20100202");
    }
    CMergeStudyDlg merge(*loaded[0], loaded);
    merge.show();
    merge.PatientIdEdit()->setText("P2");
    EXPECT_TRUE(merge.LookUpPatient());
    EXPECT_EQ(merge.TargetPatient(), loaded[1].get());
    EXPECT_EQ(merge.LastNameEdit()->text(), "Poe");
    EXPECT_TRUE(merge.LastNameEdit()->isReadOnly());
    EXPECT_EQ(merge.BirthDateEdit()->text(), "02/02/2010");
    screenshots::Save(merge, "merge_study", QSize(420, 260));

    merge.PatientIdEdit()->setText("P9");
    // No separate lookup is made for P9: accept notices that the ID is unknown, unlocks the fields
    // and then misses the last name.
    merge.accept(); // a new patient needs a last name
    EXPECT_EQ(prompt.Asked().back().text, "Patient last name cannot be empty. Please enter the patient last name.");
    EXPECT_FALSE(merge.LastNameEdit()->isReadOnly());
    merge.LastNameEdit()->setText("New");
    merge.accept();
    EXPECT_EQ(merge.result(), QDialog::Accepted);
    // Ownership passes to the test, while the dialog still names the same object as its target, so
    // the patient must outlive the checks below.
    std::unique_ptr<CPatient> created = merge.TakeNewPatient();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetPatientID(), "P9");
    EXPECT_EQ(merge.TargetPatient(), created.get());

    merge.PatientIdEdit()->clear();
    EXPECT_FALSE(merge.LookUpPatient());
    EXPECT_EQ(prompt.Asked().back().text, "Patient ID cannot be empty. Please enter the patient ID.");
    platform::SetCurrentPrompt(nullptr);
}

} // namespace
