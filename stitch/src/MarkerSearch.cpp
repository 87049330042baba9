/*
 * Locates a dark diamond in one corner of a plate by template matching. The corner selects a
 * rectangle of window positions, each window is scored by how dark its diamond is against the
 * brightest sample searched, and the highest score gives the candidate's centre. The candidate is
 * accepted if the plate's brightness around it, or else the run of scores around it, has the
 * expected form.
 */
#include "MarkerSearch.h"

#include <algorithm>
#include <cstdlib>

namespace mosaicor {

namespace {

// Top-left samples of the candidate windows of one corner.
struct CandidateArea {
    int row0 = 0;
    int col0 = 0;
    // Counts of window positions, not of samples: the samples covered reach K - 1 further down and
    // to the right.
    int rows = 0;
    int columns = 0;
};

// At 6 px/mm with the band flag (band 120, M 54, K 55) on a plate 1674 wide, left windows start at
// columns 60 to 118 and right ones at 1500 to 1558, 65 rows of them in either case.
CandidateArea AreaOf(const PlateView& plate, const StitchGeometry& g, Corner corner) {
    const bool top = corner == Corner::TopLeft || corner == Corner::TopRight;
    const bool left = corner == Corner::TopLeft || corner == Corner::BottomLeft;
    const int M = g.markerSize, K = g.templateSize;
    CandidateArea a;
    a.row0 = top ? 0 : plate.height - g.bandHeight;
    a.rows = g.bandHeight - K;
    if (left) {
        a.col0 = g.innerOffset;
        a.columns = g.outerOffset + M - K - a.col0;
    } else {
        a.col0 = plate.width - g.outerOffset - M;
        a.columns = plate.width - g.innerOffset - K - a.col0;
    }
    return a;
}

// Σ over the diamond of (1 - P/g) for every candidate window. Each window's
// terms are added in the template's row-major order, the same order as one
// window at a time; running all windows of a row side by side only lets the
// additions of different windows overlap.
ScoreGrid ScoreCandidates(const PlateView& plate, const CandidateArea& a, int K) {
    const int areaRows = a.rows + K - 1, areaCols = a.columns + K - 1;
    std::uint16_t g = 0;
    for (int y = 0; y < areaRows; ++y)
        for (int x = 0; x < areaCols; ++x) g = std::max(g, plate.at(a.col0 + x, a.row0 + y));
    if (g == 0) return {};  // a black band holds no marker (and 0/0 is no score)
    ScoreGrid grid{a.rows, a.columns,
                   std::vector<double>(static_cast<std::size_t>(a.rows) * a.columns, 0.0)};
    const double largest = g;
    // Computed once per sample because neighbouring windows share most samples. The brightest
    // sample gives 0 and a black one 1, so no term is negative.
    std::vector<double> dark(static_cast<std::size_t>(areaRows) * areaCols);
    for (int y = 0; y < areaRows; ++y)
        for (int x = 0; x < areaCols; ++x)
            dark[static_cast<std::size_t>(y) * areaCols + x] =
                1.0 - plate.at(a.col0 + x, a.row0 + y) / largest;
    const int c = (K - 1) / 2;
    for (int r = 0; r < a.rows; ++r) {
        double* out = &grid.scores[static_cast<std::size_t>(r) * a.columns];
        for (int tr = 0; tr < K; ++tr) {
            // Half-width of the diamond in this template row: for K = 55, c is 27, so rows 0 and
            // 54 take one sample and row 27 takes all 55.
            const int half = c - std::abs(tr - c);
            const double* line = &dark[static_cast<std::size_t>(r + tr) * areaCols];
            for (int tc = c - half; tc <= c + half; ++tc)
                for (int j = 0; j < a.columns; ++j) out[j] += line[j + tc];
        }
    }
    return grid;
}

}  // namespace

bool PassesShapeTest(const PlateView& plate, int x, int y, int markerSize) {
    const int length = markerSize / 2 + 1;
    const int dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};  // up, right, down, left
    int brightestAt[4] = {0, 0, 0, 0};
    for (int ray = 0; ray < 4; ++ray) {
        std::uint16_t brightest = 0;
        for (int step = 0; step < length; ++step) {
            const int px = x + dx[ray] * step, py = y + dy[ray] * step;
            if (px < 0 || py < 0 || px >= plate.width || py >= plate.height) return false;
            const std::uint16_t v = plate.at(px, py);
            // The strict comparison keeps the first of equal maxima, so a flat bright surround
            // does not push the rim outwards.
            if (step == 0 || v > brightest) {
                brightest = v;
                brightestAt[ray] = step;
            }
        }
    }
    // Squares are compared to avoid a root: for M = 81 the limit is 5904.9, so opposite steps must
    // add up to at least 77 of the possible 80.
    const double limit = 0.9 * (static_cast<double>(markerSize) * markerSize);
    const double vertical = brightestAt[0] + brightestAt[2];
    const double horizontal = brightestAt[1] + brightestAt[3];
    return vertical * vertical > limit && horizontal * horizontal > limit;
}

bool PassesScoreTest(const ScoreGrid& grid, int r, int c, int radius) {
    const int dr[4] = {0, 1, 1, 1}, dc[4] = {1, 0, 1, -1};  // row, column, both diagonals
    for (int d = 0; d < 4; ++d) {
        // The whole line is checked first, so the comparisons below cannot index outside the grid.
        for (int k = -radius; k <= radius; ++k) {
            const int rr = r + dr[d] * k, cc = c + dc[d] * k;
            if (rr < 0 || cc < 0 || rr >= grid.rows || cc >= grid.columns) return false;
        }
        for (int k = -radius; k < radius; ++k) {
            const double here = grid.at(r + dr[d] * k, c + dc[d] * k);
            const double next = grid.at(r + dr[d] * (k + 1), c + dc[d] * (k + 1));
            // Equal neighbours pass; only a fall before the centre or a rise after it rejects.
            if (k < 0 ? next < here : next > here) return false;
        }
    }
    return true;
}

MarkerRecord FindMarker(const PlateView& plate, const StitchGeometry& g, Corner corner) {
    MarkerRecord marker;
    const CandidateArea area = AreaOf(plate, g, corner);
    if (area.rows <= 0 || area.columns <= 0) return marker;
    const ScoreGrid grid = ScoreCandidates(plate, area, g.templateSize);
    if (grid.rows == 0) return marker;
    // Of equal scores the first in row-major order wins.
    int bestR = 0, bestC = 0;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c)
            if (grid.at(r, c) > grid.at(bestR, bestC)) { bestR = r; bestC = c; }
    // M / 2 equals the template's centre index (K - 1) / 2 for even and odd M alike: 27 for M =
    // 54, 40 for M = 81.
    marker.x = area.col0 + bestC + g.markerSize / 2;
    marker.y = area.row0 + bestR + g.markerSize / 2;
    marker.score = grid.at(bestR, bestC);
    // Position and score stay filled in when both tests fail, so callers must look at `found`.
    marker.found = PassesShapeTest(plate, marker.x, marker.y, g.markerSize) ||
                   PassesScoreTest(grid, bestR, bestC, g.scoreRadius);
    return marker;
}

}  // namespace mosaicor
