#include "acq/models/CAnnGeometry.h"

#include "ModelTestSupport.h"
#include "acq/models/AnnPainting.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace annotation;

namespace {

using G = CAnnGeometry;

TEST(AnnGeometry, ToPointAddsHalfAndTruncatesTowardZero) {
    const struct {
        float in;
        int out;
    } cases[] = {{-0.7F, 0}, {2.5F, 3}, {2.49F, 2}, {-1.5F, -1}, {-1.6F, -1}, {0.0F, 0}};
    for (const auto& c : cases) EXPECT_EQ(G::ToPoint({c.in, c.in}), (POINT{c.out, c.out})) << c.in;
    EXPECT_EQ(G::ToPoint({NAN, INFINITY}), (POINT{0, 0}));
}

TEST(AnnGeometry, RectConversionsDoNotNormalise) {
    EXPECT_EQ(G::ToRECT({10, 20, -5, 7}), (RECT{10, 20, 5, 27}));
    EXPECT_EQ(G::ToRect({10, 20, 5, 27}), (Rect{10, 20, -5, 7}));
}

TEST(AnnGeometry, AngleQuadrantCoversEveryDirection) {
    const struct {
        float degrees;
        int code;
    } cases[] = {{0.0F, 1},  {-45.0F, 1},  {-90.0F, 2}, {-179.9F, 2},   {90.0F, 4},
                 {45.0F, 4}, {90.001F, 3}, {180.0F, 3}, {180.00002F, 3}};
    for (const auto& c : cases) EXPECT_EQ(G::AngleQuadrant(c.degrees), c.code) << c.degrees;
    EXPECT_EQ(G::DirectionQuadrant(-10, 0, 0, 0), 3);
    EXPECT_EQ(G::DirectionQuadrant(0, 0, 0, 0), 1);
    EXPECT_EQ(G::DirectionQuadrant(10, -10, 0, 0), 1);
}

TEST(AnnGeometry, LabelQuadrantTables) {
    // Both arms in one quadrant: the opposite one.
    EXPECT_EQ(G::LabelQuadrant(-10, -20, 10), 3);
    EXPECT_EQ(G::LabelQuadrant(-100, -120, 20), 4);
    EXPECT_EQ(G::LabelQuadrant(100, 120, -20), 1);
    EXPECT_EQ(G::LabelQuadrant(10, 20, -10), 2);
    // Opposite quadrants: the sign of the sweep decides; 0 counts as not negative.
    const struct {
        float a, b;
        int negative, positive;
    } opposite[] = {{-45, 135, 2, 4}, {135, -45, 4, 2}, {-135, 45, 3, 1}, {45, -135, 1, 3}};
    for (const auto& c : opposite) {
        EXPECT_EQ(G::LabelQuadrant(c.a, c.b, -1.0F), c.negative) << c.a << " " << c.b;
        EXPECT_EQ(G::LabelQuadrant(c.a, c.b, 1.0F), c.positive) << c.a << " " << c.b;
        EXPECT_EQ(G::LabelQuadrant(c.a, c.b, 0.0F), c.positive) << c.a << " " << c.b;
    }
    // Neighbours, in either order.
    const struct {
        float a, b;
        int code;
    } neighbours[] = {{-45, -135, 4}, {-45, 45, 2}, {-135, 135, 1}, {135, 45, 1}};
    for (const auto& c : neighbours) {
        EXPECT_EQ(G::LabelQuadrant(c.a, c.b, 0), c.code) << c.a << " " << c.b;
        EXPECT_EQ(G::LabelQuadrant(c.b, c.a, 0), c.code) << c.b << " " << c.a;
    }
}

TEST(AnnGeometry, ArmAngleGivesAngleArcAndLabelSide) {
    // First arm up-right, second up-left: the label goes below right.
    const auto arms = G::ArmAngle({POINT{100, -50}, POINT{0, 0}, POINT{-100, -50}});
    EXPECT_NEAR(arms.angle, 126.87F, 0.01F);
    EXPECT_NEAR(arms.firstArm, -26.565F, 0.001F);
    EXPECT_NEAR(arms.sweep, -126.87F, 0.01F);
    EXPECT_EQ(arms.quadrant, kQuadrantDownRight);
    // The sweep stays within [-180, 180] across the left-pointing seam.
    const auto seam = G::ArmAngle({POINT{-100, -10}, POINT{0, 0}, POINT{-100, 10}});
    EXPECT_NEAR(seam.sweep, -11.42F, 0.01F);
    EXPECT_NEAR(seam.angle, 11.42F, 0.01F);
}

TEST(AnnGeometry, AnglesFollowTheFloatRecipe) {
    // acos(0) rounds up to a float and pi = 3.14159265 lies below pi: the
    // two cancel and a right angle is exactly 90.
    EXPECT_EQ(G::SegmentAngle(0, 0, 100, 0, 0, 0, 0, 50), 90.0F);
    EXPECT_NEAR(G::VertexAngle({100, 0}, {0, 0}, {0, 100}), 90.0F, 1e-4F);
    // Arms of zero length have no angle; the figure shows 0, not a non-number.
    EXPECT_EQ(G::VertexAngle({5, 5}, {5, 5}, {0, 100}), 0.0F);
    EXPECT_EQ(G::SegmentAngle(0, 0, 0, 0, 0, 0, 10, 0), 0.0F);
}

TEST(AnnGeometry, ParallelSegmentsGiveZeroOrStraightAngleNotNaN) {
    // (1,1) against (2,2): the float quotient is 1.00000012 before it is held at 1.
    EXPECT_EQ(G::SegmentAngle(0, 0, 1, 1, 5, 5, 7, 7), 0.0F);
    EXPECT_NEAR(G::SegmentAngle(0, 0, 1, 1, 7, 7, 5, 5), 180.0F, 1e-4F);
    EXPECT_EQ(G::VertexAngle({1, 1}, {0, 0}, {3, 3}), 0.0F);
}

TEST(AnnGeometry, HeartScoreCountsVertebralUnits) {
    EXPECT_FLOAT_EQ(G::HeartScore({POINT{0, 0}, {100, 0}, {0, 10}, {60, 10}, {0, 20}, {0, 70}}), 5.5F);
    EXPECT_EQ(G::HeartScore({POINT{3, 3}, {3, 3}, {0, 10}, {60, 10}, {0, 20}, {0, 70}}), 0.0F);
}

TEST(AnnGeometry, SegmentIntersection) {
    PointF x;
    EXPECT_EQ(G::SegmentIntersection({PointF{0, 0}, {10, 10}, {0, 10}, {10, 0}}, x), 1);
    EXPECT_EQ(x, (PointF{5, 5}));
    EXPECT_EQ(G::SegmentIntersection({PointF{0, 0}, {10, 0}, {10, 0}, {10, 10}}, x), 1);  // ends touch
    EXPECT_EQ(x, (PointF{10, 0}));
    EXPECT_EQ(G::SegmentIntersection({PointF{0, 0}, {10, 0}, {11, -5}, {11, 5}}, x), 0);  // would cross beyond
    EXPECT_EQ(G::SegmentIntersection({PointF{0, 0}, {10, 0}, {0, 5}, {10, 5}}, x), 0);    // parallel
    EXPECT_EQ(G::SegmentIntersection({PointF{0, 0}, {10, 0}, {2, 0}, {20, 0}}, x), 0);    // collinear
}

TEST(AnnGeometry, PerpendicularPointsLieOnTheNormal) {
    PointF a, b;
    G::PerpendicularPoints({0, 0}, {10, 0}, {5, 0}, 150, a, b);
    EXPECT_EQ(a, (PointF{5, 150}));
    EXPECT_EQ(b, (PointF{5, -150}));
    G::PerpendicularPoints({0, 0}, {0, 0}, {5, 7}, 150, a, b);
    EXPECT_EQ(a, (PointF{5, 7}));
}

TEST(AnnGeometry, SpacedLengthScalesEachAxisByItsSpacing) {
    // Row spacing first: rows are 0.1 mm apart, columns 0.2 mm.
    EXPECT_FLOAT_EQ(G::SpacedLength(100, 0, {0.1, 0.2}), 20.0F);
    EXPECT_FLOAT_EQ(G::SpacedLength(0, 100, {0.1, 0.2}), 10.0F);
    EXPECT_FLOAT_EQ(G::SpacedLength(30, 40, {0.1, 0.1}), 5.0F);
}

TEST(AnnGeometry, LabelOriginsAroundAPoint) {
    const RECT clip{0, 0, 1000, 1000};
    const RectF size{0, 0, 40.6F, 20.4F};
    const struct {
        int code;
        PointF origin;
    } vertex[] = {{1, {110, 175}}, {2, {49, 175}}, {3, {49, 205}}, {4, {110, 205}}};
    for (const auto& c : vertex) EXPECT_EQ(G::LabelOriginAtVertex(100, 200, clip, c.code, size), c.origin) << c.code;
    EXPECT_EQ(G::LabelOriginBelowRight(100, 200, clip, size), (PointF{105, 205}));
    // The TPLO label, by the direction from the second point to the first.
    const struct {
        int x1, y1;
        PointF origin;
    } lineEnd[] = {{90, 210, {110, 210}}, {110, 210, {50, 210}}, {110, 190, {50, 170}}, {90, 190, {110, 170}}};
    for (const auto& c : lineEnd) EXPECT_EQ(G::LabelOriginAtLineEnd(100, 200, c.x1, c.y1, clip, size), c.origin);
    // Beyond a line's end, away from its other end.
    EXPECT_EQ(G::LabelOriginBeyondLineEnd(100, 200, 50, 250, clip, size), (PointF{110, 175}));
}

TEST(AnnGeometry, LabelsStayInsideTheClip) {
    const RECT clip{100, 100, 500, 400};
    const RectF size{0, 0, 50.9F, 30.9F};
    // Left of and above the clip: 3 pixels inside.
    EXPECT_EQ(G::LabelOriginBelowRight(20, 50, clip, size), (PointF{103, 103}));
    // Far corner beyond right and bottom: it ends 3 pixels inside.
    EXPECT_EQ(G::LabelOriginBelowRight(480, 390, clip, size), (PointF{447, 367}));
    // Exactly on the right edge counts as outside but is not moved.
    EXPECT_EQ(G::LabelOriginBelowRight(445, 200, clip, size), (PointF{450, 205}));
    // Larger than the clip: only the second rule pulls it, left and up.
    EXPECT_EQ(G::LabelOriginBelowRight(95, 95, clip, {0, 0, 600, 600}), (PointF{-103, -203}));
}

TEST(AnnGeometry, DegreeLabelsRightAlignInFiveCharacters) {
    EXPECT_EQ(LabelText("%5.2f\u00B0\n", 9.0), QString::fromUtf8(" 9.00\u00B0\n"));
    EXPECT_EQ(LabelText("%5.2f\u00B0\n", 90.0000076), QString::fromUtf8("90.00\u00B0\n"));
}

class AnnGeometryText : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureGuiApplication(); }
};

TEST_F(AnnGeometryText, FitFontSizeCoversTheBoxInStepsOfThree) {
    QImage image = test::BlackImage(100, 100);
    QPainter painter(&image);
    EXPECT_EQ(G::FitFontSize(painter, QStringLiteral("LEFT"), {0, 0, 0, 0}), 19);
    const Rect box{0, 0, 300, 80};
    const int size = G::FitFontSize(painter, QStringLiteral("LEFT"), box);
    EXPECT_EQ((size - 16) % 3, 0);
    QFont font(QStringLiteral("Verdana"));
    font.setPointSize(size);
    const RectF fitted = G::MeasureLabel(painter, QStringLiteral("LEFT"), font);
    EXPECT_GE(fitted.width, 300.0F);
    EXPECT_GE(fitted.height, 80.0F);
    font.setPointSize(size - 3);
    const RectF smaller = G::MeasureLabel(painter, QStringLiteral("LEFT"), font);
    EXPECT_TRUE(smaller.width < 300.0F || smaller.height < 80.0F);
}

TEST_F(AnnGeometryText, FitFontSizeEndsForATextThatCannotCoverItsBox) {
    QImage image = test::BlackImage(100, 100);
    QPainter painter(&image);
    const int size = G::FitFontSize(painter, QString(), {0, 0, 200, 40});
    EXPECT_GE(size, 19);
    EXPECT_LE(size, 1000);
}

TEST_F(AnnGeometryText, ShadowedStringDrawsTheShadowBelowRightOfTheText) {
    QImage image = test::BlackImage(100, 60);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        G::DrawShadowedString(painter, QStringLiteral("I"), {20, 10}, LabelFormat::TopLeft, LabelFont(36));
    }
    // Both colours are there; the light text lies one pixel up and left of its shadow.
    int light = 0, dark = 0, lightLeft = 100, darkLeft = 100;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (c == 0xFFC0C0C0) ++light, lightLeft = std::min(lightLeft, x);
            if (c == 0xFF404040) ++dark, darkLeft = std::min(darkLeft, x);
        }
    EXPECT_GT(light, 20);
    EXPECT_GT(dark, 0);
    EXPECT_EQ(darkLeft, lightLeft + 1);
}

}  // namespace
