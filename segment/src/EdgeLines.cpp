#include "EdgeLines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>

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

// Among all pairs of usable records with |slope| <= 1, the first pair whose
// line has strictly the most other records within the tolerance.
EdgeLine BestPairLine(const std::vector<EdgeRecord>& records, const std::vector<int>& usable,
                      double tolerance) {
    EdgeLine best;
    int bestCount = 0;
    for (std::size_t i = 0; i < usable.size(); ++i) {
        for (std::size_t j = i + 1; j < usable.size(); ++j) {
            const EdgeLine line = LineThrough(records[usable[i]], records[usable[j]]);
            if (std::fabs(line.slope) > 1.0) continue;
            int count = 0;
            for (std::size_t k = 0; k < usable.size(); ++k)
                if (k != i && k != j && Distance(line, records[usable[k]]) < tolerance) ++count;
            if (count > bestCount) {
                bestCount = count;
                best = line;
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
