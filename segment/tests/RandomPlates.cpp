/*
 * Builds plates for tests from a seed: a pitch, a flag, a size and the samples, painted as a
 * field, a pattern or a field with defects. Make draws the pitch, flag and kind first, then the
 * size, then the content, and hands one Draw through the helpers. Since they share its engine,
 * adding, dropping or moving a draw changes what the same seed yields from that point on.
 */
#include "RandomPlates.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace randomplates {

namespace {

// Maps the engine's numbers to ranges by hand: the standard fixes the output of mt19937 but not
// that of its distributions, so with those a seed could give different plates with different
// libraries.
class Draw {
public:
    explicit Draw(std::uint32_t seed) : engine_(seed) {}
    // Integer in [lo, hi].
    int In(int lo, int hi) {
        return lo + static_cast<int>(engine_() % static_cast<std::uint32_t>(hi - lo + 1));
    }
    // Dividing by 2^32 gives a fraction in [0, 1), so an engine value of 2^31 lands midway between
    // lo and hi.
    double Real(double lo, double hi) { return lo + (hi - lo) * (engine_() / 4294967296.0); }
    bool Chance(int percent) { return In(0, 99) < percent; }
    std::mt19937& Engine() { return engine_; }

private:
    std::mt19937 engine_;
};

constexpr int kPitches[] = {6, 9, 12, 24, 7};

void Size(Draw& d, bool large, int pitch, int& w, int& h) {
    if (large) {
        // 14 x 17 inch and 35 x 43 cm at the drawn pitch (24 and the unknown
        // pitch as 12: the plate would not fit a test's memory otherwise).
        const int p = pitch == 6 || pitch == 9 ? pitch : 12;
        w = 362 * p + d.In(0, 3);
        h = 438 * p + d.In(0, 3);
        return;
    }
    switch (d.In(0, 9)) {
        case 0: w = d.In(1, 48); h = d.In(1, 48); break;          // under a block or a strip
        case 1: w = d.In(1, 5); h = d.In(50, 700); break;         // a column
        case 2: w = d.In(50, 700); h = d.In(1, 5); break;         // a row
        case 3: case 4: case 5: w = d.In(49, 700); h = d.In(49, 700); break;
        case 6: case 7: w = d.In(500, 1400); h = d.In(500, 1400); break;
        case 8: w = d.In(16, 40) * 32; h = d.In(16, 40) * 32; break;  // whole blocks
        default: w = d.In(700, 1900); h = d.In(700, 1900); break;
    }
}

void Field(Draw& d, plates::Image16& p) {
    const int w = p.width, h = p.height;
    // The centre may lie up to a tenth of the plate's size outside it, and a and b are half sides,
    // so the plate's borders can cut the field.
    const double cx = d.Real(-0.1, 1.1) * w, cy = d.Real(-0.1, 1.1) * h;
    const double a = d.Real(0.1, 0.7) * w, b = d.Real(0.1, 0.7) * h;
    // A turn by up to about 20 degrees from t = tan(turn / 2), in plain
    // arithmetic so that the plate is the same on every platform.
    const double t = d.Chance(30) ? 0.0 : d.Real(-0.18, 0.18);
    // c and s are the cosine and sine of the turn: t = 0.18 gives about 0.937 and 0.349, a turn of
    // 20.4 degrees.
    const double c = (1 - t * t) / (1 + t * t), s = 2 * t / (1 + t * t);
    plates::Point quad[4];
    const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        const double dx = corners[i][0] * a, dy = corners[i][1] * b;
        quad[i] = {std::round(cx + c * dx - s * dy), std::round(cy + s * dx + c * dy)};
    }
    const double background = d.Chance(20) ? 0.0 : d.Real(0, 4000);
    const double field = d.Chance(15) ? 65535.0 : d.Real(4000, 60000);
    const double object = d.Real(0, field);
    const int noise = d.Chance(25) ? 0 : d.In(1, 3000);
    // The object's bounds do not turn with the field; the quad is tested first below, so any part
    // of the object that sticks out of the field stays background.
    const int ox0 = static_cast<int>(cx - d.Real(0, 0.8) * a), ox1 = static_cast<int>(cx + d.Real(0, 0.8) * a);
    const int oy0 = static_cast<int>(cy - d.Real(0, 0.8) * b), oy1 = static_cast<int>(cy + d.Real(0, 0.8) * b);
    // The noise has its own source, seeded by a single draw, so the number of samples does not
    // shift the draws that Damage makes afterwards.
    plates::NoiseSource n(static_cast<std::uint32_t>(d.Engine()()));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double level = background;
            if (plates::InsideQuad(quad, x, y))
                level = x >= ox0 && x < ox1 && y >= oy0 && y < oy1 ? object : field;
            p.at(x, y) = plates::ToSample(level + n.Next(noise));
        }
}

// Saturated patches, dead rows and columns, a bright stripe at a border.
void Damage(Draw& d, plates::Image16& p) {
    const int w = p.width, h = p.height;
    for (int k = d.In(1, 4); k > 0; --k) {
        const int x0 = d.In(0, w - 1), y0 = d.In(0, h - 1);
        // For w below 3, w / 3 is 0 and the max keeps the drawn range at 1..1; the min cuts the
        // patch at the plate's border.
        const int x1 = std::min(w, x0 + d.In(1, std::max(1, w / 3)));
        const int y1 = std::min(h, y0 + d.In(1, std::max(1, h / 3)));
        const std::uint16_t v = d.Chance(70) ? 65535 : 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) p.at(x, y) = v;
    }
    if (d.Chance(40)) {
        const int y = d.In(0, h - 1);
        for (int x = 0; x < w; ++x) p.at(x, y) = 0;
    }
    if (d.Chance(40)) {
        const int x = d.In(0, w - 1), v = d.In(0, 65535);
        for (int y = 0; y < h; ++y) p.at(x, y) = static_cast<std::uint16_t>(v);
    }
}

void Pattern(Draw& d, plates::Image16& p) {
    const int kind = d.In(0, 4), w = p.width, h = p.height;
    const int base = d.In(0, 30000), span = d.In(0, 35000);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = static_cast<std::uint32_t>(base);
            switch (kind) {
                case 0: break;  // uniform
                case 1: v += static_cast<std::uint32_t>(static_cast<std::int64_t>(span) * x / w); break;
                case 2: v += static_cast<std::uint32_t>(static_cast<std::int64_t>(span) * y / h); break;
                case 3: v = d.Engine()() & 0xFFFF; break;  // full-range noise
                // The + 1 keeps the divisor above 0 when span is below 8.
                default: v += d.Engine()() % static_cast<std::uint32_t>(span / 8 + 1); break;
            }
            p.at(x, y) = static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 65535));
        }
}

}  // namespace

Plate Make(std::uint32_t seed, bool large) {
    // The multiplier is odd and the product wraps modulo 2^32, so different seeds start the engine
    // from different values.
    Draw d(seed * 2654435761u + 12345u);
    Plate plate;
    plate.pixelsPerMm = kPitches[d.In(0, 4)];
    plate.flag = d.Chance(50);
    int w = 0, h = 0;
    const int kind = d.In(0, 9);
    if (kind == 0 && !large) {
        // The reader's small formats that the whole-plate mode takes as they are.
        static constexpr int kWhole[][2] = {{122, 200}, {244, 400}, {490, 800}, {172, 236}, {348, 472},
                                            {696, 944}, {326, 440}, {652, 880}, {1304, 1760}};
        const auto& s = kWhole[d.In(0, 8)];
        w = s[0];
        h = s[1];
    } else {
        Size(d, large, plate.pixelsPerMm, w, h);
    }
    plate.image = plates::Image16(w, h, 0);
    // Kinds 0 to 6 give a plain field, 7 and 8 a pattern, 9 a damaged field. A large plate of kind
    // 0 is a field too, only with its size from Size.
    if (kind <= 6) {
        Field(d, plate.image);
        plate.name = "field";
    } else if (kind <= 8) {
        Pattern(d, plate.image);
        plate.name = "pattern";
    } else {
        Field(d, plate.image);
        Damage(d, plate.image);
        plate.name = "damaged field";
    }
    plate.name += " " + std::to_string(w) + "x" + std::to_string(h) + " at " +
                  std::to_string(plate.pixelsPerMm) + (plate.flag ? " flag" : "");
    return plate;
}

}  // namespace randomplates
