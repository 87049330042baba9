#pragma once
// A button that steps a value while it is held down, faster and faster: one
// step at once, the next after the double-click time, then each wait 4/5 of
// the one before plus 1 ms. The owner answers the current value and its
// upper bound when the button goes down and hears of every step (kind 1)
// and of the release (kind 2, once per press).

#include "ws/controls/CButtonST.h"
#include "ws/controls/MilliTimer.h"

#include <QTimer>

namespace ws {

class AutoButton : public CButtonST {
    Q_OBJECT

public:
    static constexpr int kValueKind = 1;  // query: the current value; change: a step
    static constexpr int kBoundKind = 2;  // query: the upper bound; change: the release
    static constexpr int kSingleStep = 1; // repeat mode: one step per press

    using ValueQuery = int (*)(int kind, void* owner);
    using ChangeCallback = void (*)(int kind, int value, void* owner);

    explicit AutoButton(QWidget* parent = nullptr);

    // Places the button at `rect` in its parent, shows it without text and
    // gives it its icons (resource ids, as CButtonST::AssignIcons).
    bool CreateButton(const QRect& rect, int step, void* owner, ValueQuery query, ChangeCallback change,
                      int controlId, int activeIcon, int normalIcon, int repeatMode);

    int ControlId() const { return id_; }
    int Value() const { return value_; }
    int UpperBound() const { return upper_; }
    // The wait before the next repeated step while the button is held.
    int RepeatDelay() const { return delay_; }
    bool Repeating() const { return repeating_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private slots:
    void RepeatStep();

private:
    bool InRange(int value) const { return value >= lower_ && value <= upper_; }
    bool TryStep();
    void Report(int kind);
    void EndRepeat();
    void Release();

    void* owner_ = nullptr;
    int step_ = 1;
    int id_ = 0;
    int lower_ = 1;
    int upper_ = 0;
    int value_ = 0;
    ValueQuery query_ = nullptr;
    ChangeCallback change_ = nullptr;
    int repeatMode_ = 0;
    int delay_ = 0;
    bool repeating_ = false;
    bool held_ = false;  // between a press and its one release report
    MilliTimer stopwatch_;
    QTimer timer_;
};

}  // namespace ws
