/*
 * Exercises the scan dialog from typed fields to the recorded plate, with a fixed date, a fixed
 * list of exam types and a test registry. Some tests call the dialog's methods directly; others
 * run exec(), with a handler armed beforehand that works the controls and closes the dialog from
 * inside. The species, body part and view lists and the exam combo are two views of one choice,
 * and many checks make sure that changing one moves the other. Messages are caught by an answering
 * prompt and compared by their text.
 */
#include "AppTestSupport.h"

#include "acq/app/CScanVetDlg.h"
#include "acq/app/CScannerController.h"

#include "acq/appcore/CTessaroApp.h"
#include "acq/dicomnet/MwlItemData.h"
#include "acq/records/CPatient.h"
#include "acq/records/DateStyle.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace app {
namespace {

// Holds the dialog together with the globals it works with: the current prompt, the current app,
// the date style and the exam types. They are set before the dialog is built, and the dialog goes
// first in TearDown, so that it does not outlive them.
class ScanDialogTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        platform::SetCurrentPrompt(&prompt);
        appcore::SetTheApp(&app);
        app.Config().Load(Machine(), folder / "bin");
        records::SetDateStyle({records::kMonthDayYear, '/'});
        // Chosen for their overlaps: "Cat" is also the beginning of "Cattle", and Cat_Thorax has
        // two views. Tests pick by combo index, so the order matters: 0 is Cat_Thorax_LAT and 1 is
        // Cat_Thorax_VD.
        ExamTypes() = {"Cat_Thorax_LAT", "Cat_Thorax_VD", "Cattle_Thorax_LAT", "Dog_Skull_DV"};
        dialog = std::make_unique<CScanVetDlg>();
        dialog->BuildSpeciesTree(ExamTypes());
        // A fixed today keeps the ages and the check for future birth dates independent of the day
        // the tests run.
        dialog->SetToday(2013, 6, 15);
    }
    void TearDown() override {
        dialog.reset();
        // The list is shared beyond this fixture, so it is emptied for whatever runs next.
        ExamTypes().clear();
        appcore::SetTheApp(nullptr);
        platform::SetCurrentPrompt(nullptr);
        AppTest::TearDown();
    }
    // A complete, valid entry in the controls.
    void FillValid() {
        dialog->PatientIdEdit()->setText("P-17");
        dialog->PatientNameEdit()->setText("Rex");
        dialog->OwnerLastNameEdit()->setText("Smith");
        dialog->AccessionEdit()->setText("A1");
        // Birth date and kilovoltage may stay empty: the entry passes without them. They are
        // cleared here so that a value from an earlier case can't linger.
        dialog->BirthDateEdit()->setText("");
        dialog->KilovoltageEdit()->setText("");
        dialog->ExamCombo()->setCurrentIndex(0);
    }
    // Returns an empty string when nothing was asked, so it can be used in failure output without
    // a check.
    std::string LastMessage() const { return prompt.Asked().empty() ? "" : prompt.Asked().back().text; }

    platform::AnsweringPrompt prompt;
    appcore::CTessaroApp app;
    std::unique_ptr<CScanVetDlg> dialog;
};

TEST_F(ScanDialogTest, FieldsAreCheckedInTheirOrder) {
    struct Case {
        const char* field;
        const char* value;
        bool ok;
        const char* message;
    };
    // Covers the edges of each rule. 2012 is a leap year and has 29 February, 2013 does not;
    // 12/31/1899 is a real date but lies before the earliest year accepted; 300 kV is the last
    // value allowed and 301 the first refused. Dashes pass although the style uses slashes.
    const Case cases[] = {
        {"birth", "02/29/2013", false, "Invalid data in date of birth field: bad day"},
        {"birth", "02/29/2012", true, ""},
        {"birth", "02/30/2012", false, "Invalid data in date of birth field: bad day"},
        {"birth", "02/29/1900", false, "Invalid data in date of birth field: bad day"},  // not a leap year
        {"birth", "12/31/1899", false, "Invalid data in date of birth field: bad year"},
        {"birth", "06/16/2013", false, "Invalid data in date of birth field."},  // tomorrow
        {"birth", "05-07-2012", true, ""},
        {"accession", "A.1", false, "Accession number cannot contain special characters."},
        {"accession", "", false, "Accession number cannot be empty. Please enter the accession number."},
        {"name", "Rex,Jr", false, "Patient Name or Patient ID cannot contain special characters."},
        {"id", "", false, "Patient ID cannot be empty. Please enter the patient ID."},
        {"kv", "301", false, "Please enter an integer between 0 and 300."},
        {"kv", "300", true, ""},
    };
    for (const Case& c : cases) {
        // Starts each case from a valid entry, so that the field under test is the single thing
        // that can be refused.
        FillValid();
        const std::string field = c.field;
        // A field name that matches none of the four falls through to the kilovoltage, so a
        // misspelt name in the table would test the wrong control.
        QLineEdit* edit = field == "birth"       ? dialog->BirthDateEdit()
                          : field == "accession" ? dialog->AccessionEdit()
                          : field == "name"      ? dialog->PatientNameEdit()
                          : field == "id"        ? dialog->PatientIdEdit()
                                                 : dialog->KilovoltageEdit();
        edit->setText(c.value);
        // LastMessage() still returns the message of an earlier case, so an accepted value is
        // proved by the number of prompts not growing.
        const std::size_t before = prompt.Asked().size();
        EXPECT_EQ(dialog->ValidateFields(), c.ok) << c.field << "=" << c.value;
        if (!c.ok) {
            EXPECT_EQ(LastMessage(), c.message) << c.field << "=" << c.value;
        } else {
            EXPECT_EQ(prompt.Asked().size(), before) << c.field << "=" << c.value;
        }
    }
    FillValid();
    // Validation also rewrites the field in the current style. The month comes first, so
    // 05-07-2012 is 7 May: shown as 05/07/2012 and passed on as 20120507.
    dialog->BirthDateEdit()->setText("05-07-2012");
    ASSERT_TRUE(dialog->ValidateFields());
    EXPECT_EQ(dialog->BirthDateEdit()->text(), QStringLiteral("05/07/2012"));
    EXPECT_EQ(dialog->DicomBirthDate(), "20120507");
    FillValid();
    dialog->BirthDateEdit()->setText("12/31/1899");
    dialog->ValidateFields();
    // The part at fault is selected, so the operator can type over the year alone.
    EXPECT_EQ(dialog->BirthDateEdit()->selectedText(), QStringLiteral("1899"));
}

TEST_F(ScanDialogTest, AgeInYearsAndMonths) {
    // From 20 June 2012 to 10 June 2013 is twelve calendar months, less one because day 10 comes
    // before day 20: 0 years and 11 months. Born on the 10th, the animal is exactly 1 year old.
    EXPECT_EQ(AgeBetween(2012, 6, 20, 2013, 6, 10).years, 0);
    EXPECT_EQ(AgeBetween(2012, 6, 20, 2013, 6, 10).months, 11);
    EXPECT_EQ(AgeBetween(2012, 6, 10, 2013, 6, 10).years, 1);
    EXPECT_EQ(AgeBetween(2014, 1, 1, 2013, 6, 10).years, 0);  // born after today
    dialog->SetToday(2013, 6, 10);
    dialog->BirthDateEdit()->setText("06/20/2012");
    dialog->ShowAge();
    EXPECT_EQ(dialog->AgeYears()->text(), QStringLiteral("0 yrs"));
    EXPECT_EQ(dialog->AgeMonths()->text(), QStringLiteral("11 mo"));
    // A date with short parts is not read as an age; the label shows "na" rather than a guess.
    dialog->BirthDateEdit()->setText("6/20/12");
    dialog->ShowAge();
    EXPECT_EQ(dialog->AgeYears()->text(), QStringLiteral("na"));
}

TEST_F(ScanDialogTest, TheExamTreeComesFromTheExamTypes) {
    // Names are split at the underscores into species, body part and view. A_X_1 and A_X_2 share
    // one species and one body part, which then holds both views in the order given.
    const ExamTree tree = ExamTree::Build({"A_X_1", "A_X_2", "B_Y_1"});
    ASSERT_EQ(tree.species.size(), 2u);
    EXPECT_EQ(tree.species[0].name, "A");
    EXPECT_EQ(tree.species[1].name, "B");
    ASSERT_EQ(tree.species[0].bodyParts.size(), 1u);
    EXPECT_EQ(tree.species[0].bodyParts[0].name, "X");
    EXPECT_EQ(tree.species[0].bodyParts[0].views, std::vector<std::string>({"1", "2"}));
    EXPECT_EQ(tree.species[1].bodyParts[0].views, std::vector<std::string>({"1"}));
}

TEST_F(ScanDialogTest, ComposedExamsMatchExactlyBeforeByPrefix) {
    dialog->SelectTreeFromExam("Cat_Thorax_LAT");
    EXPECT_EQ(dialog->SpeciesList()->currentItem()->text(), QStringLiteral("Cat"));
    // Selecting a species row composes an exam name and moves the combo to it. Going from Cattle
    // back to Cat shows that the match isn't satisfied by a name that merely starts the same way.
    dialog->SpeciesList()->setCurrentRow(1);  // Cattle
    EXPECT_EQ(dialog->ExamCombo()->currentText(), QStringLiteral("Cattle_Thorax_LAT"));
    dialog->SpeciesList()->setCurrentRow(0);  // Cat: not Cattle, which it begins
    EXPECT_EQ(dialog->ExamCombo()->currentText(), QStringLiteral("Cat_Thorax_LAT"));
    EXPECT_EQ(dialog->Species(), "Cat");
}

// The lists show the exam Start scans: none for a new exam until the
// operator picks one, then the one picked, in the lists and the combo alike.
TEST_F(ScanDialogTest, ANewExamShowsNoExamInTheListsUntilOneIsPicked) {
    dialog->SetNewExam(true);
    dialog->SetNewPatient(true);
    // The handler runs inside exec(). It first tries to accept without an exam, which must be
    // refused with the dialog still open, then picks one and accepts again.
    screenshots::WhenModal<CScanVetDlg>([this](CScanVetDlg* d) {
        FillValid();
        // FillValid() selects the first exam, so the choice has to be undone to get back to a new
        // exam's state.
        d->ExamCombo()->setCurrentIndex(-1);
        EXPECT_EQ(d->SpeciesList()->currentItem(), nullptr);
        EXPECT_TRUE(d->SpeciesList()->selectedItems().isEmpty());
        EXPECT_EQ(d->ViewList()->count(), 0);
        screenshots::Save(*d, "CScanVetDlg-new-exam");
        d->accept();
        EXPECT_EQ(LastMessage(), "Exam type is not selected");
        // One click on the species is enough: the first body part and view follow, and the combo
        // shows Cat_Thorax_LAT.
        d->SpeciesList()->setCurrentRow(0);  // Cat: its first body part and view
        EXPECT_EQ(d->ViewList()->currentItem()->text(), QStringLiteral("LAT"));
        EXPECT_EQ(d->ExamCombo()->currentText(), QStringLiteral("Cat_Thorax_LAT"));
        d->accept();
        // If the second accept() is refused as well, rejecting ends exec(), and the ASSERT fails
        // with the last message instead of the test hanging.
        if (d->isVisible()) d->reject();
    });
    ASSERT_EQ(dialog->exec(), QDialog::Accepted) << LastMessage();
    EXPECT_EQ(dialog->ExamTypeName(), "Cat_Thorax_LAT");
}

// The worklist's species description picks species, exam type, body part
// and view; the laser power and the exam type name stay as they were.
TEST_F(ScanDialogTest, TheWorklistsSpeciesPicksTheExam) {
    struct Case {
        const char* species;
        const char* exam;  // nullptr: nothing picked
        const char* view;
    };
    const Case cases[] = {
        {"Cat", "Cat_Thorax_LAT", "LAT"},        // not Cattle, which begins with it
        {"cattle", "Cattle_Thorax_LAT", "LAT"},  // without regard to case
        {"Do", "Dog_Skull_DV", "DV"},            // a beginning when nothing is equal
        {"Equine", nullptr, nullptr},            // no such species
        {"", nullptr, nullptr},                  // the answer had none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.species);
        // Clears the previous case's choice. Otherwise the exam picked for "Do" would still be
        // selected when "Equine" is expected to pick nothing.
        dialog->ClearFields();
        dialog->ExamCombo()->setCurrentIndex(-1);
        dialog->SetSpecies(c.species);
        dialog->SelectFromSpeciesDescription();
        if (c.exam == nullptr) {
            EXPECT_EQ(dialog->ExamCombo()->currentIndex(), -1);
            EXPECT_EQ(dialog->SpeciesList()->currentItem(), nullptr);
            continue;
        }
        EXPECT_EQ(dialog->ExamCombo()->currentText().toStdString(), c.exam);
        // The expected list entry is the part before the first underscore: for "Do" that is "Dog",
        // taken from Dog_Skull_DV, not the text that was searched for.
        const std::string species = std::string(c.exam).substr(0, std::string(c.exam).find('_'));
        ASSERT_NE(dialog->SpeciesList()->currentItem(), nullptr);
        EXPECT_EQ(dialog->SpeciesList()->currentItem()->text().toStdString(), species);
        ASSERT_NE(dialog->ViewList()->currentItem(), nullptr);
        EXPECT_EQ(dialog->ViewList()->currentItem()->text().toStdString(), c.view);
        EXPECT_EQ(dialog->LaserPower(), 100);
        EXPECT_EQ(dialog->ExamTypeName(), "");
        // The description stays as it was received: "cattle" is not replaced by the list's
        // "Cattle", nor "Do" by "Dog".
        EXPECT_EQ(dialog->Species(), c.species);
    }
}

// Shown for an exam taken from the worklist (origin 2): a bound item locks
// the patient and exam fields and its species picks the exam; without a
// bound item the fields stay open.
TEST_F(ScanDialogTest, AnExamFromTheWorklistIsLockedAndTakesItsSpecies) {
    dicomnet::MWLITEMDATA item;
    item[dicomnet::kMwlPatientId] = "VET-1";
    item[dicomnet::kMwlSpecies] = "Dog";
    // The bound round runs first on purpose: the second then also shows that no item is left over
    // from it, as WorklistItem() must be null.
    for (const bool bound : {true, false}) {
        SCOPED_TRACE(bound);
        dialog->ClearFields();
        dialog->SetOrigin(CScanVetDlg::kOriginWorklist);
        dialog->SetPatientID("VET-1");
        dialog->SetPatientName("Rex");
        dialog->SetSpecies("Dog");
        if (bound) dialog->SetWorklistItem(item);
        bool checked = false;
        screenshots::WhenModal<CScanVetDlg>([&](CScanVetDlg* d) {
            // A failing ASSERT_NE returns from the handler at once. The destructor still rejects
            // the dialog on that path, so exec() comes back.
            const struct Close {
                CScanVetDlg* d;
                ~Close() { d->reject(); }
            } close{d};
            EXPECT_EQ(d->ExamCombo()->currentText(), QStringLiteral("Dog_Skull_DV"));
            ASSERT_NE(d->BodyPartList()->currentItem(), nullptr);
            EXPECT_EQ(d->BodyPartList()->currentItem()->text(), QStringLiteral("Skull"));
            for (QLineEdit* field : {d->PatientIdEdit(), d->PatientNameEdit(), d->OwnerLastNameEdit(),
                                     d->BirthDateEdit(), d->AccessionEdit()})
                EXPECT_EQ(field->isEnabled(), !bound);
            EXPECT_EQ(d->WorklistItem() != nullptr, bound);
            // Reached only if the ASSERT above held, so the check after exec() catches both an
            // early return and a handler that was not run.
            checked = true;
        });
        dialog->exec();
        EXPECT_TRUE(checked);
    }
    dialog->SetOrigin(CScanVetDlg::kOriginTyped);
}

TEST_F(ScanDialogTest, FavoritesNeedAnExactExamAndSetLaserPowerAndResolution) {
    auto& favorites = app.Config().favorites;
    // The last two values are the resolution choice and the laser power. Entries 0 and 2 name the
    // same exam with 80 and 40, while entry 1 names just the beginning of two exams.
    favorites[0] = {1, "Cat chest", "Cat_Thorax_VD", 2, 80};
    favorites[1] = {1, "Partial", "Cat_Thorax", 0, 60};
    favorites[2] = {1, "Twin", "Cat_Thorax_VD", 1, 40};
    EXPECT_EQ(dialog->LaserPowerForExam("Cat_Thorax_VD"), 80);  // the first of two
    EXPECT_EQ(dialog->LaserPowerForExam("Dog_Skull_DV"), 100);  // no favourite
    dialog->PressFavorite(0);
    EXPECT_EQ(dialog->ExamCombo()->currentText(), QStringLiteral("Cat_Thorax_VD"));
    EXPECT_EQ(dialog->LaserPower(), 80);
    EXPECT_EQ(dialog->ResolutionCombo()->currentIndex(), 2);
    EXPECT_EQ(dialog->ViewList()->currentItem()->text(), QStringLiteral("VD"));
    // "Cat_Thorax" would fit two exam types, so no guess is made: the choice left by the first
    // button is cleared and a message says why. Keeping the old exam would scan with settings
    // meant for another.
    dialog->PressFavorite(1);  // only the beginning of an exam type
    EXPECT_EQ(dialog->ExamCombo()->currentIndex(), -1);
    EXPECT_EQ(dialog->SpeciesList()->currentItem(), nullptr);
    EXPECT_EQ(LastMessage(), "Exam Type configured for this button was not found");
}

TEST_F(ScanDialogTest, OkRecordsThePlateUnderTheDefaultKey) {
    // Stands for a plate that was already sent to the scanner when the dialog opens again.
    // Accepting must not overwrite it: it moves to a numbered key, and the new plate takes its
    // place under the default key.
    std::unique_ptr<ScanInfo> older = std::make_unique<ScanInfo>();
    older->state = 2;
    // The dialog takes ownership here, so older is empty afterwards; the entry is reached through
    // FindScanInfo from then on.
    dialog->AddScanInfo(CScanVetDlg::kDefaultKey, std::move(older));
    dialog->SetNewExam(true);
    dialog->SetNewPatient(true);
    screenshots::WhenModal<CScanVetDlg>([this](CScanVetDlg* d) {
        FillValid();
        d->BirthDateEdit()->setText("06/20/2012");
        d->ExamCombo()->setCurrentIndex(1);
        screenshots::Save(*d, "CScanVetDlg");
        d->accept();
        if (d->isVisible()) d->reject();
    });
    ASSERT_EQ(dialog->exec(), QDialog::Accepted) << LastMessage();
    EXPECT_EQ(dialog->ExamTypeName(), "Cat_Thorax_VD");
    ASSERT_NE(dialog->FindScanInfo("0"), nullptr);  // the scanned entry moved to key "0"
    ASSERT_NE(dialog->FindScanInfo(CScanVetDlg::kDefaultKey), nullptr);
    EXPECT_EQ(dialog->FindScanInfo(CScanVetDlg::kDefaultKey)->examType, "Cat_Thorax_VD");
    // At least two entries exist by now, but one counts as pending: the count goes by an entry's
    // state, not by the number of keys.
    EXPECT_EQ(dialog->GetPendingPlates(), 1);
    EXPECT_EQ(dialog->StudyID(), "");  // no counter yet: the counter starts
    platform::registry::Value counter;
    // Read back from the test registry to show that the counter was saved, although the study ID
    // of this first exam is still empty.
    ASSERT_EQ(Machine().GetValue("SOFTWARE\\Norvik\\Tessaro", "StudyID", counter), platform::registry::kSuccess);
    EXPECT_EQ(counter.AsString(), "1");
}

TEST_F(ScanDialogTest, ResolutionChoicesAreSentInDotsPerInch) {
    // Indexed by the resolution choice, which doubles at each step: 0 is 150 dpi and 3 is 1200
    // dpi.
    const int expected[] = {150, 300, 600, 1200};
    for (int choice = 0; choice < 4; ++choice) {
        app.Config().defaultResolution = choice;
        // The dialog object is the same in all four rounds, so it has to pick up the changed
        // default after its construction. Rejecting it does not undo the resolution.
        screenshots::WhenModal<CScanVetDlg>([](CScanVetDlg* d) { d->reject(); });
        dialog->exec();
        EXPECT_EQ(dialog->GetResolutionDpi(), expected[choice]) << choice;
    }
}

TEST_F(ScanDialogTest, AKnownPatientIdNeedsTheSamePatient) {
    records::CPatient rex;
    rex.SetPatientID("P-17");
    rex.SetLastName("Smith");
    rex.SetFirstName("Rex");
    rex.SetBirthDate("20120620");
    rex.SetSex("M");
    // The lookup hands out a pointer to the local record, which therefore has to stay alive while
    // exec() runs. Any other ID gives null, meaning the patient is not known.
    dialog->SetPatientLookup([&](const std::string& id) { return id == "P-17" ? &rex : nullptr; });
    dialog->SetNewExam(true);
    dialog->SetNewPatient(true);
    screenshots::WhenModal<CScanVetDlg>([this](CScanVetDlg* d) {
        FillValid();
        // One day off the stored 20120620, while ID and names match the record: a single
        // difference is enough to refuse the entry.
        d->BirthDateEdit()->setText("06/21/2012");
        d->accept();
        // rfind with position 0 tests whether the message begins with this sentence, whatever
        // follows it.
        EXPECT_EQ(LastMessage().rfind("The Patient ID you entered is already in use.", 0), 0u);
        // The corrected date agrees with the record, so the known ID is now accepted as the same
        // patient and the dialog closes.
        d->BirthDateEdit()->setText("06/20/2012");
        d->accept();
        if (d->isVisible()) d->reject();  // never leave the test waiting
    });
    EXPECT_EQ(dialog->exec(), QDialog::Accepted) << LastMessage();
}

}  // namespace
}  // namespace app
