#pragma once
// What every point tracker shares: a figure of n points in the owner
// widget's client pixels with a square handle on each point, hit tests of
// the handles, segments and circle rings, the cursor over them, and the
// drag that moves one point or a group of points.
//
// A drag never paints the owner: its feedback follows the mouse over the
// owner (CDragSession) and goes when the drag ends; the owner then reads
// the points and the change state, copies the points into its model when
// the state is not 0, remeasures only on 2, and repaints.
//
// Change state (reading it resets it to 0):
//   0 no drag changed the points, 1 moved as a whole, 2 a point moved on
//   its own (the shape changed). It only grows during drags; a cancelled
//   drag restores the points but keeps the state it reached.

#include "acq/models/AnnTypes.h"

#include <QColor>
#include <QRect>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QWidget;

namespace annotation {

class CDragSession;
struct TrackerShape;

class CTrackerBase {
public:
    using DragDone = std::function<void(bool accepted)>;

    // Hit code of nothing.
    static constexpr int kHitNothing = -1;

    CTrackerBase(const CTrackerBase&) = delete;
    CTrackerBase& operator=(const CTrackerBase&) = delete;
    ~CTrackerBase();

    // Pen width 1 and white, handles 8 x 8 and white, tolerance 10, no bound.
    void SetDefaults();
    // Stores the rectangle with its right and bottom moved out by one, so
    // that a point on the given right or bottom edge counts as inside.
    void SetBoundRect(const RECT& bound);
    // True when there is no bound or every given point lies inside it.
    bool IsInBounds(const POINT* points) const;
    RECT GetHandleRect(int index) const;

    // The figure with the pen, then the handles filled over it.
    void Draw(QPainter& dc) const;
    // The figure at `points` with the painter's current pen.
    void DrawFigure(QPainter& dc, const POINT* points) const;
    // Handles in the tracker's order, then the figure's parts; first match wins.
    int HitTest(POINT p) const;
    // Size cursor over a handle, move cursor over the body; false elsewhere.
    bool SetCursor(QWidget* owner, POINT p) const;

    // Starts a drag of whatever `HitTest` finds at `press`. False when
    // nothing is hit or the drag cannot start; otherwise `done` runs when
    // it ends (true unless cancelled by Escape or the right button).
    bool Track(QWidget* owner, POINT press, DragDone done);
    bool TrackHandle(QWidget* owner, POINT press, int hit, DragDone done);
    bool IsTracking() const;
    int GetChangeState();
    // The area the figure at `points` covers, circles included, with the pen.
    QRect FigureBounds(const std::vector<POINT>& points) const;

    // The segment test shared by every tracker: inside the band of
    // `tolerance` pixels along the segment, between its ends.
    static bool HitSegment(POINT a, POINT b, POINT p, int tolerance);
    // The ring test: strictly closer than `tolerance` to the circle line of
    // the circle around `centre` through `onCircle`.
    static bool HitRing(POINT centre, POINT onCircle, POINT p, int tolerance);

    // Style (owners set these after construction).
    int m_nPenWidth = 1;
    QColor m_crPen;
    int m_nHandleWidth = 8;
    int m_nHandleHeight = 8;
    QColor m_crHandle;
    int m_nTolerance = 10;
    RECT m_rcBound;
    int m_nChange = 0;
    // The points, client pixels.
    std::vector<POINT> m_pts;

protected:
    explicit CTrackerBase(const TrackerShape& shape);

private:
    RECT HandleRectOf(POINT p) const;
    RECT ClipFor(QWidget* owner, POINT press, int hit) const;
    void OnDragMove(POINT m);
    void OnDragEnd(bool accepted);

    const TrackerShape& shape_;
    std::unique_ptr<CDragSession> drag_;
    std::vector<POINT> startPoints_;
    POINT press_;
    int hit_ = kHitNothing;
    DragDone done_;
};

}  // namespace annotation
