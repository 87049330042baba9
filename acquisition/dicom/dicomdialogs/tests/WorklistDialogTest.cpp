// "Modality Worklist" and "Query By Accession Number" against DCMTK's
// wlmscpfs and Orthanc's worklist plugin.

#include "acq/dicomdialogs/CModalityWorklist.h"
#include "EventLoop.h"
#include "dicom_peers/OrthancPeer.h"
#include "dicom_peers/WorklistPeers.h"
#include "platform/Prompt.h"
#include "screenshots/Screenshot.h"
#include "testing/TempFolder.h"

#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace dicomdialogs;

namespace {

// Fixed answers for the job. The storage side is left empty, since these tests run nothing but
// worklist queries.
struct Settings final : dicomnet::IDicomNetSettings {
    std::string LocalAE() const override { return "TESSARO"; }
    unsigned LocalPort() const override { return 0; }
    unsigned ConnectionTimeout() const override { return 10; }
    bool UsePresentationFile() const override { return true; }
    bool SupportsStorageCommitment(const std::string&) const override { return false; }
    std::vector<dicomnet::StorageNode> StorageNodes() const override { return {}; }
    std::filesystem::path SpoolerFolder() const override { return {}; }
    std::string UidRoot() const override { return "1.2.826.0.1.3680043.10.543"; }
};

// Builds the text dump of one worklist item. The id is worked into the other identifiers, so "P2"
// gives accession number "A-P2" and procedure "RP-P2", and a value on screen can be traced to its
// item. An empty birth date leaves the whole element out instead of sending it empty.
std::string Item(const std::string& name, const std::string& id, const std::string& birth,
                 const std::string& referring) {
    return "(0008,0050) SH [A-" + id + "]\n"
           "(0008,0090) PN [" + referring + "]\n"
           "(0010,0010) PN [" + name + "]\n"
           "(0010,0020) LO [" + id + "]\n" +
           (birth.empty() ? std::string() : "(0010,0030) DA [" + birth + "]\n") +
           "(0010,0040) CS [F]\n"
           "(0010,2201) LO [Feline]\n"
           "(0010,2203) CS [ALTERED]\n"
           "(0010,2292) LO [Siamese]\n"
           "(0010,2297) PN [Smith^John^^^]\n"
           "(0020,000d) UI [1.2.826.0.1.3680043.10.543.77." + id + "]\n"
           "(0032,1060) LO [Thorax]\n"
           "(0040,1001) SH [RP-" + id + "]\n"
           "(0040,0100) SQ\n"
           "(fffe,e000) -\n"
           "(0008,0060) CS [CR]\n"
           "(0040,0001) AE [TESSARO]\n"
           "(0040,0002) DA [20261219]\n"
           "(0040,0003) TM [093000]\n"
           "(0040,0007) LO [Thorax two views]\n"
           "(0040,0009) SH [SPS-" + id + "]\n"
           "(fffe,e00d) -\n"
           "(fffe,e0dd) -\n";
}

// Ids and birth dates are set against each other: by birth date, newest first, the rows run P2,
// P1, P3, and by id P1, P2, P3, so the two sort orders cannot be mistaken. Garfield has no birth
// date and Felix's referring name has no first part, for the cases where a piece is missing.
const std::vector<std::string> kItems = {
    Item("Whiskers^Tom^^", "P2", "20131030", "Doe^John"),
    Item("Felix", "P1", "20100102", "Doe"),
    Item("Garfield", "P3", "", "Doe^Jane"),
};

class WorklistDialog : public ::testing::Test {
protected:
    void SetUp() override {
        screenshots::EnsureApplication();
        // The prompt is registered by address, so TearDown has to take it back before the
        // fixture's members are destroyed.
        platform::SetCurrentPrompt(&prompt_);
        // Made once the application is: the job's timer and callbacks live in its event loop.
        jobObject_ = std::make_unique<dicomnet::CLTDicomNet>(dicomnet::DicomNetContext{&settings_});
    }
    void TearDown() override { platform::SetCurrentPrompt(nullptr); }

    // Opens the dialog against the node and waits for the query's end.
    void Open(CModalityWorklist& dialog) {
        // Showing the dialog is what starts the query; no caller of Open has to ask for it.
        dialog.show();
        // If the wait runs out, the ASSERT ends this helper but not the test, which is why callers
        // check the row count themselves before they index rows.
        ASSERT_TRUE(RunEventsUntil([&] { return !job().IsBusy(); }));
        // The end's message sorts the rows.
        QCoreApplication::processEvents();
        // Delivers what was posted while the events above were handled, so the rows are in their
        // final order when Open returns.
        QCoreApplication::sendPostedEvents();
    }
    // Reads the cells from top to bottom as the list now shows them, so the result follows the
    // current sorting. The column must exist in each row; it is not checked.
    std::vector<std::string> Column(const CModalityWorklist& dialog, int column) const {
        std::vector<std::string> texts;
        for (const auto& row : dialog.RowTexts()) texts.push_back(row[column]);
        return texts;
    }

    testing_support::TempFolder folder_{"mwldlg"};
    platform::AnsweringPrompt prompt_;
    Settings settings_;
    // Held by pointer because it cannot be made until SetUp has the application. It is declared
    // after the settings it points to, and so is destroyed before them.
    std::unique_ptr<dicomnet::CLTDicomNet> jobObject_;
    dicomnet::CLTDicomNet& job() { return *jobObject_; }
};

}  // namespace

TEST(PersonName, SplitsDicomNamesAndFirstLastTexts) {
    // The first caret parts last name from first name, and later carets become spaces:
    // "Smith^John^^^" gives "John" with three spaces after it. Without a caret, a space parts
    // first name from last name, so "John Smith" turns round. Spaces around the whole text are
    // dropped, as in "  Doe^J  ".
    const std::pair<const char*, std::pair<std::string, std::string>> cases[] = {
        {"Smith^John^^^", {"Smith", "John   "}}, {"Doe^John", {"Doe", "John"}}, {"Doe", {"Doe", ""}},
        {"John Smith", {"Smith", "John"}},       {"^John", {"", " John"}},     {"  Doe^J  ", {"Doe", "J"}},
    };
    for (const auto& [name, parts] : cases) EXPECT_EQ(SplitPersonName(name), parts) << name;
}

TEST_F(WorklistDialog, ListsEveryItemFromBothNodesSortedByBirthDateUntilAHeaderIsClicked) {
    dicom_peers::WlmScp wlmscpfs;
    ASSERT_TRUE(wlmscpfs.Start(folder_ / "wl", "WLMSCP", kItems));
    dicom_peers::OrthancPeer orthanc;
    ASSERT_TRUE(dicom_peers::WriteWorklistFiles(folder_ / "orthanc-wl", kItems));
    orthanc.SetWorklistFolder(folder_ / "orthanc-wl");
    ASSERT_TRUE(orthanc.Start(folder_ / "orthanc", "ORTHANC"));
    // Both nodes serve the same items, so one set of expectations must hold for either; the trace
    // names the node that failed.
    for (const auto& [ae, port] : {std::pair<std::string, int>{"WLMSCP", wlmscpfs.Port()},
                                   std::pair<std::string, int>{"ORTHANC", orthanc.DicomPort()}}) {
        SCOPED_TRACE(ae);
        CModalityWorklist dialog(&job(), {"TESSARO", ae, "127.0.0.1", static_cast<unsigned>(port)});
        // The style is set before the dialog opens, so the rows are already written day first when
        // they arrive.
        dialog.SetDateStyle({records::kDayMonthYear, '/'});
        Open(dialog);
        ASSERT_EQ(dialog.RowTexts().size(), 3u);
        // Birth date descending; the row without one last.
        EXPECT_EQ(Column(dialog, 0), (std::vector<std::string>{"Whiskers^Tom^^", "Felix", "Garfield"}));
        EXPECT_EQ(Column(dialog, 5), (std::vector<std::string>{"30/10/2013", "02/01/2010", ""}));
        // A name without a first part keeps its separator: "Doe" is shown as "Doe, " with the
        // space at the end.
        EXPECT_EQ(Column(dialog, 16), (std::vector<std::string>{"Doe, John", "Doe, ", "Doe, Jane"}));
        // The two spaces-for-carets rules meet here: "Smith^John^^^" is turned round the comma and
        // still carries three trailing spaces.
        EXPECT_EQ(dialog.RowTexts()[0][2], "Smith, John   ");
        EXPECT_EQ(dialog.RowTexts()[0][11], "09:30:00");
        // The first click on a header sorts upwards by that column and the second turns the order
        // round.
        dialog.ClickHeader(1);
        EXPECT_EQ(Column(dialog, 1), (std::vector<std::string>{"P1", "P2", "P3"}));
        dialog.ClickHeader(1);
        EXPECT_EQ(Column(dialog, 1), (std::vector<std::string>{"P3", "P2", "P1"}));
        if (ae == "ORTHANC") {
            EXPECT_EQ(dialog.RowTexts()[0][3], "Feline");
            dialog.List()->setCurrentItem(dialog.List()->topLevelItem(1));
            screenshots::Save(dialog, "modality_worklist", QSize(900, 300));
        }
    }
}

TEST_F(WorklistDialog, AcquireReturnsTheRowInEightDigitsInEveryDateOrder) {
    dicom_peers::WlmScp peer;
    ASSERT_TRUE(peer.Start(folder_ / "wl", "WLMSCP", kItems));
    struct Case {
        records::DateStyle style;
        const char* shown;
    };
    // One birth date, 20131030, in three styles. The day is 30, so a mix-up of day and month would
    // show.
    for (const Case c : {Case{{records::kYearMonthDay, '/'}, "2013/10/30"}, Case{{records::kDayMonthYear, '/'}, "30/10/2013"},
                         Case{{records::kMonthDayYear, '/'}, "10/30/2013"}}) {
        CModalityWorklist dialog(&job(), {"TESSARO", "WLMSCP", "127.0.0.1", static_cast<unsigned>(peer.Port())});
        dialog.SetDateStyle(c.style);
        Open(dialog);
        ASSERT_EQ(dialog.RowTexts().size(), 3u);
        EXPECT_EQ(dialog.RowTexts()[0][5], c.shown);
        // Rows are sorted by birth date, so the top one is Whiskers, born 2013. OnAcquire takes
        // the current row, which must be set first.
        dialog.List()->setCurrentItem(dialog.List()->topLevelItem(0));
        dialog.OnAcquire();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        const WorklistChoice& choice = dialog.Choice();
        // The choice does not depend on the style: "10/30/2013" and "30/10/2013" both come back as
        // "20131030".
        EXPECT_EQ(choice.birthDate, "20131030") << c.shown;
        EXPECT_EQ(choice.patientName, "Whiskers^Tom^^");
        EXPECT_EQ(choice.ownerLastName, "Smith");
        EXPECT_EQ(choice.ownerFirstName, "John   ");
        EXPECT_EQ(choice.accessionNumber, "A-P2");
        // The referring physician is handed on as shown, with a comma, while the patient name
        // above keeps its carets.
        EXPECT_EQ(choice.referringPhysician, "Doe, John");
        // Has to be an ASSERT, as the pointer is dereferenced next.
        ASSERT_NE(dialog.ChosenItem(), nullptr);
        // The item keeps the date year first, so that date columns sort by time.
        EXPECT_EQ((*dialog.ChosenItem())[dicomnet::kMwlBirthDate], "2013/10/30");
        // A row without a birth date hands on none (it used to give eight zeros).
        dialog.List()->setCurrentItem(dialog.List()->topLevelItem(2));
        dialog.OnAcquire();
        EXPECT_EQ(dialog.Choice().patientName, "Garfield");
        EXPECT_EQ(dialog.Choice().birthDate, "");
        // Acquire with no row: OK, and nothing chosen.
        dialog.List()->clearSelection();
        // Qt keeps the selection and the current item apart, so clearing the first does not clear
        // the second. Both go here, and the choice must then be empty instead of still holding
        // Garfield.
        dialog.List()->setCurrentItem(nullptr);
        dialog.OnAcquire();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.ChosenItem(), nullptr);
        EXPECT_EQ(dialog.Choice().patientName, "");
        EXPECT_EQ(dialog.Choice().birthDate, "");
    }
}

// The search area is hidden and disabled, so the dialog asks only for
// "CR"; a shown area's keys and its scheduled day (up to today, remembered
// for the next showing) go with the query, and Clear forgets them.
TEST_F(WorklistDialog, TheHiddenSearchAreaLeavesOnlyTheModalityKey) {
    // No peer is started, so the queries bring no rows. The test reads the keys handed to the job,
    // and needs the job just to come to an end.
    CModalityWorklist dialog(&job(), {"TESSARO", "WLMSCP", "127.0.0.1",
                                      static_cast<unsigned>(dicom_peers::FreeLoopbackPort())});
    dialog.SetDateStyle({records::kDayMonthYear, '/'});
    // Fixes the end of the scheduled range, which otherwise would move with the calendar.
    dialog.SetToday(2026, 12, 19);
    Open(dialog);
    EXPECT_TRUE(dialog.SearchArea()->isHidden());
    EXPECT_FALSE(dialog.SearchArea()->isEnabled());
    // Reads the keys from the job and not from the dialog's fields, so it tells what the latest
    // query was given.
    const auto onlyModality = [&] {
        const dicomnet::WorklistKeys keys = job().GetWorklistKeys();
        EXPECT_EQ(keys.modality, "CR");
        for (const std::string& key : {keys.lastName, keys.firstName, keys.patientId, keys.accessionNumber,
                                       keys.procedureId, keys.scheduledDate})
            EXPECT_EQ(key, "");
    };
    onlyModality();

    // Enabling the area is enough for its fields to count; the test never makes it visible.
    dialog.SearchArea()->setEnabled(true);
    dialog.SearchLastName()->setText("SMITH");
    dialog.SearchFirstName()->setText("JO");
    dialog.SearchPatientId()->setText("P1");
    dialog.SearchAccession()->setText("A-1");
    dialog.SearchProcedureId()->setText("RP-1");
    dialog.ScheduledDateSet()->setChecked(true);
    dialog.ScheduledDate()->setDate(QDate(2026, 12, 1));
    dialog.DoMWLQuery();
    // The keys are in the job as soon as DoMWLQuery returns, so they can be checked before the
    // query has ended.
    dicomnet::WorklistKeys keys = job().GetWorklistKeys();
    EXPECT_EQ(keys.lastName, "SMITH");
    EXPECT_EQ(keys.firstName, "JO");
    EXPECT_EQ(keys.patientId, "P1");
    EXPECT_EQ(keys.accessionNumber, "A-1");
    EXPECT_EQ(keys.procedureId, "RP-1");
    // The range runs from the chosen day, 1 December, to the day given to SetToday, 19 December.
    EXPECT_EQ(keys.scheduledDate, "20261201-20261219");
    // The job must be idle before the dialog is shown again, since showing it starts the next
    // query.
    ASSERT_TRUE(RunEventsUntil([&] { return !job().IsBusy(); }));

    dialog.hide();
    // Unticked while hidden, so the tick found after the next showing can only come from the
    // remembered day.
    dialog.ScheduledDateSet()->setChecked(false);
    Open(dialog);
    EXPECT_TRUE(dialog.ScheduledDateSet()->isChecked());
    EXPECT_EQ(dialog.ScheduledDate()->date(), QDate(2026, 12, 1));
    EXPECT_EQ(dialog.ScheduledDate()->text(), QStringLiteral("01/12/2026"));
    // The remembered day is back before the query that the showing starts, so it goes out with
    // that query too.
    EXPECT_EQ(job().GetWorklistKeys().scheduledDate, "20261201-20261219");

    dialog.ClearSearch();
    EXPECT_FALSE(dialog.ScheduledDateSet()->isChecked());
    EXPECT_EQ(dialog.SearchLastName()->text(), QString());
    // The area is still enabled here, so the keys are empty because Clear emptied the fields.
    dialog.DoMWLQuery();
    onlyModality();
    // The dialog is local to the test and goes before the fixture's job, so the query is brought
    // to its end first.
    ASSERT_TRUE(RunEventsUntil([&] { return !job().IsBusy(); }));
}

TEST_F(WorklistDialog, QueryByAccessionChecksTheNumberAndQueriesOnlyIt) {
    // Zero lets the number through, any other value refuses it. Hyphen, underscore, caret and
    // space pass; a dot and a star are refused alike, and an empty text gets a refusal of its own.
    const std::pair<const char*, int> cases[] = {{"A-1_2^3", 0}, {"A.1", 5007}, {"", 5149}, {"A 1", 0}, {"A*", 5007}};
    for (const auto& [text, refusal] : cases) EXPECT_EQ(CheckAccessionNumber(text), refusal) << text;

    CQueryAccession dialog(&job(), {"TESSARO", "WLMSCP", "127.0.0.1", 9}, nullptr);
    dialog.show();
    dialog.Edit()->setText("A.1");
    // A refused number asks the prompt and leaves the dialog open for another try.
    dialog.accept();
    EXPECT_FALSE(dialog.isHidden());
    ASSERT_EQ(prompt_.Asked().size(), 1u);
    EXPECT_EQ(prompt_.Asked().back().text, "Accession number cannot contain special characters.");
    dialog.Edit()->setText("");
    dialog.accept();
    // The prompt keeps its earlier questions, so the count rises to 2 and the newest is at the
    // back.
    ASSERT_EQ(prompt_.Asked().size(), 2u);
    EXPECT_EQ(prompt_.Asked().back().text, "Please enter a valid accession number.");
    dialog.Edit()->setText("ACC001");
    screenshots::Save(dialog, "query_by_accession_number");
    // A previous query's keys do not follow this one.
    dicomnet::WorklistKeys old;
    old.lastName = "SMITH";
    old.modality = "CR";
    // Planted in the job to show that accept replaces the whole set of keys: had it filled in just
    // the accession number, "SMITH" and "CR" would still narrow the query.
    job().SetWorklistKeys(old);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(job().GetWorklistKeys().accessionNumber, "ACC001");
    EXPECT_EQ(job().GetWorklistKeys().lastName, "");
    EXPECT_EQ(job().GetWorklistKeys().modality, "");
    // The accession query runs as the same kind of job as the worklist query and differs in its
    // keys.
    EXPECT_EQ(job().GetKind(), dicomnet::kJobWorklistQuery);
}
