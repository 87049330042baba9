#pragma once
// The coding model of JPEG-LS (ITU-T T.87 Annex A) shared by the encoder and
// the decoder: coding parameters, context variables, gradient quantisation,
// prediction, error mapping and reconstruction.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace ws::jls {

// Run lengths coded by one bit at each run index (T.87 A.2.1).
inline constexpr std::array<int, 32> kJ = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2,  2,  3,  3,  3,  3,
                                           4, 4, 5, 5, 6, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15};
inline constexpr int kRegularContexts = 365;
inline constexpr int kDefaultReset = 64;
// Context sums beyond these only come from corrupt data (valid coding with
// the reset interval keeps them far below).
inline constexpr std::int32_t kMaxContextSum = 1 << 28;

struct Parameters {
    int maxValue = 0, near = 0;
    int range = 0, qbpp = 0, bpp = 0, limit = 0;
    int t1 = 0, t2 = 0, t3 = 0, reset = kDefaultReset;
};

// Fills in defaults (given values of 0) and checks the values against
// T.87 C.2.4.1.1; false with `why` set when they are out of range.
bool MakeParameters(int maxValue, int near, int t1, int t2, int t3, int reset, Parameters& p, std::string& why);

// Context variables of the regular mode (A, B, C, N).
struct RegularContext {
    std::int32_t a, b, c, n;
};
// Run interruption contexts (A, N, Nn; RItype 0 and 1).
struct RunContext {
    std::int32_t a, n, nn;
};

// Everything a scan adapts as it goes; reset at each scan and restart.
struct ScanModel {
    std::array<RegularContext, kRegularContexts> regular{};
    std::array<RunContext, 2> run{};
    void Reset(const Parameters& p) {
        const std::int32_t a = std::max(2, (p.range + 32) / 64);
        regular.fill({a, 0, 0, 1});
        run.fill({a, 1, 0});
    }
};

// Gradient quantisation to -4..4 by table over -maxValue..maxValue (the
// reconstructed samples stay within 0..maxValue, so no gradient leaves it).
class Quantizer {
public:
    void Build(const Parameters& p);
    int operator()(int d) const { return zero_[d]; }

private:
    std::vector<std::int8_t> table_;
    const std::int8_t* zero_ = nullptr;
};

// Context index 0..364 and sign from three quantised gradients; q == 0 is
// run mode.
inline int ContextOf(int q1, int q2, int q3) { return (q1 * 9 + q2) * 9 + q3; }

// Median edge detector (T.87 A.4.1).
inline int Predict(int ra, int rb, int rc) {
    const int lo = ra < rb ? ra : rb, hi = ra < rb ? rb : ra;
    if (rc >= hi) return lo;
    if (rc <= lo) return hi;
    return ra + rb - rc;
}

inline int Clamp(int v, int maxValue) { return v < 0 ? 0 : (v > maxValue ? maxValue : v); }

// Golomb parameter k: the smallest with n * 2^k >= a.
inline int GolombK(std::int32_t n, std::int32_t a) {
    int k = 0;
    while ((static_cast<std::int64_t>(n) << k) < a) ++k;
    return k;
}

// The prediction error quantised for NEAR and reduced modulo RANGE (A.4.4,
// A.4.5).
inline int QuantizeError(int e, const Parameters& p) {
    if (p.near > 0) e = e > 0 ? (e + p.near) / (2 * p.near + 1) : -((p.near - e) / (2 * p.near + 1));
    if (e < 0) e += p.range;
    if (e >= (p.range + 1) / 2) e -= p.range;
    return e;
}

// The decoded sample from a prediction and a (signed, reduced) error.
inline int Reconstruct(int prediction, int e, const Parameters& p) {
    int v = prediction + e * (2 * p.near + 1);
    if (v < -p.near) v += p.range * (2 * p.near + 1);
    else if (v > p.maxValue + p.near) v -= p.range * (2 * p.near + 1);
    return Clamp(v, p.maxValue);
}

// Context update and bias correction (T.87 A.6); false when the sums grow
// beyond what valid data can give.
inline bool UpdateRegular(RegularContext& c, int e, const Parameters& p) {
    c.a += std::abs(e);
    c.b += e * (2 * p.near + 1);
    if (c.a >= kMaxContextSum || std::abs(c.b) >= kMaxContextSum) return false;
    if (c.n == p.reset) {
        c.a >>= 1;
        c.b >>= 1;
        c.n >>= 1;
    }
    ++c.n;
    if (c.b + c.n <= 0) {
        c.b += c.n;
        if (c.b <= -c.n) c.b = -c.n + 1;
        if (c.c > -128) --c.c;
    } else if (c.b > 0) {
        c.b -= c.n;
        if (c.b > 0) c.b = 0;
        if (c.c < 127) ++c.c;
    }
    return true;
}

// Run interruption: Golomb parameter (A.7.2.1 with TEMP) and update (A.7.2.2).
inline int RunK(const RunContext& c, int type) {
    const std::int32_t temp = c.a + (type ? c.n >> 1 : 0);
    return GolombK(c.n, temp);
}
inline bool RunMap(const RunContext& c, int e, int k) {
    return (k == 0 && e > 0 && 2 * c.nn < c.n) || (e < 0 && 2 * c.nn >= c.n) || (e < 0 && k != 0);
}
inline bool UpdateRun(RunContext& c, int e, int mapped, int type, const Parameters& p) {
    if (e < 0) ++c.nn;
    c.a += (mapped + 1 - type) >> 1;
    if (c.a >= kMaxContextSum) return false;
    if (c.n == p.reset) {
        c.a >>= 1;
        c.n >>= 1;
        c.nn >>= 1;
    }
    ++c.n;
    return true;
}

}  // namespace ws::jls
