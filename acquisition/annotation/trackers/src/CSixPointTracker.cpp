#include "acq/trackers/CSixPointTracker.h"

#include "TrackerShape.h"

#include <algorithm>

namespace annotation {

namespace {

constexpr auto kSeg = TrackerPart::kSegment;
constexpr auto kRing = TrackerPart::kRing;

const std::vector<TrackerHandle> kHandlesInOrder{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
const std::vector<int> kAll{0, 1, 2, 3, 4, 5};

// Handle drags that put one point on the mouse.
std::vector<TrackerMove> SinglePoints(std::initializer_list<int> points) {
    std::vector<TrackerMove> moves;
    for (int p : points) moves.push_back({p, {p}, {}});
    return moves;
}

std::vector<TrackerMove> Join(std::vector<TrackerMove> a, std::initializer_list<TrackerMove> b) {
    a.insert(a.end(), b);
    return a;
}

const TrackerShape kNorberg{
    6,
    {{kSeg, 0, 1}, {kRing, 1, 2}, {kSeg, 3, 4}, {kRing, 4, 5}, {kSeg, 1, 4}},
    {{0, 0}, {3, 3}, {1, 1}, {4, 4}, {2, 2}, {5, 5}},
    {{kSeg, 0, 1, 8}, {kSeg, 3, 4, 8}, {kSeg, 1, 4, 8}, {kRing, 1, 2, 8}, {kRing, 4, 5, 8}},
    Join(SinglePoints({0, 3, 2, 5}), {{1, {1}, {2}}, {4, {4}, {5}}, {8, {}, kAll, true}}),
};

const TrackerShape kTPLO{
    6,
    {{kSeg, 0, 1}, {kSeg, 2, 3}, {kRing, 4, 5}},
    kHandlesInOrder,
    {{kSeg, 0, 1, 6}, {kSeg, 2, 3, 7}, {kRing, 4, 5, 8}},
    Join(SinglePoints({0, 1, 2, 3, 4, 5}), {{6, {}, {0, 1}, true}, {7, {}, {2, 3}, true}, {8, {}, {4, 5}, true}}),
};

const TrackerShape kTTA{
    6,
    {{kRing, 0, 1}, {kRing, 2, 3}, {kSeg, 0, 2}, {kSeg, 4, 5}},
    kHandlesInOrder,
    {{kSeg, 4, 5, 8}, {kRing, 0, 1, 8}, {kRing, 2, 3, 8}},
    Join(SinglePoints({1, 3, 4, 5}), {{0, {0}, {1}}, {2, {2}, {3}}, {8, {}, kAll, false}}),
};

const TrackerShape kVHS{
    6,
    {{kSeg, 0, 1}, {kSeg, 2, 3}, {kSeg, 4, 5}},
    kHandlesInOrder,
    {{kSeg, 0, 1, 9}, {kSeg, 2, 3, 10}, {kSeg, 4, 5, 10}},
    Join(SinglePoints({0, 1, 2, 3, 4, 5}), {{9, {}, {0, 1}, true}, {10, {}, {2, 3, 4, 5}, true}}),
};

}  // namespace

void CSixPointTracker::SetPoints(const POINT* points) { std::copy(points, points + kPointCount, m_pts.begin()); }

POINT* CSixPointTracker::GetPoints(POINT* points) const {
    std::copy(m_pts.begin(), m_pts.end(), points);
    return points;
}

CNorbergTracker::CNorbergTracker() : CSixPointTracker(kNorberg) {}
CTPLOTracker::CTPLOTracker() : CSixPointTracker(kTPLO) {}
CTTATracker::CTTATracker() : CSixPointTracker(kTTA) {}
CVHSTracker::CVHSTracker() : CSixPointTracker(kVHS) {}

}  // namespace annotation
