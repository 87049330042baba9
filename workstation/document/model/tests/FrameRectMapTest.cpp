/*
 * Checks two pieces of layout arithmetic against integers worked by hand: the mapping between a
 * screen and an image rectangle, with its free rectangle helpers, and the grid that divides an
 * area into cells, which may be divided again. Tables drive the numeric cases, while the nesting
 * cases run as a sequence on one frame, so their order matters. GetCell takes the column first
 * and, besides returning a row-major index, creates the sub-frames that later SubFrame calls rely
 * on. Changing a grid drops them again.
 */
#include "ws/model/Frame.h"
#include "ws/model/RectMap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ws::Frame;
using ws::PointI;
using ws::Rect;
using ws::RectMap;

TEST(RectMap, MapsBetweenScreenAndImageWithHalfTheDivisorAdded) {
    RectMap map{{0, 0, 512, 512}, {0, 0, 256, 256}};
    struct Case {
        PointI from, to;
        bool toImage;
    };
    const Case cases[] = {
        {{1, 1}, {1, 1}, true},   // (1 x 256 + 256) / 512 = 1
        {{3, 3}, {2, 2}, true},
        {{2, 2}, {1, 1}, true},
        {{1, 1}, {2, 2}, false},  // (1 x 512 + 128) / 256 = 2
        {{256, 0}, {512, 0}, false},
    };
    for (const Case& c : cases) {
        // Both directions divide (offset x target size + half the source size) by the source size
        // in integers. Screen 3 gives (3 x 256 + 256) / 512 = 2 exactly, while screen 2 gives 768
        // / 512, which is cut to 1.
        const PointI got = c.toImage ? map.ScreenToImage(c.from.x, c.from.y) : map.ImageToScreen(c.from.x, c.from.y);
        EXPECT_EQ(got, c.to) << c.from.x << "," << c.from.y;
    }
    // Negative offsets truncate toward zero: (-70 + 50) / 100 = 0.
    RectMap tenth{{0, 0, 100, 100}, {0, 0, 10, 10}};
    EXPECT_EQ(tenth.ScreenToImage(-7, -30).x, 0);
    EXPECT_EQ(tenth.ScreenToImage(-7, -30).y, -2);  // (-300 + 50) / 100
    // In effect the fraction is cut toward zero: -1.7 ends at -1 and not at the nearer -2, and 2.4
    // ends at 2.
    EXPECT_EQ(tenth.ImageToScreenRounded(-1.7, 2.4), tenth.ImageToScreen(-1, 2));
    // A zero-size rectangle maps to the other rectangle's origin.
    RectMap empty{{5, 6, 5, 6}, {20, 30, 40, 50}};
    EXPECT_EQ(empty.ScreenToImage(100, 200), (PointI{20, 30}));
    RectMap noImage{{5, 6, 50, 60}, {20, 30, 20, 30}};
    EXPECT_EQ(noImage.ImageToScreen(7, 8), (PointI{5, 6}));

    EXPECT_EQ(map.ScreenRectToImage({0, 0, 100, 50}), (Rect{0, 0, 50, 25}));
    // The offset is added in screen pixels, before the mapping: the right edge 100 + 10 gives (110
    // x 256 + 256) / 512 = 55.5, cut to 55.
    EXPECT_EQ(map.OffsetScreenRectToImage({0, 0, 100, 50}, 10, 10), (Rect{5, 5, 55, 30}));
    EXPECT_NEAR(map.GetZoom(), 2.0, 1e-6);
    RectMap other = map;
    EXPECT_FALSE(map.Differs(other));
    other.image.left = 1;
    EXPECT_TRUE(map.Differs(other));
    RectMap wide{{10, 20, 110, 70}, {0, 0, 200, 100}};
    // Width and height change places while the top left corner stays: the 100 x 50 screen at (10,
    // 20) becomes 50 x 100.
    wide.Transpose();
    EXPECT_EQ(wide.screen, (Rect{10, 20, 60, 120}));
    EXPECT_EQ(wide.image, (Rect{0, 0, 100, 200}));
}

TEST(RectMap, RectangleHelpers) {
    PointI clamped;
    ws::ClampPointToRect(clamped, {0, 0, 10, 20}, {-3, 25});
    EXPECT_EQ(clamped, (PointI{0, 20}));
    ws::ClampPointToRect(clamped, {0, 0, 10, 20}, {10, 5});
    EXPECT_EQ(clamped, (PointI{10, 5}));  // both edges inclusive

    struct Move {
        Rect rect;
        bool shrink;
        Rect expected;
    };
    const Rect bounds{0, 0, 100, 100};
    // A rectangle across an edge is shifted, at its full size, until it lies one pixel inside:
    // 90..120 becomes 69..99. One too wide for the bounds gives an empty result unless shrinking
    // is allowed, and then only the axis that is too long is cut, to 1..99.
    const Move moves[] = {
        {{-20, 10, 30, 40}, false, {1, 10, 51, 40}},
        {{0, 0, 200, 50}, false, {0, 0, 0, 0}},
        {{0, 0, 200, 50}, true, {1, 0, 99, 50}},
        {{10, 10, 100, 100}, false, {10, 10, 100, 100}},  // touching the edges: unchanged
        {{30, 40, -20, 10}, false, {1, 10, 51, 40}},       // normalised first
        {{50, 90, 70, 120}, false, {50, 69, 70, 99}},
    };
    for (Move m : moves) {
        Rect out;
        ws::MoveRectInside(m.rect, bounds, out, m.shrink);
        EXPECT_EQ(out, m.expected) << m.rect.left << "," << m.rect.top;
    }

    struct Scale {
        double factor;
        Rect rect, expected;
    };
    // The size is divided by the factor about the centre, so 2 turns 0..100 into 25..75. A factor
    // of 100 would leave one pixel, which is widened to the minimum as 46..54. The tiny factor
    // 0.00001 changes nothing.
    const Scale scales[] = {
        {2, {0, 0, 100, 100}, {25, 25, 75, 75}},
        {100, {0, 0, 100, 100}, {46, 46, 54, 54}},  // at least 8 pixels
        {0.5, {0, 0, 100, 100}, {-50, -50, 150, 150}},
        {1, {0, 0, 100, 100}, {0, 0, 100, 100}},
        {0.00001, {0, 0, 100, 100}, {0, 0, 100, 100}},
        {2, {0, 0, 0, 10}, {0, 0, 0, 10}},          // empty: unchanged
        {4, {10, 10, 14, 14}, {8, 8, 16, 16}},      // under 8 pixels: made 8
    };
    for (Scale s : scales) {
        ws::ScaleRectAboutCenter(s.factor, s.rect);
        EXPECT_EQ(s.rect, s.expected) << s.factor;
    }

    Rect grid{20, 20, 40, 40};
    ws::ExpandRectToGrid(16, grid);
    EXPECT_EQ(grid, (Rect{0, 0, 48, 48}));
    Rect untouched{1, 2, 3, 4};
    ws::ExpandRectToGrid(0, untouched);
    EXPECT_EQ(untouched, (Rect{1, 2, 3, 4}));

    RectMap fit{{0, 0, 99, 49}, {0, 0, 10, 10}};
    fit.FitInto(0, 0, 1000, 1000);
    EXPECT_EQ(fit.screen, (Rect{5, 255, 995, 745}));  // scale 1000 / 100, centred
    EXPECT_EQ(fit.image, (Rect{0, 0, 10, 10}));
}

TEST(Frame, GridsAreClampedResetAndLaidOutWithMargins) {
    Frame f;
    EXPECT_EQ(f.Rows(), 1);
    struct Grid {
        int rows, columns, expectRows, expectColumns;
    };
    // Counts stay within 1..1000. A negative count ends at the upper limit, not at 1 as 0 does.
    const Grid grids[] = {{0, 2000, 1, 1000}, {-1, 3, 1000, 3}, {4, 5, 4, 5}, {1000, 1, 1000, 1}};
    for (const Grid& g : grids) {
        f.SetGrid(g.rows, g.columns);
        EXPECT_EQ(f.Rows(), g.expectRows);
        EXPECT_EQ(f.Columns(), g.expectColumns);
    }
    f.SetGrid(2, 2);
    // Called for its side effect: asking for a cell creates the sub-frames, which the next checks
    // need.
    f.GetCell(1, 1);
    ASSERT_TRUE(f.HasSubFrames());
    f.SetGrid(2, 2);
    EXPECT_TRUE(f.HasSubFrames()) << "the values already stored keep the sub-frames";
    f.SetGrid(2, 3);
    EXPECT_FALSE(f.HasSubFrames());
    // Column 4 of 3 wraps to 1 and row -1 of 2 wraps to 1, so the index is 4.
    EXPECT_EQ(f.GetCell(4, -1), 1 * 3 + 1);  // both taken modulo

    // The low 16 bits hold the rows and the bits above them the columns: 2 x 65536 + 3 = 131075.
    f.Reset(131075);  // 2 columns, 3 rows
    EXPECT_EQ(f.Rows(), 3);
    EXPECT_EQ(f.Columns(), 2);
    EXPECT_FALSE(f.HasSubFrames());

    std::vector<Rect> cells;
    Frame two;
    two.SetGrid(2, 2).LayoutCells(cells, {0, 0, 1000, 800});
    ASSERT_EQ(cells.size(), 4u);
    // The far edges lose one pixel more than the margin: 500 - 1 - 3 = 496 and 400 - 1 - 3 = 396.
    EXPECT_EQ(cells[0], (Rect{3, 3, 496, 396}));  // 500 / 128 = 3, 400 / 128 = 3
    EXPECT_EQ(cells[1], (Rect{503, 3, 996, 396}));
    EXPECT_EQ(cells[3], (Rect{503, 403, 996, 796}));
    Frame three;
    three.SetGrid(3, 3).LayoutCells(cells, {0, 0, 40, 40});
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0], (Rect{0, 0, 40, 40}));  // 13 <= 16
    Frame wideCells;
    wideCells.SetGrid(1, 1).LayoutCells(cells, {0, 0, 2560, 100});
    EXPECT_EQ(cells[0], (Rect{10, 1, 2549, 98}));  // 10 at 1280 and more, 1 below 128

    // A cell with a sub-frame is laid out by it, with its own margins again.
    Frame nested;
    nested.SetGrid(1, 2);
    nested.SubFrame(nested.GetCell(1, 0))->SetGrid(2, 1);
    nested.LayoutCells(cells, {0, 0, 1000, 800});
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], (Rect{6, 12, 492, 786}));  // (3, 6, 496, 793) shrunk again by its 1 x 1 frame
    EXPECT_EQ(cells[1], (Rect{506, 9, 992, 395}));
    // The parent's second cell is (503, 6, 996, 793), 787 high, so both rows get 393 and the odd
    // pixel is left over at the bottom: 399 + 393 - 1 - 3 = 788.
    EXPECT_EQ(cells[2], (Rect{506, 402, 992, 788}));
    nested.LayoutAreas(cells, {{0, 0, 1000, 800}, {1000, 0, 2000, 800}});
    // Six and not nine, because the three cells of the previous layout are discarded first.
    EXPECT_EQ(cells.size(), 6u);
    EXPECT_EQ(cells[3].left, cells[0].left + 1000);

    nested.SubFrame(1)->GetCell(0, 1);
    EXPECT_EQ(nested.FindParent(nested.SubFrame(1)->SubFrame(1)), nested.SubFrame(1));
    EXPECT_EQ(nested.FindParent(nested.SubFrame(0)), &nested);
    EXPECT_EQ(nested.FindParent(&two), nullptr);
    nested.LimitDepth(1);
    EXPECT_TRUE(nested.HasSubFrames());
    EXPECT_FALSE(nested.SubFrame(1)->HasSubFrames());
    nested.LimitDepth(0);
    EXPECT_FALSE(nested.HasSubFrames());
}

TEST(Frame, CellsAreFoundAtPointsAndGridsSizedForTheirItems) {
    Frame f;
    f.SetGrid(2, 2);
    const Rect area{0, 0, 100, 100};
    EXPECT_EQ(f.FindCellAt({100, 50}, area), nullptr) << "right edge excluded";
    Frame* cell = f.FindCellAt({75, 25}, area);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell, f.SubFrame(f.GetCell(1, 0)));
    cell->SetGrid(1, 2);
    // The cell spans x 50..100 and its two columns meet at 75, so 80 falls into the second one.
    // The search goes down through the nested grids.
    Frame* inner = f.FindCellAt({80, 25}, area);
    EXPECT_EQ(inner, cell->SubFrame(1));
    EXPECT_EQ(ws::FindFrameAtPoint({{200, 0, 300, 100}, {0, 0, 100, 100}}, f, {60, 25}), cell->SubFrame(0));
    EXPECT_EQ(ws::FindFrameAtPoint({{200, 0, 300, 100}}, f, {75, 25}), nullptr);
    Frame single;
    EXPECT_EQ(single.FindCellAt({5, 5}, area), &single);
    Frame tooFine;
    tooFine.SetGrid(1, 200);
    EXPECT_EQ(tooFine.FindCellAt({5, 5}, area), &tooFine) << "narrower than its columns";

    struct Auto {
        int n, w, h, rows, columns;
    };
    // The grid holds all the items and may have spare cells: 5 items on 1000 x 500 get 2 x 3, and
    // 12 on 1200 x 900 get square cells of 300. An area only 7 wide falls back to a single cell.
    const Auto autos[] = {{5, 1000, 500, 2, 3}, {5, 7, 500, 1, 1}, {0, 1000, 500, 1, 1},
                          {1, 800, 600, 1, 1},  {12, 1200, 900, 3, 4}, {3, 100, 1000, 3, 1}};
    for (const Auto& a : autos) {
        Frame g;
        g.AutoGrid(a.n, a.w, a.h);
        EXPECT_EQ(g.Rows(), a.rows) << a.n << " on " << a.w << "x" << a.h;
        EXPECT_EQ(g.Columns(), a.columns) << a.n << " on " << a.w << "x" << a.h;
    }
}

}  // namespace
