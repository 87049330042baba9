#pragma once
// The table that makes a tracker: its points, the figure it draws, the
// order in which its handles are tested and filled, the parts of the figure
// that hit as a body, and what a drag with each hit code does.

#include <vector>

namespace annotation {

struct TrackerPart {
    enum Kind { kSegment, kRing };
    Kind kind;
    int a;         // segment start, or circle centre
    int b;         // segment end, or a point on the circle
    int code = 0;  // hit code of a body part
};

struct TrackerHandle {
    int point;
    int code;
};

struct TrackerMove {
    int code;
    std::vector<int> toMouse;  // points put on the mouse (a handle drag)
    std::vector<int> byDelta;  // points moved by the mouse's displacement
    // Narrow the cursor clip so that every point of `byDelta` stays in the bound.
    bool narrowClip = false;
};

struct TrackerShape {
    int pointCount;
    std::vector<TrackerPart> figure;
    std::vector<TrackerHandle> handles;
    std::vector<TrackerPart> body;
    std::vector<TrackerMove> moves;

    const TrackerMove* MoveFor(int code) const {
        for (const TrackerMove& m : moves)
            if (m.code == code) return &m;
        return nullptr;
    }
};

}  // namespace annotation
