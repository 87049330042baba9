// The scan dialog's worklist query by accession number against DCMTK's
// wlmscpfs, and the Enter key in its fields.

#include "AppTestSupport.h"

#include "acq/app/CScanVetDlg.h"
#include "acq/app/CScannerController.h"
#include "acq/appcore/CTessaroApp.h"
#include "acq/dicomnet/CLTDicomNet.h"
#include "acq/records/DateStyle.h"
#include "dicom_peers/OrthancPeer.h"
#include "dicom_peers/WorklistPeers.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace app {
namespace {

// Network settings with fixed answers for the client under test. The timeout is a variable because
// one test shortens it to a second after the client has been built.
struct NetSettings final : dicomnet::IDicomNetSettings {
    unsigned timeout = 10;
    std::string LocalAE() const override { return "TESSARO"; }
    unsigned LocalPort() const override { return 0; }
    unsigned ConnectionTimeout() const override { return timeout; }
    bool UsePresentationFile() const override { return true; }
    bool SupportsStorageCommitment(const std::string&) const override { return false; }
    std::vector<dicomnet::StorageNode> StorageNodes() const override { return {}; }
    std::filesystem::path SpoolerFolder() const override { return {}; }
    std::string UidRoot() const override { return "1.2.826.0.1.3680043.10.543"; }
};

// Builds one worklist item as text in dcmdump's notation, with the scheduled step as a nested
// sequence between its item and delimiter lines. The accession number also goes into the patient
// ID, so ACC001 gives VET-ACC001 and a test can tell which item was answered.
std::string Item(const std::string& accession, const std::string& owner) {
    return "(0008,0050) SH [" + accession + "]\n"
           "(0008,0090) PN [Doe^Jane]\n"
           "(0010,0010) PN [Rex]\n"
           "(0010,0020) LO [VET-" + accession + "]\n"
           "(0010,0030) DA [20100102]\n"
           "(0010,0040) CS [M]\n"
           "(0010,2201) LO [canine]\n"
           "(0010,2203) CS [ALTERED]\n"
           "(0010,2297) PN [" + owner + "]\n"
           "(0020,000d) UI [1.2.826.0.1.3680043.10.543.77.5]\n"
           "(0032,1060) LO [Thorax]\n"
           "(0040,1001) SH [RP-1]\n"
           "(0040,0100) SQ\n"
           "(fffe,e000) -\n"
           "(0008,0060) CS [CR]\n"
           "(0040,0001) AE [TESSARO]\n"
           "(0040,0002) DA [20261219]\n"
           "(0040,0003) TM [093000]\n"
           "(0040,0007) LO [Thorax two views]\n"
           "(0040,0009) SH [SPS-1]\n"
           "(fffe,e00d) -\n"
           "(fffe,e0dd) -\n";
}

// Handles Qt events until the condition holds or the time is up. The condition is tested before
// the deadline, so one that is already true succeeds without handling any event. It returns false
// on timeout and leaves the reaction to the caller.
template <typename Condition>
bool RunUntil(Condition condition, int milliseconds = 20000) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Keeps one scan dialog and one network client for each test and points both at a peer on the
// local machine. The peers differ from test to test, so each test sets the worklist port itself.
class ScanWorklist : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        platform::SetCurrentPrompt(&prompt);
        appcore::SetTheApp(&app);
        app.Config().Load(Machine(), folder / "bin");
        // These values are set after Load(), so that what it reads cannot replace them.
        app.Config().localAE = "TESSARO";
        app.Config().mwlAE = "WLMSCP";
        app.Config().mwlAddress = 0x7F000001;
        // Day before month, so that a birth date of 20100102 has to appear as 02/01/2010 and
        // swapped fields would be noticed.
        records::SetDateStyle({records::kDayMonthYear, '/'});
        // "Can_Skull_DV" is there as a trap: "Can" is also the beginning of "canine", yet the
        // species in the answer must lead to the "Canine" entries. The list has to be filled
        // before the species tree is built from it.
        ExamTypes() = {"Can_Skull_DV", "Canine_Abdomen_LAT", "Canine_Thorax_VD", "Feline_Thorax_LAT"};
        dialog = std::make_unique<CScanVetDlg>();
        dialog->BuildSpeciesTree(ExamTypes());
        // A fixed day keeps the dialog's results independent of the machine's clock.
        dialog->SetToday(2013, 6, 15);
        net = std::make_unique<dicomnet::CLTDicomNet>(dicomnet::DicomNetContext{&settings});
        net->SetTickInterval(std::chrono::milliseconds(100));
        dialog->SetDicomNet(net.get());
    }
    void TearDown() override {
        // The dialog was given a bare pointer to the network client, so it is destroyed first. The
        // exam types, date style, application and prompt are shared settings and are put back for
        // the next test.
        dialog.reset();
        net.reset();
        ExamTypes().clear();
        records::SetDateStyle({});
        appcore::SetTheApp(nullptr);
        platform::SetCurrentPrompt(nullptr);
        AppTest::TearDown();
    }
    // Types the accession number and presses Enter in it, in the modal dialog.
    void Query(CScanVetDlg* d, const QString& accession) {
        d->AccessionEdit()->setText(accession);
        d->AccessionEdit()->setFocus();
        QTest::keyClick(d->AccessionEdit(), Qt::Key_Return);
    }
    std::string LastMessage() const { return prompt.Asked().empty() ? "" : prompt.Asked().back().text; }

    platform::AnsweringPrompt prompt;
    appcore::CTessaroApp app;
    NetSettings settings;
    std::unique_ptr<dicomnet::CLTDicomNet> net;
    std::unique_ptr<CScanVetDlg> dialog;
    testing_support::TempFolder peers{"scanmwl"};
};

}  // namespace

// Orthanc's worklist plugin answers every attribute of the item (wlmscpfs
// leaves out the neutered state and the species).
TEST_F(ScanWorklist, AnAnswerFillsAndLocksTheFieldsAndEnterInThePatientIdStartsNothing) {
    dicom_peers::OrthancPeer peer;
    // The same owner is written in two ways, once as a DICOM person name with carets and once as
    // plain words.
    ASSERT_TRUE(dicom_peers::WriteWorklistFiles(peers / "wl", {Item("ACC001", "Smith^John^^^"), Item("ACC002", "John Smith")}));
    peer.SetWorklistFolder(peers / "wl");
    ASSERT_TRUE(peer.Start(peers / "orthanc", "WLMSCP"));
    app.Config().mwlPort = peer.DicomPort();
    struct Case {
        const char* accession;
        const char* last;
        const char* first;
    };
    // Both spellings must end in the same fields: "Smith^John^^^" is split at the carets, while
    // "John Smith" has none and its last word becomes the last name.
    for (const Case c : {Case{"ACC001", "Smith", "John"}, Case{"ACC002", "Smith", "John"}}) {
        SCOPED_TRACE(c.accession);
        // A failed ASSERT inside the handler leaves the handler, not the test. The flag is set at
        // its end and shows that every check in it was reached.
        bool checked = false;
        // The same dialog serves both cases, and the first answer left its fields filled and
        // locked; clearing them makes the second query start fresh.
        dialog->ClearFields();
        screenshots::WhenModal<CScanVetDlg>([&](CScanVetDlg* d) {
            // A barcode reader's Enter after the patient ID starts no scan.
            d->PatientIdEdit()->setText("P-1");
            d->PatientIdEdit()->setFocus();
            QTest::keyClick(d->PatientIdEdit(), Qt::Key_Return);
            EXPECT_TRUE(d->isVisible());
            EXPECT_TRUE(prompt.Asked().empty());
            Query(d, c.accession);
            ASSERT_TRUE(RunUntil([&] { return d->WorklistMatched(); })) << LastMessage() << " " << prompt.Asked().size();
            EXPECT_TRUE(d->isVisible());
            // The answer replaces the "P-1" typed before the query: for ACC001 the field now holds
            // VET-ACC001.
            EXPECT_EQ(d->PatientIdEdit()->text().toStdString(), std::string("VET-") + c.accession);
            EXPECT_EQ(d->PatientNameEdit()->text(), QStringLiteral("Rex"));
            EXPECT_EQ(d->OwnerLastNameEdit()->text().toStdString(), c.last);
            EXPECT_EQ(d->OwnerFirstNameEdit()->text().toStdString(), c.first);
            EXPECT_EQ(d->BirthDateEdit()->text(), QStringLiteral("02/01/2010"));
            EXPECT_EQ(d->NeuterText(), "ALTERED");
            EXPECT_EQ(d->SexText(), "M");
            ASSERT_NE(d->WorklistItem(), nullptr);
            // The item keeps the birth date as year/month/day, whatever style the edit field
            // shows.
            EXPECT_EQ((*d->WorklistItem())[dicomnet::kMwlBirthDate], "2010/01/02");
            EXPECT_EQ((*d->WorklistItem())[dicomnet::kMwlAccession], c.accession);
            // The species picks the exam: species, body part, view and exam type.
            EXPECT_EQ(d->Species(), "canine");
            // Two exam types belong to the canine species, and the Abdomen one is selected. The
            // tree lists below must agree with it in species, body part and view.
            EXPECT_EQ(d->ExamCombo()->currentText(), QStringLiteral("Canine_Abdomen_LAT"));
            ASSERT_NE(d->SpeciesList()->currentItem(), nullptr);
            EXPECT_EQ(d->SpeciesList()->currentItem()->text(), QStringLiteral("Canine"));
            ASSERT_NE(d->ViewList()->currentItem(), nullptr);
            EXPECT_EQ(d->BodyPartList()->currentItem()->text(), QStringLiteral("Abdomen"));
            EXPECT_EQ(d->ViewList()->currentItem()->text(), QStringLiteral("LAT"));
            for (QLineEdit* locked : {d->PatientIdEdit(), d->PatientNameEdit(), d->OwnerLastNameEdit(),
                                      d->OwnerFirstNameEdit(), d->BirthDateEdit(), d->AccessionEdit()})
                EXPECT_FALSE(locked->isEnabled());
            if (std::string(c.accession) == "ACC001") screenshots::Save(*d, "CScanVetDlg-worklist-locked");
            // The association's end after a match says nothing.
            RunUntil([&] { return !net->IsBusy(); });
            // One more round of events lets anything still queued at the end of the association be
            // delivered before the prompt is checked for silence.
            QCoreApplication::processEvents();
            EXPECT_TRUE(prompt.Asked().empty()) << LastMessage();
            checked = true;
            d->reject();
        });
        dialog->exec();
        EXPECT_TRUE(checked);
    }
}

TEST_F(ScanWorklist, NoMatchOrNoNodeCancelsWithItsMessageAndASilentNodeSaysNothing) {
    dicom_peers::WlmScp peer;
    ASSERT_TRUE(peer.Start(peers / "wl", "WLMSCP", {Item("ACC001", "Smith^John^^^")}));
    struct Case {
        int port;
        const char* message;
    };
    // A free port on which nothing listens, so the connection is refused instead of left waiting.
    const int nobody = dicom_peers::FreeLoopbackPort();
    for (const Case c : {Case{peer.Port(), "Modality Worklist server returns 0 matching item for Accession Number NOPE."},
                         Case{nobody, "Fail to connect to DICOM server."}}) {
        app.Config().mwlPort = c.port;
        // The prompt keeps all requests of the test, so each case compares with the count before
        // it and expects exactly one more.
        const std::size_t before = prompt.Asked().size();
        screenshots::WhenModal<CScanVetDlg>([&](CScanVetDlg* d) { Query(d, "NOPE"); });
        // The handler only sends the query and never closes the dialog, so Rejected here shows
        // that the dialog cancelled itself after its message.
        EXPECT_EQ(dialog->exec(), QDialog::Rejected);
        std::string asked;
        for (const auto& request : prompt.Asked()) asked += request.text + " | ";
        ASSERT_EQ(prompt.Asked().size(), before + 1) << asked;
        EXPECT_EQ(LastMessage(), c.message);
    }
    // A node that never answers: the guard's time ends the query, silently.
    dicom_peers::SilentPeer silent;
    app.Config().mwlPort = silent.Port();
    // The client was built in SetUp with a pointer to these settings, so the shorter time can
    // still be set here and keeps the wait for the silent node brief.
    settings.timeout = 1;
    const std::size_t before = prompt.Asked().size();
    bool ended = false;
    screenshots::WhenModal<CScanVetDlg>([&](CScanVetDlg* d) {
        Query(d, "ACC001");
        RunUntil([&] { return !net->IsBusy(); });
        QCoreApplication::processEvents();
        ended = !net->IsBusy();
        // Unlike the two cases above, the dialog stays open when the node is silent, so the
        // handler has to reject it or exec() would not return.
        EXPECT_TRUE(d->isVisible());
        d->reject();
    });
    dialog->exec();
    EXPECT_TRUE(ended);
    EXPECT_EQ(prompt.Asked().size(), before);
}

}  // namespace app
