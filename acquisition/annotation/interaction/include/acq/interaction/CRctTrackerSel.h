#pragma once
// The rectangle tracker that moves a side marker or a free text: the
// rectangle follows the mouse as a whole, but only to places where it lies
// inside the limit (the displayed image); a move ends with the new
// rectangle written back into the owner annotation object.

#include "acq/models/AnnTypes.h"

#include <functional>
#include <memory>

class QWidget;

namespace annotation {

class CAnnUI;
class CDragSession;

class CRctTrackerSel {
public:
    CRctTrackerSel();
    ~CRctTrackerSel();
    CRctTrackerSel(const CRctTrackerSel&) = delete;
    CRctTrackerSel& operator=(const CRctTrackerSel&) = delete;

    // The limit, with left/right and top/bottom exchanged where needed.
    void SetNormalizedRect(const RECT& limit);
    // True without a limit, or when both the rectangle's top-left and
    // bottom-right corners lie inside it (right and bottom edges outside).
    bool IsInsideLimit(const RECT& rect) const;

    // Starts moving m_rect when `press` lies in it. `done` runs when the move
    // ends: true when accepted (the owner then has its new rectangle), false
    // when cancelled with Escape or the right button (m_rect as it was).
    bool Track(QWidget* window, POINT press, std::function<void(bool accepted)> done);
    bool IsTracking() const;

    RECT m_rect;     // client pixels
    RECT m_rcLimit;  // empty: no limit
    CAnnUI* m_pOwner = nullptr;

private:
    void OnMove(POINT m);
    void OnEnd(bool accepted);

    std::unique_ptr<CDragSession> drag_;
    RECT start_;
    POINT press_;
    std::function<void(bool)> done_;
};

}  // namespace annotation
