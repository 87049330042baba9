// The 2-D convolution, image moments, colour blending and the measures of
// sampled curves.

#include "ws/model/Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace ws {
namespace {

// Row-major offset, with x the column. Both factors are widened before the multiplication, so a
// large image does not overflow int.
std::size_t Index(int x, int y, int w) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
}

// Points at which the mean time's moment is summed (the first 301).
constexpr int kMeanTimePoints = 300;

}  // namespace

// The kernel is applied as it lies in memory, unmirrored, and is not divided by its sum, so the
// caller scales it. The source and the destination must be different buffers: each sum reads
// neighbours that an in-place run would already have replaced.
void Convolve2D(const double* src, const double* kernel, double* dst, int w, int h, int r) {
    if (!src || !kernel || !dst || w <= 0 || h <= 0 || r < 0) return;
    if (w < 2 * r + 1 || h < 2 * r + 1) {  // no pixel has the whole kernel inside
        std::copy(src, src + static_cast<std::size_t>(w) * static_cast<std::size_t>(h), dst);
        return;
    }
    const int side = 2 * r + 1;
    for (int y = r; y < h - r; ++y)
        for (int x = r; x < w - r; ++x) {
            double sum = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    sum += kernel[Index(dx + r, dy + r, side)] * src[Index(x + dx, y + dy, w)];
            dst[Index(x, y, w)] = sum;
        }
    // The bands within r of an edge copy the nearest computed pixel: the
    // top and bottom bands first, then the left and right of every row.
    for (int y = 0; y < h; ++y) {
        if (y >= r && y < h - r) continue;
        // With h = 10 and r = 2, rows 0 and 1 copy row 2, and rows 8 and 9 copy row 7.
        const int from = std::clamp(y, r, h - r - 1);
        for (int x = r; x < w - r; ++x) dst[Index(x, y, w)] = dst[Index(x, from, w)];
    }
    // This pass has to come last: the corners copy from column r or w - r - 1 of their own row,
    // which in the top and bottom bands was filled only by the loop above.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x >= r && x < w - r) continue;
            dst[Index(x, y, w)] = dst[Index(std::clamp(x, r, w - r - 1), y, w)];
        }
}

// The argument order is easy to mix up: m counts the second index and n the first, the row
// pointers.
void ComputeImageMoments(const double* const* v, ImageMoments& moments, int m, int n, bool invert) {
    moments = ImageMoments{};
    if (!v || m <= 0 || n <= 0) return;
    double min = std::numeric_limits<double>::infinity(), max = -min, sum = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            const double x = v[i][j];
            min = std::min(min, x);
            max = std::max(max, x);
            sum += x;
        }
    auto used = [&](int i, int j) { return invert ? max - v[i][j] : v[i][j]; };
    // The sum of max - v without another pass: for the values 1, 2, 3 it is 3 x 3 - 6 = 3, the
    // same as 2 + 1 + 0.
    const double mass = invert ? max * m * n - sum : sum;
    double si = 0, sj = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            si += used(i, j) * i;
            sj += used(i, j) * j;
        }
    const double meanI = si / mass, meanJ = sj / mass;
    double vi = 0, cov = 0, vj = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            const double u = used(i, j), di = i - meanI, dj = j - meanJ;
            vi += u * di * di;
            cov += u * di * dj;
            vj += u * dj * dj;
        }
    moments = {mass, meanI, meanJ, vi / mass, cov / mass, vj / mass, min, max};
}

std::uint32_t BlendColors(std::uint32_t c1, double w1, std::uint32_t c2, double w2) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
        // Adding 0.5 before the truncation rounds positive results: 200 and 100 at weights 0.5 and
        // 0.5 give trunc(150.5) = 150. At weights 1 and 1 the 300 is cut to 255, so no channel
        // spills into the next byte.
        const double v = std::clamp(std::trunc(w1 * a + 0.5 + w2 * b), 0.0, 255.0);
        out |= static_cast<std::uint32_t>(v) << shift;
    }
    return out;
}

int FindPeakIndex(const Point2D* curve, int n) {
    if (!curve || n < 2) return 0;
    int peak = 0;
    for (int i = 1; i < n; ++i)
        if (curve[i].y > curve[peak].y) peak = i;
    return peak;
}

double FindPeakPosition(const Point2D* curve, int n, int peak) {
    if (!curve || n < 2) return -1.0;
    if (peak < 0) peak = FindPeakIndex(curve, n);
    if (peak == 0) return 0.0;
    if (peak >= n - 1) return n - 1;
    const double x1 = curve[peak - 1].x, x2 = curve[peak].x, x3 = curve[peak + 1].x;
    const double y1 = curve[peak - 1].y, y2 = curve[peak].y, y3 = curve[peak + 1].y;
    // Zero when the three points lie on one straight line, which has no vertex; the peak's own x
    // is returned then. For (1, 1), (2, 3), (3, 2) the sum is -3 and the numerator -13, so the
    // vertex is at -13 / -6 = 2.17, drawn toward the higher neighbour.
    const double sum = x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2);
    if (std::fabs(sum) < 1e-20) return x2;
    return (x1 * x1 * (y2 - y3) + x2 * x2 * (y3 - y1) + x3 * x3 * (y1 - y2)) / (2 * sum);
}

double FindMaxSlope(const Point2D* curve, int n) {
    if (!curve || n < 2) return 0;
    bool found = false;
    double best = 0;
    // The first valid slope is taken whatever its sign, so a curve that only falls gives its
    // gentlest fall, not 0.
    auto offer = [&](double slope) {
        if (!found || slope > best) best = slope;
        found = true;
    };
    if (n > 9) {
        for (int i = 1; i <= n - 2; ++i) {
            double sx = 0, sy = 0, sxy = 0, sxx = 0;
            for (int k = i - 1; k <= i + 1; ++k) {
                sx += curve[k].x;
                sy += curve[k].y;
                sxy += curve[k].x * curve[k].y;
                sxx += curve[k].x * curve[k].x;
            }
            // The denominator of the least-squares slope over three points; it vanishes when their
            // x values coincide, and that window is skipped.
            const double den = 3 * sxx - sx * sx;
            if (std::fabs(den) <= 2e-20) continue;
            offer((3 * sxy - sx * sy) / den);
        }
    } else {
        for (int i = 1; i < n; ++i) {
            const double dx = curve[i].x - curve[i - 1].x;
            if (std::fabs(dx) < 1e-20) continue;
            offer((curve[i].y - curve[i - 1].y) / dx);
        }
    }
    return found ? best : 0;
}

double CurveArea(const Point2D* curve, int n, int first, int last, bool moment) {
    if (!curve || n <= 1) return 0;
    // Indices beyond the curve are cut to its ends, so a caller may pass a last index larger than
    // n - 1, as CurveMeanTime does.
    first = std::max(first, 0);
    last = std::min(last, n - 1);
    if (first >= last) return 0;
    auto value = [&](int i) { return moment ? curve[i].x * curve[i].y : curve[i].y; };
    // For the points (1, 2) and (2, 4) the plain area is (2 + 4) / 2 x 1 = 3 and the moment (2 +
    // 8) / 2 x 1 = 5.
    double area = 0;
    for (int i = first + 1; i <= last; ++i)
        area += (value(i - 1) + value(i)) / 2 * (curve[i].x - curve[i - 1].x);
    return area;
}

double CurveMeanTime(const Point2D* curve, int n) {
    if (!curve || n <= 2) return 0;
    const double area = CurveArea(curve, n, 0, n - 1, false);
    if (area <= 1e-10) return 0;
    return CurveArea(curve, n, 0, kMeanTimePoints, true) / area;
}

double IntervalRatio(double v, double a, double b) {
    // An interval of no length would give 0 / 0 or 0 below, so it is settled first.
    if (a == b) return v == a ? 1.0 : 0.0;
    const double lo = std::min(a, b), hi = std::max(a, b);
    // The divisor is the sum of the distances from v to both ends. For the interval 2..4, v = 1
    // gives 2 / (1 + 3) = 0.5; the ratio reaches 1 at the edge and falls toward 0 far away.
    if (v < lo) return (hi - lo) / (lo + hi - 2 * v);
    if (v > hi) return (hi - lo) / (2 * v - lo - hi);
    return 1.0;
}

}  // namespace ws
