#pragma once
// A run of columns (or rows) in one row (or column) of the field search.

#include <algorithm>

namespace maskwell_legacy {

struct Interval {
    int lo = 0;
    int hi = -1;  // empty when hi < lo
    bool Empty() const { return hi < lo; }
    int Length() const { return Empty() ? 0 : hi - lo + 1; }
};

inline Interval Intersect(Interval a, int lo, int hi) {
    return {std::max(a.lo, lo), std::min(a.hi, hi)};
}

}  // namespace maskwell_legacy
