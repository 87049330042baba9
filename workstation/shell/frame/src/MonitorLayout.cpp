/*
 * Orders the screens, picks the monitors a frame should span, and keeps the saved rectangle and
 * monitor count for the whole process. SavedRect and MonitorCount return references to function
 * statics, so a write through them is seen by all callers. ValidateSavedRect repairs or empties
 * that shared rectangle in place.
 */
#include "ws/frame/MonitorLayout.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace ws {

std::vector<QRect> MonitorRects() {
    std::vector<QRect> rects;
    for (const QScreen* screen : QGuiApplication::screens()) rects.push_back(screen->geometry());
    std::stable_sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) {
        return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
    });
    return rects;
}

// A wider monitor restarts the run; one as wide but of another height neither joins nor replaces
// it. An empty list returns 1 without writing rect.
int GetSpannedMonitorRect(const std::vector<QRect>& monitors, QRect& rect) {
    if (monitors.empty()) return 1;
    if (monitors.size() == 1) {
        rect = monitors[0];
        return 1;
    }
    QSize best = monitors[0].size();
    std::size_t first = 0, last = 0;
    for (std::size_t i = 1; i < monitors.size(); ++i) {
        const QSize size = monitors[i].size();
        if (size.width() > best.width()) {
            best = size;
            first = last = i;
        } else if (size == best) {
            // A run of the best size goes on, or a new one starts.
            if (monitors[i - 1].size() != best) first = i;
            last = i;
        }
    }
    rect = QRect(QPoint(monitors[first].left(), monitors[first].top()),
                 QPoint(monitors[last].right(), monitors[last].bottom()));
    return static_cast<int>(last - first + 1);
}

SavedFrameRect& SavedRect() {
    static SavedFrameRect rect;
    return rect;
}

bool ValidateSavedRect() {
    SavedFrameRect& r = SavedRect();
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    // A side of 63 fails and one of 64 passes.
    if (r.right - r.left > 63 && r.bottom - r.top > 63 && r.right > 63 && r.bottom > 63) return true;
    r.SetEmpty();
    return false;
}

int& MonitorCount() {
    static int count = 1;
    return count;
}

}  // namespace ws
