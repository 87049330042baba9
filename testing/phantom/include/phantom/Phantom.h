#pragma once
// Synthetic raw CR plates: what the reader would deliver for an exposure of a
// simple body part. Used by tests, benchmarks, the demo and the emulated
// reader, so every plate is a pure function of its spec (fixed-seed noise
// with our own integer mapping, no standard-library distributions).

#include <cstdint>
#include <vector>

namespace phantom {

struct PlateSpec {
    int width = 2172;
    int height = 2590;
    int pixelsPerMm = 6;
    std::uint64_t seed = 1;
    // Width of the collimated (unexposed) border on each side, in mm.
    double collimationMm = 15.0;
    // Strip of unread overscan at the plate edges, in pixels.
    int overscanPixels = 6;
    // Raw code of a direct (unattenuated) exposure.
    double directExposure = 42000.0;
    // Standard deviation of the quantum noise at the direct exposure, in codes.
    double noiseAtDirect = 180.0;
};

// Row-major unsigned 16-bit samples, width × height. The body is stretched
// over the exposed field, whatever its shape (the plates of the image
// libraries' tests and benchmarks, whose outputs are pinned).
std::vector<std::uint16_t> MakePlate(const PlateSpec& spec);

// A posterior-anterior chest at its physical size, as it lies on a plate:
// centred on the scanned area and cut by its edges, its shape independent
// of the sampling (rows and columns may have different pitches). Seen with
// the head at the top, the heart lies on the viewer's right, as in a PA
// view. High codes are high exposure (lungs and the direct exposure around
// the body), as the reader delivers them.
struct ChestSpec {
    enum class HeadAt {
        Top,   // head towards row 0
        Left,  // head towards column 0, the patient's left towards row 0: a
               // plate read along its long side; a quarter turn clockwise
               // shows it upright
    };
    int width = 2172;
    int height = 2590;
    double mmPerColumn = 1.0 / 6.0;
    double mmPerRow = 1.0 / 6.0;
    HeadAt headAt = HeadAt::Top;
    // Neck to below the diaphragm; the chest is 0.85 of that wide.
    double chestLengthMm = 400.0;
    std::uint64_t seed = 1;
    double collimationMm = 15.0;
    int overscanPixels = 6;
    double directExposure = 42000.0;
    double noiseAtDirect = 180.0;
};

std::vector<std::uint16_t> MakeChest(const ChestSpec& spec);

// Deterministic pseudo-random stream (splitmix64) with an approximately
// normal deviate made from uniform sums, identical on every platform.
class NoiseSource {
public:
    explicit NoiseSource(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next();
    double Uniform();  // [0, 1)
    double Normal();   // mean 0, standard deviation 1
private:
    std::uint64_t state_;
};

}  // namespace phantom
