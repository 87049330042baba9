/*
 * Checks the main window without a database or a login: status panes, patient summary, help,
 * quitting, maximum view and the enabling of commands. A frame is built per test and driven
 * through its public calls, and the results are read from its widgets. Questions and messages go
 * to an answering prompt that the fixture installs globally, so no box waits for a user and the
 * tests can inspect what was asked.
 */
#include "AppTestSupport.h"

#include "acq/app/CMainFrame.h"
#include "acq/app/CThumbnailDlgBar.h"
#include "acq/app/Commands.h"

#include "acq/appcore/CTessaroApp.h"
#include "acq/widgets/CButtonST.h"
#include "platform/Prompt.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace app {
namespace {

// The prompt is registered through a global pointer to a member of this fixture, so TearDown has
// to clear the pointer before the member is destroyed.
class MainFrameTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        platform::SetCurrentPrompt(&prompt);
    }
    void TearDown() override {
        platform::SetCurrentPrompt(nullptr);
        AppTest::TearDown();
    }
    platform::AnsweringPrompt prompt;
};

TEST_F(MainFrameTest, StartsNotConnectedWithEmptyPanesAndShowsProgress) {
    CMainFrame frame(new QWidget);
    EXPECT_EQ(frame.ConnectionText(), QStringLiteral("Not Connected"));
    frame.ShowProgress(42, QStringLiteral("SCANNING"));
    EXPECT_EQ(frame.Progress(), 42);
    EXPECT_EQ(frame.ScanStatusText(), QStringLiteral("SCANNING"));
    EXPECT_EQ(frame.PercentageText(), QStringLiteral("42%"));
    // Sets a message first, so that the reset by -1 is shown to clear this pane too and not just
    // the progress panes.
    frame.SetMessageText(QStringLiteral("Ready"));
    frame.ShowProgress(-1, {});
    EXPECT_EQ(frame.Progress(), 0);
    EXPECT_TRUE(frame.MessageText().isEmpty() && frame.ScanStatusText().isEmpty() && frame.PercentageText().isEmpty());
    frame.ShowLoadingProgress(2, 5);
    EXPECT_EQ(frame.MessageText(), QStringLiteral("Loading... Study 2 of 5"));
    // A total of 0 ends the loading display: the text goes away instead of reading "Study 0 of 0".
    frame.ShowLoadingProgress(0, 0);
    EXPECT_TRUE(frame.MessageText().isEmpty());
    frame.show();
    frame.ShowProgress(64, QStringLiteral("SCANNING"));
    PatientSummary rex{"Smith, Rex", "M", "03/15/2004", "9", "P-17"};
    frame.UpdatePatientInfo(&rex);
    screenshots::Save(frame, "MainFrame", {1280, 800});
    frame.SetScannerConnected(true);
    EXPECT_EQ(frame.ConnectionText(), QStringLiteral("Connected"));
}

TEST_F(MainFrameTest, HelpWithoutItsFileSaysWhichFileIsMissing) {
    // OpenHelp finds the folder through the global app, here a local object whose folder holds no
    // help file.
    appcore::CTessaroApp app;
    appcore::SetTheApp(&app);
    app.SetAppFolder(folder.Path());
    CMainFrame frame(new QWidget);
    EXPECT_EQ(frame.Action(cmd::kHelpContents)->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_FALSE(frame.OpenHelp());
    // Withdrawn before the ASSERT below, which returns on failure and would leave the global
    // pointing at a destroyed local.
    appcore::SetTheApp(nullptr);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "The help file " + (folder / "Tessaro_ENG.html").string() + " was not found.");
}

TEST_F(MainFrameTest, PatientSummaryTexts) {
    CMainFrame frame(new QWidget);
    // The code "O" is spelled out as "Other". A code without a text, such as "X" further down,
    // leaves the bare label "Sex:".
    PatientSummary rex{"Smith, Rex", "O", "03/15/2004", "9", "P-17"};
    frame.UpdatePatientInfo(&rex);
    CThumbnailDlgBar* bar = frame.ThumbnailBar();
    EXPECT_EQ(bar->NameText()->text(), QStringLiteral("Name: Smith, Rex"));
    EXPECT_EQ(bar->SexText()->text(), QStringLiteral("Sex: Other"));
    EXPECT_EQ(bar->BirthDateText()->text(), QStringLiteral("DOB: 03/15/2004"));
    EXPECT_EQ(bar->AgeText()->text(), QStringLiteral("Age: 9"));
    EXPECT_EQ(bar->PatientIdText()->text(), QStringLiteral("Patient ID: P-17"));
    rex.sex = "X";
    frame.UpdatePatientInfo(&rex);
    EXPECT_EQ(bar->SexText()->text(), QStringLiteral("Sex:"));
    // A null patient empties the text completely, label included, unlike an unknown sex code.
    frame.UpdatePatientInfo(nullptr);
    EXPECT_TRUE(bar->NameText()->text().isEmpty());
}

TEST_F(MainFrameTest, QuittingAsksUnlessToldNotTo) {
    CMainFrame frame(new QWidget);
    int unloads = 0;
    frame.SetBeforeClose([&] { ++unloads; });
    frame.show();
    // The queued No answers the question close() asks. The window must stay open and the callback
    // must not have run, since the operator goes on working.
    prompt.Queue(platform::PromptAnswer::No);
    frame.close();
    EXPECT_TRUE(frame.isVisible());
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Are you sure you want to quit the application?");
    EXPECT_EQ(unloads, 0);
    frame.CloseWithoutQuestion();
    // The close may arrive through the event loop, so events are pumped until the window is gone.
    // The prompt count staying at 1 proves that no second question was asked.
    test::PumpUntil([&] { return !frame.isVisible(); });
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(unloads, 1);
}

TEST_F(MainFrameTest, MaximumViewTwiceRestoresTheBarsAndTheMenu) {
    CMainFrame frame(new QWidget);
    // Needed for the checks below: in Qt a child's isVisible() is false as long as its window is
    // hidden.
    frame.show();
    frame.ToggleMaximumView();
    EXPECT_FALSE(frame.MainToolBar()->isVisible());
    EXPECT_FALSE(frame.statusBar()->isVisible());
    EXPECT_FALSE(frame.menuBar()->isVisible());
    frame.ToggleMaximumView();
    EXPECT_TRUE(frame.MainToolBar()->isVisible());
    EXPECT_TRUE(frame.statusBar()->isVisible());
    EXPECT_TRUE(frame.menuBar()->isVisible());
    EXPECT_TRUE(frame.ThumbnailBar()->isVisible());
}

TEST_F(MainFrameTest, CommandStatesFollowTheirRules) {
    CMainFrame frame(new QWidget);
    bool loggedIn = false;
    int runs = 0;
    // Takes the command's id, its action and a rule for when it is enabled. The rule reads
    // loggedIn by reference, and UpdateCommandUI applies its answer to the menu action and the
    // thumbnail bar's button alike.
    frame.SetCommand(cmd::kStudyList, [&] { ++runs; }, [&] { return loggedIn; });
    frame.UpdateCommandUI();
    EXPECT_FALSE(frame.Action(cmd::kStudyList)->isEnabled());
    EXPECT_FALSE(frame.ThumbnailBar()->Button(cmd::kStudyList)->isEnabled());
    EXPECT_FALSE(frame.Action(cmd::kAcquireStudy)->isEnabled());  // nobody carries it out yet
    loggedIn = true;
    frame.UpdateCommandUI();
    EXPECT_TRUE(frame.ThumbnailBar()->Button(cmd::kStudyList)->isEnabled());
    frame.ThumbnailBar()->Button(cmd::kStudyList)->click();
    EXPECT_EQ(runs, 1);
    // A drop-down button opens its menu when one of its items can run.
    EXPECT_FALSE(frame.Action(cmd::kLayout)->isEnabled());
    // Given without a rule, this command counts as enabled. kLayout has no action of its own here;
    // it becomes enabled through this item of its menu.
    frame.SetCommand(cmd::kLayout2x2, [] {});
    frame.UpdateCommandUI();
    EXPECT_TRUE(frame.Action(cmd::kLayout)->isEnabled());
}

}  // namespace
}  // namespace app
