#pragma once
// The angle measurement's tracker: p0 the end of the first arm, p1 the
// vertex, p2 the end of the second arm, drawn as the polyline p0-p1-p2.
// Hit codes: 0, 1, 2 the handles; 8 either arm (moves as a whole).

#include "acq/trackers/CTrackerBase.h"

namespace annotation {

class CAngleTracker : public CTrackerBase {
public:
    static constexpr int kHitBody = 8;

    CAngleTracker();
    void SetPoints(POINT p0, POINT p1, POINT p2);
    void GetPoints(POINT& p0, POINT& p1, POINT& p2) const;
};

}  // namespace annotation
