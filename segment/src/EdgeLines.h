#pragma once
// Edge estimates of the exposed field per strip and the straight line of each
// side fitted through them.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace maskwell {

// First index at which the running sum of profile[0 .. count-1] exceeds half
// of its total; 0 when it never does (an empty or all-zero part).
int MedianIndex(const double* profile, int count);

// Walk from index `start` towards 0 by medians of the part left of the index
// while the steps shrink or stay; returns the last index reached.
int WalkToLowEdge(const double* profile, int start);

// Walk from index `start` towards count-1 by medians of the part from the
// index to the end, under the same rule; returns the last index reached.
int WalkToHighEdge(const double* profile, int count, int start);

// The same median and walks on a profile whose values are integer sums
// divided by one power of two, given as the running integer sums (running[i]
// = sum of the integers 0..i). Every sum of such values is exact in double, so
// comparing integer sums finds the same indices as the functions above; and
// the sum of any part is a difference of two running sums, so each median is
// a bisection instead of a scan.
//
// `Running` gives At(i), running[i], and FirstAbove(from, end, target), the
// first i of [from, end) whose running sum exceeds target (end when none):
// the running sums may be formed only where the walk looks.
template <typename Running>
int MedianIndexExactIn(Running& running, int from, int count) {
    if (count <= 0) return 0;
    const std::uint64_t before = from > 0 ? running.At(from - 1) : 0;
    const std::uint64_t total = running.At(from + count - 1) - before;
    // 2 (r - before) > total  <=>  r > before + floor(total / 2)
    const int end = from + count;
    const int at = running.FirstAbove(from, end, before + total / 2);
    return at == end ? 0 : at - from;
}

template <typename Running>
int WalkToLowEdgeExactIn(Running& running, int start) {
    if (start <= 0) return 0;
    int index = start;
    int lastStep = INT_MAX;
    while (index != 0) {
        const int next = MedianIndexExactIn(running, 0, index);
        const int step = index - next;
        if (step == 0 || step > lastStep) break;
        index = next;
        lastStep = step;
    }
    return index;
}

template <typename Running>
int WalkToHighEdgeExactIn(Running& running, int count, int start) {
    int lastStep = MedianIndexExactIn(running, start, count - start);
    int index = start + lastStep;
    while (index < count - 1) {
        const int step = MedianIndexExactIn(running, index, count - index);
        if (step == 0 || step > lastStep) break;
        index += step;
        lastStep = step;
    }
    return index;
}

// Running sums held whole in an array.
struct RunningArray {
    const std::uint64_t* running;
    std::uint64_t At(int i) const { return running[i]; }
    int FirstAbove(int from, int end, std::uint64_t target) const {
        return static_cast<int>(std::upper_bound(running + from, running + end, target) - running);
    }
};

int MedianIndexExact(const std::uint64_t* running, int from, int count);
int WalkToLowEdgeExact(const std::uint64_t* running, int start);
int WalkToHighEdgeExact(const std::uint64_t* running, int count, int start);

// Low edge moved out to the first index below it whose marker mean exceeds
// `threshold`; high edge to the last index above it. Unmoved when none does.
int SnapLowEdge(const double* markerProfile, int edge, double threshold);
int SnapHighEdge(const double* markerProfile, int count, int edge, double threshold);

struct EdgeRecord {
    std::int32_t edge = 0;    // column (left/right sides) or row (top/bottom)
    std::int32_t centre = 0;  // the strip's centre row (or column)
    bool nearBorder = false;
    bool excluded = false;
};

// edge = slope x centre + offset
struct EdgeLine {
    bool valid = false;
    double slope = 0.0;
    double offset = 0.0;
};

struct FitRules {
    double tolerance = 0.0;          // D/4
    bool excludeNearBorder = false;  // keep near-border records out of the first fit
};

// Fits a side's line through its records, marking the records it excludes.
// An invalid line means the side trims nothing.
EdgeLine FitSide(std::vector<EdgeRecord>& records, const FitRules& rules);

}  // namespace maskwell
