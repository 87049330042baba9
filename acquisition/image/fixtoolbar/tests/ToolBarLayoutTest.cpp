// The wrap rules on plain button records: where rows break, what they
// never break at, drop-down arrows, and the size and places of the rows.

#include <gtest/gtest.h>

#include "acq/fixtoolbar/ToolBarLayout.h"

namespace fixtoolbar {
namespace {

const ButtonMetrics kMetrics{QSize(23, 22), 12};

ToolButtonRecord Button(std::uint8_t style = 0) { return {0, 0, kStateEnabled, style}; }
ToolButtonRecord Separator(int width = 8, int id = 0) { return {width, id, kStateEnabled, kStyleSeparator}; }
ToolButtonRecord Hidden() { return {0, 0, kStateHidden, 0}; }

std::vector<int> Wraps(const ToolButtons& buttons) {
    std::vector<int> at;
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].Wraps()) at.push_back(static_cast<int>(i));
    return at;
}

TEST(ToolBarLayout, RowsBreakAtTheirLastSeparator) {
    ToolButtons buttons{Button(), Button(), Separator(), Button(), Button(), Button()};
    EXPECT_EQ(WrapToolBar(buttons, 100, kMetrics), 2);
    EXPECT_EQ(Wraps(buttons), std::vector<int>({2}));
    // The separator that ends a row is a gap below it, not a width.
    EXPECT_EQ(CalcSize(buttons, kMetrics), QSize(3 * 23, 22 + 8 + 22));
    EXPECT_EQ(ItemRects(buttons, kMetrics)[3], QRect(0, 30, 23, 22));
    // Wide enough: one row, the separator a width.
    EXPECT_EQ(WrapToolBar(buttons, 1000, kMetrics), 1);
    EXPECT_EQ(CalcSize(buttons, kMetrics), QSize(5 * 23 + 8, 22));
}

TEST(ToolBarLayout, NeverAtAControlPlaceHolderOrAHiddenButton) {
    ToolButtons buttons{Button(), Separator(60, 5), Button(), Button()};
    EXPECT_EQ(WrapToolBar(buttons, 100, kMetrics), 3);
    EXPECT_EQ(Wraps(buttons), std::vector<int>({0, 2}));
    ToolButtons withHidden{Button(), Hidden(), Button()};
    EXPECT_EQ(WrapToolBar(withHidden, 30, kMetrics), 2);
    EXPECT_EQ(Wraps(withHidden), std::vector<int>({0}));
    EXPECT_TRUE(ItemRects(withHidden, kMetrics)[1].isNull());
    EXPECT_EQ(RowCount(withHidden), 2);
}

TEST(ToolBarLayout, DropDownButtonsAreWiderByTheirArrow) {
    ToolButtons buttons{Button(), Button(kStyleDropDown), Button()};
    EXPECT_EQ(WrapToolBar(buttons, 60, kMetrics), 2);
    EXPECT_EQ(Wraps(buttons), std::vector<int>({1}));
    EXPECT_EQ(CalcSize(buttons, kMetrics), QSize(23 + 35, 44));
}

TEST(ToolBarLayout, AtWidthZeroOneButtonARowWithSeparatorGaps) {
    ToolButtons buttons{Button(), Button(), Separator(), Button()};
    WrapToolBar(buttons, 0, kMetrics);
    EXPECT_EQ(RowCount(buttons), 3);
    EXPECT_EQ(CalcSize(buttons, kMetrics), QSize(23, 22 + 22 + 8 + 22));
    const std::vector<QRect> rects = ItemRects(buttons, kMetrics);
    EXPECT_EQ(rects[1], QRect(0, 22, 23, 22));
    EXPECT_EQ(rects[3], QRect(0, 52, 23, 22));
    // Nothing at all: no rows, no size.
    ToolButtons none;
    EXPECT_EQ(CalcSize(none, kMetrics), QSize(0, 0));
    EXPECT_EQ(RowCount(none), 0);
}

}  // namespace
}  // namespace fixtoolbar
