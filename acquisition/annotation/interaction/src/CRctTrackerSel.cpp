/*
 * Lets the user drag a text's rectangle as a whole. Track starts a CDragSession whose moves shift
 * m_rect within the limit set by SetNormalizedRect. When the session ends, the result is written
 * to the owner's m_rc and the caller's callback runs.
 */
#include "acq/interaction/CRctTrackerSel.h"

#include "acq/interaction/CAnnUI.h"
#include "acq/trackers/CDragSession.h"

#include <QPainter>
#include <QPen>
#include <QWidget>

namespace annotation {

CRctTrackerSel::CRctTrackerSel() = default;
CRctTrackerSel::~CRctTrackerSel() = default;

void CRctTrackerSel::SetNormalizedRect(const RECT& limit) { m_rcLimit = NormalizeRect(limit); }

bool CRctTrackerSel::IsInsideLimit(const RECT& rect) const {
    // An empty limit means no restriction.
    if (IsRectEmpty(m_rcLimit)) return true;
    return PtInRect(m_rcLimit, {rect.left, rect.top}) && PtInRect(m_rcLimit, {rect.right, rect.bottom});
}

bool CRctTrackerSel::Track(QWidget* window, POINT press, std::function<void(bool)> done) {
    if (IsTracking() || !PtInRect(NormalizeRect(m_rect), press)) return false;
    start_ = m_rect;
    press_ = press;
    done_ = std::move(done);
    CDragSession::Handlers handlers;
    handlers.move = [this](POINT m) { OnMove(m); };
    // The release position counts as a last move, so the rectangle ends where the button came up.
    handlers.release = [this](POINT m) { OnMove(m); };
    handlers.paint = [this](QPainter& dc) {
        dc.setPen(QPen(Qt::white, 1, Qt::DotLine));
        dc.setBrush(Qt::NoBrush);
        // A one-pixel outline from drawRect covers one pixel more than the given size, hence the -
        // 1.
        dc.drawRect(m_rect.left, m_rect.top, m_rect.right - m_rect.left - 1, m_rect.bottom - m_rect.top - 1);
    };
    handlers.finished = [this](bool accepted) { OnEnd(accepted); };
    // Ends the old session first; the assignment alone would build the new one while the old still
    // existed.
    drag_.reset();
    drag_ = std::make_unique<CDragSession>(window, RECT{0, 0, window->width(), window->height()}, std::move(handlers));
    return true;
}

bool CRctTrackerSel::IsTracking() const { return drag_ != nullptr && drag_->IsActive(); }

// A rectangle that would leave the limit is refused: the tracker stays at
// the last place it was shown.
void CRctTrackerSel::OnMove(POINT m) {
    // Measured from the start and not from the last step, so refused moves leave no drift. With
    // left at 10, a press at x 50 and the mouse at 65, left becomes 25.
    const RECT next = OffsetRect(start_, m.x - press_.x, m.y - press_.y);
    if (next == m_rect || !IsInsideLimit(next)) return;
    const QRect before(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top);
    m_rect = next;
    drag_->UpdateFeedback(before.united(QRect(next.left, next.top, next.right - next.left, next.bottom - next.top))
                              .adjusted(-2, -2, 2, 2));
}

void CRctTrackerSel::OnEnd(bool accepted) {
    // A cancelled drag goes back to where it began, and the owner's m_rc is left alone.
    if (!accepted) m_rect = start_;
    m_rect = NormalizeRect(m_rect);
    if (accepted && m_pOwner != nullptr) m_pOwner->m_rc = m_pOwner->ToRelativeRect(m_rect);
    // Moved to a local first, so the callback may start another Track, which assigns done_,
    // without replacing the function being run.
    auto done = std::move(done_);
    if (done) done(accepted);
}

}  // namespace annotation
