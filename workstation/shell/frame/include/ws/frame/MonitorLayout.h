#pragma once
// Where the main frame goes over the monitors: the monitors in their order
// (by left edge, then top edge), the span "Best" picks, and the rectangle
// remembered between runs.

#include <QRect>

#include <vector>

namespace ws {

// "HangingProtocol.AllMonitorDisplay": what the frame covers.
inline constexpr int kMonitorsSingle = 0;
inline constexpr int kMonitorsAll = 1;
inline constexpr int kMonitorsBest = 2;

// The screens' rectangles sorted by x, then y.
std::vector<QRect> MonitorRects();

// "Best": the last run of adjacent monitors of the widest size (the width
// and height of the first widest one met; a monitor of that width but
// another height is passed over). Fills `rect` from the run's first
// monitor's left/top to its last one's right/bottom and answers the run's
// length; no monitor leaves rect as it is and answers 1.
int GetSpannedMonitorRect(const std::vector<QRect>& monitors, QRect& rect);

// The frame's normal-state rectangle between runs (left, top, right,
// bottom); all zero means none is saved.
struct SavedFrameRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool IsEmpty() const { return right - left <= 0 || bottom - top <= 0; }
    void SetEmpty() { left = top = right = bottom = 0; }
};
SavedFrameRect& SavedRect();
// Orders the corners and keeps the rectangle only when it is wider and
// taller than 63 pixels and its right and bottom edges lie past 63;
// otherwise it is emptied and the answer is false.
bool ValidateSavedRect();

// The number of monitors the frame spans (and of status pane groups).
int& MonitorCount();

}  // namespace ws
