#pragma once
// The interface of every interactive tool of the study view (zoom and pan,
// window/level, ROI, magnifier, cine, orientation, annotation, 3-D cursor,
// VOI): the state all tools share, the operations the view routes mouse,
// wheel, keys, scrolling, context menus and commands to, and their default
// behaviour. A tool works on its document's current series and image,
// draws a transient overlay over the rendered panes and tells its status
// text back to the view.
//
// A tool is not a widget. It reaches its view only through IToolHost,
// which the study view implements: the overlay is never drawn outside the
// view's paint; RedrawOverlay asks the view to paint, and the view's paint
// calls PaintOverlay after the panes, once whatever the monitor count.
// GUI thread only (the cine's playback thread hands its steps to it).

#include "ws/model/Rect.h"

#include <QCursor>
#include <QPoint>

#include <atomic>
#include <cstdint>
#include <string>

class QMenu;
class QPainter;
class QRegion;
class QWidget;

namespace ws {

class CDCMDoc;
class Image;
class Series;

// The yellow of every tool's rubber bands, shapes, markers and lenses.
inline constexpr unsigned kToolOverlayColour = 0x00FFFF;  // RGB(255, 255, 0) as 0x00BBGGRR

// What a tool asks of the view it works in.
class IToolHost {
public:
    virtual ~IToolHost() = default;
    // The view's scroll position (view coordinates + scroll = study coordinates).
    virtual PointI ScrollPosition() = 0;
    // The view's client rectangle in view coordinates.
    virtual Rect ClientRect() = 0;
    virtual void SetCursor(const QCursor& cursor) = 0;
    virtual void InvalidateRect(const Rect& rect, bool erase) = 0;
    virtual void InvalidateRegion(const QRegion& region, bool erase) = 0;
    virtual void UpdateWindow() = 0;
    // The overlay wants drawing: the view paints soon and calls
    // ToolBase::PaintOverlay from its paint.
    virtual void RepaintOverlay() = 0;
    // The window menus are shown over and commands go to.
    virtual QWidget* Window() = 0;
    // A command chosen in the tool's menu, routed as the view routes menu
    // commands (an ending command forgets the current tool first).
    virtual void SendCommand(int id) = 0;
    // Whether a key (a Qt::Key) is held down now (Tab steps by series).
    virtual bool IsKeyDown(int key) = 0;
};

// InteractiveDrag() (ws/image/Image.h): set while a drag re-renders
// images, so that drawing takes its quick path; cleared when a tool goes off.
// The Ctrl and Shift state of the last press on an image pane (Qt modifiers).
std::atomic<int>& ToolKeyFlags();
// The margin by which the work rectangle is shrunk and overlay areas grown:
// three times the screen-size class (1, 2 or 3), fixed by the first tool made.
int HandleSize();

class ToolBase {
public:
    ToolBase();
    virtual ~ToolBase();
    ToolBase(const ToolBase&) = delete;
    ToolBase& operator=(const ToolBase&) = delete;

    // --- the virtual operations, in the tools' slot order ---
    // One argument, no effect in any tool.
    virtual void Reserved(int) {}
    virtual void ExecuteCommand(int id) = 0;
    // Drag handling while active; fills the status text to show.
    virtual void OnMouseMove(PointI point, std::string& text) = 0;
    virtual void ShowContextMenu(QWidget* window, QPoint screenPoint);
    virtual void OnButtonUp(PointI point);
    // True when the press was taken.
    virtual bool OnButtonDown(PointI point);
    virtual bool ShowsOverlayOnPress() { return true; }
    // The new active state.
    virtual bool ToggleActive();
    // True when handled.
    virtual bool OnKeyDown(int /*key*/) { return false; }
    // Re-anchors the work rectangle on the image; offset: how far its
    // centre moved.
    virtual void SetAnchor(PointI& offset);
    virtual void DrawOverlay(QPainter&) {}
    virtual void EraseOverlay() {}
    virtual void Apply() {}
    virtual void PreparePopupMenu(QMenu& menu) = 0;

    // --- the view's side ---
    void AttachDocument(CDCMDoc* doc, IToolHost* host);
    void SetAnchor() {
        PointI ignored;
        SetAnchor(ignored);
    }
    // The overlay drawn again when the tool holds a shape (or force).
    void RedrawOverlay(bool force);
    // Called by the view's paint after the panes: DrawOverlay once when the
    // tool's overlay is due and may be seen.
    void PaintOverlay(QPainter& painter);
    // Whether RedrawOverlay would draw now.
    bool OverlayDue(bool force) const;
    void OnMouseWheel(int delta);

    // --- helpers for the tools ---
    // View point + scroll through the image's map, in image pixels.
    QPointF ToImagePoint(PointI viewPoint) const;
    PointI ToViewPoint(QPointF imagePoint) const;
    PointI ClampToWorkRect(PointI point) const;
    bool IsInsideWorkRect(const Rect& rect) const;
    static double PointDistance(PointI a, PointI b);
    static Rect OffsetByScroll(const Rect& rect, PointI scroll);
    void InvalidateShapeArea(const Rect& rect, bool force);
    void InvalidateLensArea(const Rect& rect, bool wholeRectangle);
    // The text on the clipboard (a leading byte of value 1 skipped).
    static void CopyTextToClipboard(const std::string& text);

    // --- shared state ---
    bool active = false;
    bool showHandles = true;
    bool modified = false;
    bool savedOverlayShown = false;
    bool pressed = false;
    int menuId = 0;
    std::int16_t shapeState = 0;
    PointI anchor{};
    PointI pressPoint{};
    PointI scrollPos{};
    Rect workRect{};
    CDCMDoc* document = nullptr;
    Series* series = nullptr;
    Image* image = nullptr;
    IToolHost* view = nullptr;
    QCursor cursor{Qt::ArrowCursor};

private:
    bool overlayPending_ = false;
};

}  // namespace ws
