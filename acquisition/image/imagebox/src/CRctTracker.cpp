/*
 * A rectangle that the user moves or resizes with the mouse, by its inside or by eight handles.
 * Track finds what was pressed, remembers the starting rectangle and the press point, and gives a
 * drag session its callbacks; every move is worked out afresh from that start and then accepted or
 * refused. The end keeps the last accepted rectangle or restores the first, and reports through
 * the done callback. An empty limit rectangle means that there is no limit.
 */
#include "acq/imagebox/CRctTracker.h"

#include <QPainter>
#include <QPen>
#include <QWidget>

#include <algorithm>

#include "acq/trackers/CDragSession.h"

namespace imagebox {

namespace {
bool IsEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
}  // namespace

CRctTracker::CRctTracker() = default;
CRctTracker::~CRctTracker() = default;

void CRctTracker::SetNormalizedRect(const RECT& limit) { m_rcLimit = annotation::NormalizeRect(limit); }

// Crops the rectangle rather than shifting it: with a limit of 0 to 100, a rectangle from 80 to
// 130 becomes 80 to 100.
void CRctTracker::ClampToLimit() {
    if (IsEmptyRect(m_rcLimit)) return;
    if (!annotation::PtInRect(m_rcLimit, {m_rect.left, m_rect.top})) {
        m_rect.top = std::max(m_rect.top, m_rcLimit.top);
        m_rect.left = std::max(m_rect.left, m_rcLimit.left);
    }
    if (!annotation::PtInRect(m_rcLimit, {m_rect.right, m_rect.bottom})) {
        m_rect.bottom = std::min(m_rect.bottom, m_rcLimit.bottom);
        m_rect.right = std::min(m_rect.right, m_rcLimit.right);
    }
}

bool CRctTracker::IsInsideLimit(const RECT& r) const {
    if (IsEmptyRect(m_rcLimit)) return true;
    return annotation::PtInRect(m_rcLimit, {r.left, r.top}) && annotation::PtInRect(m_rcLimit, {r.right, r.bottom});
}

int CRctTracker::HitTest(POINT p) const {
    const RECT r = annotation::NormalizeRect(m_rect);
    const int s = m_nHandleSize;
    const int midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
    // Handles lie inside the rectangle.
    const RECT handles[8] = {
        {r.left, r.top, r.left + s, r.top + s},
        {r.right - s, r.top, r.right, r.top + s},
        {r.right - s, r.bottom - s, r.right, r.bottom},
        {r.left, r.bottom - s, r.left + s, r.bottom},
        {midX - s / 2, r.top, midX - s / 2 + s, r.top + s},
        {r.right - s, midY - s / 2, r.right, midY - s / 2 + s},
        {midX - s / 2, r.bottom - s, midX - s / 2 + s, r.bottom},
        {r.left, midY - s / 2, r.left + s, midY - s / 2 + s},
    };
    // The index is itself the hit code that Changed compares, so the order of the array must match
    // the kHit constants. The first match wins, so where handles overlap in a small rectangle a
    // corner beats an edge.
    for (int i = 0; i < 8; ++i)
        if (annotation::PtInRect(handles[i], p)) return i;
    return annotation::PtInRect(r, p) ? kHitMiddle : kHitNothing;
}

// Works from start_ and not from m_rect, so refused moves leave no error behind. An edge pulled
// past its opposite gives an inverted rectangle: left 10 and right 50 with the left handle moved
// by 70 gives 80 and 50. OnMove therefore checks a normalized copy, and OnEnd normalizes the
// result for good.
RECT CRctTracker::Changed(POINT m) const {
    const int dx = m.x - press_.x, dy = m.y - press_.y;
    RECT r = start_;
    if (hit_ == kHitMiddle) return annotation::OffsetRect(r, dx, dy);
    if (hit_ == kHitTopLeft || hit_ == kHitBottomLeft || hit_ == kHitLeft) r.left += dx;
    if (hit_ == kHitTopRight || hit_ == kHitBottomRight || hit_ == kHitRight) r.right += dx;
    if (hit_ == kHitTopLeft || hit_ == kHitTopRight || hit_ == kHitTop) r.top += dy;
    if (hit_ == kHitBottomLeft || hit_ == kHitBottomRight || hit_ == kHitBottom) r.bottom += dy;
    return r;
}

bool CRctTracker::Track(QWidget* owner, POINT press, std::function<void(bool)> done) {
    if (IsTracking() || owner == nullptr) return false;
    hit_ = HitTest(press);
    if (hit_ == kHitNothing) return false;
    start_ = m_rect;
    press_ = press;
    done_ = std::move(done);
    annotation::CDragSession::Handlers handlers;
    // The callbacks hold this, so the tracker must stay at its address while the session can call
    // them.
    handlers.move = [this](POINT m) { OnMove(m); };
    // The release point counts as a last move and can be refused like any other.
    handlers.release = [this](POINT m) { OnMove(m); };
    handlers.paint = [this](QPainter& painter) { Draw(painter); };
    handlers.finished = [this](bool accepted) { OnEnd(accepted); };
    // The old session is destroyed first; the assignment alone would build the new one while the
    // old one still existed.
    drag_.reset();
    drag_ = std::make_unique<annotation::CDragSession>(owner, RECT{0, 0, owner->width(), owner->height()},
                                                        std::move(handlers));
    return true;
}

bool CRctTracker::IsTracking() const { return drag_ != nullptr && drag_->IsActive(); }

// A rectangle that would leave the limit, or grow smaller than the
// minimum, is refused: the tracker stays where it was last shown.
void CRctTracker::OnMove(POINT m) {
    const RECT next = Changed(m);
    const RECT normal = annotation::NormalizeRect(next);
    if (next == m_rect || !IsInsideLimit(normal) || normal.right - normal.left < m_nMinimumSize ||
        normal.bottom - normal.top < m_nMinimumSize)
        return;
    // Taken before m_rect changes, so that the repaint also covers the old outline and leaves no
    // trace of it.
    const QRect before(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top);
    m_rect = next;
    drag_->UpdateFeedback(before.normalized()
                              .united(QRect(normal.left, normal.top, normal.right - normal.left, normal.bottom - normal.top))
                              .adjusted(-2, -2, 2, 2));
}

void CRctTracker::OnEnd(bool accepted) {
    if (!accepted) m_rect = start_;
    m_rect = annotation::NormalizeRect(m_rect);
    hit_ = kHitNothing;
    // Moved to a local first, so a callback that stores a new one in done_ does not destroy itself
    // while it runs.
    auto done = std::move(done_);
    if (done) done(accepted);
}

void CRctTracker::Draw(QPainter& painter) const {
    const RECT r = annotation::NormalizeRect(m_rect);
    painter.save();
    painter.setPen(QPen(QColor(255, 255, 0), 1));
    painter.setBrush(Qt::NoBrush);
    // The right and bottom edges are exclusive, and the pen adds a pixel, hence the -1.
    painter.drawRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1);
    painter.restore();
}

}  // namespace imagebox
