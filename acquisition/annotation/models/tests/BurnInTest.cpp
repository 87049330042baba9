// Burned-in copies: each model draws its figure in white and its label in
// the shadowed grey on an image-sized surface.

#include "acq/models/AnnModels.h"

#include "ModelTestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

using namespace annotation;

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
// The light layer of a label, without its darker shadow. Counting compares colours exactly, so
// pixels blended at the edges of letters are left out.
constexpr QRgb kLabel = 0xFFC0C0C0;
constexpr int kSize = 1000;

class BurnIn : public ::testing::Test {
protected:
    // Qt needs a running GUI application before it can measure or draw text.
    void SetUp() override { test::EnsureGuiApplication(); }

    // Draws `model` as the renderer does: drawing points, clip, spacing, Draw.
    static QImage Burn(CAnnObj& model, const std::vector<POINT>& draw) {
        QImage image = test::BlackImage(kSize, kSize);
        // The drawing points must be set before Draw. They are separate from the image points
        // given to the constructor, from which the measurements come.
        model.SetPoints(draw.data(), static_cast<int>(draw.size()));
        model.SetClipRect({0, 0, kSize, kSize});
        QPainter painter(&image);
        model.Draw(painter);
        return image;
    }

    static int Count(const QImage& image, QRgb colour, const QRect& area = QRect(0, 0, kSize, kSize)) {
        int n = 0;
        // QRect's bottom and right are the last row and column inside it, hence the <=. A height
        // of 495 from row 505 ends at 999, the last row of the image.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixel(x, y) == colour) ++n;
        return n;
    }

    static void ExpectWhite(const QImage& image, std::initializer_list<QPoint> pixels) {
        for (const QPoint& p : pixels) EXPECT_EQ(image.pixel(p), kWhite) << p.x() << "," << p.y();
    }
};

TEST_F(BurnIn, LineMeasurementAndItsUprightLabel) {
    const POINT image[] = {{0, 0}, {400, 0}};
    // The caption's length comes from these points: 400 pixels at 0.1 mm make 40 mm.
    CAnnLineMsr line(image, 2, {}, {0.1, 0.1});
    const QImage leftToRight = Burn(line, {{300, 500}, {700, 500}});
    ExpectWhite(leftToRight, {{300, 500}, {500, 500}, {699, 500}});
    // The label stands above the line, centred on its middle.
    EXPECT_GT(Count(leftToRight, kLabel, QRect(420, 440, 160, 55)), 30);
    // Nothing of the label may appear from row 505 down, which would happen if it were turned
    // upside down or hung below the line.
    EXPECT_EQ(Count(leftToRight, kLabel, QRect(0, 505, kSize, 495)), 0);
    // Drawn from right to left, the same picture.
    const QImage rightToLeft = Burn(line, {{700, 500}, {300, 500}});
    // Whole images are compared, so line, label position and label direction must all be
    // independent of the order of the points.
    EXPECT_EQ(leftToRight, rightToLeft);
    test::SaveScreenshot(leftToRight, "annotation-burn-in-line");
}

TEST_F(BurnIn, AngleArmsArcAndLabel) {
    const POINT image[] = {{100, 0}, {0, 0}, {0, 100}};
    CAnnAngle angle(image, 3);
    const QImage out = Burn(angle, {{800, 500}, {500, 500}, {500, 800}});
    // Both pixels lie halfway along an arm of 300. For the arc, 75 times the cosine of 45 degrees
    // is about 53, so it passes near (553, 553), inside the small square searched next.
    ExpectWhite(out, {{650, 500}, {500, 650}});
    // The arc of radius 75 between the arms, at 45 degrees.
    EXPECT_GT(Count(out, kWhite, QRect(548, 548, 8, 8)), 0);
    EXPECT_GT(Count(out, kLabel), 30);
}

TEST_F(BurnIn, EveryMeasurementKindDrawsItsFigure) {
    // One set of points serves all kinds. The first two lines cross at (300, 300), and the last
    // two points are 60 and 80 apart, which makes a circle of radius 100 where they define one.
    const std::vector<POINT> six{{200, 300}, {400, 300}, {200, 200}, {400, 400}, {600, 600}, {660, 680}};
    const std::vector<POINT> sixDraw = six;
    CAnnCobb cobb(six.data(), 4);
    CAnnNorberg norberg(six.data(), 6);
    CAnnVHS vhs(six.data(), 6);
    CAnnTPLO tplo(six.data(), 6, {0.1, 0.1});
    CAnnTTA tta(six.data(), 6);
    const struct {
        const char* name;
        CAnnObj* model;
        // Pixels that must lie on the figure, mostly middles of its lines. For tplo, (700, 600) is
        // on the circle, 100 right of its centre, and the line pixels keep away from the crossing,
        // where the dashed perpendicular is drawn over them in its own colour.
        std::vector<QPoint> white;
    } kinds[] = {
        {"cobb", &cobb, {{300, 300}, {300, 300}}},
        {"norberg", &norberg, {{300, 300}, {500, 500}, {500, 450}}},
        {"vhs", &vhs, {{300, 300}, {300, 300}, {630, 640}}},
        {"tplo", &tplo, {{250, 300}, {350, 350}, {700, 600}}},
        {"tta", &tta, {{200, 250}, {630, 640}}},
    };
    for (const auto& kind : kinds) {
        // Adds the kind's name to a failure, since all kinds share the same checks.
        SCOPED_TRACE(kind.name);
        const QImage out = Burn(*kind.model, sixDraw);
        for (const QPoint& p : kind.white) EXPECT_EQ(out.pixel(p), kWhite) << p.x() << "," << p.y();
        EXPECT_GT(Count(out, kLabel), 30);
        test::SaveScreenshot(out, QStringLiteral("annotation-burn-in-") + kind.name);
    }
}

TEST_F(BurnIn, TtaIsDrawnInBurnedInCopies) {
    const POINT image[] = {{500, 300}, {560, 300}, {500, 500}, {560, 500}, {430, 300}, {430, 500}};
    CAnnTTA tta(image, 6);
    const QImage out = Burn(tta, {std::begin(image), std::end(image)});
    // In order: the middle of the centre line, the middle of the tuberosity line, then the right
    // and left edges of the first circle, whose radius is 60.
    ExpectWhite(out, {{500, 400}, {430, 400}, {560, 300}, {440, 300}});
    EXPECT_GT(Count(out, kLabel), 30);
}

TEST_F(BurnIn, MarkerTextCoversItsBox) {
    CAnnMarker marker({0, 0, 10, 5}, "RIGHT", 0);
    const QImage tiny = Burn(marker, {{100, 100}, {110, 105}});
    // At least 19 points even for a tiny box: far wider than the box.
    EXPECT_GT(Count(tiny, kLabel, QRect(140, 90, 60, 60)), 0);

    // The empty bounds do not matter here: the text is sized from the drawing points alone.
    CAnnText text({0, 0, 0, 0}, "Free Text");
    // The box is 600 wide and 100 high. Text that covers it must leave light pixels in its last
    // 100 columns, and since it starts at the top edge, none well above it.
    const QImage big = Burn(text, {{100, 600}, {700, 700}});
    EXPECT_GT(Count(big, kLabel, QRect(600, 600, 100, 100)), 0);
    EXPECT_EQ(Count(big, kLabel, QRect(0, 0, kSize, 590)), 0);
}

TEST_F(BurnIn, AllKindsOnOneImage) {
    QImage image = test::BlackImage(kSize, kSize);
    // Each call has its own painter, which ends with the call and leaves the image free for the
    // next one.
    const auto draw = [&image](CAnnObj& model, std::vector<POINT> points) {
        model.SetPoints(points.data(), static_cast<int>(points.size()));
        model.SetClipRect({0, 0, kSize, kSize});
        QPainter painter(&image);
        model.Draw(painter);
    };
    CAnnMarker left({0, 0, 60, 20}, "LEFT", 1);
    draw(left, {{30, 30}, {130, 60}});
    CAnnText text({0, 0, 100, 20}, "Stifle, lateral");
    draw(text, {{600, 30}, {860, 60}});
    const POINT line[] = {{100, 200}, {400, 160}};
    CAnnLineMsr lineMsr(line, 2, {}, {0.1, 0.1});
    draw(lineMsr, {line[0], line[1]});
    const POINT arms[] = {{700, 150}, {550, 250}, {750, 300}};
    CAnnAngle angle(arms, 3);
    draw(angle, {arms[0], arms[1], arms[2]});
    const POINT cobb[] = {{60, 400}, {300, 380}, {60, 520}, {300, 580}};
    CAnnCobb cobbModel(cobb, 4);
    draw(cobbModel, {cobb[0], cobb[1], cobb[2], cobb[3]});
    const POINT norberg[] = {{420, 400}, {480, 480}, {520, 480}, {760, 400}, {700, 480}, {660, 480}};
    CAnnNorberg norbergModel(norberg, 6);
    draw(norbergModel, {std::begin(norberg), std::end(norberg)});
    const POINT vhs[] = {{60, 700}, {260, 700}, {80, 760}, {200, 880}, {90, 860}, {200, 780}};
    CAnnVHS vhsModel(vhs, 6);
    draw(vhsModel, {std::begin(vhs), std::end(vhs)});
    const POINT tplo[] = {{520, 640}, {420, 700}, {400, 620}, {560, 760}, {480, 800}, {480, 870}};
    // The circle's points are 70 pixels apart, so the radius is 10.5 mm before rounding.
    CAnnTPLO tploModel(tplo, 6, {0.15, 0.15});
    draw(tploModel, {std::begin(tplo), std::end(tplo)});
    const POINT tta[] = {{850, 620}, {890, 620}, {850, 760}, {890, 760}, {780, 600}, {800, 900}};
    CAnnTTA ttaModel(tta, 6);
    draw(ttaModel, {std::begin(tta), std::end(tta)});
    test::SaveScreenshot(image, "annotation-burn-in-all");
    // A coarse lower bound for the whole picture; the tests above check exact pixels for single
    // kinds.
    EXPECT_GT(Count(image, kWhite), 3000);
}

}  // namespace
