/*
 * Builds live widgets for named tool cases: a made-up series goes into a real study view, a tool
 * is switched on, and a left drag is sent to it as Qt mouse events. The result is either the
 * view's viewport with the overlay or the tool's own popup menu. The table is turned into
 * closures, so a scene is made when its build function is called. The widget pointer handed out is
 * borrowed; the keep list owns the scene and has to outlive its use.
 */
#include "ToolSnaps.h"

#include "ws/display/DCMView.h"
#include "ws/doc/DCMDoc.h"
#include "ws/image/Image.h"
#include "ws/series/MonitorAreas.h"
#include "ws/series/Series.h"
#include "ws/tools/ToolBase.h"
#include "ws/tools/ToolMenus.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>

namespace ws::toolsnap {
namespace {

constexpr int kSide = 64;

// Five CT slices of rings about the middle (rescale -1024), one shown in a
// 400 x 400 view.
struct ToolScene {
    CDCMDoc doc;
    std::unique_ptr<CDCMView> view;
    std::unique_ptr<QMenu> menu;
    // The menu goes first, then the view, then the provider that holds a raw pointer to the view.
    // The document is a member, so it outlives this body and the view that points to it.
    ~ToolScene() {
        menu.reset();
        view.reset();
        SetMonitorAreaProvider(nullptr);
    }
};

// sendEvent runs the handler before it returns, so the event can live on the stack.
void Send(QWidget* port, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), port->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(port, &event);
}

std::shared_ptr<ToolScene> MakeScene(int tool, QPoint from, QPoint to, bool release) {
    auto scene = std::make_shared<ToolScene>();
    Series& series = scene->doc.AddNew()->element;
    for (int k = 0; k < 5; ++k) {
        Image& image = series.AddNew()->element;
        image.Allocate(kSide, kSide, 12);
        // Values run from 1000 to 1252 in steps of 4. The middle pixel is 1000 in slice 0 and,
        // with 40 / 4 % 64 * 4 = 40, 1040 in slice 1.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                image.SetPixel(y, x, 1000 + ((x - 32) * (x - 32) + (y - 32) * (y - 32) + 40 * k) / 4 % 64 * 4);
        image.slope = 1.0;
        image.intercept = -1024.0;
        image.plane.spacingX = image.plane.spacingY = 0.5;
        image.map.image = Rect{0, 0, kSide, kSide};
        image.record.SetField(rec::SerModality, "CT");
        image.record.SetField(rec::PatName, "DOE^REX");
        image.SetDisplayRange(1000, 1256);
    }
    series.currentImage = 0;
    series.repaint = true;
    scene->doc.NumberSeries();
    scene->doc.currentSeries = 0;
    scene->doc.layoutDirty = true;
    scene->doc.SetSeriesLayouts(kOneSeriesLayout);
    scene->view = std::make_unique<CDCMView>();
    CDCMView* view = scene->view.get();
    // The size is read at call time, so the area follows later resizes.
    SetMonitorAreaProvider([view] {
        const QSize s = view->viewport()->size();
        return std::vector<Rect>{{0, 0, s.width(), s.height()}};
    });
    view->resize(400, 400);
    view->AttachDocument(&scene->doc);
    view->show();
    // The viewport takes its size once shown; the panes are laid out on it.
    QCoreApplication::processEvents();
    view->viewport()->repaint();
    // Comes after AttachDocument, which switches active tools off when the document changes.
    view->ToggleTool(tool);
    QWidget* port = view->viewport();
    Send(port, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // The view may take its first move as a new starting point and keep it from the tool, so one
    // is spent at the start.
    Send(port, QEvent::MouseMove, from, Qt::NoButton, Qt::LeftButton);
    // From x = 100 to 140 this gives 110, 120, 130 and 140.
    for (int i = 1; i <= 4; ++i) Send(port, QEvent::MouseMove, from + (to - from) * i / 4, Qt::NoButton, Qt::LeftButton);
    if (release) Send(port, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    view->viewport()->repaint();
    return scene;
}

SnapScene Overlay(int tool, QPoint from, QPoint to, bool release) {
    std::shared_ptr<ToolScene> scene = MakeScene(tool, from, to, release);
    return SnapScene{scene->view->viewport(), {scene}};
}

SnapScene Menu(int tool, QPoint from, QPoint to, bool release) {
    std::shared_ptr<ToolScene> scene = MakeScene(tool, from, to, release);
    ToolBase* current = scene->view->CurrentTool();
    // Without a current tool the view itself is shown.
    if (!current) return SnapScene{scene->view.get(), {scene}};
    scene->menu = LoadToolMenu(current->menuId);
    QMenu* popup = scene->menu->actions().first()->menu();
    current->PreparePopupMenu(*popup);
    popup->adjustSize();
    return SnapScene{popup, {scene}};
}

struct Case {
    const char* name;
    int tool;
    QPoint from, to;
    bool release;
};
constexpr Case kCases[] = {
    {"view-tool-wl", 32838, {100, 200}, {140, 200}, true},
    {"view-tool-roi", 32831, {120, 120}, {280, 260}, true},
    {"view-tool-lens", 32829, {150, 150}, {200, 200}, false},
    {"view-tool-zoom", 32830, {200, 150}, {200, 220}, true},
    {"view-tool-cine", 32833, {200, 100}, {200, 300}, true},
};
// Matched to kCases by index, so both tables keep the same order.
constexpr const char* kMenuNames[] = {"view-tool-wl-menu", "view-tool-roi-menu", "view-tool-lens-menu",
                                      "view-tool-zoom-menu", "view-tool-cine-menu"};

std::vector<ToolSnap> Gather() {
    std::vector<ToolSnap> all;
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const Case c = kCases[i];
        all.push_back({c.name, QSize(), [c] { return Overlay(c.tool, c.from, c.to, c.release); }});
        all.push_back({kMenuNames[i], QSize(), [c] { return Menu(c.tool, c.from, c.to, c.release); }});
    }
    return all;
}

}  // namespace

const std::vector<ToolSnap>& ToolSnaps() {
    // Built once and not changed afterwards, so pointers from FindSnap stay valid.
    static const std::vector<ToolSnap> snaps = Gather();
    return snaps;
}

const ToolSnap* FindSnap(std::string_view name) {
    for (const ToolSnap& snap : ToolSnaps())
        if (name == snap.name) return &snap;
    return nullptr;
}

}  // namespace ws::toolsnap
