#include "DefaultLayouts.h"

#include "acq/interaction/ToolCodes.h"

#include <algorithm>

namespace annotation {

namespace {

// The visible part of the clip: its edges held inside the client area, and
// its top-left where it is positive. Divisions truncate toward zero, in the
// order written.
struct Area {
    int L0, T0, dx, dy, hb, top;
};

Area VisibleArea(const RECT& c, int width, int height, bool roiHistogram) {
    const int lc = std::clamp(c.left, 0, width), rc = std::clamp(c.right, 0, width);
    const int tc = std::clamp(c.top, 0, height), bc = std::clamp(c.bottom, 0, height);
    return {c.left > 0 ? c.left : 0,
            c.top > 0 ? c.top : 0,
            rc - lc,
            bc - tc,
            roiHistogram ? bc - tc : (bc - tc) / 2,
            c.top};
}

}  // namespace

std::vector<POINT> DefaultLayout(int tool, const RECT& clip, int width, int height, bool roiHistogram) {
    const Area a = VisibleArea(clip, width, height, roiHistogram);
    const int L0 = a.L0, T0 = a.T0, dx = a.dx, dy = a.dy;
    switch (tool) {
        case kToolLineMeasurement: {  // a horizontal line over the middle half
            const int y = T0 + dy / 2;
            return {{L0 + dx / 4, y}, {L0 + (3 * dx) / 4, y}};
        }
        case kToolAngle: {
            const int third = dx / 3, t = a.hb / 3;
            return {{L0 + 2 * third, a.top > 0 ? a.top + t : (3 * t) / 2},
                    {L0 + third, T0 + 2 * t},
                    {L0 + 2 * third, T0 + 2 * t}};
        }
        case kToolCobb: {
            const int third = dx / 3, y0 = T0 + dy / 3;
            return {{L0 + third, y0}, {L0 + 2 * third, y0}, {L0 + third, y0 + dx / 6}, {L0 + 2 * third, y0 + dx / 12}};
        }
        case kToolNorberg: {
            const int h = dx / 6, e = dx / 12, v = dy / 6, f = dy / 12;
            return {{L0 + h, T0 + 2 * v},     {L0 + 2 * h, T0 + 4 * v}, {L0 + 2 * h + e, T0 + 4 * v - f},
                    {L0 + 5 * h, T0 + 2 * v}, {L0 + 4 * h, T0 + 4 * v}, {L0 + 4 * h - e, T0 + 4 * v - f}};
        }
        case kToolVHS: {
            const int s = dx / 6, e = dx / 12, v = dy / 6, f = dy / 12, g = dy / 24;
            return {
                {L0 + 2 * s, T0 + 3 * v},     {L0 + 3 * s + e, T0 + 3 * v - f}, {L0 + 2 * s, T0 + 3 * v + (3 * v) / 4},
                {L0 + 2 * s, T0 + 5 * v + g}, {L0 + 2 * s - e, T0 + 4 * v + f}, {L0 + 2 * s + e, T0 + 4 * v + f}};
        }
        case kToolTPLO: {
            const int h = dx / 6, e = dx / 12, v = dy / 6, f = dy / 12;
            return {{L0 + 4 * h, T0 + v},     {L0 + 2 * h + e, T0 + 5 * v},     {L0 + h, T0 + 2 * v},
                    {L0 + 5 * h, T0 + 4 * v}, {L0 + 3 * h + e, T0 + 3 * v + f}, {L0 + 3 * h, T0 + 3 * v + f}};
        }
        case kToolTTA: {
            // Two circles of radius 60 one above the other and a vertical line
            // 70 pixels to their left, at every zoom factor.
            const int m = ((dx / 3) * 3) / 2 + L0, s = a.hb / 6 + T0, r = ((a.hb / 3) * 3) / 2 + T0;
            return {{m, s}, {m + 60, s}, {m, r}, {m + 60, r}, {m - 70, s}, {m - 70, r}};
        }
        default:
            return {};
    }
}

}  // namespace annotation
