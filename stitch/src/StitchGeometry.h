#pragma once
// Sizes of the marker search and of the join, derived from the pixel pitch.

#include <cmath>

namespace mosaicor {

// The alignment markers are squares of a quarter inch turned by 45 degrees:
// their diagonal is 6.35 mm x sqrt 2.
inline constexpr double kMarkerSideMm = 6.35;

struct StitchGeometry {
    int pixelsPerMm = 0;
    int bandHeight = 0;      // rows searched at each end: 20 mm, or 44 mm without the band flag
    int markerSize = 0;      // M: the marker's diagonal in samples
    int templateSize = 0;    // K: M made odd so the diamond has a centre sample
    int innerOffset = 0;     // 10 mm: marker search starts this far from the side
    int outerOffset = 0;     // 20 mm
    int searchRadius = 0;    // R: correlation shifts tried each way
    int scoreRadius = 0;     // b: score profile checked each way
    int sideMark = 0;        // kept for the record, not used
    int trim = 0;            // a: rows of the upper plate's end left out of the join
    int seamAbove = 0;       // levelled rows above the plate height ...
    int seamBelow = 0;       // ... and below it
    bool highResolution = false;

    static StitchGeometry For(int pixelsPerMm, bool bandFlag) {
        StitchGeometry g;
        const int s = pixelsPerMm;
        g.pixelsPerMm = s;
        g.bandHeight = (bandFlag ? 20 : 44) * s;
        g.markerSize = static_cast<int>(std::lround(kMarkerSideMm * std::sqrt(2.0) * s));
        g.templateSize = g.markerSize % 2 == 0 ? g.markerSize + 1 : g.markerSize;
        g.innerOffset = 10 * s;
        g.outerOffset = 20 * s;
        g.searchRadius = (s / 6) * 5;
        g.highResolution = s != 6;
        g.scoreRadius = g.highResolution ? 18 : 9;
        g.sideMark = static_cast<int>(std::lround(kMarkerSideMm * s));
        g.trim = (s / 6) * 4;
        g.seamAbove = g.highResolution ? 24 : 12;
        g.seamBelow = g.highResolution ? 32 : 16;
        return g;
    }
};

}  // namespace mosaicor
