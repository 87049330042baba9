#pragma once
// What the series and the study need of the view that shows them, to ask
// for repaints of their panes: the view's scroll position and invalidating
// a rectangle of its window. The study view implements it; the document
// floor never sees the widget.

#include "ws/model/Rect.h"

namespace ws {

class IPaneView {
public:
    virtual ~IPaneView() = default;
    // The scroll position: pane coordinates less it are window coordinates.
    virtual PointI ScrollPosition() const = 0;
    // Marks the window rectangle for repainting; erase repaints the
    // background under it first.
    virtual void InvalidateWindowRect(const Rect& rect, bool erase) = 0;
};

}  // namespace ws
