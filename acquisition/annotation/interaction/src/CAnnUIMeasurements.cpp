/*
 * Builds the model that matches a measurement type and keeps the line measurement's m_rc in step
 * with its two display points. Which form m_rc has depends on whether the tracker or the model was
 * read last.
 */
#include "acq/interaction/CAnnUIMeasurements.h"

#include <algorithm>
#include <cstdlib>

namespace annotation {

std::unique_ptr<CAnnObj> MakeMeasurementModel(int modelType, const std::vector<POINT>& image, const Rect& rc,
                                              const std::array<double, 2>& spacing) {
    const int n = static_cast<int>(image.size());
    switch (modelType) {
        case kAnnLineMsr:
            return std::make_unique<CAnnLineMsr>(image.data(), n, rc, spacing);
        case kAnnAngle:
            return std::make_unique<CAnnAngle>(image.data(), n);
        case kAnnCobb:
            return std::make_unique<CAnnCobb>(image.data(), n);
        case kAnnNorberg:
            return std::make_unique<CAnnNorberg>(image.data(), n);
        case kAnnVHS:
            return std::make_unique<CAnnVHS>(image.data(), n);
        case kAnnTPLO:
            return std::make_unique<CAnnTPLO>(image.data(), n, spacing);
        case kAnnTTA:
            return std::make_unique<CAnnTTA>(image.data(), n);
        default:
            // Any other type gives null, so a caller has to check before using the result.
            return nullptr;
    }
}

// After a drag: (point 0, point 1 - point 0), not normalised.
void CAnnUILineMsr::ReadTracker() {
    // The base call fills m_ptDisplay, so it has to come first, and at least two points must be
    // there.
    CAnnUIMeasurement::ReadTracker();
    const POINT a = m_ptDisplay[0], b = m_ptDisplay[1];
    // A drag ending with points (300, 100) and (100, 150) gives {300, 100, -200, 50};
    // RefreshFromModel turns the same points into {100, 100, 200, 50}.
    m_rc = {a.x, a.y, b.x - a.x, b.y - a.y};
}

// From the model: the normalised rectangle.
void CAnnUILineMsr::RefreshFromModel() {
    CAnnUIMeasurement::RefreshFromModel();
    const POINT a = m_ptDisplay[0], b = m_ptDisplay[1];
    m_rc = {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

}  // namespace annotation
