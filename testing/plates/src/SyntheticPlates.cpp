/*
 * Computes synthetic plates pixel by pixel from a spec. MakeStitchPair cuts two windows out of one
 * computed scene, while MakeFieldPlate chooses a level by testing each pixel against a
 * quadrilateral and a rectangle. Both add integer noise and let ToSample round and clamp the sum.
 * Noise is drawn in row order from one generator per plate, so reordering the loops or adding
 * draws changes the pixels a seed gives.
 */
#include "plates/SyntheticPlates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace plates {

int NoiseSource::Next(int amplitude) {
    if (amplitude <= 0) return 0;
    // An amplitude of 200 gives 401 possible values, 0 to 400, moved down to -200 to 200.
    const std::uint32_t span = 2u * static_cast<std::uint32_t>(amplitude) + 1u;
    const std::uint32_t draw = static_cast<std::uint32_t>(engine_());
    return static_cast<int>(draw % span) - amplitude;
}

Image16 Turned(const Image16& image) {
    Image16 out = image;
    std::reverse(out.pixels.begin(), out.pixels.end());
    return out;
}

std::uint16_t ToSample(double value) {
    // Written as a negation so that NaN also becomes 0.
    if (!(value > 0.0)) return 0;
    if (value >= 65535.0) return 65535;
    return static_cast<std::uint16_t>(value + 0.5);
}

namespace {

double SceneValue(const StitchPairSpec& spec, int sceneX, int sceneY) {
    auto inside = [&](int cx) {
        return std::abs(sceneX - cx) + std::abs(sceneY - spec.markerRowA) <= spec.markerRadius;
    };
    if (spec.leftMarker && inside(spec.markerLeftX)) return spec.markerLevel;
    if (spec.rightMarker && inside(spec.markerRightX)) return spec.markerLevel;
    return spec.background;
}

Image16 CutPlate(const StitchPairSpec& spec, int originX, int originY, double gain,
                 std::uint32_t seed) {
    Image16 plate(spec.width, spec.height);
    NoiseSource noise(seed);
    // The gain scales the scene but not the noise, which is added afterwards.
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x)
            plate.at(x, y) = ToSample(SceneValue(spec, x + originX, y + originY) * gain +
                                      noise.Next(spec.noise));
    return plate;
}

}  // namespace

StitchPair MakeStitchPair(const StitchPairSpec& spec) {
    StitchPair pair;
    // With the defaults B starts at scene row 1058, so marker row 1122 becomes its row 64.
    const int bOriginY = spec.height - spec.overlap;
    pair.a = CutPlate(spec, 0, 0, spec.gainA, spec.seed);
    // The next seed gives the overlap different noise in each plate.
    pair.b = CutPlate(spec, spec.shiftX, bOriginY, spec.gainB, spec.seed + 1);
    pair.aLeftX = spec.markerLeftX;
    pair.aRightX = spec.markerRightX;
    pair.aRow = spec.markerRowA;
    pair.bLeftX = spec.markerLeftX - spec.shiftX;
    pair.bRightX = spec.markerRightX - spec.shiftX;
    pair.bRow = spec.markerRowA - bOriginY;
    return pair;
}

// The point must lie on the same side of all four edges, so corners may run either way round.
bool InsideQuad(const Point (&quad)[4], double x, double y) {
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const Point& p = quad[i];
        const Point& q = quad[(i + 1) % 4];
        const double cross = (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
        // On the edge's line itself there is no side to compare; the other edges decide.
        if (cross == 0.0) continue;
        const int s = cross > 0.0 ? 1 : -1;
        if (sign == 0) sign = s;
        else if (s != sign) return false;
    }
    return true;
}

Image16 MakeFieldPlate(const FieldPlateSpec& spec) {
    Image16 plate(spec.width, spec.height);
    NoiseSource noise(spec.seed);
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            double level = spec.backgroundLevel;
            if (InsideQuad(spec.field, x, y)) {
                // Tested only within the field, so any part of the object outside it keeps the
                // background level.
                const bool inObject = x >= spec.objectX0 && x < spec.objectX1 &&
                                      y >= spec.objectY0 && y < spec.objectY1;
                level = inObject ? spec.objectLevel : spec.fieldLevel;
            }
            plate.at(x, y) = ToSample(level + noise.Next(spec.noise));
        }
    }
    return plate;
}

}  // namespace plates
