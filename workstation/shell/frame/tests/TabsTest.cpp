// The tab strip over the study windows and the control bars of one monitor.
#include "FrameTestSupport.h"

#include "ws/controls/CButtonST.h"
#include "ws/frame/CMDITabs.h"
#include "ws/frame/MultiControlBar.h"
#include "ws/paging/CoolDialog.h"
#include "ws/toolbar/IEToolBar.h"

#include <QLabel>
#include <QTest>

using namespace ws;

namespace {

// Gives each test a shown frame over one monitor, with helpers to open studies and click their
// tabs. owned_ holds the frame and frame_ only points to it, so the helpers work only after SetUp
// has created it.
class TabsTest : public ws::test::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        owned_ = std::make_unique<CMainFrame>();
        frame_ = owned_.get();
        ASSERT_TRUE(frame_->OnCreate(kMonitorsSingle));
        // The fixed size and the wait for exposure matter: the clicks use real tab rectangles, and
        // the visibility checks need a frame that is on screen.
        frame_->resize(1200, 800);
        frame_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_));
    }

    // A study window as the template makes it: minimised, then activated by
    // the open-document rule.
    CChildFrame* Open(const QString& title) {
        auto* view = new QLabel(title);
        view->setWindowTitle(title);
        auto* child = new CChildFrame;
        child->Create(frame_->MdiArea(), view, 1);
        // open_ counts the studies opened and does not go down on a close, so a study opened after
        // a close still gets the next higher number.
        child->ActivateFrame(++open_);
        Strip().Update();
        return child;
    }
    CMDITabs& Strip() { return *frame_->ControlBars().tabs; }
    QStringList Titles() {
        QStringList titles;
        for (int i = 0; i < Strip().count(); ++i) titles << Strip().tabText(i);
        return titles;
    }
    void Click(int tab, int dx, Qt::KeyboardModifiers keys = {}) {
        // dx < 0: the middle of the tab.
        const QRect r = Strip().tabRect(tab);
        // An offset past the tab's end is pulled back inside it: with left 100 and right 140, dx =
        // 60 gives 139 and not 160.
        const int x = dx < 0 ? r.center().x() : std::min(r.left() + dx, r.right() - 1);
        QTest::mouseClick(&Strip(), Qt::LeftButton, keys, QPoint(x, r.center().y()));
    }

    std::unique_ptr<CMainFrame> owned_;
    CMainFrame* frame_ = nullptr;
    int open_ = 0;
};

}  // namespace

TEST_F(TabsTest, ASecondStudyOpensMinimisedWithoutTakingTheActivation) {
    CChildFrame* first = Open("Doe^Rex CR");
    EXPECT_TRUE(first->isMaximized());
    EXPECT_TRUE(Strip().isVisible());
    CChildFrame* second = Open("Roe^Max CT");
    EXPECT_TRUE(second->isMinimized());
    EXPECT_EQ(frame_->MdiArea().activeSubWindow(), first);
    EXPECT_EQ(Titles(), QStringList({"Doe^Rex CR", "Roe^Max CT"}));
    EXPECT_EQ(Strip().currentIndex(), 0);
    // Its tab brings it up maximised and active.
    Click(1, -1);
    EXPECT_EQ(frame_->MdiArea().activeSubWindow(), second);
    EXPECT_TRUE(second->isMaximized());
}

TEST_F(TabsTest, ClosingTheMiddleOfThreeKeepsTheOrder) {
    Open("One");
    CChildFrame* middle = Open("Two");
    Open("Three");
    ASSERT_EQ(Titles(), QStringList({"One", "Two", "Three"}));
    middle->close();
    QCoreApplication::processEvents();
    // Outside a running event loop processEvents leaves deferred deletions waiting, so they are
    // sent by hand. Without this the closed window could still exist when the strip is updated.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    Strip().Update();
    EXPECT_EQ(Titles(), QStringList({"One", "Three"}));
    EXPECT_TRUE(ws::test::SaveFrame(*frame_, "tabs-two-of-three"));
}

TEST_F(TabsTest, AClickOnTheCurrentTabsIconClosesItElsewhereItSelects) {
    Open("One");
    Open("Two");
    // The second study opens minimised and is not current, so it has to be selected before a click
    // on its icon can count as one on the current tab.
    Click(1, -1);  // selects the second
    ASSERT_EQ(Strip().currentIndex(), 1);
    EXPECT_EQ(Strip().count(), 2);
    // 8 and 26 lie just outside the closing area, while 9 and 25 below are its first and last
    // pixels. Together they pin both edges.
    for (int dx : {5, 8, 26, 60}) {
        Click(1, dx);
        EXPECT_EQ(Strip().count(), 2) << dx;
    }
    Click(1, 9);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    Strip().Update();
    EXPECT_EQ(Titles(), QStringList({"One"}));
    Open("Two again");
    Click(1, 25);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    Strip().Update();
    EXPECT_EQ(Titles(), QStringList({"One"}));
}

TEST_F(TabsTest, ShiftOnOneThenFourSelectsOneToFourAndCtrlTogglesOne) {
    for (const char* t : {"A", "B", "C", "D", "E"}) Open(t);
    // The first Shift click sets the anchor and the second marks all from there to the clicked
    // tab, here 0 to 3. The anchor then goes back to -1.
    Click(0, -1, Qt::ShiftModifier);
    Click(3, -1, Qt::ShiftModifier);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Strip().FrameAt(i)->selected, i < 4 ? 1 : 0) << i;
    EXPECT_EQ(Strip().currentIndex(), 3);
    EXPECT_EQ(Strip().anchorTab, -1);
    Click(4, -1, Qt::ControlModifier);
    EXPECT_EQ(Strip().FrameAt(4)->selected, 1);
    // Four marks from the range and one from the Ctrl click make five.
    EXPECT_EQ(frame_->ControlBars().SelectedTabs().size(), 5u);
    // In compare mode clicks change no mark.
    frame_->ControlBars().compareMode = true;
    Click(2, -1, Qt::ControlModifier);
    EXPECT_EQ(Strip().FrameAt(2)->selected, 1);
    frame_->ControlBars().compareMode = false;
    EXPECT_TRUE(ws::test::SaveFrame(*frame_, "tabs-five"));
}

TEST_F(TabsTest, ViewTabsHidesTheStripForGoodAndShowsItAgain) {
    Open("One");
    EXPECT_TRUE(Strip().isVisible());
    // The switch works through minimumTabs: the special value hides the strip whatever is open,
    // and 1 lets a single study show it.
    frame_->ControlBars().ToggleTabs();
    EXPECT_EQ(Strip().minimumTabs, kHideTabsForGood);
    EXPECT_FALSE(Strip().isVisible());
    EXPECT_FALSE(frame_->ControlBars().TabsChecked());
    frame_->ControlBars().ToggleTabs();
    EXPECT_EQ(Strip().minimumTabs, 1);
    EXPECT_TRUE(Strip().isVisible());
    // Print preview hides it and gives it back.
    frame_->ControlBars().SetPreviewMode(true);
    EXPECT_FALSE(Strip().isVisible());
    frame_->ControlBars().SetPreviewMode(false);
    EXPECT_TRUE(Strip().isVisible());
}

TEST_F(TabsTest, TheBarsShowNumbersOnlyWhenTheyChangeAndZeroHidesTheImageField) {
    MultiControlBar& bars = frame_->ControlBars();
    CoolDialog& page = *bars.pageControls;
    bars.UpdateControls(2, 12, 2, nullptr, {});
    // The third number is 0 here, which leaves row 2 at the 2 from the first call, while row 0
    // takes the new 5 of 40.
    bars.UpdateControls(5, 40, 0, nullptr, {});
    EXPECT_EQ(page.Page(0), 5);
    EXPECT_EQ(page.Count(0), 40);
    EXPECT_EQ(page.Page(2), 2);
    EXPECT_GE(page.Position(0), 0);
    // The same numbers again leave the row alone.
    page.SetItem(0, 7, 40);
    bars.UpdateControls(5, 40, 0, nullptr, {});
    EXPECT_EQ(page.Page(0), 7);
    bars.UpdateControls(0, 40, 0, nullptr, {});
    EXPECT_EQ(page.Position(0), -1);
    EXPECT_EQ(MultiControlBar::ShownImage(), 0);
}

TEST_F(TabsTest, ClosingTab2Of124SelectedLeaves1And3) {
    MultiControlBar& bars = frame_->ControlBars();
    for (const char* t : {"1", "2", "3", "4"}) {
        Open(t);
        // Open does not report the new document, so the count is raised by hand here; the calls
        // with false below rely on it.
        bars.OnDocumentCountChanged(true);
    }
    for (int tab : {0, 1, 3}) {
        Strip().setCurrentIndex(tab);
        Strip().FrameAt(tab)->OnCommand(cmd::kToggleSelect);
    }
    ASSERT_EQ(bars.SelectedTabs(), (std::vector<int>{0, 1, 3}));
    // The current tab stands for the document being closed. Its mark goes and the later ones move
    // down by one: 0, 1, 3 becomes 0, 2.
    Strip().setCurrentIndex(1);
    bars.OnDocumentCountChanged(false);
    EXPECT_EQ(bars.SelectedTabs(), (std::vector<int>{0, 2}));
    EXPECT_EQ(MultiControlBar::OpenDocuments(), 3);
    // Three more closes bring the count from 3 to 0, and with no document left the image field is
    // hidden.
    for (int i = 0; i < 3; ++i) bars.OnDocumentCountChanged(false);
    EXPECT_EQ(bars.pageControls->Position(0), -1);
}

TEST_F(TabsTest, TheSingleSetHasTheToolbarItsDropDownsThePageRowAndAFlatPatientButton) {
    MultiControlBar& bars = frame_->ControlBars();
    ASSERT_NE(bars.toolBar, nullptr);
    EXPECT_EQ(bars.toolBar->Layout(), (std::vector<int>{32838, 32833, 32828, 32839, 0, 32830, 32829, 32785, 32836, 0,
                                                        32834, 32837, 32841}));
    ASSERT_EQ(bars.toolBar->DropDowns().size() >= 2, true);
    EXPECT_EQ(bars.patientButton->property("controlId").toInt(), kPatientButtonId);
    EXPECT_TRUE(bars.patientButton->IsFlat());
    // A position of -1 means that the row is not shown, so the single set does without rows 1, 3
    // and 4.
    EXPECT_EQ(bars.pageControls->Position(4), -1);
    EXPECT_EQ(bars.pageControls->Position(3), -1);
    EXPECT_EQ(bars.pageControls->Position(1), -1);
    EXPECT_EQ(bars.pageControls->Name(2), "Ser");
    EXPECT_EQ(bars.pageControls->Name(0), "Img");
    // Toolbar hidden, strip shown: the bars are the strip's height alone.
    Open("One");
    bars.ToggleBands();
    EXPECT_EQ(bars.GetBarsHeight(), Strip().height());
    std::vector<QRect> areas;
    EXPECT_EQ(bars.GetViewAreas(areas), 1);
}
