/*
 * Tests the small dialogs, the filtering edit field and the list of open dialogs. Modal dialogs
 * are driven by handlers armed before they open, the others are shown or called directly. The
 * fixture points the machine registry at a temporary folder and loads the configuration from it,
 * so a setting that a dialog stores can be read back without touching the real one.
 */
#include "acq/widgets/CDlgStitchWarning.h"
#include "acq/widgets/COpenDialogList.h"
#include "acq/widgets/CPaperPrintDlg.h"
#include "acq/widgets/CParsedEdit.h"
#include "acq/widgets/CRetryAbort.h"
#include "acq/widgets/CWaitDlg.h"

#include "acq/appcore/CSystemConfiguration.h"
#include "acq/appcore/CTessaroApp.h"
#include "screenshots/Screenshot.h"
#include "testing/TempFolder.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace widgets {
namespace {

class SmallDialogsTest : public ::testing::Test {
protected:
    // The variable has to be set before the registry is opened below, so that the opened hive is
    // the one in the test's folder.
    void SetUp() override {
        screenshots::EnsureApplication();
        ::setenv(platform::registry::kLocalMachineFolderVariable, (folder / "machine").c_str(), 1);
        appcore::Config().Load(platform::registry::Registry::Open(platform::registry::Hive::LocalMachine),
                               folder.Path());
    }
    // A new folder for each test, so a stored setting such as the hidden warning does not reach
    // the next one.
    testing_support::TempFolder folder{"widgets"};
};

TEST_F(SmallDialogsTest, RetryAbortEndsWithFourOrThree) {
    // One dialog object serves both rounds, so it also has to give the right result when run a
    // second time.
    CRetryAbort dialog;
    dialog.SetMessage(QStringLiteral("Failed to open database connection."));
    for (auto [label, result] : {std::pair{"Retry", CRetryAbort::kRetry}, std::pair{"Abort", CRetryAbort::kAbort}}) {
        screenshots::WhenModal<CRetryAbort>([label = QString::fromLatin1(label)](CRetryAbort* d) {
            for (QPushButton* b : d->findChildren<QPushButton*>())
                if (b->text() == label) b->click();
        });
        EXPECT_EQ(dialog.exec(), result) << label;
    }
}

TEST_F(SmallDialogsTest, WaitBoxShowsAWorkersStatusAndKeepsCancelHidden) {
    CWaitDlg wait;
    wait.OpenAnimation();
    wait.show();
    // The worker only queues the text; the label changes when this thread runs its events below.
    std::thread worker([&] { wait.PostStatus(QStringLiteral("Copying 1.2.840.1.dcm")); });
    worker.join();
    // After the join the queued call is certain to be waiting, so one round of events delivers it.
    QCoreApplication::processEvents();
    EXPECT_EQ(wait.StatusText(), QStringLiteral("Copying 1.2.840.1.dcm"));
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    // Every button not labelled OK is taken for Cancel, and the ASSERT below makes sure both were
    // found.
    for (QPushButton* b : wait.findChildren<QPushButton*>()) (b->text() == "OK" ? ok : cancel) = b;
    ASSERT_TRUE(ok && cancel);
    EXPECT_TRUE(ok->isVisible());
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(wait.windowTitle(), QStringLiteral("Processing..."));
    screenshots::Save(wait, "CWaitDlg", {420, 150});
}

// Names from outside (an import folder, a peer) are shown as they are: a
// path that looks like markup is not rendered as such.
TEST_F(SmallDialogsTest, PathsFromOutsideAreShownAsPlainText) {
    const QString path = QStringLiteral("/media/<b>import</b>/1.2.840.1.dcm");
    CWaitDlg wait;
    wait.SetStatusText(path);
    CRetryAbort retry;
    retry.SetMessage(path);
    for (QDialog* dialog : {static_cast<QDialog*>(&wait), static_cast<QDialog*>(&retry)}) {
        // Makes the test fail if no label carries the path, in which case the format check would
        // never run.
        bool shown = false;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->text() == path) {
                shown = true;
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
            }
        EXPECT_TRUE(shown);
    }
}

TEST_F(SmallDialogsTest, PaperPrintShowsThePage) {
    CPaperPrintDlg print;
    // A new dialog already names page 1, before any text is set.
    EXPECT_EQ(print.ProgressText(), QStringLiteral("Paper Printing Page 1 ..."));
    print.SetProgressText(QStringLiteral("Printing Page 2 ..."));
    screenshots::Save(print, "CPaperPrintDlg", {300, 100});
}

TEST_F(SmallDialogsTest, ParsedEditKeepsToItsCharacterClasses) {
    CParsedEdit edit(nullptr, CParsedEdit::kLettersAndDigits);
    edit.show();
    // The hyphen, the dot and the space are refused one by one, with a beep each: three beeps, and
    // "ab1c2" stays.
    QTest::keyClicks(&edit, QStringLiteral("ab-1.c 2"));
    EXPECT_EQ(edit.text(), QStringLiteral("ab1c2"));
    EXPECT_EQ(edit.BeepCount(), 3);
    // Backspace is a control character outside the letter and digit classes, yet it must still
    // edit.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QStringLiteral("ab1c"));
    edit.clear();
    // One bad character, the space, refuses the whole text; "xy" is not kept.
    edit.insert(QStringLiteral("x y"));  // pasted: refused whole
    EXPECT_EQ(edit.text(), QString());

    CParsedEdit digits(nullptr, CParsedEdit::kDigits);
    EXPECT_FALSE(digits.Accepts(QChar('a')));
    EXPECT_TRUE(digits.Accepts(QChar('7')));
    EXPECT_TRUE(digits.Accepts(QChar('\b')));
}

// The beep count carries on through the test: one refusal at each end of the range, then a
// silenced one.
TEST_F(SmallDialogsTest, SpinStepsStayWithinTheirRangeAndTheOwnerMaySilenceTheBeep) {
    CParsedEdit edit(nullptr, CParsedEdit::kDigits);
    edit.setText(QStringLiteral("32767"));
    // 32767 is the upper end: the text stays, and the refused step beeps once.
    edit.Step(+1);
    EXPECT_EQ(edit.text(), QStringLiteral("32767"));
    EXPECT_EQ(edit.BeepCount(), 1);
    edit.setText(QStringLiteral("0"));
    // 0 is the lower end; this is the second beep.
    edit.Step(-1);
    EXPECT_EQ(edit.text(), QStringLiteral("0"));
    edit.Step(+1);
    EXPECT_EQ(edit.text(), QStringLiteral("1"));
    // After a step the new number is selected.
    EXPECT_EQ(edit.selectedText(), QStringLiteral("1"));
    int told = 0;
    // Connected only now, so the two earlier refusals are not in its count. The owner answers
    // through the pointer, and setting it to true keeps the beep away.
    QObject::connect(&edit, &CParsedEdit::badInput, [&](CParsedEdit*, bool* suppress) {
        ++told;
        *suppress = true;
    });
    edit.setText(QStringLiteral("abc"));
    // Stepping from a text that is no number counts as bad input: the owner is told once and the
    // beep count stays at 2.
    edit.Step(+1);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(edit.BeepCount(), 2);
}

TEST_F(SmallDialogsTest, StitchWarningStopsOnceTheBoxIsTicked) {
    int shown = 0;
    // Ticks the box before accepting, so that the choice is there when the dialog closes.
    auto tickAndClose = [&](CDlgStitchWarning* d) {
        ++shown;
        screenshots::Save(*d, "CDlgStitchWarning");
        d->SetDoNotShowAgain(true);
        d->accept();
    };
    screenshots::WhenModal<CDlgStitchWarning>(tickAndClose);
    CDlgStitchWarning::ShowIfWanted(nullptr);
    EXPECT_EQ(shown, 1);
    platform::registry::Value value;
    // Reads the setting straight from the registry, to show that the choice was stored and not
    // just remembered by the dialog.
    ASSERT_EQ(appcore::Config().Machine().GetValue(appcore::kTessaroKey, "HideStitchWarning", value),
              platform::registry::kSuccess);
    EXPECT_EQ(value.AsDword(), 1u);
    // No handler is armed this time, so a dialog would stay open and hold the test here.
    CDlgStitchWarning::ShowIfWanted(nullptr);  // returns without a dialog
    EXPECT_EQ(shown, 1);
}

TEST_F(SmallDialogsTest, LogoutClosesTheRegisteredDialogsNewestFirst) {
    std::vector<int> closed;
    // The dialogs are locals and the list is given their addresses; they are declared before it
    // and so outlive it.
    QDialog first, second;
    QObject::connect(&first, &QDialog::finished, [&] { closed.push_back(1); });
    QObject::connect(&second, &QDialog::finished, [&] { closed.push_back(2); });
    first.show();
    second.show();
    COpenDialogList list;
    list.Add(&first);
    list.Add(&second);
    // Adding a dialog again changes nothing, so the count below is 2.
    list.Add(&second);
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_TRUE(list.Contains(&first));
    list.CloseAll();
    // The dialog added last goes first, and each finishes exactly once; the list is empty
    // afterwards.
    EXPECT_EQ(closed, std::vector<int>({2, 1}));
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(first.isVisible());
}

}  // namespace
}  // namespace widgets
