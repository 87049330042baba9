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

// The PA chest as the viewer sees it (u across, left to right; v from the
// neck down, both 0..1 of the chest's box): the heart lies below the
// viewer's right lung and reaches over the midline, so the right lung
// field (the patient's left) is the smaller one.
const Ellipse kChestPA[] = {
    {0.50, 0.52, 0.44, 0.50, 1.6},   // soft tissue
    {0.31, 0.43, 0.14, 0.27, -0.9},  // the patient's right lung
    {0.69, 0.40, 0.12, 0.24, -0.9},  // the patient's left lung
    {0.50, 0.52, 0.035, 0.48, 1.3},  // spine
    {0.59, 0.62, 0.14, 0.11, 0.6},   // heart
};

double ChestAttenuation(double u, double v) {
    double total = 0.0;
    for (const Ellipse& e : kChestPA) {
        const double dx = (u - e.cx) / e.rx;
        const double dy = (v - e.cy) / e.ry;
        const double r2 = dx * dx + dy * dy;
        if (r2 < 1.0) total += e.mu * std::sqrt(1.0 - r2);
    }
    // Ribs across the rib cage (an ellipse around the lungs), sloping down
    // towards the sides as they do, fading out at the cage's edge.
    const double cx = (u - 0.5) / 0.40, cy = (v - 0.42) / 0.30;
    const double cage = 1.0 - (cx * cx + cy * cy);
    if (cage > 0.0 && std::abs(u - 0.5) > 0.04) {
        const double phase = std::sin((v - 0.35 * std::abs(u - 0.5) - 0.12) * 2.0 * M_PI * 7.0);
        if (phase > 0.6) total += 0.25 * (phase - 0.6) / 0.4 * std::min(1.0, cage * 4.0);
    }
    return std::max(total, 0.0);
}

// One raw code: the signal with quantum noise, or the unread overscan.
std::uint16_t Sample(double signal, bool overscan, double directExposure, double noiseAtDirect, NoiseSource& noise) {
    constexpr double kOverscanCode = 40.0;
    const double value = overscan ? kOverscanCode + 8.0 * noise.Normal()
                                  : signal + noiseAtDirect * std::sqrt(signal / directExposure) * noise.Normal();
    return static_cast<std::uint16_t>(std::clamp(std::lround(value), 0l, 65535l));
}

}  // namespace

std::vector<std::uint16_t> MakeChest(const ChestSpec& spec) {
    const int w = std::max(spec.width, 1);
    const int h = std::max(spec.height, 1);
    std::vector<std::uint16_t> plate(static_cast<std::size_t>(w) * h);
    NoiseSource noise(spec.seed);
    const double widthMm = w * spec.mmPerColumn, heightMm = h * spec.mmPerRow;
    const double length = spec.chestLengthMm, breadth = 0.85 * spec.chestLengthMm;
    // Scatter lifts the collimated area a little above the plate's dark level.
    const double collimated = 0.015 * spec.directExposure;
    for (int y = 0; y < h; ++y) {
        const double yMm = (y + 0.5) * spec.mmPerRow;
        for (int x = 0; x < w; ++x) {
            const double xMm = (x + 0.5) * spec.mmPerColumn;
            const bool overscan = x < spec.overscanPixels || y < spec.overscanPixels ||
                                  x >= w - spec.overscanPixels || y >= h - spec.overscanPixels;
            const bool inField = xMm >= spec.collimationMm && xMm <= widthMm - spec.collimationMm &&
                                 yMm >= spec.collimationMm && yMm <= heightMm - spec.collimationMm;
            // Millimetres from the middle of the scanned area, turned into
            // the viewer's across (u) and down (v).
            const double dx = xMm - widthMm / 2, dy = yMm - heightMm / 2;
            const bool headTop = spec.headAt == ChestSpec::HeadAt::Top;
            const double u = 0.5 + (headTop ? dx : -dy) / breadth;
            const double v = 0.5 + (headTop ? dy : dx) / length;
            const double signal = inField ? spec.directExposure * std::exp(-ChestAttenuation(u, v)) : collimated;
            plate[static_cast<std::size_t>(y) * w + x] =
                Sample(signal, overscan, spec.directExposure, spec.noiseAtDirect, noise);
        }
    }
    return plate;
}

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

    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool overscan = x < spec.overscanPixels || y < spec.overscanPixels ||
                                  x >= w - spec.overscanPixels || y >= h - spec.overscanPixels;
            const double u = (x - border) / fieldW;
            const double v = (y - border) / fieldH;
            const bool inField = u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0;
            const double signal =
                overscan ? 0.0 : inField ? spec.directExposure * std::exp(-Attenuation(u, v)) : collimated;
            plate[static_cast<std::size_t>(y) * w + x] =
                Sample(signal, overscan, spec.directExposure, spec.noiseAtDirect, noise);
        }
    }
    return plate;
}

}  // namespace phantom
