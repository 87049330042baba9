// The curve plot on its own, embedded in a dialog over its placeholder:
// curves refused and added, the markers and borders dragged with the mouse,
// the double click after zooming, the menu's commands, the export text, and
// a screenshot of two curves.

#include "PanelSnaps.h"

#include "screenshots/Screenshot.h"
#include "testing/TempFolder.h"
#include "ws/panels/GraphControl.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace ws {
namespace {

// Point i lies at x = i and y = slope * i, so in these tests a point's index and its x value are
// the same number.
Polygon2D Line(int n, double slope = 1.0) {
    Polygon2D p;
    for (int i = 0; i < n; ++i) p.Add({static_cast<double>(i), slope * i});
    return p;
}

class GraphControlTest : public ::testing::Test {
protected:
    // This is SetUp and not a constructor because ASSERT_TRUE needs a function it can return from.
    // The placeholder must have its name and geometry before Embed, which looks for it in the
    // dialog and takes over its place.
    void SetUp() override {
        screenshots::EnsureApplication();
        dialogOwner = std::make_unique<QDialog>();
        QDialog& dialog = *dialogOwner;
        dialog.resize(420, 320);
        auto* placeholder = new QFrame(&dialog);
        placeholder->setObjectName(QString::fromLatin1(GraphControl::kPlaceholderName));
        placeholder->setGeometry(10, 10, 400, 300);
        graph = new GraphControl;
        ASSERT_TRUE(graph->Embed(&dialog));
    }
    // A move is caused by no button, so it carries NoButton and names the pressed ones only in
    // `held`. sendEvent delivers the event before it returns, so a test can check the graph's
    // state on the next line.
    void Send(QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), graph->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(graph, &event);
    }
    // A press on `from`, moves in steps to `to`, a release there.
    void Drag(QPoint from, QPoint to) {
        Send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        // The fourth step is the full distance, so the last move is exactly at `to`, where the
        // release follows.
        for (int k = 1; k <= 4; ++k) Send(QEvent::MouseMove, from + (to - from) * k / 4, Qt::LeftButton);
        Send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    // A point that lies on the line, where a press can take hold of it.
    QPoint Middle(GraphControl::Line line) const { return graph->LineAt(line).center(); }

    std::unique_ptr<QDialog> dialogOwner;
    GraphControl* graph = nullptr;  // owned by the dialog
};

TEST_F(GraphControlTest, EmbeddingNeedsTheParentsPlaceholder) {
    GraphControl loose;
    EXPECT_FALSE(loose.Embed(nullptr));
    QDialog bare;
    EXPECT_FALSE(loose.Embed(&bare));
    // 400 x 300 at (10, 10): the outer rectangle 20 in (top 25), the plot 20 further.
    EXPECT_EQ(graph->geometry(), QRect(10, 10, 400, 300));
    // A width of 400 has pixels 0 to 399, and QRect corners are inclusive: 399 - 20 = 379 and 299
    // - 20 = 279. Another 20 on each side gives 40, 45, 359 and 259 for the plot.
    EXPECT_EQ(graph->OuterRect(), QRect(QPoint(20, 25), QPoint(379, 279)));
    EXPECT_EQ(graph->PlotRect(), QRect(QPoint(40, 45), QPoint(359, 259)));
}

TEST_F(GraphControlTest, AOnePointCurveIsRefusedAndTheFirstCurveShowsAllItsPoints) {
    // The refusal returns -1 and stores nothing, so the queries below still meet a graph without
    // curves: ValueAt answers -1 and GetMarkerValues returns false.
    EXPECT_EQ(graph->AddCurve(Line(1), nullptr, 0), -1);
    EXPECT_EQ(graph->CurveCount(), 0);
    EXPECT_EQ(graph->ValueAt(0.5), -1);
    double start = 0, end = 0;
    EXPECT_FALSE(graph->GetMarkerValues(start, end));

    // AddCurve returns the index of the new curve. The first one sets the shown range to points 0
    // to 7 and the markers to 1 and 6, one point in from each end.
    EXPECT_EQ(graph->AddCurve(Line(8), nullptr, 0.5), 0);
    EXPECT_EQ(graph->FirstShown(), 0);
    EXPECT_EQ(graph->LastShown(), 7);
    EXPECT_EQ(graph->StartMarker(), 1);
    EXPECT_EQ(graph->EndMarker(), 6);
    // y max raised by 5 % of the y range.
    EXPECT_DOUBLE_EQ(graph->Data().yMax, 7 + 0.35);
    EXPECT_EQ(graph->AddCurve(Line(4, 2.0), nullptr, 0), 1);
    EXPECT_EQ(graph->StartMarker(), 1);  // a later curve moves nothing
    ASSERT_TRUE(graph->GetMarkerValues(start, end));
    EXPECT_EQ(start, 1.0);
    EXPECT_EQ(end, 6.0);

    const struct {
        double x, y;
    } values[] = {{-3, 0}, {0, 0}, {2.25, 2.25}, {7, 7}, {9, 7}};
    // Values come from the first curve: at 2.25 the second would give 4.5. Between points they are
    // interpolated, and outside the data the nearest end counts, so -3 gives 0 and 9 gives 7.
    for (const auto& v : values) EXPECT_DOUBLE_EQ(graph->ValueAt(v.x), v.y) << v.x;
}

TEST_F(GraphControlTest, ADoubleClickAfterZoomingShowsAllDataWithTheMarkersOnTheSecondAndSecondToLastPoints) {
    graph->AddCurve(Line(10), nullptr, 0);
    // Zoom in: the left border to x = 3, the right one to x = 6.
    Drag(Middle(GraphControl::kLeft), QPoint(graph->MapToPixel(3, 0).x(), Middle(GraphControl::kLeft).y()));
    // MapToPixel is asked again after the first drag because the left border's new place has
    // changed the scale; a pixel worked out before it would no longer stand for x = 6.
    Drag(Middle(GraphControl::kRight), QPoint(graph->MapToPixel(6, 0).x(), Middle(GraphControl::kRight).y()));
    EXPECT_EQ(graph->FirstShown(), 3);
    EXPECT_EQ(graph->LastShown(), 6);
    // The markers began at 1 and 8, outside the zoomed range, and must have been brought into it.
    EXPECT_GE(graph->StartMarker(), 3);
    EXPECT_LE(graph->EndMarker(), 6);

    Send(QEvent::MouseButtonDblClick, graph->PlotRect().center(), Qt::LeftButton);
    EXPECT_EQ(graph->FirstShown(), 0);
    EXPECT_EQ(graph->LastShown(), 9);
    EXPECT_EQ(graph->StartMarker(), 1);
    EXPECT_EQ(graph->EndMarker(), 8);
}

TEST_F(GraphControlTest, TheStartMarkerStopsBeforeTheEndMarkerAndSnapsToASample) {
    graph->AddCurve(Line(10), nullptr, 0);
    const QPoint start = Middle(GraphControl::kStartMarker);
    ASSERT_EQ(Line(10).Count(), 10u);
    Send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    EXPECT_EQ(graph->DraggedLine(), GraphControl::kStartMarker);
    // The mouse goes 10 pixels beyond the plot, but during the drag the start marker stops 5
    // pixels short of the end marker. Only the release snaps it to a sample: nine steps over 320
    // pixels are about 35 pixels each, so 5 pixels left of point 8 is still nearest to 8.
    Send(QEvent::MouseMove, QPoint(graph->PlotRect().right() + 10, start.y()), Qt::LeftButton);
    EXPECT_EQ(graph->LineAt(GraphControl::kStartMarker).x1(), graph->LineAt(GraphControl::kEndMarker).x1() - 5);
    Send(QEvent::MouseButtonRelease, QPoint(graph->PlotRect().right() + 10, start.y()), Qt::NoButton);
    // Both lines now name point 8: the markers part, the end moving on.
    EXPECT_EQ(graph->StartMarker(), 8);
    EXPECT_EQ(graph->EndMarker(), 9);
    // A drop between samples lands on the nearest one.
    const int between = (graph->MapToPixel(3, 0).x() * 6 + graph->MapToPixel(4, 0).x() * 4) / 10;  // x = 3.4
    // Moving the start marker back leaves the end marker at 9, where the earlier release had
    // pushed it.
    Drag(Middle(GraphControl::kStartMarker), QPoint(between, start.y()));
    EXPECT_EQ(graph->StartMarker(), 3);
    double x0 = 0, x1 = 0;
    ASSERT_TRUE(graph->GetMarkerValues(x0, x1));
    EXPECT_EQ(x0, 3.0);
    EXPECT_EQ(x1, 9.0);
}

TEST_F(GraphControlTest, MenuCommandsSetAndResetTheShownRangeAndTheMarkers) {
    graph->AddCurve(Line(10), nullptr, 0);
    // The menu is built without a parent, so the test has to delete it.
    std::unique_ptr<QMenu> menu(graph->BuildMenu(nullptr));
    int items = 0;
    // An entry with a submenu counts as the entries inside it and not as itself; other entries
    // count as one.
    for (QAction* top : menu->actions()) items += top->menu() ? static_cast<int>(top->menu()->actions().size()) : 1;
    EXPECT_EQ(items, 13);
    EXPECT_TRUE(menu->actions().back()->isChecked());  // "Error bars"

    // The rows run in order on the same graph, and each expects the state left by the one before.
    // Setting the x minimum to 2 pulls the start marker from 1 to 2, and setting the maximum to 7
    // pulls the end marker from 8 to 7. Resetting the minimum alone leaves both markers where they
    // are.
    const struct {
        int command;
        double at;  // x of the menu point
        int first, last, start, end;
    } cases[] = {
        {GraphControl::kSetXMin, 2.2, 2, 9, 2, 8},
        {GraphControl::kSetXMax, 7.0, 2, 7, 2, 7},
        {GraphControl::kSetEnd, 2.0, 2, 7, 2, 3},    // at least first shown + 1
        {GraphControl::kSetStart, 6.6, 2, 7, 6, 7},  // the end moves past it
        {GraphControl::kResetXMin, 0, 0, 7, 6, 7},
        {GraphControl::kResetAll, 0, 0, 9, 1, 8},
    };
    for (const auto& c : cases) {
        // The pixel is worked out anew for each row, since the commands before it may have changed
        // the shown range and with it the scale.
        graph->ExecuteCommand(c.command, QPoint(graph->MapToPixel(c.at, 0).x(), graph->PlotRect().center().y()));
        EXPECT_EQ(graph->FirstShown(), c.first) << c.command;
        EXPECT_EQ(graph->LastShown(), c.last) << c.command;
        EXPECT_EQ(graph->StartMarker(), c.start) << c.command;
        EXPECT_EQ(graph->EndMarker(), c.end) << c.command;
    }
    // The command toggles: the entry was checked at the start, so one call turns the error bars
    // off.
    graph->ExecuteCommand(GraphControl::kErrorBars);
    EXPECT_FALSE(graph->ErrorBarsShown());
}

TEST_F(GraphControlTest, TwoCurvesOfThreePointsExportFiveLinesWithoutAFinalLineEnd) {
    EXPECT_EQ(graph->ExportText(), "");
    Polygon2D errors;
    errors.Add({0.5, 0.5});
    // The companion has one point for a curve of three, so the constant has to fill in for the
    // other two.
    graph->AddCurve(Line(3), &errors, 0.25);  // point 0 from the companion, the rest 0.25
    graph->AddCurve(Line(3, 2.0), nullptr, -1);  // a negative error counts 0
    // The x values are written once, then each curve adds a line of values and a line of errors: 1
    // + 2 * 2 = 5 lines.
    const std::string expected =
        "X_axis\t0.000000\t1.000000\t2.000000\n"
        "Graph_1\t0.000000\t1.000000\t2.000000\n"
        "STD_1\t0.500000\t0.250000\t0.250000\n"
        "Graph_2\t0.000000\t2.000000\t4.000000\n"
        "STD_2\t0.000000\t0.000000\t0.000000";
    EXPECT_EQ(graph->ExportText(), expected);
    testing_support::TempFolder dir("graph");
    ASSERT_TRUE(graph->ExportTo((dir / "GraphData.txt").string()));
    // Binary mode keeps the line ends as they are in the file, so the comparison holds byte for
    // byte, including the missing last one.
    std::ifstream in(dir / "GraphData.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
}

// This test does not use the fixture, so it has to make the application itself before a scene
// builds its widgets. It saves each scene that PanelSnaps() returns.
TEST(GraphControlSnap, TwoLabelledCurvesWithErrorBarsAndMarkers) {
    screenshots::EnsureApplication();
    for (const auto& snap : panelsnap::PanelSnaps()) {
        panelsnap::SnapScene scene = snap.build();
        ASSERT_NE(scene.widget, nullptr);
        EXPECT_FALSE(screenshots::Save(*scene.widget, QString::fromLatin1(snap.name), snap.size).isEmpty());
    }
}

}  // namespace
}  // namespace ws
