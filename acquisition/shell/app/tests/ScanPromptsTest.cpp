/*
 * Feeds controller events and notices by hand into the event sink and checks what reaches the
 * frame, the prompt and the view, with no reader or real view involved. The sink writes status
 * texts to the frame, asks through the current prompt and calls the scan view interface, behind
 * which a recorder keeps one string per call. Tests compare that list as a whole, so the order of
 * calls counts as much as the calls. The remove-plate and reprocess dialogs are also driven
 * directly.
 */
#include "AppTestSupport.h"
#include "FakeController.h"

#include "acq/app/CKSEvent.h"
#include "acq/app/CMainFrame.h"
#include "acq/app/CRemoveIP.h"
#include "acq/app/CReprocessImageDlg.h"
#include "acq/app/CScannerController.h"
#include "acq/app/ComboMatch.h"

#include "acq/appcore/CTessaroApp.h"
#include "ksctrl/IKSCtrl.h"

#include <QComboBox>
#include <QPushButton>

namespace app {
namespace {

// The view's side of the events, recorded.
class RecordingView final : public IScanView {
public:
    void SetScanning(bool on) override { calls.push_back(on ? "scanning" : "not scanning"); }
    // Plate and state are joined with single spaces, so an empty plate name leaves two spaces in a
    // row, as in the "mark  0" expected after a scan ends.
    void MarkScanInfo(const std::string& plate, int state) override {
        calls.push_back("mark " + plate + " " + std::to_string(state));
    }
    int ScanFinished(int fromServer) override {
        calls.push_back("finished " + std::to_string(fromServer));
        return 0;
    }
    void ResumeAcquire(bool success) override { calls.push_back(success ? "resume 1" : "resume 0"); }
    void ClearReaderState() override { calls.push_back("clear reader"); }
    void SetEraseEnabled(bool on) override { calls.push_back(on ? "erase on" : "erase off"); }
    // Recorded as a number instead of a method name; the remove-plate test expects exactly "0x506"
    // and "0x507".
    void PostRemovePlate() override { calls.push_back("0x506"); }
    void PostPlatePathClear() override { calls.push_back("0x507"); }
    std::vector<std::string> calls;
};

class ScanPromptsTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        platform::SetCurrentPrompt(&prompt);
        // A plain widget fills the view's place in the frame, because the events go to the
        // recording view instead.
        framePtr = std::make_unique<CMainFrame>(new QWidget);
        sinkPtr = std::make_unique<CKSEvent>(*framePtr, client, view);
    }
    void TearDown() override {
        // The sink was built on the frame, the client and the view, so it has to go before the
        // frame does.
        sinkPtr.reset();
        framePtr.reset();
        platform::SetCurrentPrompt(nullptr);
        AppTest::TearDown();
    }
    platform::AnsweringPrompt prompt;
    appcore::CTessaroApp app;
    CScannerController client{app};
    RecordingView view;
    std::unique_ptr<CMainFrame> framePtr;
    std::unique_ptr<CKSEvent> sinkPtr;
    CMainFrame& frame() { return *framePtr; }
};

// SCAN_STARTING gives "scanning" and "mark 257 1". The cancellable start and the progress event
// add no view call; progress 40 shows up as "40%" in the frame. The finished and failed events
// together add the last four entries.
TEST_F(ScanPromptsTest, ScanEventsDriveTheView) {
    sinkPtr->OnScan(ksctrl::SCAN_STARTING, 0, "257");
    sinkPtr->OnScan(ksctrl::SCAN_STARTING_CANCELLABLE, 0, "x");
    sinkPtr->OnScan(ksctrl::SCAN_IN_PROGRESS, 40, "");
    EXPECT_EQ(frame().PercentageText(), QStringLiteral("40%"));
    EXPECT_TRUE(frame().ScanStatusText().isEmpty());
    sinkPtr->OnScan(ksctrl::SCAN_FINISHED, 100, "");
    sinkPtr->OnScan(ksctrl::SCAN_FAILED, 0, "");
    EXPECT_EQ(view.calls, std::vector<std::string>({"scanning", "mark 257 1", "finished 0", "resume 1", "mark  0",
                                                    "resume 0"}));
}

TEST_F(ScanPromptsTest, NoticesShowTheirTextAndErrorsAreLogged) {
    sinkPtr->OnNotify(ksctrl::STATUS_INFO, "Reader ready");
    EXPECT_EQ(frame().MessageText(), QStringLiteral("Reader ready"));
    EXPECT_TRUE(prompt.Asked().empty() && view.calls.empty());
    sinkPtr->OnNotify(ksctrl::STATUS_ERROR, "motor stalled");
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Reader Error: motor stalled");
    EXPECT_NE(LogText().find("Reader error: motor stalled"), std::string::npos);
    // A connection warning does two things: it changes the connection text in the frame and it
    // also asks the operator.
    sinkPtr->OnNotify(ksctrl::STATUS_WARNING_CONNECTION, "lost");
    EXPECT_EQ(frame().ConnectionText(), QStringLiteral("Not Connected"));
    EXPECT_EQ(prompt.Asked().back().text, "Reader Warning: lost");
    sinkPtr->OnErase(ksctrl::ERASE_STARTING, 0, "");
    sinkPtr->OnErase(ksctrl::ERASE_CMD_ON, 0, "");
    EXPECT_EQ(view.calls, std::vector<std::string>({"resume 0", "clear reader", "resume 0", "erase on"}));
    sinkPtr->OnErase(ksctrl::ERASE_IN_PROGRESS, 50, "Erasing");  // the controller client follows the erase
    EXPECT_NE(client.EraseBusyText().find("(50 % done"), std::string::npos) << client.EraseBusyText();
}

TEST_F(ScanPromptsTest, TheRemovePlatePromptOpensAndItsOkComesWithThePlatePathOrAfterThreeMinutes) {
    sinkPtr->OnNotify(ksctrl::STATUS_REMOVE_IP, "Remove the plate");
    sinkPtr->OnNotify(ksctrl::STATUS_IP_CLEAR, "Plate path clear");
    EXPECT_EQ(view.calls, std::vector<std::string>({"0x506", "0x507"}));

    CRemoveIP cleared;
    cleared.show();
    EXPECT_FALSE(cleared.OkButton()->isEnabled());
    cleared.EnablePlatePathClear();
    EXPECT_TRUE(cleared.OkButton()->isEnabled());
    screenshots::Save(cleared, "CRemoveIP");

    CRemoveIP timed;
    timed.show();
    // The loop delivers exactly kTicksBeforeOk ticks and OK must still be closed; one more opens
    // it. Calling Tick() directly spares the test the real three minutes.
    for (int tick = 1; tick <= CRemoveIP::kTicksBeforeOk; ++tick) timed.Tick();
    EXPECT_FALSE(timed.OkButton()->isEnabled());
    timed.Tick();  // the 181st
    EXPECT_TRUE(timed.OkButton()->isEnabled());
}

TEST_F(ScanPromptsTest, ReprocessOffersTheExamTypesWithAnExactMatchFirst) {
    // Fills a list shared beyond this test, which is why it is cleared at the end. "Cattle" stands
    // before "Cat" so that a match on the first letters alone would pick the wrong entry.
    ExamTypes() = {"Cattle_Thorax_LAT", "Cat_Thorax_LAT", "Cat_Abdomen_VD"};
    CReprocessImageDlg dialog;
    dialog.SetExamTypeName("Cat_Thorax_LAT");
    screenshots::WhenModal<CReprocessImageDlg>([](CReprocessImageDlg* d) {
        EXPECT_EQ(d->ExamList()->currentText(), QStringLiteral("Cat_Thorax_LAT"));
        screenshots::Save(*d, "CReprocessImageDlg");
        d->ExamList()->setCurrentIndex(0);  // sorted: Cat_Abdomen_VD first
        d->accept();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.ExamTypeName(), QStringLiteral("Cat_Abdomen_VD"));
    EXPECT_FALSE(dialog.ShutteredArea());
    // An exact match wins regardless of case and position: "cat" finds "Cat" at index 1, although
    // "Cattle" at 0 begins the same way. Without an exact match the entry that begins with the
    // text is taken, index 0, and with neither the result is -1.
    EXPECT_EQ(BestMatch({"Cattle", "Cat"}, "cat"), 1);
    EXPECT_EQ(BestMatch({"Cattle", "Dog"}, "Cat"), 0);
    EXPECT_EQ(BestMatch({"Dog"}, "Cat"), -1);
    ExamTypes().clear();
}

}  // namespace
}  // namespace app
