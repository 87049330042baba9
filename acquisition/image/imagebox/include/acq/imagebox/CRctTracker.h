#pragma once
// The region-of-interest rectangle of the image box's region histogram
// tool: moved by its body and sized by its handles, always inside a limit
// rectangle (the displayed image), drawn as a thin yellow frame.

#include <functional>
#include <memory>

#include "acq/models/AnnTypes.h"

class QPainter;
class QWidget;

namespace annotation {
class CDragSession;
}

namespace imagebox {

using annotation::POINT;
using annotation::RECT;

class CRctTracker {
public:
    // Hit codes: the eight handles clockwise from the top-left, then the body.
    static constexpr int kHitNothing = -1;
    static constexpr int kHitTopLeft = 0;
    static constexpr int kHitTopRight = 1;
    static constexpr int kHitBottomRight = 2;
    static constexpr int kHitBottomLeft = 3;
    static constexpr int kHitTop = 4;
    static constexpr int kHitRight = 5;
    static constexpr int kHitBottom = 6;
    static constexpr int kHitLeft = 7;
    static constexpr int kHitMiddle = 8;

    CRctTracker();
    ~CRctTracker();
    CRctTracker(const CRctTracker&) = delete;
    CRctTracker& operator=(const CRctTracker&) = delete;

    // The limit, with left/right and top/bottom exchanged where needed.
    void SetNormalizedRect(const RECT& limit);
    // Moves the rectangle's corners into the limit where they lie outside.
    void ClampToLimit();
    // True without a limit, or when both the rectangle's top-left and
    // bottom-right corners lie inside it (right and bottom edges outside).
    bool IsInsideLimit(const RECT& rect) const;
    int HitTest(POINT p) const;
    // Starts moving or sizing at `press`; false when nothing is hit. `done`
    // runs when the drag ends (false when cancelled: the rectangle is as it
    // was).
    bool Track(QWidget* owner, POINT press, std::function<void(bool accepted)> done);
    bool IsTracking() const;
    // The thin yellow frame, no handles.
    void Draw(QPainter& painter) const;

    RECT m_rect{};     // client pixels
    RECT m_rcLimit{};  // empty: no limit
    int m_nHandleSize = 8;
    int m_nMinimumSize = 10;

private:
    RECT Changed(POINT mouse) const;
    void OnMove(POINT mouse);
    void OnEnd(bool accepted);

    std::unique_ptr<annotation::CDragSession> drag_;
    RECT start_{};
    POINT press_{};
    int hit_ = kHitNothing;
    std::function<void(bool)> done_;
};

}  // namespace imagebox
