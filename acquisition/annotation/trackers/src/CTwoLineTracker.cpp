/*
 * Describes a tracker of two independent lines, points 0-1 and 2-3, as a shape table that its
 * constructor hands to CTrackerBase.
 */
#include "acq/trackers/CTwoLineTracker.h"

#include "TrackerShape.h"

namespace annotation {

namespace {

constexpr int kBody = CTwoLineTracker::kHitBody;

// A point handle moves its own point; grabbing either line moves all four together, the cursor
// clip narrowed to keep them in the bound.
const TrackerShape kTwoLines{
    4,
    {{TrackerPart::kSegment, 0, 1}, {TrackerPart::kSegment, 2, 3}},
    {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
    {{TrackerPart::kSegment, 0, 1, kBody}, {TrackerPart::kSegment, 2, 3, kBody}},
    {{0, {0}, {}}, {1, {1}, {}}, {2, {2}, {}}, {3, {3}, {}}, {kBody, {}, {0, 1, 2, 3}, true}},
};

}  // namespace

CTwoLineTracker::CTwoLineTracker() : CTrackerBase(kTwoLines) {}

void CTwoLineTracker::SetPoints(POINT p0, POINT p1, POINT p2, POINT p3) { m_pts = {p0, p1, p2, p3}; }

void CTwoLineTracker::GetPoints(POINT& p0, POINT& p1, POINT& p2, POINT& p3) const {
    p0 = m_pts[0];
    p1 = m_pts[1];
    p2 = m_pts[2];
    p3 = m_pts[3];
}

}  // namespace annotation
