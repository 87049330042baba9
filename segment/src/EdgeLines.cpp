#include "EdgeLines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace maskwell {

int MedianIndex(const double* profile, int count) {
    double total = 0.0;
    for (int i = 0; i < count; ++i) total += profile[i];
    const double half = 0.5 * total;
    double running = 0.0;
    for (int i = 0; i < count; ++i) {
        running += profile[i];
        if (running > half) return i;
    }
    return 0;
}

int WalkToLowEdge(const double* profile, int start) {
    if (start <= 0) return 0;
    // Every part of this walk starts at index 0, so its running sums are the
    // running sums of the whole profile: form them once, in the same order,
    // and find each part's median by bisection instead of a new scan.
    std::vector<double> running(start);
    double sum = 0.0;
    for (int i = 0; i < start; ++i) running[i] = sum += profile[i];
    auto median = [&](int count) {
        const double half = 0.5 * running[count - 1];
        const auto it = std::upper_bound(running.begin(), running.begin() + count, half);
        return it == running.begin() + count ? 0 : static_cast<int>(it - running.begin());
    };
    int index = start;
    int lastStep = INT_MAX;
    while (index != 0) {
        const int next = median(index);
        const int step = index - next;
        if (step == 0 || step > lastStep) break;
        index = next;
        lastStep = step;
    }
    return index;
}

int WalkToHighEdge(const double* profile, int count, int start) {
    // The first move, to the median of the part right of the start, sets the
    // step that the following moves may not exceed.
    int lastStep = MedianIndex(profile + start, count - start);
    int index = start + lastStep;
    while (index < count - 1) {
        const int step = MedianIndex(profile + index, count - index);
        if (step == 0 || step > lastStep) break;
        index += step;
        lastStep = step;
    }
    return index;
}

int MedianIndexExact(const std::uint64_t* running, int from, int count) {
    RunningArray r{running};
    return MedianIndexExactIn(r, from, count);
}

int WalkToLowEdgeExact(const std::uint64_t* running, int start) {
    RunningArray r{running};
    return WalkToLowEdgeExactIn(r, start);
}

int WalkToHighEdgeExact(const std::uint64_t* running, int count, int start) {
    RunningArray r{running};
    return WalkToHighEdgeExactIn(r, count, start);
}

int SnapLowEdge(const double* markerProfile, int edge, double threshold) {
    for (int i = 0; i < edge; ++i)
        if (markerProfile[i] > threshold) return i;
    return edge;
}

int SnapHighEdge(const double* markerProfile, int count, int edge, double threshold) {
    for (int i = count - 1; i > edge; --i)
        if (markerProfile[i] > threshold) return i;
    return edge;
}

namespace {

double Distance(const EdgeLine& line, const EdgeRecord& r) {
    return std::fabs(line.offset + line.slope * r.centre - r.edge);
}

EdgeLine LineThrough(const EdgeRecord& a, const EdgeRecord& b) {
    EdgeLine line;
    line.valid = true;
    line.slope = static_cast<double>(b.edge - a.edge) / static_cast<double>(b.centre - a.centre);
    line.offset = a.edge - line.slope * a.centre;
    return line;
}

EdgeLine LeastSquares(const std::vector<EdgeRecord>& records, const std::vector<int>& usable) {
    double n = 0.0, sc = 0.0, se = 0.0, sce = 0.0, scc = 0.0;
    for (int i : usable) {
        const double c = records[i].centre, e = records[i].edge;
        n += 1.0;
        sc += c;
        se += e;
        sce += c * e;
        scc += c * c;
    }
    EdgeLine line;
    const double denominator = n * scc - sc * sc;
    if (denominator == 0.0) return line;
    line.valid = true;
    line.slope = (n * sce - sc * se) / denominator;
    line.offset = (se - line.slope * sc) / n;
    return line;
}

// The usable records' centres and edges in double, side by side, so that a
// candidate line's distances to all of them are a few vector steps. Their
// order is free (a count does not depend on it): those off the best line so
// far come first, as they are the likeliest to be off the next candidate
// too, which then gives up after its first step.
struct UsablePoints {
    std::vector<double> centre, edge;

    void OffLineFirst(const EdgeLine& line, double tolerance) {
        std::vector<double> c, e;
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t k = 0; k < centre.size(); ++k)
                if ((std::fabs(line.offset + line.slope * centre[k] - edge[k]) < tolerance) == (pass == 1)) {
                    c.push_back(centre[k]);
                    e.push_back(edge[k]);
                }
        centre.swap(c);
        edge.swap(e);
    }
};

// Records among points [0, count) within the tolerance of `line`, the usable
// records i and j included; at most `bound` when it gives up early, which it
// does once the records left cannot bring the count above `bound`. Two
// distances an instruction where SSE2 is there (elementwise: the same
// rounding as Distance, |d| by the sign bit cleared as fabs does).
int CountWithin(const EdgeLine& line, const UsablePoints& points, double tolerance, int bound) {
    const int count = static_cast<int>(points.centre.size());
    const double* c = points.centre.data();
    const double* e = points.edge.data();
    int within = 0, k = 0;
#if defined(__SSE2__)
    constexpr int kStep = 8;
    const __m128d offset = _mm_set1_pd(line.offset), slope = _mm_set1_pd(line.slope);
    const __m128d limit = _mm_set1_pd(tolerance);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
    auto lanes = [&](int n) {
        const __m128d d = _mm_sub_pd(_mm_add_pd(offset, _mm_mul_pd(slope, _mm_loadu_pd(c + n))), _mm_loadu_pd(e + n));
        const int mask = _mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(d, magnitude), limit));
        return (mask & 1) + (mask >> 1);
    };
    for (; k + kStep <= count; k += kStep) {
        within += lanes(k) + lanes(k + 2) + lanes(k + 4) + lanes(k + 6);
        if (within + (count - k - kStep) <= bound) return bound;
    }
#endif
    for (; k < count; ++k) within += std::fabs(line.offset + line.slope * c[k] - e[k]) < tolerance ? 1 : 0;
    return within;
}

// Among all pairs of usable records with |slope| <= 1, the first pair whose
// line has strictly the most other records within the tolerance. A pair
// whose count cannot beat the best so far stops counting, and once one has
// every other record within, no later pair can beat it. The lines through a
// record and each later one are formed together (LineThrough's expressions,
// the integers' differences exact in double), which keeps the divisions off
// the pairs' path.
EdgeLine BestPairLine(const std::vector<EdgeRecord>& records, const std::vector<int>& usable,
                      double tolerance) {
    const std::size_t n = usable.size();
    UsablePoints points;
    for (int i : usable) {
        points.centre.push_back(records[i].centre);
        points.edge.push_back(records[i].edge);
    }
    const std::vector<double> c = points.centre, e = points.edge;  // in the pairs' order
    std::vector<double> slopes(n), offsets(n);
    const int others = static_cast<int>(n) - 2;
    EdgeLine best;
    int bestCount = 0;
    for (std::size_t i = 0; i < n && bestCount < others; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) slopes[j] = (e[j] - e[i]) / (c[j] - c[i]);
        for (std::size_t j = i + 1; j < n; ++j) offsets[j] = e[i] - slopes[j] * c[i];
        for (std::size_t j = i + 1; j < n; ++j) {
            if (std::fabs(slopes[j]) > 1.0) continue;
            EdgeLine line;
            line.valid = true;
            line.slope = slopes[j];
            line.offset = offsets[j];
            // The pair's own records leave the count when they lie within.
            const int own = (Distance(line, records[usable[i]]) < tolerance ? 1 : 0) +
                            (Distance(line, records[usable[j]]) < tolerance ? 1 : 0);
            const int count = CountWithin(line, points, tolerance, bestCount + own) - own;
            if (count > bestCount) {
                bestCount = count;
                best = line;
                if (bestCount == others) break;
                points.OffLineFirst(best, tolerance);
            }
        }
    }
    if (!best.valid) best = LineThrough(records[usable[0]], records[usable[1]]);
    return best;
}

EdgeLine FitOnce(std::vector<EdgeRecord>& records, double tolerance, bool skipNearBorder) {
    std::vector<int> usable;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (!records[i].excluded && !(skipNearBorder && records[i].nearBorder))
            usable.push_back(static_cast<int>(i));
    if (usable.size() < 2) return {};
    const EdgeLine pairLine = BestPairLine(records, usable, tolerance);
    std::vector<int> kept;
    for (int i : usable) {
        if (Distance(pairLine, records[i]) >= tolerance) records[i].excluded = true;
        else kept.push_back(i);
    }
    if (kept.size() <= 1) return {};
    return LeastSquares(records, kept);
}

}  // namespace

EdgeLine FitSide(std::vector<EdgeRecord>& records, const FitRules& rules) {
    bool allNear = true;
    for (const EdgeRecord& r : records) allNear = allNear && r.nearBorder;
    const bool skipNear = rules.excludeNearBorder && !allNear;
    EdgeLine line = FitOnce(records, rules.tolerance, skipNear);
    if (line.valid) return line;
    // Second chance with the near-border records back; records the failed
    // fit excluded stay out.
    return FitOnce(records, rules.tolerance, false);
}

}  // namespace maskwell
