#pragma once
// Search for one dark diamond marker in a corner band of a plate.

#include "StitchGeometry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mosaicor {

struct PlateView {
    const std::uint16_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::uint16_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
};

struct MarkerRecord {
    bool found = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    double score = 0.0;
};

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

// Best diamond-template match in the corner's band, then the shape test on
// the plate or, failing that, the score test on the candidates.
MarkerRecord FindMarker(const PlateView& plate, const StitchGeometry& geometry, Corner corner);

// Along the four rays from (x, y), each M/2 + 1 samples long, the brightest
// sample must first appear far enough out that the dark area spans nearly M
// both ways. False when a ray leaves the plate.
bool PassesShapeTest(const PlateView& plate, int x, int y, int markerSize);

// Candidate scores, row-major, rows x columns.
struct ScoreGrid {
    int rows = 0;
    int columns = 0;
    std::vector<double> scores;
    double at(int r, int c) const { return scores[static_cast<std::size_t>(r) * columns + c]; }
};

// The scores along the row, the column and both diagonals through (r, c) rise
// to it and fall after it over `radius` positions each way, all inside the grid.
bool PassesScoreTest(const ScoreGrid& grid, int r, int c, int radius);

}  // namespace mosaicor
