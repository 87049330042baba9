#include "acq/trackers/CAngleTracker.h"

#include "TrackerShape.h"

namespace annotation {

namespace {

constexpr int kBody = CAngleTracker::kHitBody;

const TrackerShape kAngle{
    3,
    {{TrackerPart::kSegment, 0, 1}, {TrackerPart::kSegment, 1, 2}},
    {{0, 0}, {1, 1}, {2, 2}},
    {{TrackerPart::kSegment, 0, 1, kBody}, {TrackerPart::kSegment, 1, 2, kBody}},
    {{0, {0}, {}}, {1, {1}, {}}, {2, {2}, {}}, {kBody, {}, {0, 1, 2}, true}},
};

}  // namespace

CAngleTracker::CAngleTracker() : CTrackerBase(kAngle) {}

void CAngleTracker::SetPoints(POINT p0, POINT p1, POINT p2) { m_pts = {p0, p1, p2}; }

void CAngleTracker::GetPoints(POINT& p0, POINT& p1, POINT& p2) const {
    p0 = m_pts[0];
    p1 = m_pts[1];
    p2 = m_pts[2];
}

}  // namespace annotation
