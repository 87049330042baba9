#pragma once
// The Cobb measurement's tracker: line A p0-p1 and line B p2-p3.
// Hit codes: 0 to 3 the handles; 8 either line (both lines move together).

#include "acq/trackers/CTrackerBase.h"

namespace annotation {

class CTwoLineTracker : public CTrackerBase {
public:
    static constexpr int kHitBody = 8;

    CTwoLineTracker();
    void SetPoints(POINT p0, POINT p1, POINT p2, POINT p3);
    void GetPoints(POINT& p0, POINT& p1, POINT& p2, POINT& p3) const;
};

}  // namespace annotation
