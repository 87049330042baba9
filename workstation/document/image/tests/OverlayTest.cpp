// The overlay primitives drawn on QImage targets: which pixels light up and
// how strongly.

#include "ws/image/Overlay.h"

#include "ws/image/Image.h"
#include "ws/model/DModule_Curve.h"

#include "ws/foundation/ByteMask.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <functional>

namespace {

using ws::PointI;
using ws::Rect;

// Colours are 0x00BBGGRR. Green sits in the middle byte, so this constant reads the same with red
// and blue exchanged.
constexpr int kGreen = 0x0000FF00;

// A black 100 x 100 target with what the drawing put on it.
QImage Draw(const std::function<void(QPainter&)>& draw, int size = 100) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter dc(&image);
    draw(dc);
    dc.end();
    return image;
}

// On a black target a kGreen drawing leaves its strength in the green byte: 255 for full cover, 0
// for none.
int Green(const QImage& image, int x, int y) { return qGreen(image.pixel(x, y)); }

// Any colour but pure black counts, however faint, so checks for stray pixels also catch weak
// blending. Callers pass the area outside the expected shape and ask for 0, or accept every pixel
// to get the total.
int LitCount(const QImage& image, const std::function<bool(int, int)>& where) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(0, 0, 0) && where(x, y)) ++n;
    return n;
}

TEST(OverlayColour, NegativeIsTheDefaultGreenAndColoursAreBgr) {
    EXPECT_EQ(ws::DefaultOverlayColour(), kGreen);
    EXPECT_EQ(ws::OverlayQColor(-1), QColor(0, 255, 0));
    EXPECT_EQ(ws::OverlayQColor(0x00332211), QColor(0x11, 0x22, 0x33));
    // QFontInfo names the font actually matched, not the one asked for, so this check needs
    // Liberation Sans on the machine running it.
    EXPECT_EQ(QFontInfo(ws::OverlayFont()).family(), QStringLiteral("Liberation Sans"));
}

TEST(OverlayPoint, BlendsTheFourPixelsByTheirBilinearWeights) {
    const QImage image = Draw([](QPainter& dc) { ws::DrawPointAA(kGreen, {10.25, 20.5}, dc); });
    struct Cell {
        // Each weight is the nearness in x times the nearness in y: 0.75 x 0.5 = 0.375 in column
        // 10 and 0.25 x 0.5 = 0.125 in column 11, about 96 and 32 of 255. The four add up to 1,
        // and the tolerance below absorbs rounding.
        int x, y;
        double w;
    } cells[] = {{10, 20, 0.375}, {11, 21, 0.125}, {10, 21, 0.375}, {11, 20, 0.125}};
    for (const Cell& c : cells) EXPECT_NEAR(Green(image, c.x, c.y), 255 * c.w, 1.5) << c.x << "," << c.y;
    EXPECT_EQ(LitCount(image, [](int, int) { return true; }), 4);
    // A whole-pixel point is that pixel alone, fully.
    const QImage whole = Draw([](QPainter& dc) { ws::DrawPointAA(kGreen, {30, 40}, dc); });
    EXPECT_EQ(Green(whole, 30, 40), 255);
    EXPECT_EQ(LitCount(whole, [](int, int) { return true; }), 1);
}

TEST(OverlayLine, AxisAndDiagonalLinesAreSolidOthersShareEachColumn) {
    const QImage solid = Draw([](QPainter& dc) {
        ws::DrawLine({60, 10}, dc, {10, 10}, kGreen);
        ws::DrawLine({30, 50}, dc, {10, 30}, kGreen);
    });
    for (int x = 10; x <= 60; ++x) EXPECT_EQ(Green(solid, x, 10), 255) << x;
    for (int i = 0; i <= 20; ++i) EXPECT_EQ(Green(solid, 10 + i, 30 + i), 255) << i;
    // Both ends are drawn: 10 to 60 is 51 pixels, the diagonal from 10 to 30 is 21, and the lines
    // share none.
    EXPECT_EQ(LitCount(solid, [](int, int) { return true; }), 51 + 21);

    // From (10, 10) to (70, 30): one point per column, its light split
    // between the two rows around the line.
    const QImage oblique = Draw([](QPainter& dc) { ws::DrawLine({70, 30}, dc, {10, 10}, kGreen); });
    // At x = 11 the line is at y = 10.33, so row 10 gets two thirds, 170, and row 11 one third,
    // 85. The constant sum of 255 keeps the line evenly bright along its length.
    for (int x = 10; x <= 70; ++x) {
        int sum = 0;
        for (int y = 0; y < 100; ++y) sum += Green(oblique, x, y);
        EXPECT_NEAR(sum, 255, 3) << x;
    }
    EXPECT_EQ(LitCount(oblique, [](int x, int) { return x < 10 || x > 70; }), 0);
}

TEST(OverlayArrow, UpTo15PixelsALineBeyondAHead12DeepAnd10Wide) {
    struct Case {
        PointI start, tip;
        bool head;
    } cases[] = {
        {{10, 50}, {25, 50}, false},  // 15 pixels
        {{10, 50}, {26, 50}, true},   // 16 pixels
        {{50, 10}, {50, 90}, true},
        {{10, 10}, {40, 50}, true},  // 50 pixels, oblique
        {{20, 20}, {29, 32}, false},  // exactly 15
        {{20, 20}, {20, 20}, false},
    };
    for (const Case& c : cases) {
        // A head needs more than 15 pixels between start and tip; a step of (9, 12) is exactly 15
        // and gets none. Without a head, which includes the zero-length arrow, the shaft runs to
        // the tip. With one, it stops at the head's base.
        const ws::ArrowShape shape = ws::ComputeArrow(c.tip, c.start);
        ASSERT_EQ(shape.hasHead, c.head) << c.tip.x << "," << c.tip.y;
        if (!c.head) {
            EXPECT_EQ(shape.shaftEnd, c.tip);
            continue;
        }
        const double depth = std::hypot(c.tip.x - shape.shaftEnd.x, c.tip.y - shape.shaftEnd.y);
        const double width = std::hypot(shape.headLeft.x - shape.headRight.x, shape.headLeft.y - shape.headRight.y);
        // The tolerances leave room for rounding to whole pixels on the oblique arrow: 12 back
        // from (40, 50) along (0.6, 0.8) is (32.8, 40.4).
        EXPECT_NEAR(depth, 12, 0.75);
        EXPECT_NEAR(width, 10, 1.0);
    }

    // Drawn: the 15-pixel arrow stays on its row; the 16-pixel one has its
    // base corners 5 pixels either side, 12 pixels short of the tip.
    const QImage line = Draw([](QPainter& dc) { ws::DrawArrow({25, 50}, dc, {10, 50}, kGreen); });
    EXPECT_EQ(LitCount(line, [](int, int y) { return y != 50; }), 0);
    EXPECT_EQ(LitCount(line, [](int, int y) { return y == 50; }), 16);
    const QImage arrow = Draw([](QPainter& dc) { ws::DrawArrow({26, 50}, dc, {10, 50}, kGreen); });
    // The base is at 26 - 12 = 14, with corners at 50 - 5 and 50 + 5. The point (20, 50) lies
    // between base and tip, inside the head.
    EXPECT_EQ(Green(arrow, 14, 45), 255);
    EXPECT_EQ(Green(arrow, 14, 55), 255);
    EXPECT_EQ(Green(arrow, 20, 50), 255);
    EXPECT_EQ(LitCount(arrow, [](int x, int y) { return x < 10 || x > 26 || y < 45 || y > 55; }), 0);
}

TEST(OverlayFrame, EllipseStaysInItsRectangleAndFlattensToADiagonal) {
    // In a rectangle 0 high (either way round) the ellipse is the line
    // from corner to corner.
    for (const Rect r : {Rect{10, 40, 60, 40}, Rect{60, 40, 10, 40}}) {
        const QImage flat = Draw([&](QPainter& dc) { ws::DrawFrameShape(kGreen, dc, r, false, false); });
        for (int x = 10; x <= 60; ++x) EXPECT_EQ(Green(flat, x, 40), 255) << x;
        EXPECT_EQ(LitCount(flat, [](int, int y) { return y != 40; }), 0);
    }
    // A 1-wide, 40-high rectangle: half-axis 0 the other way, a diagonal.
    const QImage thin = Draw([](QPainter& dc) { ws::DrawFrameShape(kGreen, dc, {20, 10, 21, 50}, false, false); });
    EXPECT_GT(LitCount(thin, [](int, int) { return true; }), 40);
    EXPECT_EQ(LitCount(thin, [](int x, int y) { return x < 20 || x > 22 || y < 10 || y > 50; }), 0);

    // A proper ellipse touches its four sides and leaves its centre dark.
    const QImage ellipse = Draw([](QPainter& dc) { ws::DrawFrameShape(kGreen, dc, {20, 30, 80, 70}, false, false); });
    EXPECT_EQ(Green(ellipse, 50, 50), 0);
    // The sides are antialiased, so the touching pixels need only exceed 200, and the check for
    // stray pixels allows one pixel beyond the rectangle.
    EXPECT_GT(Green(ellipse, 20, 50), 200);
    EXPECT_GT(Green(ellipse, 80, 50), 200);
    EXPECT_GT(Green(ellipse, 50, 30), 200);
    EXPECT_GT(Green(ellipse, 50, 70), 200);
    EXPECT_EQ(LitCount(ellipse, [](int x, int y) { return x < 19 || x > 81 || y < 29 || y > 71; }), 0);

    // Nothing for a rectangle of no size; a rectangle's corners get diamonds.
    const QImage none = Draw([](QPainter& dc) { ws::DrawFrameShape(kGreen, dc, {30, 30, 30, 30}, false, true); });
    EXPECT_EQ(LitCount(none, [](int, int) { return true; }), 0);
    const QImage box = Draw([](QPainter& dc) { ws::DrawFrameShape(kGreen, dc, {20, 20, 60, 60}, true, true); });
    EXPECT_EQ(Green(box, 40, 20), 255);
    EXPECT_EQ(Green(box, 60, 40), 255);
    EXPECT_EQ(Green(box, 17, 20), 255);  // the diamond's left point
    EXPECT_EQ(Green(box, 20, 23), 255);  // and its bottom one
}

TEST(OverlayMarker, ColouredMarkersGetABlackShadowToTheRight) {
    QImage image(40, 40, QImage::Format_RGB32);
    // White ground lets the black shadow show. The arms reach 5 pixels from (20, 20), so green
    // ends at 25 and the shadow, one pixel further right, at 26.
    image.fill(Qt::white);
    {
        QPainter dc(&image);
        ws::DrawMarker(dc, {20, 20}, kGreen, false);
    }
    EXPECT_EQ(image.pixel(25, 20), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(26, 20), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(21, 15), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(20, 15), qRgb(0, 255, 0));
}

TEST(OverlayPerpendicular, FootIsTheProjectionAndZeroForAPointLine) {
    EXPECT_EQ(ws::FootOnLineRounded({30, 40}, {0, 10}, {100, 10}), (PointI{30, 10}));
    EXPECT_EQ(ws::FootOnLineRounded({0, 10}, {0, 0}, {10, 10}), (PointI{5, 5}));
    // A line whose two points coincide has no direction; the result is then (0, 0), not the shared
    // point (3, 3).
    const ws::Point2D none = ws::FootOnLine({5, 5}, {3, 3}, {3, 3});
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 0);
    ws::Point2D v{0, 1e-7};
    // A vector too short to give a direction is refused and left as it was, so a caller must look
    // at the result before using it as a unit vector.
    EXPECT_FALSE(ws::NormalizeVector(v));
    EXPECT_EQ(v.y, 1e-7);
    v = {3, 4};
    ASSERT_TRUE(ws::NormalizeVector(v));
    EXPECT_DOUBLE_EQ(v.x, 0.6);
}

TEST(OverlayPointList, TwoEqualLastPointsCloseTheListAndImagePointsAreMapped) {
    ws::RectMap device;
    const ws::Point2D open[] = {{10, 10}, {40, 10}, {40, 40}};
    const ws::Point2D closedByRepeat[] = {{10, 10}, {40, 10}, {40, 40}, {40, 40}};
    const QImage a = Draw([&](QPainter& dc) { ws::DrawPointList(ws::kPointListDevice, open, 3, dc, device, {}, kGreen); });
    const QImage b =
        Draw([&](QPainter& dc) { ws::DrawPointList(ws::kPointListDevice, closedByRepeat, 4, dc, device, {}, kGreen); });
    const QImage c = Draw([&](QPainter& dc) {
        ws::DrawPointList(ws::kPointListDevice | ws::kPointListClosed, open, 3, dc, device, {}, kGreen);
    });
    // Pixel (25, 25) lies on the line from (40, 40) back to (10, 10), so it is lit only when the
    // list is closed, either by repeating the last point or by the flag.
    EXPECT_EQ(Green(a, 25, 25), 0);
    EXPECT_EQ(Green(b, 25, 25), 255);
    EXPECT_EQ(Green(c, 25, 25), 255);
    const QImage last = Draw([&](QPainter& dc) {
        ws::DrawPointList(ws::kPointListDevice | ws::kPointListLastSegment, open, 3, dc, device, {}, kGreen);
    });
    EXPECT_EQ(Green(last, 25, 10), 0);
    EXPECT_EQ(Green(last, 40, 25), 255);
    const QImage one = Draw([&](QPainter& dc) { ws::DrawPointList(ws::kPointListDevice, open, 1, dc, device, {}, kGreen); });
    EXPECT_EQ(LitCount(one, [](int, int) { return true; }), 0);

    // Image 0..50 shown on 0..100 (zoom 2), the view scrolled by (5, 0).
    ws::RectMap map;
    map.screen = {0, 0, 100, 100};
    map.image = {0, 0, 50, 50};
    const ws::Point2D imagePoints[] = {{10, 10}, {30, 10}};
    const QImage mapped = Draw([&](QPainter& dc) { ws::DrawPointList(0, imagePoints, 2, dc, map, {5, 0}, kGreen); });
    // Image positions are doubled, then the scroll is taken off: x 10 becomes 20 - 5 = 15 and x 30
    // becomes 60 - 5 = 55, while y 10 becomes 20.
    EXPECT_EQ(Green(mapped, 15, 20), 255);
    EXPECT_EQ(Green(mapped, 55, 20), 255);
    EXPECT_EQ(LitCount(mapped, [](int x, int y) { return y != 20 || x < 15 || x > 55; }), 0);

    // Markers only: crosses at the ends, no line between them.
    const QImage marks = Draw([&](QPainter& dc) {
        ws::DrawPointList(ws::kPointListDevice | ws::kPointListMarkersOnly, open, 2, dc, device, {}, kGreen);
    });
    EXPECT_EQ(Green(marks, 25, 10), 0);
    EXPECT_EQ(Green(marks, 10, 5), 255);
}

TEST(OverlayMask, BorderCellsAreRedAndClipsStayInsideTheImage) {
    ws::ByteMask mask;
    mask.CreateRect(10, 10, 10, 10, 50, 50);
    int left = 0, top = 0, right = 0, bottom = 0;
    mask.GetBounds(left, top, right, bottom);
    // The cells are placed relative to the bounds the mask reports. Only the kBorder cell may be
    // drawn; the kInside cell is there to show that it stays invisible.
    mask.Set(left + 2, top + 3, ws::ByteMask::kBorder);
    mask.Set(left + 4, top + 4, ws::ByteMask::kInside);
    ws::RectMap map;
    map.screen = {0, 0, 100, 100};
    map.image = {0, 0, 100, 100};
    const QImage dot = Draw([&](QPainter& dc) { ws::DrawMaskBorder(map, 1.0, dc, mask, {}); });
    EXPECT_EQ(dot.pixel(left + 2, top + 3), qRgb(255, 0, 0));
    EXPECT_EQ(LitCount(dot, [](int, int) { return true; }), 1);
    map.image = {0, 0, 25, 25};  // zoom 4: half-size 2
    const QImage square = Draw([&](QPainter& dc) { ws::DrawMaskBorder(map, 4.0, dc, mask, {}); });
    // Half-size 2 gives a square of 2 + 1 + 2 = 5 pixels a side, 25 in all, for the one border
    // cell.
    EXPECT_EQ(LitCount(square, [](int, int) { return true; }), 25);

    const QImage clipped = Draw([&](QPainter& dc) {
        ws::RectMap m;
        m.screen = {10, 10, 60, 60};
        ws::ClipToImageRect(m, dc, {});
        dc.fillRect(0, 0, 100, 100, Qt::green);
    });
    // The clip lies 6 pixels inside the 50-pixel screen rectangle on each side: 50 - 12 = 38, from
    // 16 to 53.
    EXPECT_EQ(LitCount(clipped, [](int, int) { return true; }), 38 * 38);
    EXPECT_EQ(Green(clipped, 16, 16), 255);
    EXPECT_EQ(Green(clipped, 15, 16), 0);
}

}  // namespace

namespace {

// An image of the size with an arrow curve from (10, 50) to (100, 50),
// shown unscaled at the view's top left.
struct CurveImage {
    ws::Image image;
    explicit CurveImage(int columns, int rows = 100) {
        // EXPECT is used because a fatal ASSERT expands to a return with an expression, which a
        // constructor cannot contain.
        EXPECT_TRUE(image.Allocate(columns, rows, 8));
        image.map.screen = {0, 0, columns, rows};
        image.map.image = {0, 0, columns, rows};
        ws::DModule_Curve arrow;
        arrow.kind = 1;
        arrow.label = "shaft\tlength";
        arrow.p[0] = {10, 50};
        arrow.p[1] = {100, 50};
        EXPECT_TRUE(image.curves.Add(arrow));
    }
};

TEST(ImageDrawCurves, DrawnOn128By100NotOn100By100) {
    // The target is 128 wide in both rounds, so the image's own size, not the target's, decides
    // whether curves are drawn.
    for (const int columns : {128, 100}) {
        CurveImage c(columns);
        QImage target(128, 100, QImage::Format_RGB32);
        target.fill(Qt::black);
        {
            QPainter dc(&target);
            bool onLabel = true, onOutline = false;
            EXPECT_EQ(c.image.DrawCurves(&dc, {}, onLabel, true, onOutline), nullptr);
            EXPECT_FALSE(onLabel);
        }
        const int shaft = LitCount(target, [](int x, int y) { return y == 50 && x > 30 && x < 80; });
        if (columns == 128)
            EXPECT_GE(shaft, 45) << "the arrow is drawn";
        else
            EXPECT_EQ(LitCount(target, [](int, int) { return true; }), 0) << "too small for curves";
    }
}

TEST(ImageDrawCurves, HitTestFindsTheVertexOrTheOutline) {
    CurveImage c(128);
    QImage target(128, 100, QImage::Format_RGB32);
    QPainter dc(&target);
    struct Case {
        int x, y;
        bool hit, outline;
        int anchor;
    } cases[] = {
        {101, 51, true, false, 1},  // beside the tip
        {12, 49, true, false, 0},   // beside the start
        {55, 52, false, true, 0},   // on the shaft
        {55, 80, false, false, 0},  // nowhere near
    };
    for (const Case& k : cases) {
        // onOutline starts as the opposite of what is expected, so a call that leaves it untouched
        // fails.
        bool onLabel = true, onOutline = !k.outline;
        // A hit near a vertex returns the curve with the vertex number in anchor. A hit on the
        // shaft returns null and only sets onOutline, so a caller must look at both.
        ws::DModule_Curve* hit = c.image.DrawCurves(&dc, {}, onLabel, false, onOutline, k.x, k.y);
        EXPECT_EQ(hit != nullptr, k.hit) << k.x << "," << k.y;
        EXPECT_EQ(onOutline, k.outline) << k.x << "," << k.y;
        EXPECT_FALSE(onLabel);
        if (hit) {
            EXPECT_EQ(hit->anchor, k.anchor);
        }
    }
    // Scrolled by the offset: the same device point now lies 40 pixels on.
    bool onLabel = false, onOutline = false;
    // The offset moves the curve 40 to the left: the tip at 100 appears at 60, so 61 is beside it
    // while 101 is past the end.
    EXPECT_EQ(c.image.DrawCurves(&dc, {40, 0}, onLabel, false, onOutline, 101, 51), nullptr);
    EXPECT_NE(c.image.DrawCurves(&dc, {40, 0}, onLabel, false, onOutline, 61, 51), nullptr);
}

TEST(ImageDrawCurves, TextMarkersAnswerOnTheirLabelAndTheLegendIsWritten) {
    CurveImage c(128);
    ws::DModule_Curve note;
    note.kind = 0;
    // The hex escape stops at N, which is no hex digit. A text starting with a digit or a letter
    // from A to F would be swallowed into it.
    note.label = "\x01Note";
    note.p[0] = {60, 20};
    ASSERT_TRUE(c.image.curves.Add(note));
    QImage target(128, 100, QImage::Format_RGB32);
    target.fill(Qt::darkGray);
    QPainter dc(&target);
    bool onLabel = false, onOutline = true;
    // (63, 24) is just right of and below the text marker's point (60, 20), within its label, so
    // the curve is returned and onLabel set.
    ws::DModule_Curve* hit = c.image.DrawCurves(&dc, {}, onLabel, false, onOutline, 63, 24);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->kind, 0);
    EXPECT_TRUE(onLabel);
    EXPECT_FALSE(onOutline);

    // Drawn: the arrow's legend "1: shaft length" on black at the bottom
    // left, the text marker's at its point, nothing outside the clip.
    EXPECT_EQ(c.image.DrawCurves(&dc, {}, onLabel, true, onOutline), nullptr);
    dc.end();
    EXPECT_EQ(target.pixel(11, 87), qRgb(0, 0, 0));
    EXPECT_EQ(target.pixel(61, 21), qRgb(0, 0, 0));
    EXPECT_EQ(target.pixel(3, 3), QColor(Qt::darkGray).rgb());
    int text = 0;
    // Dark grey is 128 in each channel and the label's ground is black, so neither passes a green
    // above 128 and only text pixels count. The limit is a loose minimum because the glyphs depend
    // on the font.
    for (int y = 86; y < 100; ++y)
        for (int x = 10; x < 70; ++x) text += qGreen(target.pixel(x, y)) > 128 && qRed(target.pixel(x, y)) < 64;
    EXPECT_GT(text, 20);
}

}  // namespace
