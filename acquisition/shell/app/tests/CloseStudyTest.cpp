// The end of an acquisition as the operator meets it: an exam taken from the
// worklist (wlmscpfs) is scanned or not, its step reaches the MPPS node
// (MppsScp) as completed or discontinued, the images go to every automatic
// storage node (storescp) and the storage queue shows them, the list for the
// next study follows the start screen; images are deleted from the cells.

#include "ViewFixture.h"

#include "acq/app/CStudyFlow.h"
#include "acq/app/Commands.h"

#include "acq/dicomdialogs/CImageStorageStatusDlg.h"
#include "acq/dicomdialogs/CModalityWorklist.h"
#include "acq/dicomnet/CLTDicomNet.h"
#include "acq/dicomnet/CStorageJobs.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/studylist/CStudyListDlg.h"
#include "acq/widgets/COpenDialogList.h"
#include "dicom_peers/StoreScp.h"
#include "dicom_peers/WorklistPeers.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>

#include <algorithm>
#include <tuple>

namespace app {
namespace {

using imageobject::CAImage;

std::string Item(const std::string& accession) {
    return "(0008,0050) SH [" + accession + "]\n"
           "(0008,0090) PN [Doe^Jane]\n"
           "(0010,0010) PN [Rex]\n"
           "(0010,0020) LO [VET-" + accession + "]\n"
           "(0010,0030) DA [20100102]\n"
           "(0010,0040) CS [M]\n"
           "(0010,2297) PN [Smith^John]\n"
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

class CloseStudyTest : public test::ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        ASSERT_TRUE(worklist.Start(folder / "wl", "WLMSCP", {Item("ACC001")}));
        ASSERT_TRUE(mpps.Start());
        appcore::CSystemConfiguration& config = app.Config();
        config.localAE = "TESSARO";
        config.useMWL = 1;
        config.mwlAE = "WLMSCP";
        config.mwlAddress = 0x7F000001;
        config.mwlPort = worklist.Port();
        config.defaultWorklist = 1;
        config.connectionTimeout = 10;
        config.spoolerFolder = (folder / "spool").string() + "/";
    }
    // F4 with the worklist list: the fixture's one exam is taken, and the
    // scan dialog accepted as it was filled. The procedure steps go to the
    // MPPS double (the worklist node answers queries only).
    void TakeExamFromWorklist() {
        app.Config().mwlPort = worklist.Port();
        screenshots::WhenModal<dicomdialogs::CModalityWorklist>([this](dicomdialogs::CModalityWorklist* d) {
            ASSERT_TRUE(test::PumpUntil([d] { return d->RowTexts().size() == 1; })) << worklist.Log();
            d->List()->setCurrentItem(d->List()->topLevelItem(0));
            app.Config().mwlPort = mpps.Port();
            d->OnAcquire();
        });
        screenshots::WhenModal<CScanVetDlg>([](CScanVetDlg* d) {
            EXPECT_EQ(d->PatientIdEdit()->text(), QStringLiteral("VET-ACC001"));
            d->ExamCombo()->setCurrentIndex(0);
            d->accept();
        });
        frame->UpdateCommandUI();
        ASSERT_TRUE(frame->Action(cmd::kModalityWorklist)->isEnabled());
        frame->Action(cmd::kModalityWorklist)->trigger();
    }
    // One plate scanned into the open study: its own series.
    void ScanPlate(int plate) {
        constexpr std::uint16_t kRows = 64, kColumns = 48;
        fake.pixels.assign(std::size_t{kRows} * kColumns * 2, 0);
        for (std::size_t i = 0; i < fake.pixels.size(); i += 2) fake.pixels[i] = static_cast<std::uint8_t>(i * plate);
        fake.attributes = test::ScanAttributes("25" + std::to_string(plate), 300, kRows, kColumns,
                                               "1.2.826.0.1.77.6" + std::to_string(++plates));
        ASSERT_EQ(view->ScanFinished(0), 1);
    }
    bool StepsArrived(std::size_t count) {
        return test::PumpUntil([&] { return mpps.Requests().size() >= count && !view->StudyListHost().DicomNet().IsBusy(); });
    }
    // Close Study as the operator gives it, the storage queue (when it is
    // shown) left open for `queue`, and the list that follows closed.
    void CloseFromTheMenu(const std::function<void(dicomdialogs::CImageStorageStatusDlg*)>& queue = {}) {
        if (queue) screenshots::WhenModal<dicomdialogs::CImageStorageStatusDlg>([queue](auto* d) {
            queue(d);
            d->accept();
        });
        prompt.Queue(platform::PromptAnswer::Yes);  // "Are you sure you want to close the study?"
        frame->UpdateCommandUI();
        frame->Action(cmd::kCloseStudy)->trigger();
    }
    std::size_t Rows(const std::string& table) {
        return app.OpenDatabase()->GetActiveConnection()->Execute("SELECT * FROM " + table, {}).rows.size();
    }

    int plates = 0;
    dicom_peers::WlmScp worklist;
    dicom_peers::MppsScp mpps{"WLMSCP"};
};

// The step starts only once the reader took the scan; an exam closed with
// nothing scanned is discontinued and leaves no study or patient.
TEST_P(CloseStudyTest, AWorklistExamClosedEmptyIsDiscontinuedAndLeavesNothing) {
    fake.readyCode = ksctrl::rtn::kBusy;  // the reader refuses: no scan
    TakeExamFromWorklist();
    ASSERT_TRUE(view->AcquisitionOpen());
    EXPECT_EQ(fake.scanCalls, 0);
    view->CloseStudy();
    test::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(mpps.Requests().empty()) << "a step for a scan the reader never took";

    fake.readyCode = 0;
    TakeExamFromWorklist();
    ASSERT_EQ(fake.scanCalls, 1);
    ASSERT_TRUE(StepsArrived(1));
    EXPECT_EQ(mpps.Requests()[0].command, "N-CREATE");
    EXPECT_EQ(mpps.Requests()[0].status, "IN PROGRESS");
    for (const char* text : {"(0010,0020) LO [VET-ACC001]", "(0010,0030) DA [20100102]", "(0040,0241) AE [TESSARO]",
                             "(0008,0050) SH [ACC001]"})
        EXPECT_NE(mpps.Requests()[0].dump.find(text), std::string::npos) << text << "\n" << mpps.Requests()[0].dump;
    EXPECT_EQ(view->Flow().StepState(), CStudyFlow::kStepStart);
    // A second start while one is open is not sent.
    EXPECT_EQ(view->Flow().PerformMPPS(CStudyFlow::kStepStart, false), 0);
    bool listed = false;
    screenshots::WhenModal<dicomdialogs::CModalityWorklist>([&listed](auto* d) {
        listed = true;
        d->reject();
    });
    CloseFromTheMenu();
    ASSERT_EQ(mpps.Requests().size(), 2u);
    EXPECT_EQ(mpps.Requests()[1].command, "N-SET");
    EXPECT_EQ(mpps.Requests()[1].status, "DISCONTINUED");
    EXPECT_EQ(mpps.Requests()[1].instanceUid, mpps.Requests()[0].instanceUid);
    EXPECT_FALSE(view->AcquisitionOpen());
    EXPECT_TRUE(view->Patients().empty());
    EXPECT_EQ(Rows("Study"), 0u);
    EXPECT_EQ(Rows("Patient"), 0u);
    // No completion after a discontinued step.
    EXPECT_EQ(view->Flow().PerformMPPS(CStudyFlow::kStepCompleted, true), 0);
    EXPECT_TRUE(test::PumpUntil([&listed] { return listed; }));  // start screen 1: the worklist again
    EXPECT_EQ(mpps.Requests().size(), 2u);
}

// Two plates: the step completes with two series; the automatic node with a
// host name receives the derived copies, the others nothing; the queue lists
// every entry. With presentation files the stored files and their states go.
TEST_P(CloseStudyTest, AWorklistExamWithTwoImagesIsCompletedAndSentToTheAutomaticNodes) {
    for (const bool presentationFiles : {false, true}) {
        SCOPED_TRACE(presentationFiles ? "presentation files" : "derived copies");
        const std::string tag = presentationFiles ? "pre" : "copy";
        dicom_peers::StoreScp automatic, manual, nameless;
        ASSERT_TRUE(automatic.Start(folder / ("auto-" + tag), "AUTO"));
        ASSERT_TRUE(manual.Start(folder / ("manual-" + tag), "MANUAL"));
        ASSERT_TRUE(nameless.Start(folder / ("nameless-" + tag), "NAMELESS"));
        appcore::CSystemConfiguration& config = app.Config();
        config.useImageStorage = 1;
        config.usePresentationFile = presentationFiles ? 1 : 0;
        config.storageNodeCount = 3;
        config.storageNodes[0] = {"MANUAL", "127.0.0.1", "127.0.0.1", manual.Port(), 0, 0};
        config.storageNodes[1] = {"NAMELESS", "", "127.0.0.1", nameless.Port(), 1, 0};
        config.storageNodes[2] = {"AUTO", "127.0.0.1", "127.0.0.1", automatic.Port(), 1, 0};
        const std::size_t before = mpps.Requests().size();
        const int scansBefore = fake.scanCalls;
        TakeExamFromWorklist();
        ASSERT_EQ(fake.scanCalls, scansBefore + 1);
        ASSERT_TRUE(StepsArrived(before + 1)) << view->Flow().StepState() << " " << LogText();
        ScanPlate(1);
        ScanPlate(2);
        std::vector<std::string> uids;
        for (const auto& series : view->CurrentStudy()->SeriesList()) {
            uids.push_back(series->Images()[0]->GetSOPInstanceUID());
            // What the operator marked on an image is its presentation state.
            if (presentationFiles) {
                ASSERT_EQ(static_cast<CAImage*>(series->Images()[0].get())->PresentationState.Save(), 1);
            }
        }
        ASSERT_EQ(uids.size(), 2u);
        bool queueShown = false;
        CloseFromTheMenu([&](dicomdialogs::CImageStorageStatusDlg* d) {
            queueShown = true;
            // The step is reported: the list that follows queries the worklist node.
            app.Config().mwlPort = worklist.Port();
            EXPECT_TRUE(widgets::OpenDialogs().Contains(d));
            std::vector<std::string> queued;
            for (const auto& entry : d->Queue())
                if (std::find(uids.begin(), uids.end(), entry->image->GetSOPInstanceUID()) != uids.end())
                    queued.push_back(entry->node.aeTitle);
            EXPECT_EQ(queued, (std::vector<std::string>{"AUTO", "AUTO"}));
            EXPECT_TRUE(test::PumpUntil([d] {
                for (const auto& entry : d->Queue())
                    if (entry->status != dicomdialogs::StorageState::kSucceeded) return false;
                return true;
            })) << d->CellText(*d->Queue()[0], 0).toStdString();
            if (!presentationFiles) screenshots::Save(*frame, "Tessaro-closed-study", {1000, 700});
            if (!presentationFiles) screenshots::Save(*d, "Tessaro-closed-study-queue", {900, 240});
        });
        bool listed = false;
        screenshots::WhenModal<dicomdialogs::CModalityWorklist>([&listed](auto* d) {
            listed = true;
            d->reject();
        });
        EXPECT_TRUE(test::PumpUntil([&listed] { return listed; }));
        EXPECT_TRUE(queueShown);
        const auto requests = mpps.Requests();
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_EQ(requests.back().status, "COMPLETED");
        EXPECT_EQ(requests.back().seriesImages, (std::vector<int>{1, 1}));
        EXPECT_EQ(requests.back().referencedImages, uids);
        EXPECT_TRUE(test::PumpUntil([&] { return view->StorageJobs().RunningJobs() == 0; }));
        std::vector<std::string> received;
        for (const auto& file : automatic.ReceivedFiles()) received.push_back(file.filename().string());
        std::vector<std::string> expected;
        std::vector<std::string> images, originals;
        std::copy_if(received.begin(), received.end(), std::back_inserter(images),
                     [](const std::string& name) { return name.rfind("CR.", 0) == 0; });
        std::copy_if(images.begin(), images.end(), std::back_inserter(originals), [&uids](const std::string& name) {
            return std::find(uids.begin(), uids.end(), name.substr(3)) != uids.end();
        });
        // The derived copies are instances of their own.
        EXPECT_EQ(images.size(), 2u) << automatic.Log();
        EXPECT_EQ(originals.size(), presentationFiles ? 2u : 0u);
        // The presentation states go beside the stored files.
        EXPECT_EQ(received.size() - images.size(), presentationFiles ? 2u : 0u);
        EXPECT_TRUE(manual.ReceivedFiles().empty());
        EXPECT_TRUE(nameless.ReceivedFiles().empty());
        // With presentation files no derived copy is written for sending.
        std::size_t copies = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "spool"))
            if (entry.path().filename().string().find("!^a") != std::string::npos) ++copies;
        EXPECT_EQ(copies, presentationFiles ? 0u : 2u);
        for (const auto& entry : std::filesystem::directory_iterator(folder / "spool"))
            std::filesystem::remove(entry.path());
    }
}

// After a close the start screen decides what opens: the Study List (0),
// the worklist list (1) or the accession query, emptied (2).
TEST_P(CloseStudyTest, TheNextStudysListFollowsTheStartScreen) {
    struct Case {
        int startScreen;
        const char* opened;
    };
    for (const Case c : {Case{0, "study list"}, Case{1, "worklist"}, Case{2, "accession"}}) {
        SCOPED_TRACE(c.opened);
        app.Config().defaultWorklist = c.startScreen;
        view->Flow().QueryAccession().Edit()->setText("OLD-1");
        ASSERT_EQ(ScanFor("P-7", "Milo", "Berg"), CTessaroView::kScanStarted);
        std::string opened;
        screenshots::WhenModal<studylist::CStudyListDlg>([&opened](auto* d) {
            opened = "study list";
            d->reject();
        });
        screenshots::WhenModal<dicomdialogs::CModalityWorklist>([&opened](auto* d) {
            opened = "worklist";
            d->reject();
        });
        screenshots::WhenModal<dicomdialogs::CQueryAccession>([&opened](auto* d) {
            opened = "accession";
            EXPECT_TRUE(d->Edit()->text().isEmpty());
            d->reject();
        });
        CloseFromTheMenu();
        EXPECT_TRUE(test::PumpUntil([&opened] { return !opened.empty(); }));
        EXPECT_EQ(opened, c.opened);
        // The other waiting actions find no dialog of theirs; they go with the test.
        test::PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    }
}

// Start screen 2: the accession query; its answer fills the scan dialog and
// the step starts with the scan. No exam for the number: 5031, and the query
// opens again.
TEST_P(CloseStudyTest, TheAccessionQueryTakesTheExamOrOpensAgain) {
    app.Config().defaultWorklist = 2;
    bool reopened = false;
    screenshots::WhenModal<dicomdialogs::CQueryAccession>([&](dicomdialogs::CQueryAccession* d) {
        d->Edit()->setText("NOPE-1");
        d->accept();
        screenshots::WhenModal<dicomdialogs::CQueryAccession>([&reopened](dicomdialogs::CQueryAccession* again) {
            reopened = true;
            again->reject();
        });
    });
    frame->UpdateCommandUI();
    frame->Action(cmd::kModalityWorklist)->trigger();
    EXPECT_TRUE(test::PumpUntil([&reopened] { return reopened; }));
    EXPECT_NE(std::find_if(prompt.Asked().begin(), prompt.Asked().end(),
                           [](const auto& asked) { return asked.text.find("NOPE-1") != std::string::npos; }),
              prompt.Asked().end());
    EXPECT_FALSE(view->AcquisitionOpen());
    EXPECT_TRUE(mpps.Requests().empty());

    screenshots::WhenModal<dicomdialogs::CQueryAccession>([](dicomdialogs::CQueryAccession* d) {
        d->Edit()->setText("ACC001");
        d->accept();
    });
    screenshots::WhenModal<CScanVetDlg>([this](CScanVetDlg* d) {
        ASSERT_TRUE(test::PumpUntil([d] { return d->WorklistMatched(); })) << worklist.Log();
        EXPECT_EQ(d->PatientIdEdit()->text(), QStringLiteral("VET-ACC001"));
        app.Config().mwlPort = mpps.Port();
        d->ExamCombo()->setCurrentIndex(0);
        d->accept();
    });
    frame->UpdateCommandUI();
    frame->Action(cmd::kModalityWorklist)->trigger();
    ASSERT_TRUE(view->AcquisitionOpen());
    ASSERT_TRUE(StepsArrived(1));
    EXPECT_EQ(mpps.Requests()[0].command, "N-CREATE");
    EXPECT_NE(mpps.Requests()[0].dump.find("(0008,0050) SH [ACC001]"), std::string::npos);
}

TEST_P(CloseStudyTest, TheWorklistRefusesUntilItIsConfigured) {
    struct Case {
        const char* what;
        std::function<void(appcore::CSystemConfiguration&)> change;
        const char* told;
    };
    const Case cases[] = {
        {"no local AE", [](auto& c) { c.localAE.clear(); }, "Local AE Title has not been configed."},
        {"worklist off", [](auto& c) { c.useMWL = 0; }, "Modality Worklist has not been configed or has been disabled."},
        {"no address", [](auto& c) { c.mwlAddress = 0; }, "Modality Worklist has not been configed or has been disabled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [localAE, useMWL, address] = std::tuple(app.Config().localAE, app.Config().useMWL, app.Config().mwlAddress);
        c.change(app.Config());
        view->Flow().OnModalityWorklist();
        ASSERT_FALSE(prompt.Asked().empty());
        EXPECT_EQ(prompt.Asked().back().text.rfind(c.told, 0), 0u) << prompt.Asked().back().text;
        EXPECT_EQ(prompt.Asked().back().icon, platform::PromptIcon::Exclamation);
        app.Config().localAE = localAE;
        app.Config().useMWL = useMWL;
        app.Config().mwlAddress = address;
    }
}

INSTANTIATE_TEST_SUITE_P(SQLite, CloseStudyTest, ::testing::Values(testing_db::Engine::SQLite));

}  // namespace
}  // namespace app
