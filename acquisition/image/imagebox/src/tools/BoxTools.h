#pragma once
// The image box's mouse tools: one object per tool code that turns a
// left-button drag into something, draws over the frame or tracks a shape.
// The box keeps the current code; for a code with a tool object it hands
// the tool the press, the drag, the release, the double click, the cursor,
// the context menu and the overlay, in the order the box's own handlers
// used to run them (CImageBoxMouse.cpp). Codes without a tool object are
// the box's one-shot commands and the annotation tools, which the
// annotation manager drives.
//
// BoxTools is the box's friend: a tool works on the box's own state (its
// origin, zoom, exposed areas, repaint flags, shutters) exactly as the
// box's commands do. A new mouse tool is a class here, a member of
// BoxTools and a case of BoxTools::For.

#include <QPoint>

#include "BoxShutters.h"
#include "acq/imagebox/CImageBox.h"

class QMenu;
class QPainter;

namespace imagebox {

struct BoxTools {
    // What every tool may answer; the defaults do what the box does for a
    // code that has no tool object.
    class Tool {
    public:
        explicit Tool(CImageBox& box) : box_(box) {}
        virtual ~Tool() = default;
        Tool(const Tool&) = delete;
        Tool& operator=(const Tool&) = delete;

        // The code was chosen (the box left annotation mode first), or
        // another code replaced it.
        virtual void Activate() {}
        virtual void Deactivate() {}
        // A left press before any drag starts: false when the tool took the
        // press itself or refuses it, so that no drag starts.
        virtual bool Press(POINT) { return true; }
        virtual void DragStarted(POINT) {}
        virtual void Drag(POINT) {}
        virtual void Release(POINT, bool /*wasDragging*/) {}
        virtual void DoubleClick(POINT) {}
        // The cursor over `p` while the mouse moves.
        virtual void ShowCursor(POINT);
        // Drawn over the frame while the tool is current.
        virtual void PaintOverlay(QPainter&) {}
        // The box's context menu: true when the tool showed a menu of its
        // own; false from BeforeViewMenu keeps the view's menu away.
        virtual bool ContextMenu(const QPoint& /*global*/) { return false; }
        virtual bool BeforeViewMenu() { return true; }

    protected:
        CImageBox& box_;
    };

    // Window and level: up and down move the level within 0 … 2^bits − 1,
    // right and left the width up to 2^bits.
    class WindowLevel final : public Tool {
    public:
        using Tool::Tool;
        bool Press(POINT) override;
        void Drag(POINT p) override;
        void ShowCursor(POINT) override;

    private:
        void ChangeLevel(int delta);
        void ChangeWidth(int delta);
    };

    // Zoom: dragging up magnifies, down shrinks, 0.1 to 1.0; the preview
    // stretches the bitmap, the release renders it.
    class Zoom final : public Tool {
    public:
        using Tool::Tool;
        void DragStarted(POINT) override;
        void Drag(POINT p) override;
        void Release(POINT, bool wasDragging) override;
        void ShowCursor(POINT) override;
    };

    // Pan: the image, its shutters and annotations follow the mouse; the
    // strips it uncovers are painted black.
    class Pan final : public Tool {
    public:
        using Tool::Tool;
        bool Press(POINT) override;
        void Drag(POINT p) override;
        void ShowCursor(POINT) override;
    };

    // The magnifying glass the view hands every box.
    class Magnifier final : public Tool {
    public:
        using Tool::Tool;
        void DragStarted(POINT p) override { Mouse(kDown, p); }
        void Drag(POINT p) override { Mouse(kMove, p); }
        void Release(POINT p, bool) override { Mouse(kUp, p); }
        void ShowCursor(POINT) override;
        bool BeforeViewMenu() override;

        CMagnifyingGlass* glass = nullptr;

    private:
        enum Phase { kDown, kMove, kUp };
        void Mouse(Phase phase, POINT p);
    };

    // The pixel read-out the view hands every box.
    class PixelValue final : public Tool {
    public:
        using Tool::Tool;
        void DragStarted(POINT p) override { Mouse(kDown, p); }
        void Drag(POINT p) override { Mouse(kMove, p); }
        void Release(POINT p, bool) override { Mouse(kUp, p); }

        CPixelWnd* window = nullptr;

    private:
        enum Phase { kDown, kMove, kUp };
        void Mouse(Phase phase, POINT p);
    };

    // Shutters drawn as a rectangle or a circle by a drag, or as a polygon
    // by clicks (closed or cancelled from the box's menu, at most 50
    // vertices). A shutter once drawn needs the menu command (the kind)
    // again for the next one.
    class Shutter final : public Tool {
    public:
        using Tool::Tool;
        void Activate() override;
        bool Press(POINT p) override;
        void DragStarted(POINT p) override { Mouse(kDown, p); }
        void Drag(POINT p) override { Mouse(kMove, p); }
        void Release(POINT p, bool wasDragging) override;
        void ShowCursor(POINT p) override;
        bool ContextMenu(const QPoint& global) override;

        // The rubber band of a shutter being drawn; painted whatever tool
        // is current, so that it never stays behind.
        void PaintRubberBand(QPainter& painter) const;
        void ClosePolygon();
        void CancelPolygon();
        // A right button ends the polygon's rubber band.
        void StopRubberBand() { polygonOpen_ = false; }
        // Nothing is being drawn and no kind is chosen.
        void Reset();
        // The next vertex starts a new polygon.
        void ForgetClosedPolygon() { polygonClosed_ = false; }

        int kind = kShutterNone;

    private:
        enum Phase { kDown, kMove };
        void Mouse(Phase phase, POINT p);
        void Finish();
        QRect BandArea() const;

        POINT anchor_{}, end_{};
        bool drawing_ = false;  // a rectangle's or circle's band follows the mouse
        bool polygonOpen_ = false;
        bool polygonClosed_ = false;
    };

    // The line profile: a line across the image with the samples under it
    // drawn as a curve above it.
    class LineProfile final : public Tool {
    public:
        explicit LineProfile(CImageBox& box);
        void Activate() override;
        void Deactivate() override;
        bool Press(POINT p) override;
        void ShowCursor(POINT) override {}
        void PaintOverlay(QPainter& painter) override;
        // The line across the middle of the annotation area.
        void Place();

        annotation::CLineTracker line;

    private:
        void DrawProfile(QPainter& painter);
    };

    // The region histogram: a rectangle with a button that opens the
    // histogram of what it covers (so does a double click inside it).
    class RegionHistogram final : public Tool {
    public:
        explicit RegionHistogram(CImageBox& box);
        void Activate() override;
        void Deactivate() override;
        bool Press(POINT p) override;
        void DoubleClick(POINT p) override;
        void ShowCursor(POINT) override {}
        void PaintOverlay(QPainter& painter) override;
        // The rectangle in the middle half of the annotation area.
        void Place();

        CRctTracker tracker;
        // The next histogram is of the rectangle (this tool is current).
        bool roi = false;

    private:
        void DrawButton(QPainter& painter) const;
    };

    // The box's own measuring line while the line-measurement code is
    // current outside annotation mode.
    class MeasuringLine final : public Tool {
    public:
        explicit MeasuringLine(CImageBox& box);
        bool Press(POINT p) override;
        void ShowCursor(POINT) override {}

        annotation::CLineTracker line;
    };

    explicit BoxTools(CImageBox& box);
    // The tool object of a code; null for the codes the box carries out itself.
    Tool* For(int code);

    WindowLevel windowLevel;
    Zoom zoom;
    Pan pan;
    Magnifier magnifier;
    PixelValue pixelValue;
    Shutter shutter;
    LineProfile lineProfile;
    RegionHistogram regionHistogram;
    MeasuringLine measuringLine;
    // Two more lines, set up as the others and not used by any tool.
    annotation::CLineTracker lineA, lineB;
};

// The box's line trackers: green lines of width 2, 6 × 6 yellow handles.
void SetUpLine(annotation::CLineTracker& line);

}  // namespace imagebox
