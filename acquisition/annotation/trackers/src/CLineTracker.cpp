#include "acq/trackers/CLineTracker.h"

#include "TrackerShape.h"

namespace annotation {

namespace {

const TrackerShape kLine{
    2,
    {{TrackerPart::kSegment, 0, 1}},
    {{0, CLineTracker::kHitPoint0}, {1, CLineTracker::kHitPoint1}},
    {{TrackerPart::kSegment, 0, 1, CLineTracker::kHitLine}},
    {{CLineTracker::kHitPoint0, {0}, {}},
     {CLineTracker::kHitPoint1, {1}, {}},
     {CLineTracker::kHitLine, {}, {0, 1}, true}},
};

}  // namespace

CLineTracker::CLineTracker() : CTrackerBase(kLine) {}

void CLineTracker::SetPoints(POINT p0, POINT p1) { m_pts = {p0, p1}; }

void CLineTracker::GetPoints(POINT& p0, POINT& p1) const {
    p0 = m_pts[0];
    p1 = m_pts[1];
}

}  // namespace annotation
