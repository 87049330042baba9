/*
 * Drives a real row inside a shown panel with mouse and key events and compares the list's texts,
 * the geometry and what the page callback heard. SetUp creates the row afresh for each test with
 * every level at 1/1. The callback is a plain function without an owner pointer, so its record is
 * static and SetUp has to clear it.
 */
#include "ws/paging/CoolDialog.h"

#include "ws/controls/AutoButton.h"
#include "ws/controls/CCJFlatComboBox.h"
#include "ws/controlstest/ControlsTest.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTest>

namespace ws {
namespace {

// What the page callback heard, and the page count it answers with.
struct Pages {
    static inline std::vector<std::pair<int, int>> calls;
    static inline int answer = 0;
    static void Callback(int level, int page, int* count) {
        calls.emplace_back(level, page);
        *count = answer;
    }
};

// Records the keys that reach the panel, i.e. that the row let through.
class Panel : public QWidget {
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

class CoolDialogTest : public test::ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        Pages::calls.clear();
        Pages::answer = 0;
        QApplication::setDoubleClickInterval(500);
        panel.resize(300, 100);
        panel.show();
        // Images and callback come before Create, because Layout hands the images to the buttons
        // there.
        row.SetPrevButtonImages(test::kPreviousActive, test::kPreviousNormal);
        row.SetNextButtonImages(test::kNextActive, test::kNextNormal);
        row.SetPageCallback(&Pages::Callback);
        ASSERT_TRUE(row.Create(&panel));
    }
    QStringList Texts() const {
        QStringList texts;
        for (int i = 0; i < row.List()->count(); ++i) texts << row.List()->itemText(i);
        return texts;
    }
    // Only the image level shown, at `page` of `count`.
    void OnlyImages(int page, int count) {
        // Level 0 is left out of the loop, so it ends up as the one entry at row 0, which the
        // buttons then page.
        for (int level = 1; level < CoolDialog::kLevels; ++level) row.HideItem(level);
        row.SetItem(0, page, count);
    }
    // Keeps the mouse down until the button stops repeating by itself, for 5 seconds at most. A
    // failed ASSERT leaves just this helper, so the calling test still goes on to its own checks.
    void Hold(AutoButton* button) {
        QTest::mousePress(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !button->Repeating(); }, 5000));
        QTest::mouseRelease(button, Qt::LeftButton);
    }

    // The row becomes a child of the panel, so it must be declared after it: members are destroyed
    // in reverse order, and the row then leaves the panel before the panel deletes its children.
    Panel panel;
    CoolDialog row;
};

TEST_F(CoolDialogTest, AllLevelsStartShownAtOneOfOne) {
    EXPECT_EQ(Texts(), (QStringList{"Img 1/1", "Page 1/1", "Ser 1/1", "Std 1/1", "Pat 1/1"}));
    for (int level = 0; level < CoolDialog::kLevels; ++level) EXPECT_EQ(row.Position(level), level);
}

TEST_F(CoolDialogTest, NoLevelShownSaysNoData) {
    for (int level = 0; level < CoolDialog::kLevels; ++level) row.HideItem(level);
    EXPECT_FALSE(row.List()->isVisible());
    EXPECT_FALSE(row.List()->isEnabled());
    EXPECT_TRUE(row.NoDataLabel()->isVisible());
    EXPECT_TRUE(row.NoDataLabel()->isEnabled());
    EXPECT_EQ(row.NoDataLabel()->text(), QStringLiteral("NO DATA"));
    // Setting a count is enough to show a hidden level; no ShowItem is needed.
    row.SetItemCount(1, 3);
    EXPECT_TRUE(row.List()->isVisible() && row.List()->isEnabled());
    EXPECT_FALSE(row.NoDataLabel()->isVisible());
    EXPECT_EQ(Texts(), QStringList{"Page 1/3"});
    // Page 0 returns before the count is looked at, so the 7 is dropped and the count stays 3.
    row.SetItem(1, 0, 7);  // page 0 hides the level again
    EXPECT_TRUE(row.NoDataLabel()->isVisible());
    EXPECT_EQ(row.Page(1), 0);
    EXPECT_EQ(row.Count(1), 3);
}

TEST_F(CoolDialogTest, LevelsKeepTheirOrderInTheList) {
    for (int level : {4, 3, 2}) row.HideItem(level);
    // Level 2 was hidden with levels 0 and 1 still shown, so it comes back at position 2.
    row.SetItem(2, 3, 10);
    EXPECT_EQ(Texts(), (QStringList{"Img 1/1", "Page 1/1", "Ser 3/10"}));
    EXPECT_EQ(row.Position(2), 2);
    struct Step {
        void (*act)(CoolDialog&);
        QStringList expected;
    } steps[] = {
        {[](CoolDialog& r) { r.HideItem(1); }, {"Img 1/1", "Ser 3/10"}},
        {[](CoolDialog& r) { r.SetItem(4, 2, 0); }, {"Img 1/1", "Ser 3/10", "Pat 2/1"}},
        {[](CoolDialog& r) { r.ShowItem(1); }, {"Img 1/1", "Page 1/1", "Ser 3/10", "Pat 2/1"}},
        {[](CoolDialog& r) { r.SetItem(5, 1, 1); r.SetItem(-1, 1, 1); }, {"Img 1/1", "Page 1/1", "Ser 3/10", "Pat 2/1"}},
        {[](CoolDialog& r) { r.SetItemCount(2, 0); }, {"Img 1/1", "Page 1/1", "Pat 2/1"}},
        {[](CoolDialog& r) { r.ShowItem(2); }, {"Img 1/1", "Page 1/1", "Pat 2/1"}},  // no pages: stays hidden
    };
    // The steps act on one row, so each expected list builds on the one before. Page 2 with count
    // 0 keeps the patient's count of 1, levels 5 and -1 are ignored, and a count of 0 makes the
    // later ShowItem(2) do nothing.
    for (const Step& step : steps) {
        step.act(row);
        EXPECT_EQ(Texts(), step.expected);
    }
    // Levels 2 and 3 are hidden by now, so the patient follows images and pages at 0 and 1.
    EXPECT_EQ(row.Position(4), 2);
}

TEST_F(CoolDialogTest, ButtonsShareTheTopAndTheListSitsBelow) {
    // The row's own size, as SetUp never calls SetSize.
    EXPECT_EQ(row.geometry(), QRect(0, 0, 100, 56));
    // (1, 1)-(49, 31) and (51, 1)-(99, 31), right and bottom edges outside.
    EXPECT_EQ(row.PreviousButton()->geometry(), QRect(1, 1, 48, 30));
    EXPECT_EQ(row.NextButton()->geometry(), QRect(51, 1, 48, 30));
    EXPECT_EQ(row.List()->geometry().topLeft(), QPoint(1, 32));
    EXPECT_EQ(row.List()->width(), 98);
    // The corners are inclusive: y runs from 24 + 8 = 32 to 56 + 7 = 63, which is 32 pixels, one
    // more than the row's lower edge minus its upper would suggest.
    EXPECT_EQ(row.NoDataLabel()->geometry(), QRect(1, 32, 98, 32));
    EXPECT_EQ(row.PreviousButton()->ControlId(), CoolDialog::kPreviousId);
    EXPECT_EQ(row.NextButton()->ControlId(), CoolDialog::kNextId);
    EXPECT_EQ(row.List()->ControlId(), CoolDialog::kListId);

    CoolDialog wide;
    // Height 70 and width 140 give b = 30, so the buttons end at y = 36, and their right edges are
    // at 140 / 2 - 2 = 68 and 140 - 2 = 138.
    wide.SetSize(70, 140);
    ASSERT_TRUE(wide.Create(&panel));
    EXPECT_EQ(wide.PreviousButton()->geometry(), QRect(QPoint(1, 1), QPoint(68, 36)));
    EXPECT_EQ(wide.NextButton()->geometry(), QRect(QPoint(71, 1), QPoint(138, 36)));
}

// Even when the page cannot go lower, the callback still hears the current page once.
TEST_F(CoolDialogTest, PreviousOnTheFirstPageChangesNothing) {
    OnlyImages(1, 5);
    Hold(row.PreviousButton());
    EXPECT_EQ(row.Page(0), 1);
    EXPECT_EQ(Texts(), QStringList{"Img 1/5"});
    ASSERT_EQ(Pages::calls.size(), 1u);
    EXPECT_EQ(Pages::calls[0], std::pair(0, 1));
}

// The page runs from 3 to 5 while the button is held, yet the callback gets a single call with the
// page it stopped at.
TEST_F(CoolDialogTest, HoldingNextStopsAtThePageCount) {
    OnlyImages(3, 5);
    Hold(row.NextButton());
    EXPECT_EQ(row.Page(0), 5);
    EXPECT_EQ(Texts(), QStringList{"Img 5/5"});
    ASSERT_EQ(Pages::calls.size(), 1u);
    EXPECT_EQ(Pages::calls[0], std::pair(0, 5));
}

// Each round starts at 2/5 and one click goes to page 3. An answer of 12 replaces the count, while
// 0 and -4 leave it at 5.
TEST_F(CoolDialogTest, PageCountWrittenByTheCallbackIsTaken) {
    struct Case {
        int answer;
        QString text;
    } cases[] = {{12, "Img 3/12"}, {0, "Img 3/5"}, {-4, "Img 3/5"}};
    for (const Case& c : cases) {
        OnlyImages(2, 5);
        Pages::answer = c.answer;
        QTest::mouseClick(row.NextButton(), Qt::LeftButton);
        EXPECT_EQ(Texts(), QStringList{c.text}) << c.answer;
    }
}

TEST_F(CoolDialogTest, ButtonsPageTheSelectedLevel) {
    // Images and series remain, at rows 0 and 1, so here the row number and the level number
    // differ for the series.
    for (int level : {4, 3, 1}) row.HideItem(level);
    row.SetItem(0, 4, 20);
    row.SetItem(2, 2, 6);
    // Keyboard focus needs an active window, so the test waits for that before it sends the key.
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    row.List()->setFocus();
    QTest::keyClick(row.List(), Qt::Key_Down);  // the user picks the series
    EXPECT_EQ(row.Selection(), 1);
    QTest::mouseClick(row.NextButton(), Qt::LeftButton);
    EXPECT_EQ(Texts(), (QStringList{"Img 4/20", "Ser 3/6"}));
    // The click refills the list, and the selection has to survive that.
    EXPECT_EQ(row.List()->currentIndex(), 1);
    ASSERT_EQ(Pages::calls.size(), 1u);
    // The callback gets level 2, not row 1.
    EXPECT_EQ(Pages::calls[0], std::pair(2, 3));
}

TEST_F(CoolDialogTest, LabelsAndKeys) {
    // The empty patient name falls back to "Pat", and so do the page and image names that are not
    // passed.
    row.SetLabels({}, QStringLiteral("Study"), QStringLiteral("Series"));
    EXPECT_EQ(Texts(), (QStringList{"Img 1/1", "Page 1/1", "Series 1/1", "Study 1/1", "Pat 1/1"}));
    QTest::keyClick(&row, Qt::Key_A);
    QTest::keyClick(&row, Qt::Key_Escape);
    // The row accepts its key events, so neither a letter nor Escape reaches the panel.
    EXPECT_EQ(panel.keys, 0);
}

TEST_F(CoolDialogTest, Screenshots) {
    // The name is added to a failure to tell which of the two pictures was not saved.
    for (const char* name : {"paging", "paging-no-data"}) EXPECT_FALSE(SaveSnap(name).isEmpty()) << name;
}

}  // namespace
}  // namespace ws
