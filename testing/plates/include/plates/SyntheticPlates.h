#pragma once
// Synthetic raw plates for the stitching and segmentation tests and benches:
// flat exposures with dark diamond alignment markers, collimated fields with an
// attenuating object, all with reproducible noise.

#include <cstdint>
#include <random>
#include <vector>

namespace plates {

// Reproducible noise: raw 32-bit draws of a fixed-seed Mersenne Twister mapped
// by our own arithmetic, so values do not depend on the standard library's
// distribution algorithms.
class NoiseSource {
public:
    explicit NoiseSource(std::uint32_t seed) : engine_(seed) {}
    // Integer in [-amplitude, amplitude]; 0 when amplitude <= 0.
    int Next(int amplitude);

private:
    std::mt19937 engine_;
};

struct Image16 {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> pixels;

    Image16() = default;
    Image16(int w, int h, std::uint16_t value = 0)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, value) {}
    std::uint16_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint16_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The sample array reversed: the plate turned by 180 degrees.
Image16 Turned(const Image16& image);

// Clamped and rounded to an unsigned 16-bit sample.
std::uint16_t ToSample(double value);

// Two plates cut from one long exposure. Plate A holds scene rows 0 .. H-1,
// plate B scene rows H-overlap .. 2H-overlap-1, moved left by shiftX columns
// (a marker at column X of A is at column X - shiftX of B). Two dark diamonds
// (|dx| + |dy| <= markerRadius) lie on scene row markerRowA, at columns
// markerLeftX and markerRightX of plate A.
struct StitchPairSpec {
    int width = 1674;
    int height = 1182;
    int overlap = 124;
    int shiftX = 7;
    int markerRowA = 1122;
    int markerLeftX = 110;
    int markerRightX = 1560;
    int markerRadius = 27;  // M/2 at 6 px/mm: the diamond the template is made for
    double background = 20000.0;
    double markerLevel = 1500.0;
    double gainA = 1.10;  // plate A reads brighter than B
    double gainB = 1.00;
    int noise = 200;
    std::uint32_t seed = 20240611;
    bool leftMarker = true;   // false leaves the left diamond out of the scene
    bool rightMarker = true;
};

struct StitchPair {
    Image16 a;
    Image16 b;
    // Where the markers lie in each plate (column, row).
    int aLeftX = 0, aRightX = 0, aRow = 0;
    int bLeftX = 0, bRightX = 0, bRow = 0;
};

StitchPair MakeStitchPair(const StitchPairSpec& spec);

struct Point {
    double x = 0.0;
    double y = 0.0;
};

// A collimated exposure: a convex field (corners in order around it) at
// fieldLevel on an unexposed plate at backgroundLevel, with an attenuating
// object (rectangle, half-open [x0, x1) x [y0, y1)) at objectLevel inside it.
struct FieldPlateSpec {
    int width = 600;
    int height = 800;
    Point field[4] = {{96, 128}, {511, 128}, {511, 671}, {96, 671}};
    int objectX0 = 200, objectY0 = 250, objectX1 = 400, objectY1 = 550;
    double backgroundLevel = 300.0;
    double fieldLevel = 12000.0;
    double objectLevel = 3166.0;
    int noise = 0;
    std::uint32_t seed = 7;
};

Image16 MakeFieldPlate(const FieldPlateSpec& spec);

// True when (x, y) lies inside or on the convex quadrilateral.
bool InsideQuad(const Point (&quad)[4], double x, double y);

}  // namespace plates
