#include "acq/interaction/CAnnUIMeasurements.h"
#include "acq/interaction/ToolCodes.h"
#include "acq/models/CAnnCobb.h"

#include "TestBox.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace annotation;

namespace {

class Measurement : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureApplication(); }
};

std::vector<POINT> Points(std::span<const POINT> p) { return {p.begin(), p.end()}; }

TEST_F(Measurement, NewFiguresAppearInTheirDefaultLayout) {
    // An image shown in a 300 x 300 area at the box's top-left.
    test::TestBox box(400, 400, {0, 0}, 300, 300, 1.0);
    auto* cobb = static_cast<CAnnUIMeasurement*>(box.manager.CreateByTool(kToolCobb));
    ASSERT_NE(cobb, nullptr);
    EXPECT_EQ(cobb->m_ptDisplay, (std::vector<POINT>{{100, 100}, {200, 100}, {100, 150}, {200, 125}}));
    EXPECT_EQ(cobb->GetState(), CAnnUI::kSelected);
    EXPECT_EQ(box.manager.m_pCurrent, cobb);
    EXPECT_EQ(box.changes, 1);

    // Zoomed and placed inside the box: display points are relative to the
    // image, model points in image pixels.
    test::TestBox zoomed(600, 500, {50, 40}, 1000, 800, 0.5);
    auto* line = static_cast<CAnnUIMeasurement*>(zoomed.manager.CreateByTool(kToolLineMeasurement));
    EXPECT_EQ(line->m_ptDisplay, (std::vector<POINT>{{125, 200}, {375, 200}}));
    EXPECT_EQ(Points(line->Model().ImagePoints()), (std::vector<POINT>{{250, 400}, {750, 400}}));
    EXPECT_FLOAT_EQ(static_cast<CAnnLineMsr&>(line->Model()).m_fLength, 50.0F);
    EXPECT_EQ(line->m_rc, (Rect{125, 200, 250, 0}));

    // TTA keeps its 60-pixel circles and 70-pixel offset at any zoom.
    auto* tta = static_cast<CAnnUIMeasurement*>(zoomed.manager.CreateByTool(kToolTTA));
    const auto& d = tta->m_ptDisplay;
    EXPECT_EQ(d[1].x - d[0].x, 60);
    EXPECT_EQ(d[0].x - d[4].x, 70);
    EXPECT_EQ(d[2].x, d[0].x);
}

TEST_F(Measurement, AHandleDragMeasuresAgainAWholeMoveKeepsTheValue) {
    test::TestBox box(400, 400, {0, 0}, 300, 300, 1.0);
    auto* angle = static_cast<CAnnUIMeasurement*>(box.manager.CreateByTool(kToolAngle));
    auto& model = static_cast<CAnnAngle&>(angle->Model());
    const float before = model.m_fAngle;
    // Whole figure: press on the first arm between its handles.
    const POINT a = angle->m_ptDisplay[0], v = angle->m_ptDisplay[1];
    const QPoint onArm((a.x + v.x) / 2, (a.y + v.y) / 2);
    test::Move(box, onArm);
    test::Drag(box, onArm, onArm + QPoint(10, 20));
    EXPECT_EQ(angle->m_ptDisplay[1], (POINT{v.x + 10, v.y + 20}));
    EXPECT_EQ(Points(model.ImagePoints())[1], (POINT{v.x + 10, v.y + 20}));
    EXPECT_EQ(model.m_fAngle, before);
    // A handle: the vertex alone moves and the angle is measured again.
    const POINT vertex = angle->m_ptDisplay[1];
    test::Move(box, {vertex.x, vertex.y});
    test::Drag(box, {vertex.x, vertex.y}, {vertex.x, vertex.y - 60});
    EXPECT_EQ(Points(model.ImagePoints())[1], (POINT{vertex.x, vertex.y - 60}));
    EXPECT_NE(model.m_fAngle, before);
    EXPECT_EQ(angle->GetState(), CAnnUI::kSelected);
}

// At a fitted zoom a screen pixel covers four image pixels: touching a
// measurement must not move what it does not drag. A click on a handle,
// even off its centre, or on the figure changes nothing; a figure dragged
// whole keeps its shape and value; a dragged handle moves its point only.
TEST_F(Measurement, TouchingAMeasurementChangesOnlyWhatIsDragged) {
    test::TestBox box(800, 800, {0, 0}, 3000, 3000, 0.25);
    auto* cobb = static_cast<CAnnUIMeasurement*>(box.manager.CreateByTool(kToolCobb));
    auto& model = static_cast<CAnnCobb&>(cobb->Model());
    // Placed at full resolution: points off the screen grid.
    const std::vector<POINT> placed{{1000, 1002}, {1100, 1001}, {1000, 1200}, {1101, 1203}};
    std::copy(placed.begin(), placed.end(), model.ImagePoints().begin());
    model.Recalculate();
    box.manager.UpdateDisplayPoints();
    const float angle = model.m_fAngle;
    auto click = [&](POINT at) {
        test::Move(box, {at.x, at.y});
        test::Press(box, {at.x, at.y});
        test::Release(box, {at.x, at.y});
    };

    const POINT p3 = cobb->m_ptDisplay[2];
    click(p3);
    click({p3.x - 2, p3.y + 1});  // beside the handle's centre, still on it
    const POINT a = cobb->m_ptDisplay[0], b = cobb->m_ptDisplay[1];
    click({(a.x + b.x) / 2, (a.y + b.y) / 2});  // on the first line's body
    EXPECT_EQ(Points(model.ImagePoints()), placed);
    EXPECT_EQ(model.m_fAngle, angle);

    // The figure dragged by its first line, 10 x 5 screen pixels: every point
    // moves 40 x 20 image pixels.
    const QPoint body((a.x + b.x) / 2, (a.y + b.y) / 2);
    test::Move(box, body);
    test::Drag(box, body, body + QPoint(10, 5));
    std::vector<POINT> moved = placed;
    for (POINT& p : moved) p = {p.x + 40, p.y + 20};
    EXPECT_EQ(Points(model.ImagePoints()), moved);
    EXPECT_FLOAT_EQ(model.m_fAngle, angle);

    // A handle dragged: its point alone takes the pixel under the mouse.
    const POINT end = cobb->m_ptDisplay[3];
    test::Move(box, {end.x, end.y});
    test::Drag(box, {end.x, end.y}, {end.x, end.y + 20});
    const auto after = Points(model.ImagePoints());
    EXPECT_EQ(after[3], (POINT{end.x * 4, (end.y + 20) * 4}));
    EXPECT_EQ(std::vector<POINT>(after.begin(), after.begin() + 3), std::vector<POINT>(moved.begin(), moved.begin() + 3));
    EXPECT_NE(model.m_fAngle, angle);
}

TEST_F(Measurement, APressBesideTheFigureDeselectsIt) {
    test::TestBox box(400, 400, {0, 0}, 300, 300, 1.0);
    auto* vhs = box.manager.CreateByTool(kToolVHS);
    const auto points = Points(vhs->Model().ImagePoints());
    test::Move(box, {290, 290});
    test::Press(box, {290, 290});
    test::Release(box, {290, 290});
    EXPECT_EQ(vhs->GetState(), CAnnUI::kPlaced);
    EXPECT_EQ(box.manager.m_pCurrent, nullptr);
    EXPECT_EQ(Points(vhs->Model().ImagePoints()), points);
}

TEST_F(Measurement, AfterAZoomTheFigureIsRebuiltFromTheModel) {
    test::TestBox box(400, 400, {0, 0}, 600, 600, 0.5);
    auto* norberg = static_cast<CAnnUIMeasurement*>(box.manager.CreateByTool(kToolNorberg));
    const auto image = Points(norberg->Model().ImagePoints());
    box.SetZoom(0.25);
    box.manager.UpdateDisplayPoints();
    for (std::size_t i = 0; i < image.size(); ++i)
        EXPECT_EQ(norberg->m_ptDisplay[i], (POINT{test::Nearest(image[i].x * 0.25), test::Nearest(image[i].y * 0.25)}));
}

TEST_F(Measurement, FlipsAndTurnsMoveTheDisplayPoints) {
    test::TestBox box(400, 400, {0, 0}, 300, 200, 1.0);
    auto* line = static_cast<CAnnUIMeasurement*>(box.manager.CreateByTool(kToolLineMeasurement));
    const auto before = line->m_ptDisplay;
    box.manager.TransformAll(0);
    EXPECT_EQ(line->m_ptDisplay[0], (POINT{300 - before[0].x, before[0].y}));
    box.manager.TransformAll(0);
    EXPECT_EQ(line->m_ptDisplay, before);  // flipping twice puts it back
}

}  // namespace
