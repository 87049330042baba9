/*
 * Gives the monitor areas as rectangles with no negative left or top. An installed provider
 * supplies them; without one, or when it returns none, a default area stands in.
 */
#include "ws/series/MonitorAreas.h"

#include <algorithm>
#include <climits>

namespace ws {

namespace {

MonitorAreaProvider& Provider() {
    static MonitorAreaProvider provider;
    return provider;
}

}  // namespace

std::vector<Rect> GetMonitorAreas() {
    std::vector<Rect> areas;
    if (Provider()) areas = Provider()();
    if (areas.empty()) areas.push_back(Rect{0, 0, 800 - 20, 600 - 20});
    int minLeft = INT_MAX, minTop = INT_MAX;
    for (Rect& r : areas) {
        if (r.left > r.right) std::swap(r.left, r.right);
        if (r.top > r.bottom) std::swap(r.top, r.bottom);
        minLeft = std::min(minLeft, r.left);
        minTop = std::min(minTop, r.top);
    }
    // All areas move together, so their arrangement is kept: a monitor starting at -1920 shifts
    // the others right by 1920 too.
    const int dx = minLeft < 0 ? -minLeft : 0, dy = minTop < 0 ? -minTop : 0;
    for (Rect& r : areas) {
        r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
        r.right = std::max(r.right, r.left + 2);
        r.bottom = std::max(r.bottom, r.top + 2);
    }
    return areas;
}

void SetMonitorAreaProvider(MonitorAreaProvider provider) { Provider() = std::move(provider); }

}  // namespace ws
