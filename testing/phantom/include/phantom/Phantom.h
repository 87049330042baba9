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

// Row-major unsigned 16-bit samples, width × height.
std::vector<std::uint16_t> MakePlate(const PlateSpec& spec);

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
