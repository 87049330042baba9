#pragma once
// Trackers of the six-point veterinary figures. A circle is given by its
// centre and a point on it. Hit codes 0 to 5 are the handles of p0 to p5;
// the body codes and what each drag moves:
//
//   CNorbergTracker  p0 rim 1, p1 centre 1, p2 on circle 1, p3 rim 2,
//                    p4 centre 2, p5 on circle 2. Handles tested 0,3,1,4,2,5.
//                    Centre handles 1 and 4 carry their circle point along.
//                    8: either arm, the centre line or either ring: all six.
//   CTPLOTracker     line 1 p0-p1, line 2 p2-p3, circle p4 (centre), p5.
//                    6: line 1, 7: line 2, 8: the ring (centre and point).
//   CTTATracker      circle A p0 (centre), p1; circle B p2 (centre), p3;
//                    line p4-p5. Centre handles 0 and 2 carry their circle
//                    point. 8: the line or either ring (not the centre line):
//                    all six, with no narrowing of the cursor clip.
//   CVHSTracker      lines p0-p1, p2-p3, p4-p5. 9: line 1 alone,
//                    10: line 2 or 3, which always move together.

#include "acq/trackers/CTrackerBase.h"

namespace annotation {

class CSixPointTracker : public CTrackerBase {
public:
    static constexpr int kPointCount = 6;

    void SetPoints(const POINT* points);
    POINT* GetPoints(POINT* points) const;

protected:
    explicit CSixPointTracker(const TrackerShape& shape) : CTrackerBase(shape) {}
};

class CNorbergTracker : public CSixPointTracker {
public:
    CNorbergTracker();
};

class CTPLOTracker : public CSixPointTracker {
public:
    CTPLOTracker();
};

class CTTATracker : public CSixPointTracker {
public:
    CTTATracker();
};

class CVHSTracker : public CSixPointTracker {
public:
    CVHSTracker();
};

}  // namespace annotation
