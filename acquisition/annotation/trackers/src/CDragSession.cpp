#include "acq/trackers/CDragSession.h"

#include "CDragOverlay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>

namespace annotation {

CDragSession::CDragSession(QWidget* owner, const RECT& clip, Handlers handlers)
    : owner_(owner), clip_(clip), handlers_(std::move(handlers)) {
    owner->installEventFilter(this);
    owner->grabMouse();
    owner->grabKeyboard();
    // An owner that could not take the grab (not shown) still gets its
    // events; only a grab that was held can be lost.
    grabbed_ = QWidget::mouseGrabber() == owner;
    overlay_ = new CDragOverlay(owner, handlers_.paint);
    active_ = true;
}

CDragSession::~CDragSession() { Stop(); }

void CDragSession::UpdateFeedback(const QRect& area) {
    if (overlay_) overlay_->update(area);
}

void CDragSession::Abort() { Stop(); }

POINT CDragSession::ClampToClip(POINT p) const {
    return {std::clamp(p.x, clip_.left, clip_.right - 1), std::clamp(p.y, clip_.top, clip_.bottom - 1)};
}

bool CDragSession::GrabLost() const { return grabbed_ && QWidget::mouseGrabber() != owner_.data(); }

bool CDragSession::eventFilter(QObject* watched, QEvent* event) {
    if (!active_ || watched != owner_.data()) return false;
    switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: {
            if (GrabLost()) {
                Finish(true);
                return false;
            }
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            const POINT m = ClampToClip({at.x(), at.y()});
            if (event->type() == QEvent::MouseMove) {
                handlers_.move(m);
            } else if (mouse->button() == Qt::LeftButton) {
                handlers_.release(m);
                Finish(true);
            }
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) Finish(false);
            return true;
        case QEvent::ShortcutOverride:
            // Escape belongs to the drag, not to a shortcut of the window.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) event->accept();
            return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) Finish(false);
            return true;  // other keys are discarded during a drag
        case QEvent::KeyRelease:
            return true;
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
            Finish(true);
            return false;
        default:
            return false;
    }
}

void CDragSession::Stop() {
    if (!active_) return;
    active_ = false;
    if (owner_) {
        owner_->removeEventFilter(this);
        if (QWidget::mouseGrabber() == owner_.data()) owner_->releaseMouse();
        if (QWidget::keyboardGrabber() == owner_.data()) owner_->releaseKeyboard();
    }
    delete overlay_.data();
}

void CDragSession::Finish(bool accepted) {
    Stop();
    // Last: the callback may destroy this session.
    auto finished = std::move(handlers_.finished);
    if (finished) finished(accepted);
}

}  // namespace annotation
