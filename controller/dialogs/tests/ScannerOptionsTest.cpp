/*
 * Tests the reader maintenance dialog and the way from it through the password dialog into the
 * calibration wizard, all against the fake host. The host's values are set first and the dialog is
 * built after them, because its fields are checked as soon as it exists. A click on button 201
 * runs the password dialog and the wizard modally, one after the other, and returns when both are
 * closed. Their answers are therefore armed with WhenModal before the click, and the host is
 * examined afterwards.
 */
#include "DialogTestSupport.h"
#include "FakeMaintenanceHost.h"
#include "dialogs/CPMTCalibrationDialog.h"
#include "dialogs/CPassword.h"
#include "dialogs/CScannerOptions.h"
#include "screenshots/Screenshot.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace ksdialogs::test {
namespace {

// Takes the dialog as an argument because the tests look for controls in more than one kind of
// dialog.
template <typename W>
W* Control(QWidget& dialog, int id) {
    auto* w = dialog.findChild<W*>(QString::number(id));
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

class ScannerOptionsTest : public DialogTest {
protected:
    FakeMaintenanceHost host;
};

TEST_F(ScannerOptionsTest, OpensWithTheReadersValues) {
    // The milliseconds are cut, not rounded: 45999 shows as 45.
    host.eraseTimeMs = 45999;  // whole seconds are shown
    host.Ini().WriteString("K-Series", "AutoPark", "1");
    CScannerOptions dialog(host);
    EXPECT_EQ(Control<QLineEdit>(dialog, 203)->text(), "45");
    EXPECT_EQ(Control<QLabel>(dialog, 202)->text(), "01/02/24 10:11:12");
    EXPECT_TRUE(Control<QCheckBox>(dialog, 205)->isChecked());
    EXPECT_TRUE(Control<QLineEdit>(dialog, 203)->isEnabled());
}

TEST_F(ScannerOptionsTest, Screenshots) {
    host.eraseTimeMs = 120000;
    // Without this setting the calibration file controls stay hidden and would be missing from the
    // picture.
    host.Ini().WriteString("K-Series", "ShowPMTCalibMenu", "1");
    CScannerOptions dialog(host);
    dialog.show();
    EXPECT_FALSE(screenshots::Save(dialog, "ks_reader_maintenance").isEmpty());
    CPassword password(host);
    password.show();
    EXPECT_FALSE(screenshots::Save(password, "ks_maintenance_password").isEmpty());
}

// The flag governs the field and its button together, so a locked time can't be set by clicking
// alone.
TEST_F(ScannerOptionsTest, EraseTimeFieldFollowsTheControllersFlag) {
    host.eraseTimeChangeable = false;
    CScannerOptions dialog(host);
    EXPECT_FALSE(Control<QLineEdit>(dialog, 203)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(dialog, 204)->isEnabled());
}

// Exactly "1" shows the controls; "0", "2" and a missing key all hide them. Each case has its own
// host, since a key written by an earlier case would spoil the one that needs it missing.
TEST_F(ScannerOptionsTest, CalibrationFileControlsOnlyWithShowPMTCalibMenu1) {
    struct Case {
        const char* value;  // nullptr: key missing
        bool shown;
    };
    for (const Case& c : {Case{"1", true}, Case{"0", false}, Case{nullptr, false}, Case{"2", false}}) {
        FakeMaintenanceHost h;
        if (c.value) h.Ini().WriteString("K-Series", "ShowPMTCalibMenu", c.value);
        CScannerOptions dialog(h);
        // Needed for the check below: a child widget never counts as visible while its window is
        // hidden.
        dialog.show();
        SCOPED_TRACE(c.value ? c.value : "missing");
        for (int id : {224, 225, 226, 227, 228, 229})
            EXPECT_EQ(dialog.findChild<QWidget*>(QString::number(id))->isVisible(), c.shown) << id;
        // The choice is preset even while the radio buttons are hidden.
        EXPECT_TRUE(Control<QRadioButton>(dialog, 225)->isChecked());
    }
}

// The leading digits are taken as seconds, so "30s" gives 30000 ms. Milliseconds must fit 32 bits:
// 2147483647 ms holds 2147483 whole seconds, so 99999999 is held at 2147483000.
TEST_F(ScannerOptionsTest, SetEraseTimeTakesTheLeadingNumberAndWritesTheTextAsTyped) {
    struct Case {
        const char* typed;
        std::int32_t ms;
    };
    for (const Case& c : {Case{"45", 45000}, Case{"30s", 30000}, Case{"0", 0}, Case{"+12", 12000},
                          Case{"99999999", 2147483000}}) {
        CScannerOptions dialog(host);
        Control<QLineEdit>(dialog, 203)->setText(c.typed);
        Control<QPushButton>(dialog, 204)->click();
        EXPECT_EQ(host.eraseTimeMs, c.ms) << c.typed;
        // The setting keeps the typed text, "30s" or 99999999, and not the number that was made of
        // it.
        EXPECT_EQ(host.Ini().GetString("K-Series", "EraseTime ", "-"), c.typed);
    }
    EXPECT_TRUE(messages.empty());
}

// A text with no number in front would be an erase time of 0, the erase
// switched off: it is refused with a message and nothing changes.
TEST_F(ScannerOptionsTest, EraseTimeWithoutANumberIsRefusedAndChangesNothing) {
    for (const char* typed : {"abc", "", "  ", "-5", "s30"}) {
        // Time, setting and messages are put back each round, so every refused text is judged
        // against the same start.
        host.eraseTimeMs = 120000;
        host.Ini().WriteString("K-Series", "EraseTime", "120");
        messages.clear();
        CScannerOptions dialog(host);
        Control<QLineEdit>(dialog, 203)->setText(typed);
        Control<QPushButton>(dialog, 204)->click();
        EXPECT_EQ(host.eraseTimeMs, 120000) << typed;
        // Written above as EraseTime and read here with a trailing blank; both names must reach
        // the same entry.
        EXPECT_EQ(host.Ini().GetString("K-Series", "EraseTime ", "-"), "120") << typed;
        ASSERT_EQ(messages.size(), 1u) << typed;
        EXPECT_TRUE(messages[0].text.startsWith("The erase time is a whole number of seconds")) << typed;
    }
}

// Each click writes at once, with no further button to press. Switching off writes "0" instead of
// removing the key, which the default "-" would reveal.
TEST_F(ScannerOptionsTest, AutoParkWritesOneOrZero) {
    CScannerOptions dialog(host);
    auto* box = Control<QCheckBox>(dialog, 205);
    box->click();
    EXPECT_EQ(host.Ini().GetString("K-Series", "AutoPark", "-"), "1");
    box->click();
    EXPECT_EQ(host.Ini().GetString("K-Series", "AutoPark", "-"), "0");
}

TEST_F(ScannerOptionsTest, ParkAndDisconnectReachTheController) {
    CScannerOptions dialog(host);
    Control<QPushButton>(dialog, 206)->click();
    Control<QPushButton>(dialog, 207)->click();
    EXPECT_EQ(host.parks, 1);
    EXPECT_EQ(host.disconnects, 1);
}

// One click on 201 runs the whole chain. A notice, text 368, comes before the password dialog, so
// the refusal of the wrong password is the second message. The password dialog has to stay open
// for another try, and the wizard opens after the right one.
TEST_F(ScannerOptionsTest, WrongPasswordKeepsTheDialogOpenAndACorrectOneOpensTheWizard) {
    CScannerOptions dialog(host);
    bool wizardSeen = false;
    WhenModal<CPassword>([&](CPassword* password) {
        auto* field = Control<QLineEdit>(*password, 208);
        // Differs from the right password in one capital letter, so this shows that case matters.
        field->setText("Quenbrim");
        password->accept();
        EXPECT_TRUE(password->isVisible());
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1].text, "Invalid Password.");
        EXPECT_EQ(messages[1].icon, MessageIcon::Information);
        field->setText("quenbrim");
        password->accept();
    });
    WhenModal<CPMTCalibrationDialog>([&](CPMTCalibrationDialog* wizard) {
        wizardSeen = true;
        EXPECT_TRUE(host.calibrationMode);
        EXPECT_NE(host.progress, nullptr) << "the wizard's progress";
        // The erase time is 0 while the wizard is open; the tests of a cancelled and a passed
        // wizard check that it returns.
        EXPECT_EQ(host.eraseTimeMs, 0);
        wizard->reject();
    });
    Control<QPushButton>(dialog, 201)->click();

    EXPECT_TRUE(wizardSeen);
    EXPECT_EQ(host.passwordChecks, 2);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].caption, "Tessaro");
    EXPECT_EQ(messages[0].text.toStdString(), host.Text(368));
}

// Cancelling must undo what the start of the calibration changed: the erase time goes from 0 back
// to 120000, calibration mode ends and the host no longer holds a progress pointer. The date
// stays, both in the host and on the label, since no new calibration was made.
TEST_F(ScannerOptionsTest, CancelledWizardRestoresTheEraseTimeAndKeepsTheDate) {
    CScannerOptions dialog(host);
    WhenModal<CPassword>([](CPassword* password) {
        Control<QLineEdit>(*password, 208)->setText("quenbrim");
        password->accept();
    });
    WhenModal<CPMTCalibrationDialog>([](CPMTCalibrationDialog* wizard) { wizard->reject(); });
    Control<QPushButton>(dialog, 201)->click();

    EXPECT_EQ(host.eraseTimeMs, 120000);
    EXPECT_FALSE(host.calibrationMode);
    EXPECT_EQ(host.progress, nullptr);
    EXPECT_EQ(host.lastCalibrationDate, "01/02/24 10:11:12");
    EXPECT_EQ(Control<QLabel>(dialog, 202)->text(), "01/02/24 10:11:12");
}

TEST_F(ScannerOptionsTest, PassedWizardStampsTheCalibrationDate) {
    CScannerOptions dialog(host);
    // A fixed clock makes the stamp predictable: 4 March 2031, 05:06:07 becomes "03/04/31
    // 05:06:07".
    dialog.SetClock([] { return QDateTime(QDate(2031, 3, 4), QTime(5, 6, 7)); });
    WhenModal<CPassword>([](CPassword* password) {
        Control<QLineEdit>(*password, 208)->setText("quenbrim");
        password->accept();
    });
    // Accepts at once without any scan, since the wizard's result is what decides whether the date
    // is stamped.
    WhenModal<CPMTCalibrationDialog>([](CPMTCalibrationDialog* wizard) { wizard->accept(); });
    Control<QPushButton>(dialog, 201)->click();

    EXPECT_EQ(host.lastCalibrationDate, "03/04/31 05:06:07");
    EXPECT_EQ(Control<QLabel>(dialog, 202)->text(), "03/04/31 05:06:07");
    EXPECT_EQ(host.eraseTimeMs, 120000);
    EXPECT_FALSE(host.calibrationMode);
}

// The password once had a built-in value that opened the calibration on
// every installation; without a setting it now stays locked.
TEST_F(ScannerOptionsTest, WithoutAMaintenancePasswordTheCalibrationStaysLocked) {
    // An empty hash makes the fake report that no password is set.
    host.passwordHash.clear();
    CScannerOptions dialog(host);
    bool asked = false;
    // Armed though no dialog is expected: should one open after all, the callback closes it and
    // the test fails instead of waiting.
    WhenModal<CPassword>([&](CPassword* password) {
        asked = true;
        password->reject();
    });
    Control<QPushButton>(dialog, 201)->click();
    // Lets anything still queued run before asked is checked.
    QApplication::processEvents();
    EXPECT_FALSE(asked);
    EXPECT_EQ(host.passwordChecks, 0);
    EXPECT_FALSE(host.calibrationMode);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_NE(messages[0].text.indexOf("ks-setup maintenance-password"), -1) << messages[0].text.toStdString();
}

// Cancelling the password must leave no trace: no check, no change of the erase time, and the -1
// shows that calibration mode was not entered.
TEST_F(ScannerOptionsTest, CancelledPasswordStartsNoCalibration) {
    CScannerOptions dialog(host);
    WhenModal<CPassword>([](CPassword* password) { password->reject(); });
    Control<QPushButton>(dialog, 201)->click();
    EXPECT_EQ(host.passwordChecks, 0);
    EXPECT_EQ(host.eraseTimesSet.size(), 0u);
    EXPECT_EQ(host.eraseTimeMsAtEntry, -1);
}

// Two restores through the same dialog: the first from the typed path as source 0 succeeds, the
// second from the history as source 1 fails with 355. The date label must show the restored date
// after the first and keep it after the second.
TEST_F(ScannerOptionsTest, RestoreReportsSuccessOrTheFailureText) {
    host.Ini().WriteString("K-Series", "ShowPMTCalibMenu", "1");
    CScannerOptions dialog(host);
    Control<QLineEdit>(dialog, 227)->setText("/data/cal.txt");
    Control<QPushButton>(dialog, 224)->click();
    host.restoreResult = 355;
    Control<QRadioButton>(dialog, 226)->click();
    Control<QPushButton>(dialog, 224)->click();

    ASSERT_EQ(host.restores.size(), 2u);
    EXPECT_EQ(host.restores[0], std::make_pair(std::string("/data/cal.txt"), 0));
    EXPECT_EQ(host.restores[1].second, 1);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text.toStdString(), host.Text(360));
    EXPECT_EQ(messages[0].icon, MessageIcon::Information);
    EXPECT_EQ(Control<QLabel>(dialog, 202)->text(), "12/17/26 09:05:07") << "the restored calibration's date";
    // The host passes the file it used back through its path argument, and the failure text has to
    // name that one.
    EXPECT_EQ(messages[1].text,
              "Unable to read file /history/PMT_01234_20261217_090507.txt's size, file may be corrupted!")
        << "the history file that was looked at, not the path field";
    EXPECT_EQ(messages[1].icon, MessageIcon::Error);
}

// Needs no fixture, as the function is static and builds no widget. The year is cut to two digits,
// so 2009 gives "09" and 2100 gives "00"; month, day and time keep their leading zeros.
TEST(CalibrationDateTest, FormatsMonthDayYearInCentury) {
    EXPECT_EQ(CScannerOptions::FormatCalibrationDate(QDateTime(QDate(2009, 12, 31), QTime(23, 59, 58))),
              "12/31/09 23:59:58");
    EXPECT_EQ(CScannerOptions::FormatCalibrationDate(QDateTime(QDate(2100, 1, 2), QTime(0, 0, 0))),
              "01/02/00 00:00:00");
}

}  // namespace
}  // namespace ksdialogs::test
