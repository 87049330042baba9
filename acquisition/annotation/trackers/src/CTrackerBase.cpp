#include "acq/trackers/CTrackerBase.h"

#include "TrackerShape.h"
#include "acq/models/AnnPainting.h"
#include "acq/trackers/CDragSession.h"

#include <QPainter>
#include <QPen>
#include <QWidget>

#include <cmath>
#include <cstdint>

namespace annotation {

namespace {

QRect ToQRect(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

}  // namespace

CTrackerBase::CTrackerBase(const TrackerShape& shape) : shape_(shape) {
    SetDefaults();
    m_pts.assign(static_cast<std::size_t>(shape.pointCount), POINT{});
}

CTrackerBase::~CTrackerBase() = default;

void CTrackerBase::SetDefaults() {
    m_nPenWidth = 1;
    m_crPen = QColor(255, 255, 255);
    m_nHandleWidth = 8;
    m_nHandleHeight = 8;
    m_crHandle = QColor(255, 255, 255);
    m_nTolerance = 10;
    m_rcBound = {};
}

void CTrackerBase::SetBoundRect(const RECT& bound) {
    m_rcBound = {bound.left, bound.top, bound.right + 1, bound.bottom + 1};
}

bool CTrackerBase::IsInBounds(const POINT* points) const {
    if (IsRectEmpty(m_rcBound)) return true;
    for (int i = 0; i < shape_.pointCount; ++i)
        if (!PtInRect(m_rcBound, points[i])) return false;
    return true;
}

RECT CTrackerBase::GetHandleRect(int index) const {
    const int last = shape_.pointCount - 1;
    return HandleRectOf(m_pts[static_cast<std::size_t>(index >= 0 && index <= last ? index : last)]);
}

RECT CTrackerBase::HandleRectOf(POINT p) const {
    const int left = p.x - m_nHandleWidth / 2;
    const int top = p.y - m_nHandleHeight / 2;
    return {left, top, left + m_nHandleWidth, top + m_nHandleHeight};
}

void CTrackerBase::Draw(QPainter& dc) const {
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.setPen(QPen(m_crPen, m_nPenWidth, Qt::SolidLine));
    // While a drag runs only its outline follows the mouse; the figure
    // stays where the drag began until the owner takes the new points.
    const std::vector<POINT>& shown = IsTracking() ? startPoints_ : m_pts;
    DrawFigure(dc, shown.data());
    for (const TrackerHandle& handle : shape_.handles)
        dc.fillRect(ToQRect(HandleRectOf(shown[static_cast<std::size_t>(handle.point)])), m_crHandle);
    dc.restore();
}

void CTrackerBase::DrawFigure(QPainter& dc, const POINT* points) const {
    dc.save();
    dc.setBrush(Qt::NoBrush);  // circles are hollow
    for (const TrackerPart& part : shape_.figure) {
        const POINT a = points[part.a], b = points[part.b];
        if (part.kind == TrackerPart::kSegment) {
            dc.drawLine(a.x, a.y, b.x, b.y);
        } else {
            const int r = CircleRadius(a, b);
            dc.drawEllipse(QRect(a.x - r, a.y - r, 2 * r, 2 * r));
        }
    }
    dc.restore();
}

int CTrackerBase::HitTest(POINT p) const {
    for (const TrackerHandle& handle : shape_.handles)
        if (PtInRect(HandleRectOf(m_pts[static_cast<std::size_t>(handle.point)]), p)) return handle.code;
    for (const TrackerPart& part : shape_.body) {
        const POINT a = m_pts[static_cast<std::size_t>(part.a)], b = m_pts[static_cast<std::size_t>(part.b)];
        const bool hit =
            part.kind == TrackerPart::kSegment ? HitSegment(a, b, p, m_nTolerance) : HitRing(a, b, p, m_nTolerance);
        if (hit) return part.code;
    }
    return kHitNothing;
}

bool CTrackerBase::SetCursor(QWidget* owner, POINT p) const {
    const TrackerMove* move = shape_.MoveFor(HitTest(p));
    if (move == nullptr) return false;
    owner->setCursor(move->toMouse.empty() ? Qt::SizeAllCursor : Qt::SizeHorCursor);
    return true;
}

bool CTrackerBase::Track(QWidget* owner, POINT press, DragDone done) {
    return TrackHandle(owner, press, HitTest(press), std::move(done));
}

bool CTrackerBase::TrackHandle(QWidget* owner, POINT press, int hit, DragDone done) {
    if (IsTracking() || shape_.MoveFor(hit) == nullptr || !IsInBounds(m_pts.data())) return false;
    const RECT clip = ClipFor(owner, press, hit);
    if (IsRectEmpty(clip)) return false;

    startPoints_ = m_pts;
    press_ = press;
    hit_ = hit;
    done_ = std::move(done);
    CDragSession::Handlers handlers;
    handlers.move = [this](POINT m) { OnDragMove(m); };
    handlers.release = [this](POINT m) { OnDragMove(m); };
    handlers.paint = [this](QPainter& dc) {
        dc.setPen(QPen(Qt::white, m_nPenWidth, Qt::SolidLine));
        DrawFigure(dc, m_pts.data());
    };
    handlers.finished = [this](bool accepted) { OnDragEnd(accepted); };
    drag_.reset();
    drag_ = std::make_unique<CDragSession>(owner, clip, std::move(handlers));
    return true;
}

bool CTrackerBase::IsTracking() const { return drag_ != nullptr && drag_->IsActive(); }

int CTrackerBase::GetChangeState() {
    const int change = m_nChange;
    m_nChange = 0;
    return change;
}

// Where the mouse may go: anywhere in the owner without a bound; in the
// bound for a handle; for a group that moves together, only where every
// point of the group stays in the bound.
RECT CTrackerBase::ClipFor(QWidget* owner, POINT press, int hit) const {
    if (IsRectEmpty(m_rcBound)) return {0, 0, owner->width(), owner->height()};
    const TrackerMove& move = *shape_.MoveFor(hit);
    RECT clip = m_rcBound;
    if (move.narrowClip) {
        for (int i : move.byDelta) {
            const POINT p = m_pts[static_cast<std::size_t>(i)];
            clip = IntersectRect(clip, NormalizeRect(OffsetRect(m_rcBound, press.x - p.x, press.y - p.y)));
        }
    }
    return clip;
}

// A dragged point moves with the mouse from where its handle was grabbed:
// a click on a handle moves nothing, so selecting a measurement never
// changes it. Points that would leave the bound are dropped and the figure
// stays where it was.
void CTrackerBase::OnDragMove(POINT m) {
    const TrackerMove& move = *shape_.MoveFor(hit_);
    std::vector<POINT> next = startPoints_;
    for (const auto* moved : {&move.toMouse, &move.byDelta})
        for (int i : *moved) {
            const POINT start = startPoints_[static_cast<std::size_t>(i)];
            next[static_cast<std::size_t>(i)] = {start.x + m.x - press_.x, start.y + m.y - press_.y};
        }
    if (next != startPoints_) {
        if (!move.toMouse.empty())
            m_nChange = 2;
        else if (m_nChange == 0)
            m_nChange = 1;
    }
    if (next == m_pts || !IsInBounds(next.data())) return;
    const QRect before = FigureBounds(m_pts);
    m_pts = std::move(next);
    drag_->UpdateFeedback(before | FigureBounds(m_pts));
}

void CTrackerBase::OnDragEnd(bool accepted) {
    if (!accepted) m_pts = startPoints_;
    // Last: the owner may delete this tracker's owner object in `done`.
    auto done = std::move(done_);
    if (done) done(accepted);
}

QRect CTrackerBase::FigureBounds(const std::vector<POINT>& points) const {
    QRect area;
    for (const TrackerPart& part : shape_.figure) {
        const POINT a = points[static_cast<std::size_t>(part.a)], b = points[static_cast<std::size_t>(part.b)];
        if (part.kind == TrackerPart::kSegment) {
            area |= QRect(QPoint(a.x, a.y), QPoint(b.x, b.y)).normalized();
        } else {
            const int r = CircleRadius(a, b);
            area |= QRect(a.x - r, a.y - r, 2 * r + 1, 2 * r + 1);
        }
    }
    const int margin = m_nPenWidth + 2;
    return area.adjusted(-margin, -margin, margin, margin);
}

bool CTrackerBase::HitSegment(POINT a, POINT b, POINT p, int t) {
    // Pre-filter: the segment's rectangle widened by t across one axis at a
    // time (a horizontal segment lets through only points between its ends).
    const RECT span = NormalizeRect({a.x, a.y, b.x, b.y});
    if (!PtInRect(InflateRect(span, t, 0), p) && !PtInRect(InflateRect(span, 0, t), p)) return false;
    const std::int64_t dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    if (length == 0.0) return false;  // only its handles can hit a point-sized segment
    const std::int64_t px = p.x - a.x, py = p.y - a.y;
    const double along = static_cast<double>(py * dy + px * dx) / length;
    if (along < 0.0 || along > length) return false;
    const double across = static_cast<double>(py * dx - px * dy) / length;
    return across >= -t && across <= t;
}

bool CTrackerBase::HitRing(POINT centre, POINT onCircle, POINT p, int t) {
    const int r = CircleRadius(centre, onCircle);
    const RECT square = NormalizeRect({centre.x - r, centre.y - r, centre.x + r, centre.y + r});
    if (!PtInRect(InflateRect(square, t, t), p)) return false;
    const double cx = (square.left + square.right) / 2, cy = (square.top + square.bottom) / 2;
    const double radius = (square.right - square.left) / 2;
    const double d = std::hypot(cx - p.x, cy - p.y);
    return radius - t < d && d < radius + t;
}

}  // namespace annotation
