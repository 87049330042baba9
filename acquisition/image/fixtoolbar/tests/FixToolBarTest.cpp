// The toolbar's own layout: wraps found by bisection, the most-recently-used
// width of a floating bar, vertical fits and controls on place holders.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>

#include "fixtoolbar/CFixToolBar.h"
#include "qt_support/QtTestSupport.h"

namespace fixtoolbar {
namespace {

class FixToolBar : public ::testing::Test {
protected:
    void SetUp() override { testing_qt::EnsureApplication<QApplication>(); }
    // Ten buttons, 24 wide each.
    void Fill(CFixToolBar& bar, int count = 10) {
        for (int i = 0; i < count; ++i) bar.AddButton(new QAction(QString::number(i), &bar));
    }
};

TEST_F(FixToolBar, EmptyBarMeasuresItsBorders) {
    CFixToolBar bar;
    EXPECT_EQ(bar.CalcFixedLayout(false, true), QSize(4, 4));
    EXPECT_EQ(bar.CalcFixedLayout(true, true), QSize(32767, 4));
}

TEST_F(FixToolBar, FloatingBarUsesAndStoresItsWidth) {
    CFixToolBar bar;
    Fill(bar);
    bar.SetBarStyle(kBarFloating | kBarSizeDynamic);
    bar.SetMruWidth(100);  // four buttons a row
    EXPECT_EQ(bar.CalcDynamicLayout(-1, kLayoutHorizontal), QSize(4 * 24 + 4, 3 * 22 + 4));
    EXPECT_EQ(bar.RowCount(), 3);
    // A committed layout for a length of 5 buttons stores that width.
    bar.CalcDynamicLayout(5 * 24, kLayoutHorizontal | kLayoutCommit);
    EXPECT_EQ(bar.MruWidth(), 5 * 24);
    EXPECT_EQ(bar.RowCount(), 2);
}

TEST_F(FixToolBar, HorizontalFitFindsTheNarrowestWidthForTheRows) {
    CFixToolBar bar;
    Fill(bar);
    // 110 pixels give 4 a row (3 rows); the narrowest width with 3 rows is
    // 4 buttons, 96 pixels.
    EXPECT_EQ(bar.CalcDynamicLayout(110 - 4, kLayoutHorizontal).width(), 96 + 4);
    EXPECT_EQ(bar.RowCount(), 3);
}

TEST_F(FixToolBar, VerticalFit) {
    CFixToolBar bar;
    Fill(bar);
    // Exactly 5 rows high: 2 buttons a row.
    QSize size = bar.CalcDynamicLayout(5 * 22 - 4, kLayoutLengthY);
    EXPECT_EQ(size, QSize(2 * 24 + 4, 5 * 22 + 4));
    // 4 rows no wrap gives (3 a row is 4 rows): a target between 3 and 4
    // rows ends at the wider wrap, lower than the target.
    size = bar.CalcDynamicLayout(3 * 22 + 10 - 4, kLayoutLengthY);
    EXPECT_LE(size.height() - 4, 3 * 22 + 10);
    EXPECT_EQ(bar.RowCount(), 3);
}

TEST_F(FixToolBar, ControlFollowsItsPlaceHolder) {
    CFixToolBar bar;
    Fill(bar, 3);
    bar.AddSeparator(80, 7);
    Fill(bar, 3);
    auto* combo = new QComboBox(&bar);
    combo->resize(76, 20);
    bar.SetControl(7, combo);
    bar.CalcDynamicLayout(32767, kLayoutHorizontal | kLayoutCommit);
    EXPECT_EQ(combo->pos(), bar.ItemRect(3).topLeft());
    combo->move(combo->pos() + QPoint(2, 1));
    // Wrapped to two buttons a row, the place holder moves down: the control too.
    bar.CalcDynamicLayout(80, kLayoutHorizontal | kLayoutCommit);
    EXPECT_GT(bar.RowCount(), 1);
    EXPECT_EQ(combo->pos(), bar.ItemRect(3).topLeft() + QPoint(2, 1));
}

}  // namespace
}  // namespace fixtoolbar
