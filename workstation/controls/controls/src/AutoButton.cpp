#include "ws/controls/AutoButton.h"

#include <QApplication>
#include <QMouseEvent>

namespace ws {

AutoButton::AutoButton(QWidget* parent) : CButtonST(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &AutoButton::RepeatStep);
}

bool AutoButton::CreateButton(const QRect& rect, int step, void* owner, ValueQuery query, ChangeCallback change,
                              int controlId, int activeIcon, int normalIcon, int repeatMode) {
    step_ = step;
    owner_ = owner;
    query_ = query;
    change_ = change;
    id_ = controlId;
    repeatMode_ = repeatMode;
    setText(QString());
    setGeometry(rect);
    AssignIcons(activeIcon, normalIcon);
    show();
    return true;
}

void AutoButton::Report(int kind) {
    if (change_ != nullptr) change_(kind, value_, owner_);
}

bool AutoButton::TryStep() {
    const int next = value_ + step_;
    if (!InRange(next)) return false;
    value_ = next;
    return true;
}

void AutoButton::mousePressEvent(QMouseEvent* event) {
    CButtonST::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    held_ = true;
    upper_ = query_ != nullptr ? query_(kBoundKind, owner_) : 0;
    value_ = query_ != nullptr ? query_(kValueKind, owner_) : 0;
    if (TryStep()) Report(kValueKind);
    if (repeatMode_ == kSingleStep) return;
    if (!InRange(value_)) {
        Release();
        return;
    }
    stopwatch_.Start();
    delay_ = QApplication::doubleClickInterval();
    repeating_ = true;
    timer_.start(delay_);
}

void AutoButton::RepeatStep() {
    if (!repeating_) return;
    // A precise timer may still wake a little early; the step waits until the
    // stopwatch says the whole delay has passed.
    const long waited = stopwatch_.Elapsed();
    if (waited < delay_) {
        timer_.start(static_cast<int>(delay_ - waited));
        return;
    }
    if (!TryStep()) {
        Release();
        return;
    }
    delay_ = delay_ * 4 / 5 + 1;
    stopwatch_.Stop();
    stopwatch_.Start();
    Report(kValueKind);
    if (repeating_) timer_.start(delay_);
}

void AutoButton::EndRepeat() {
    repeating_ = false;
    timer_.stop();
    stopwatch_.Stop();
}

// The repeat ran out of range while the mouse is still down: the button
// comes up as if released and the owner hears of the release now, not again
// when the mouse button is let go.
void AutoButton::Release() {
    EndRepeat();
    setDown(false);
    if (held_) {
        held_ = false;
        Report(kBoundKind);
    }
}

void AutoButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        EndRepeat();
        CButtonST::mouseReleaseEvent(event);
        if (held_) {
            held_ = false;
            Report(kBoundKind);
        }
        return;
    }
    CButtonST::mouseReleaseEvent(event);
}

}  // namespace ws
