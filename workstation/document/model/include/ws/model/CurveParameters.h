#pragma once
// The perfusion measures of a time-intensity curve: points are (time,
// value) samples in time order.

#include "ws/foundation/Point2D.h"

namespace ws {

// The time of the curve's peak (the vertex of the parabola through the
// largest sample and its neighbours); -1 for a null list or n < 2.
double PeakTime(const Point2D* points, int n);

// Volume, flow, mean time, peak time and steepest rise of a curve (any
// output may be null). With an input curve (n values) flow and mean time
// come from deconvolution against it; without, from the curve's area and
// first moment. False for a null list, n < 2, or no volume, flow or mean
// time above 0. n is cut to 299.
bool ComputeCurveParameters(const Point2D* points, int n, double* volume, double* flow, double* meanTime,
                            double* peakTime, double* steepestRise, const double* input);

}  // namespace ws
