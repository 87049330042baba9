/*
 * Derives volume, flow and mean time from a sampled curve so that volume = flow x mean time: by
 * deconvolution when an input curve is given, otherwise from the curve's area and moment. Results
 * are stored only after all checks have passed, and a null output is skipped.
 */
#include "ws/model/CurveParameters.h"

#include "ws/model/Numeric.h"

#include <algorithm>

namespace ws {
namespace {

constexpr int kLongestCurve = 299;

}  // namespace

double PeakTime(const Point2D* points, int n) {
    if (!points || n < 2) return -1;
    return FindPeakPosition(points, n, -1);
}

bool ComputeCurveParameters(const Point2D* points, int n, double* volume, double* flow, double* meanTime,
                            double* peakTime, double* steepestRise, const double* input) {
    if (!points || n < 2) return false;
    n = std::min(n, kLongestCurve);
    double v = 0, f = 0, t = 0;
    if (input) {
        if (!DeconvolveCurve(points, input, n, &f, &t) || !(f > 0)) return false;
        v = f * t;
    } else {
        v = CurveArea(points, n, 0, n - 1, false);
        if (v <= 1e-10) return false;
        t = CurveArea(points, n, 0, n - 1, true) / v;
        if (!(t > 0)) return false;
        f = v / t;
    }
    if (volume) *volume = v;
    if (flow) *flow = f;
    if (meanTime) *meanTime = t;
    if (peakTime) *peakTime = PeakTime(points, n);
    // The count ends with the peak itself, so only the rise is searched; a peak at index 0 leaves
    // one point and gives 0.
    if (steepestRise) *steepestRise = FindMaxSlope(points, FindPeakIndex(points, n) + 1);
    return true;
}

}  // namespace ws
