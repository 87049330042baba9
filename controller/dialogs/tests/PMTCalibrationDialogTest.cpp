/*
 * Drives the calibration wizard through its steps against the fake host, clicking its controls and
 * calling its progress methods directly as the controller would. Step 0 takes the exposure, steps
 * 1 to 3 each scan one image, and step 4 shows the result. A scan ends on a report of 100 percent
 * with scanning false while the host says the reader is ready, so the order of the reports and the
 * host's state decide what a test sees. Modal questions need their answer arranged before the
 * click that opens them, because the click does not return until they close.
 */
#include "DialogTestSupport.h"
#include "FakeMaintenanceHost.h"
#include "dialogs/CConfirmExposureMR.h"
#include "dialogs/CPMTCalibrationDialog.h"
#include "screenshots/Screenshot.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QCoreApplication>
#include <QPushButton>

namespace ksdialogs::test {
namespace {

class PMTCalibrationDialogTest : public DialogTest {
protected:
    // The base comes first: it creates the QApplication, without which no widget may be built, and
    // installs the message recorder.
    void SetUp() override {
        DialogTest::SetUp();
        wizard = std::make_unique<CPMTCalibrationDialog>(host);
        wizard->show();
    }

    template <typename W>
    W* Control(int id) {
        // Controls carry their dialog template id as object name. EXPECT is used since ASSERT
        // needs a function that returns void.
        auto* w = wizard->findChild<W*>(QString::number(id));
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }
    QPushButton* StepButton() { return Control<QPushButton>(1); }
    QPushButton* CancelButton() { return Control<QPushButton>(2); }
    QString Status() { return Control<QLabel>(219)->text(); }
    bool Box(int id) { return Control<QCheckBox>(id)->isChecked(); }

    // Types an exposure and presses the step button, which is the whole of step 0. A value outside
    // 0.5 to 1.5 opens a modal question, so its answer must be armed beforehand.
    void EnterExposure(const QString& text) {
        Control<QLineEdit>(220)->setText(text);
        StepButton()->click();
    }
    // The controller's routing for one scan: progress, then the reader's
    // ready notice once the plate is out.
    void RunScan() {
        StepButton()->click();
        wizard->UpdatePMTCalibrationProgress(50, true);
        wizard->UpdatePMTCalibrationProgress(100, true);
        wizard->EnableStepButtons(true);
        // This is the report that ends the step; the earlier ones have scanning true and leave it
        // running.
        wizard->UpdatePMTCalibrationProgress(100, false);
    }
    // Four clicks of the step button: one for the exposure, then one for each scan, which takes
    // the wizard from step 0 to its result at step 4. Set host.calibrationResult before this call,
    // as the result is shown when the last scan ends.
    void RunAllScans() {
        EnterExposure("1.0");
        for (int i = 0; i < 3; ++i) RunScan();
    }

    // Declared before the wizard, which refers to it, so that the wizard is destroyed first.
    FakeMaintenanceHost host;
    std::unique_ptr<CPMTCalibrationDialog> wizard;
};

// Both limits and the middle of the range. Each value gets a new wizard, since a wizard that has
// taken its exposure has left step 0. An empty log shows that no confirmation was recorded.
TEST_F(PMTCalibrationDialogTest, ExposuresFromHalfToOneAndAHalfNeedNoConfirmation) {
    for (const char* typed : {"0.5", "1.0", "1.5"}) {
        CPMTCalibrationDialog w(host);
        w.show();
        w.findChild<QLineEdit*>("220")->setText(typed);
        w.OnStepButton();
        EXPECT_EQ(w.Step(), 1) << typed;
    }
    EXPECT_TRUE(host.log.empty());
}

// After the exposure its box 209 is ticked and its field locked. Box 210, the first scan, becomes
// enabled, while 212 has to wait for that scan to end.
TEST_F(PMTCalibrationDialogTest, FirstStepMovesToTheScans) {
    EnterExposure("1.2");
    EXPECT_EQ(wizard->Step(), 1);
    EXPECT_EQ(host.exposures, std::vector<double>{1.2});
    EXPECT_EQ(wizard->windowTitle(), "Reader Gain and Speed Class Calibration (Step 2 of 4)");
    EXPECT_EQ(StepButton()->text(), "Scan");
    EXPECT_FALSE(Control<QLineEdit>(220)->isEnabled());
    EXPECT_TRUE(Box(209));
    EXPECT_TRUE(Control<QCheckBox>(210)->isEnabled());
    EXPECT_FALSE(Control<QCheckBox>(212)->isEnabled());
    EXPECT_TRUE(StepButton()->isEnabled());
}

// The values lie one hundredth outside either limit, so each must raise the question. The logged
// line must show the exposure with both decimals, as that line is the record of what the user
// confirmed.
TEST_F(PMTCalibrationDialogTest, UnusualExposureConfirmedIsLogged) {
    for (const char* typed : {"0.49", "1.51"}) {
        CPMTCalibrationDialog w(host);
        w.show();
        w.findChild<QLineEdit*>("220")->setText(typed);
        // Armed before OnStepButton, which blocks in the question's exec until the callback clicks
        // its button.
        WhenModal<CConfirmExposureMR>([](CConfirmExposureMR* confirm) {
            confirm->findChild<QPushButton*>(CConfirmExposureMR::kConfirmButton)->click();
        });
        w.OnStepButton();
        EXPECT_EQ(w.Step(), 1) << typed;
    }
    EXPECT_EQ(host.log, (std::vector<std::string>{
                            "Gain and speed class calibration: average exposure of 0.49 mR confirmed by user",
                            "Gain and speed class calibration: average exposure of 1.51 mR confirmed by user"}));
}

TEST_F(PMTCalibrationDialogTest, UnusualExposureCancelledClearsTheField) {
    WhenModal<CConfirmExposureMR>([](CConfirmExposureMR* confirm) {
        // Cancel is the default button, so pressing Enter without reading does not confirm an
        // unusual exposure.
        EXPECT_TRUE(confirm->findChild<QPushButton*>(CConfirmExposureMR::kCancelButton)->isDefault());
        confirm->reject();
    });
    EnterExposure("2.5");
    EXPECT_EQ(wizard->Step(), 0);
    EXPECT_TRUE(Control<QLineEdit>(220)->text().isEmpty());
    EXPECT_EQ(Status(), "Please enter average exposure value.");
    EXPECT_TRUE(host.log.empty());
}

// Empty, blank, not a number, zero and negative are treated alike: one error box, the step
// unchanged. The host must not hear of the value at all, hence the empty exposures at the end.
TEST_F(PMTCalibrationDialogTest, MissingExposureIsRefused) {
    for (const char* typed : {"", "  ", "abc", "0", "-1"}) {
        // Each round expects exactly one box, so those of the round before have to go.
        messages.clear();
        EnterExposure(typed);
        EXPECT_EQ(wizard->Step(), 0) << typed;
        EXPECT_EQ(Status(), "Please enter average exposure value.");
        ASSERT_EQ(messages.size(), 1u) << typed;
        EXPECT_EQ(messages[0].caption, "Tessaro");
        EXPECT_EQ(messages[0].text, "No value for average exposure was entered.");
        EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    }
    EXPECT_TRUE(host.exposures.empty());
}

// The reader's state is set before the exposure, so step 1 opens with both buttons locked. It
// stays 2 to the end of the test, which shows that the ready notice alone frees the buttons.
TEST_F(PMTCalibrationDialogTest, ReaderNotReadyDisablesBothButtonsUntilItIs) {
    host.readerState = 2;  // door open
    EnterExposure("1.0");
    EXPECT_FALSE(StepButton()->isEnabled());
    EXPECT_FALSE(CancelButton()->isEnabled());
    wizard->EnableStepButtons(true);
    EXPECT_TRUE(StepButton()->isEnabled());
    EXPECT_TRUE(CancelButton()->isEnabled());
}

// Follows one scan from click to end. Reports are followed by OnTimer, called by hand because the
// test runs no event loop that could deliver a timer event. The flag in the report picks the
// label: true gives the scanning text, false the erasing text.
TEST_F(PMTCalibrationDialogTest, ScanStepShowsProgressAndEndsOnTheReadyNotice) {
    EnterExposure("1.0");
    StepButton()->click();
    EXPECT_FALSE(StepButton()->isEnabled());
    EXPECT_FALSE(CancelButton()->isEnabled());
    EXPECT_TRUE(wizard->TimerRunning());
    EXPECT_EQ(Control<QLabel>(222)->text(), "0%");

    wizard->UpdatePMTCalibrationProgress(37, true);
    wizard->OnTimer();
    EXPECT_EQ(Control<QProgressBar>(214)->value(), 37);
    EXPECT_EQ(Control<QLabel>(222)->text(), "37%");
    EXPECT_EQ(Control<QLabel>(223)->text(), "Scanning Status: ");
    wizard->UpdatePMTCalibrationProgress(60, false);
    wizard->OnTimer();
    EXPECT_EQ(Control<QLabel>(223)->text(), "Erasing Status: ");

    host.readerState = 10;  // still erasing: not the end yet
    // The same report comes twice, and the reader's state alone decides: in state 10 the wizard
    // stays at step 1, once ready it moves to step 2.
    wizard->UpdatePMTCalibrationProgress(100, false);
    EXPECT_EQ(wizard->Step(), 1);
    host.readerState = kReaderReady;
    wizard->UpdatePMTCalibrationProgress(100, false);
    EXPECT_EQ(wizard->Step(), 2);
    EXPECT_FALSE(wizard->TimerRunning());
    // No OnTimer call comes before this check, so the end of the step has to bring the labels up
    // to date itself.
    EXPECT_EQ(Control<QLabel>(222)->text(), "100%");
    EXPECT_EQ(Control<QLabel>(223)->text(), "Status: ");
    EXPECT_TRUE(Box(210));
    EXPECT_TRUE(Control<QCheckBox>(212)->isEnabled());
    EXPECT_EQ(wizard->windowTitle(), "Reader Gain and Speed Class Calibration (Step 3 of 4)");
    EXPECT_TRUE(StepButton()->isEnabled());
    EXPECT_EQ(host.log.back(), "UpdatePMTCalibrationProgress(): Normal case 1");
}

// The same final report arrives at three moments when no scan is running: at step 0, at step 1
// before the click, and after the first scan has ended. Just the one inside RunScan may count, so
// the wizard ends at step 2 and not further.
TEST_F(PMTCalibrationDialogTest, ReadyNoticeWithoutARunningScanEndsNoStep) {
    wizard->UpdatePMTCalibrationProgress(100, false);  // before the exposure
    EnterExposure("1.0");
    wizard->UpdatePMTCalibrationProgress(100, false);  // before the first scan
    EXPECT_EQ(wizard->Step(), 1);
    RunScan();
    wizard->UpdatePMTCalibrationProgress(100, false);  // a second notice
    EXPECT_EQ(wizard->Step(), 2);
}

// The voltage rises by 75 from image to image: 400, 475, 550. The image index starts at 0 while
// the wizard's step starts at 1, so image 0 belongs to step 1.
TEST_F(PMTCalibrationDialogTest, ThreeScansAt400And475And550VoltsThenAccept) {
    RunAllScans();
    EXPECT_EQ(host.scans, (std::vector<std::pair<int, int>>{{0, 400}, {1, 475}, {2, 550}}));
    EXPECT_EQ(wizard->Step(), 4);
    EXPECT_TRUE(Box(209) && Box(210) && Box(212) && Box(213));
    EXPECT_EQ(wizard->windowTitle(), "Reader Gain and Speed Class Calibration Passed");
    EXPECT_EQ(StepButton()->text(), "Accept");
    EXPECT_EQ(Status(), "CALIBRATION PASSED. Click Accept button to accept the new calibration.");
    EXPECT_EQ(host.log, (std::vector<std::string>{"UpdatePMTCalibrationProgress(): Normal case 1",
                                                  "UpdatePMTCalibrationProgress(): Normal case 2",
                                                  "UpdatePMTCalibrationProgress(): Normal case 3"}));

    // The new table is written on Accept, not when the last scan ends. The status can still be
    // read afterwards because closing hides the wizard without deleting it.
    StepButton()->click();
    EXPECT_EQ(host.tableWrites, 1);
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(Status(), "Gain and Speed Class Calibration completed successfully.");
}

// Each code must appear with its own text, followed by an advice and then by text 336. Code 150
// has advice 334, the other codes here 335. Code 9999 stands for one without a text of its own, so
// the message repeats the number.
TEST_F(PMTCalibrationDialogTest, FailedCalibrationShowsCodeAndTextAndNeverAccepts) {
    struct Case {
        int code;
        std::string head;
        int advice;
    };
    const std::vector<Case> cases = {
        {150, "CALIBRATION FAILED (Error 150: exposures not equivalent).", 334},
        {151, "CALIBRATION FAILED (Error 151: exposure too low in one or more images).", 335},
        {152, "CALIBRATION FAILED (Error 152: exposure too high in one or more images).", 335},
        {153, "CALIBRATION FAILED (Error 153: internal error in gain and speed class calibration).", 335},
        {115, "CALIBRATION FAILED (Error 115: Calibrated image is not uniform in intensity).", 335},
        {65535, "CALIBRATION FAILED (Error 65535: Non-specific failure!).", 335},
        {9999, "CALIBRATION FAILED (Error 9999: Unknown error! [9999]).", 335},
    };
    for (const Case& c : cases) {
        FakeMaintenanceHost h;
        h.calibrationResult = c.code;
        CPMTCalibrationDialog w(h);
        w.show();
        w.findChild<QLineEdit*>("220")->setText("1.0");
        // Four rounds reach the result: the first click takes the exposure, and the report after
        // it finds no scan to end. The other three each start a scan and end it, for steps 2, 3
        // and 4.
        for (int step = 0; step < 4; ++step) {
            w.OnStepButton();
            w.UpdatePMTCalibrationProgress(100, false);
        }
        EXPECT_EQ(w.findChild<QLabel*>("219")->text().toStdString(),
                  c.head + " " + h.Text(c.advice) + " " + h.Text(336));
        EXPECT_EQ(w.windowTitle(), "Reader Gain and Speed Class Calibration Failed");
        EXPECT_EQ(w.findChild<QPushButton*>("1")->text(), "Retry");
        // After a failure the wizard must neither count as accepted nor have written the table,
        // since either would put a bad calibration into use.
        EXPECT_NE(w.result(), QDialog::Accepted);
        EXPECT_EQ(h.tableWrites, 0);
    }
}

// The result as the operator reads it: the whole failure text, wrapped,
// under the label of a result, not of the erase.
TEST_F(PMTCalibrationDialogTest, ResultScreenshotsShowTheWholeText) {
    for (int code : {0, 150}) {  // passed, failed
        FakeMaintenanceHost h;
        h.calibrationResult = code;
        CPMTCalibrationDialog w(h);
        w.show();
        w.findChild<QLineEdit*>("220")->setText("1.0");
        w.OnStepButton();
        for (int scan = 0; scan < 3; ++scan) {
            w.OnStepButton();
            w.UpdatePMTCalibrationProgress(50, true);
            w.UpdatePMTCalibrationProgress(100, true);
            w.EnableStepButtons(true);
            w.UpdatePMTCalibrationProgress(100, false);
        }
        // Layout changes caused by the new status text are posted as events; they have to run
        // before the label's height is measured.
        QCoreApplication::processEvents();
        auto* status = w.findChild<QLabel*>("219");
        ASSERT_FALSE(screenshots::Save(w, code == 0 ? "ks_calibration_passed" : "ks_calibration_failed").isEmpty());
        // heightForWidth gives the height the wrapped text needs at the label's present width, so
        // a smaller height would hide its last lines.
        EXPECT_GE(status->height(), status->heightForWidth(status->width())) << "the text is cut off";
        for (QLabel* label : w.findChildren<QLabel*>())
            EXPECT_FALSE(label->text().startsWith("Erasing Status")) << label->text().toStdString();
    }
}

// Shown with show rather than exec, so the test goes on without anyone having to answer.
TEST_F(PMTCalibrationDialogTest, ExposureConfirmationScreenshot) {
    CConfirmExposureMR confirm;
    confirm.show();
    EXPECT_FALSE(screenshots::Save(confirm, "ks_confirm_exposure").isEmpty());
}

// Retry keeps the exposure and repeats the scans: box 209 stays ticked, those of the three scans
// are cleared and the wizard returns to step 1, not 0. A second round then brings the total to six
// scans, the fourth being image 0 at 400 V again.
TEST_F(PMTCalibrationDialogTest, RetryGoesBackToTheFirstScan) {
    host.calibrationResult = 150;
    RunAllScans();
    StepButton()->click();
    EXPECT_EQ(wizard->Step(), 1);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(Status(), "Retry in progress...");
    EXPECT_EQ(StepButton()->text(), "Scan");
    EXPECT_EQ(wizard->windowTitle(), "Reader Gain and Speed Class Calibration (Step 2 of 4)");
    EXPECT_TRUE(Box(209));
    EXPECT_FALSE(Box(210) || Box(212) || Box(213));

    host.calibrationResult = 0;
    for (int i = 0; i < 3; ++i) RunScan();
    EXPECT_EQ(host.scans.size(), 6u);
    EXPECT_EQ(host.scans[3], std::make_pair(0, 400));
    StepButton()->click();
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
}

// The error is raised while the first scan runs. The ready notice and final report that follow
// must not end the step, and the step button stays locked while Cancel remains usable. The warning
// appears once per process, so another test in this program that raised the error earlier would
// use it up and break the count here.
TEST_F(PMTCalibrationDialogTest, ReaderErrorStopsTheStepAndWarnsOncePerProcess) {
    EnterExposure("1.0");
    StepButton()->click();
    wizard->SetReaderError();
    wizard->EnableStepButtons(true);
    wizard->UpdatePMTCalibrationProgress(100, false);
    EXPECT_EQ(wizard->Step(), 1);
    EXPECT_FALSE(StepButton()->isEnabled());
    EXPECT_TRUE(CancelButton()->isEnabled());
    EXPECT_FALSE(Control<QCheckBox>(210)->isEnabled());
    EXPECT_EQ(Control<QLabel>(222)->text(), "0%");
    EXPECT_EQ(host.log.back(), "UpdatePMTCalibrationProgress(): Exceptional case 1");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.toStdString(), host.Text(366));
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    wizard->EnableStepButtons(true);  // a later ready notice
    EXPECT_FALSE(StepButton()->isEnabled());

    // A second wizard meets the same error; its first OnStepButton takes the exposure and its
    // second starts the scan. The count of boxes must stay at one.
    CPMTCalibrationDialog second(host);
    second.show();
    second.findChild<QLineEdit*>("220")->setText("1.0");
    second.OnStepButton();
    second.OnStepButton();
    second.SetReaderError();
    second.UpdatePMTCalibrationProgress(100, false);
    EXPECT_EQ(messages.size(), 1u);
}

// The reader leaves its ready state after the exposure, so the refusal hits the scan itself. The
// fake records the request and returns false. The wizard must then be as before the click, with no
// timer running and both buttons free for another try.
TEST_F(PMTCalibrationDialogTest, RefusedScanLeavesTheButtonsUsable) {
    EnterExposure("1.0");
    host.readerState = 1;
    StepButton()->click();
    EXPECT_EQ(host.scans.size(), 1u);
    EXPECT_TRUE(StepButton()->isEnabled());
    EXPECT_TRUE(CancelButton()->isEnabled());
    EXPECT_FALSE(wizard->TimerRunning());
    wizard->UpdatePMTCalibrationProgress(100, false);
    EXPECT_EQ(wizard->Step(), 1);
}

// The calibration itself passes and just the storing of the table fails. The wizard must not close
// as accepted then, but show the failure under code 65535 and leave the step button usable.
TEST_F(PMTCalibrationDialogTest, TableNotStoredKeepsTheWizardOpen) {
    host.tableWriteSucceeds = false;
    RunAllScans();
    StepButton()->click();
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_NE(wizard->result(), QDialog::Accepted);
    EXPECT_TRUE(StepButton()->isEnabled());
    EXPECT_TRUE(Status().startsWith("CALIBRATION FAILED (Error 65535: Non-specific failure!)."));
}

// Cancels in the middle of a scan, when the timer runs and reports are still on their way. A
// report that arrives after closing must change nothing, so the step stays at 1.
TEST_F(PMTCalibrationDialogTest, CancelStopsTheTimerAtAnyStep) {
    EnterExposure("1.0");
    StepButton()->click();
    ASSERT_TRUE(wizard->TimerRunning());
    wizard->reject();
    EXPECT_FALSE(wizard->TimerRunning());
    EXPECT_EQ(wizard->result(), QDialog::Rejected);
    wizard->UpdatePMTCalibrationProgress(100, false);  // late report after closing
    EXPECT_EQ(wizard->Step(), 1);
}

}  // namespace
}  // namespace ksdialogs::test
