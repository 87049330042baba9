#include "acq/models/AnnModels.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace annotation;

namespace {

const QString kDegree = QString::fromUtf8("\u00B0");

TEST(AnnModels, CobbAngleIsFoldedIntoZeroToNinety) {
    const POINT at120[] = {{0, 0}, {1000, 0}, {0, 0}, {-1000, 1732}};
    const CAnnCobb cobb(at120, 4);
    EXPECT_EQ(cobb.m_nType, kAnnCobb);
    EXPECT_NEAR(cobb.m_fAngle, 60.0F, 0.001F);
    EXPECT_EQ(cobb.Caption(), "60.00" + kDegree + "\n");

    const POINT at90[] = {{0, 0}, {100, 0}, {50, -50}, {50, 50}};
    const CAnnCobb right(at90, 4);
    EXPECT_NEAR(right.m_fAngle, 90.0F, 1e-4F);
    EXPECT_EQ(right.Caption(), "90.00" + kDegree + "\n");
}

TEST(AnnModels, VertebralHeartScore) {
    const POINT points[] = {{0, 0}, {100, 0}, {200, 0}, {260, 0}, {200, 50}, {200, 100}};
    const CAnnVHS vhs(points, 6);
    EXPECT_FLOAT_EQ(vhs.m_fScore, 5.5F);
    EXPECT_NEAR(vhs.m_fAxisAngle, 90.0F, 1e-4F);
    EXPECT_EQ(vhs.Caption(), " 5.50 (90.00" + kDegree + ")\n");

    // Parallel axes are not folded: 0 one way, 180 the other, never NaN.
    const POINT same[] = {{0, 0}, {100, 0}, {0, 0}, {1, 1}, {10, 0}, {12, 2}};
    EXPECT_EQ(CAnnVHS(same, 6).m_fAxisAngle, 0.0F);
    const POINT opposite[] = {{0, 0}, {100, 0}, {0, 0}, {1, 1}, {12, 2}, {10, 0}};
    EXPECT_NEAR(CAnnVHS(opposite, 6).m_fAxisAngle, 180.0F, 1e-4F);
}

TEST(AnnModels, TploPlateauAngleWhereTheLinesCross) {
    // Plateau line horizontal, line 2 diagonal through it: 45 degrees to the perpendicular.
    const POINT points[] = {{0, 100}, {200, 100}, {0, 0}, {200, 200}, {500, 500}, {530, 540}};
    const CAnnTPLO tplo(points, 6, {0.1, 0.1});
    EXPECT_EQ(tplo.m_nType, kAnnTPLO);
    EXPECT_EQ(tplo.m_bCrossing, 1);
    EXPECT_NEAR(tplo.m_fLineAngle, 45.0F, 1e-4F);
    EXPECT_NEAR(tplo.m_fPlateauAngle, 45.0F, 1e-4F);
    EXPECT_FLOAT_EQ(tplo.m_fRadiusPx, 50.0F);
    EXPECT_FLOAT_EQ(tplo.m_fRadiusMm, 5.0F);
    EXPECT_EQ(tplo.Caption(true), "45.00" + kDegree + "\n5 mm");
}

TEST(AnnModels, TploLinesThatDoNotCrossShowOnlyTheRadius) {
    const POINT points[] = {{0, 100}, {200, 100}, {0, 150}, {200, 300}, {500, 500}, {500, 500}};
    const CAnnTPLO tplo(points, 6, {0.1, 0.1});
    EXPECT_EQ(tplo.m_bCrossing, 0);
    EXPECT_EQ(tplo.m_fPlateauAngle, 0.0F);
    EXPECT_EQ(tplo.m_fRadiusMm, 0.0F);  // circle point on the centre
    EXPECT_EQ(tplo.Caption(false), "0 mm");
}

TEST(AnnModels, MillimetresUseTheColumnSpacingAcrossAndTheRowSpacingDown) {
    // Spacing pair (row, column) = (0.1, 0.2): columns lie 0.2 mm apart.
    const std::array<double, 2> spacing{0.1, 0.2};
    const struct {
        POINT a, b;
        float mm;
    } lines[] = {
        {{100, 100}, {200, 100}, 20.0F},       // horizontal
        {{100, 100}, {100, 200}, 10.0F},       // vertical
        {{0, 0}, {30, 40}, std::sqrt(52.0F)},  // 6 mm across, 4 mm down
        {{50, 50}, {50, 50}, 0.0F},            // coincident ends
    };
    for (const auto& l : lines) {
        const POINT points[] = {l.a, l.b};
        const CAnnLineMsr line(points, 2, {}, spacing);
        EXPECT_FLOAT_EQ(line.m_fLength, l.mm);
        EXPECT_EQ(line.IsMeasured(), 1);
    }
    const POINT horizontal[] = {{100, 100}, {200, 100}};
    EXPECT_EQ(CAnnLineMsr(horizontal, 2, {}, spacing).Caption(), "20 mm\n");

    const POINT radius[] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}, {0, 0}, {30, 40}};
    EXPECT_FLOAT_EQ(CAnnTPLO(radius, 6, spacing).m_fRadiusMm, std::sqrt(52.0F));

    // An image without a pitch is measured in pixels and says so, never
    // "0 mm".
    for (const std::array<double, 2> none : {std::array<double, 2>{0, 0}, std::array<double, 2>{0.1, 0},
                                             std::array<double, 2>{std::nan(""), 0.1}}) {
        EXPECT_EQ(CAnnLineMsr(horizontal, 2, {}, none).Caption(), "100 px\n");
        EXPECT_EQ(CAnnTPLO(radius, 6, none).Caption(false), "50 px");
    }
}

TEST(AnnModels, SquarePixelsMeasureAsTheyAlwaysDid) {
    const float spacing = 0.139F;
    const POINT points[] = {{17, 23}, {1234, 987}};
    const CAnnLineMsr line(points, 2, {}, {spacing, spacing});
    const float dx = 1217.0F, dy = 964.0F;
    EXPECT_EQ(line.m_fLength, spacing * std::sqrt(dx * dx + dy * dy));

    const POINT tploPoints[] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}, {17, 23}, {1234, 987}};
    const CAnnTPLO tplo(tploPoints, 6, {spacing, spacing});
    EXPECT_EQ(tplo.m_fRadiusMm, static_cast<float>(tplo.m_fRadiusPx * static_cast<double>(spacing)));
}

TEST(AnnModels, NorbergAnglesAreIndependentAtEachHead) {
    const POINT points[] = {{100, 100}, {200, 200}, {230, 200}, {500, 100}, {400, 200}, {370, 200}};
    CAnnNorberg norberg(points, 6);
    EXPECT_NEAR(norberg.m_fAngle1, 135.0F, 1e-4F);
    EXPECT_NEAR(norberg.m_fAngle2, 135.0F, 1e-4F);
    norberg.m_ptImage[3] = {400, 100};
    norberg.Recalculate();
    EXPECT_NEAR(norberg.m_fAngle1, 135.0F, 1e-4F);
    EXPECT_NEAR(norberg.m_fAngle2, 90.0F, 1e-4F);
}

TEST(AnnModels, AngleAndTta) {
    const POINT arms[] = {{100, 0}, {0, 0}, {0, 100}};
    const CAnnAngle angle(arms, 3);
    EXPECT_EQ(angle.m_nType, kAnnAngle);
    EXPECT_EQ(angle.Caption(), "90.00" + kDegree + "\n");
    EXPECT_EQ(angle.m_fFirstArm, 0.0F);

    const POINT nine[] = {{1000, 0}, {0, 0}, {1000, 158}};
    EXPECT_EQ(CAnnAngle(nine, 3).Caption(), " 8.98" + kDegree + "\n");

    // Centre line vertical, tuberosity line at 45 degrees.
    const POINT tta[] = {{0, 0}, {60, 0}, {0, 100}, {60, 100}, {-70, 0}, {30, 100}};
    const CAnnTTA model(tta, 6);
    EXPECT_NEAR(model.m_fAngle, 45.0F, 1e-4F);
    EXPECT_EQ(model.Caption(), " 45.0" + kDegree + "\n");
}

TEST(AnnModels, CopiesKeepStoredMembersNotDrawingOnes) {
    const POINT six[] = {{0, 100}, {200, 100}, {0, 0}, {200, 200}, {500, 500}, {530, 540}};
    std::vector<std::unique_ptr<CAnnObj>> models;
    models.push_back(std::make_unique<CAnnMarker>(Rect{1, 2, 30, 10}, "LEFT", 1));
    models.push_back(std::make_unique<CAnnText>(Rect{5, 6, 70, 12}, "Free Text"));
    models.push_back(std::make_unique<CAnnAngle>(six, 3));
    models.push_back(std::make_unique<CAnnLineMsr>(six, 2, Rect{0, 100, 200, 0}, std::array<double, 2>{0.1, 0.1}));
    models.push_back(std::make_unique<CAnnCobb>(six, 4));
    models.push_back(std::make_unique<CAnnNorberg>(six, 6));
    models.push_back(std::make_unique<CAnnVHS>(six, 6));
    models.push_back(std::make_unique<CAnnTPLO>(six, 6, std::array<double, 2>{0.1, 0.1}));
    models.push_back(std::make_unique<CAnnTTA>(six, 6));
    for (int kind = 0; kind < static_cast<int>(models.size()); ++kind) {
        CAnnObj& model = *models[kind];
        EXPECT_EQ(model.m_nType, kind);
        const POINT draw[] = {{7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 11}, {12, 12}};
        model.SetPoints(draw, static_cast<int>(model.ImagePoints().empty() ? 2 : model.ImagePoints().size()));
        const auto copy = model.Clone();
        EXPECT_EQ(copy->m_nType, kind);
        EXPECT_EQ(copy->m_rcBounds, model.m_rcBounds);
        EXPECT_EQ(copy->m_rcDraw, Rect{});
        ASSERT_EQ(copy->ImagePoints().size(), model.ImagePoints().size());
        for (std::size_t i = 0; i < model.ImagePoints().size(); ++i)
            EXPECT_EQ(copy->ImagePoints()[i], model.ImagePoints()[i]);
    }
    EXPECT_EQ(models[0]->m_rcDraw, (Rect{7, 7, 1, 1}));
    EXPECT_EQ(static_cast<CAnnMarker&>(*models[0]->Clone()).m_strText, "LEFT");
    EXPECT_EQ(static_cast<CAnnMarker&>(*models[0]->Clone()).m_bLeft, 1);
    EXPECT_EQ(static_cast<CAnnText&>(*models[1]->Clone()).m_strText, "Free Text");
    const auto tplo = models[7]->Clone();
    EXPECT_EQ(static_cast<CAnnTPLO&>(*tplo).m_bCrossing, 1);
    EXPECT_EQ(static_cast<CAnnTPLO&>(*tplo).m_ptDraw[0], (POINT{}));
}

TEST(AnnModels, CopyingALineKeepsItsLengthWithoutMeasuringAgain) {
    const POINT points[] = {{0, 0}, {100, 0}};
    CAnnLineMsr line(points, 2, {}, {0.1, 0.1});
    line.m_ptImage[1] = {300, 0};
    line.SetSpacing({0.5, 0.5});
    const auto copy = line.Clone();
    auto& copied = static_cast<CAnnLineMsr&>(*copy);
    EXPECT_FLOAT_EQ(copied.m_fLength, 10.0F);
    EXPECT_EQ(copied.m_dSpacing[0], 0.5);
    copied.Recalculate();
    EXPECT_FLOAT_EQ(copied.m_fLength, 150.0F);
}

}  // namespace
