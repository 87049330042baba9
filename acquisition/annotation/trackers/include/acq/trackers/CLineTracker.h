#pragma once
// A straight line with a square handle on each end, over an image window:
// the line measurement and the image box's own line tools hold one.
// Hit codes: 0 the handle of point 0, 2 the handle of point 1, 8 the line
// (moves as a whole), -1 nothing.

#include "acq/trackers/CTrackerBase.h"

namespace annotation {

class CLineTracker : public CTrackerBase {
public:
    static constexpr int kHitPoint0 = 0;
    static constexpr int kHitPoint1 = 2;
    static constexpr int kHitLine = 8;

    CLineTracker();
    // Stored as given: point 0 stays point 0.
    void SetPoints(POINT p0, POINT p1);
    void GetPoints(POINT& p0, POINT& p1) const;
};

}  // namespace annotation
