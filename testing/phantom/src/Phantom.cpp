#include "phantom/Phantom.h"

#include <algorithm>
#include <cmath>

namespace phantom {

std::uint64_t NoiseSource::Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double NoiseSource::Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

double NoiseSource::Normal() {
    // Irwin-Hall with 12 terms: mean 6, variance 1; plenty for image noise.
    double sum = 0.0;
    for (int i = 0; i < 12; ++i) sum += Uniform();
    return sum - 6.0;
}

namespace {

struct Ellipse {
    double cx, cy, rx, ry;  // in units of the exposed field (0..1)
    double mu;              // attenuation through the full thickness
};

// A chest-like body: soft tissue, two lungs (less attenuating), spine and
// ribs-like bars. Thickness follows an elliptic profile so edges are smooth.
const Ellipse kBody[] = {
    {0.50, 0.55, 0.42, 0.48, 1.6},   // soft tissue
    {0.33, 0.45, 0.13, 0.26, -0.9},  // left lung
    {0.67, 0.45, 0.13, 0.26, -0.9},  // right lung
    {0.50, 0.55, 0.035, 0.45, 1.3},  // spine
    {0.45, 0.72, 0.10, 0.08, 0.5},   // heart shadow
};

double Attenuation(double u, double v) {
    double total = 0.0;
    for (const Ellipse& e : kBody) {
        double dx = (u - e.cx) / e.rx;
        double dy = (v - e.cy) / e.ry;
        double r2 = dx * dx + dy * dy;
        if (r2 < 1.0) total += e.mu * std::sqrt(1.0 - r2);
    }
    // Rib-like bands over the lungs.
    if (v > 0.22 && v < 0.70 && std::abs(u - 0.5) > 0.05 && std::abs(u - 0.5) < 0.30) {
        double phase = std::sin((v - 0.22) * 2.0 * M_PI * 7.0);
        if (phase > 0.6) total += 0.25 * (phase - 0.6) / 0.4;
    }
    return std::max(total, 0.0);
}

}  // namespace

std::vector<std::uint16_t> MakePlate(const PlateSpec& spec) {
    const int w = std::max(spec.width, 1);
    const int h = std::max(spec.height, 1);
    std::vector<std::uint16_t> plate(static_cast<std::size_t>(w) * h);
    NoiseSource noise(spec.seed);

    const double border = spec.collimationMm * spec.pixelsPerMm;
    const double fieldW = std::max(w - 2.0 * border, 1.0);
    const double fieldH = std::max(h - 2.0 * border, 1.0);
    // Scatter lifts the collimated area a little above the plate's dark level.
    const double collimated = 0.015 * spec.directExposure;
    const double overscan = 40.0;

    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double value;
            bool inOverscan = x < spec.overscanPixels || y < spec.overscanPixels ||
                              x >= w - spec.overscanPixels || y >= h - spec.overscanPixels;
            if (inOverscan) {
                value = overscan + 8.0 * noise.Normal();
            } else {
                double u = (x - border) / fieldW;
                double v = (y - border) / fieldH;
                bool inField = u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0;
                double signal = inField ? spec.directExposure * std::exp(-Attenuation(u, v))
                                        : collimated;
                double sigma = spec.noiseAtDirect * std::sqrt(signal / spec.directExposure);
                value = signal + sigma * noise.Normal();
            }
            plate[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint16_t>(std::clamp(std::lround(value), 0l, 65535l));
        }
    }
    return plate;
}

}  // namespace phantom
