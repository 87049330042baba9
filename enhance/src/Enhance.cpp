#include "Enhance.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "VectorMath.h"
#include "Vectorised.h"
#include "Pyramid.h"
#include "Quillon.h"
#include "QuillonInstance.h"
#include "WorkerThread.h"

namespace quillon {

namespace {

// Passes over fewer samples than this stay on the calling thread.
constexpr std::int64_t kParallelSamples = 1 << 16;

int Pass(const QuillonInstance& inst, std::int64_t rows, std::int64_t samples,
         const std::function<int(std::int64_t, std::int64_t)>& work) {
    return ParallelRanges(inst.processorCount, samples >= kParallelSamples, rows, work);
}

// ---- selective replacement filter ----------------------------------------

// Share of the layer's samples whose gradient sets the bin-count search.
constexpr double kFlatLimitShare = 0.005;
constexpr int kSmoothTaps = 7;

// Gradient magnitude of the inner samples of row y (1 <= y <= h - 2).
QUILLON_HOT void GradientRow(const float* up, const float* mid, const float* down, int w, float* out) {
    out[0] = 0.0f;
    out[w - 1] = 0.0f;
    for (int x = 1; x < w - 1; ++x) {
        const double gx = (2.0 * (static_cast<double>(mid[x + 1]) - mid[x - 1]) +
                           (static_cast<double>(up[x + 1]) - up[x - 1]) +
                           (static_cast<double>(down[x + 1]) - down[x - 1])) * 0.125;
        const double gy = ((static_cast<double>(up[x - 1]) - down[x - 1]) +
                           2.0 * (static_cast<double>(up[x]) - down[x]) +
                           (static_cast<double>(up[x + 1]) - down[x + 1])) * 0.125;
        out[x] = static_cast<float>(std::sqrt(gx * gx + gy * gy));
    }
}

void Gradients(const QuillonInstance& inst, const float* v, int w, int h, float* g) {
    Pass(inst, h, static_cast<std::int64_t>(w) * h, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t y = begin; y < end; ++y) {
            float* out = g + y * w;
            if (y == 0 || y == h - 1 || w < 3)
                std::fill(out, out + w, 0.0f);
            else
                GradientRow(v + (y - 1) * w, v + y * w, v + (y + 1) * w, w, out);
        }
        return 0;
    });
}

float LargestOf(const QuillonInstance& inst, const float* g, std::int64_t n) {
    std::mutex lock;
    float largest = 0.0f;
    Pass(inst, n, n, [&](std::int64_t begin, std::int64_t end) {
        float m = 0.0f;
        for (std::int64_t i = begin; i < end; ++i) m = std::max(m, g[i]);
        std::lock_guard guard(lock);
        largest = std::max(largest, m);
        return 0;
    });
    return largest;
}

constexpr int kMaxShift = 16;

// The largest e in 0..16 with g · 2^e <= G (g <= G, both non-negative
// floats). For a normal g, g · 2^e is g with e added to its exponent, and the
// bit patterns of non-negative floats order as their values, so e comes from
// the distance between the two patterns; zero and subnormal gradients take
// the general route.
inline int LargestShift(float g, float largest, double G) {
    if (g == 0.0f) return kMaxShift;
    const auto gb = std::bit_cast<std::uint32_t>(g);
    if (gb < 0x00800000u) {
        int e = kMaxShift;
        while (e > 0 && std::ldexp(static_cast<double>(g), e) > G) --e;
        return e;
    }
    const std::uint32_t distance = std::bit_cast<std::uint32_t>(largest) - gb;
    return static_cast<int>(std::min<std::uint32_t>(distance >> 23, kMaxShift));
}

// Smallest power of two B (2..65536) for which at most `limit` samples have
// g <= G / B; 65536 when none qualifies. G / B is exact in double, so the test
// is g * B <= G, and one pass finds for every sample the largest such B.
int BinCount(const QuillonInstance& inst, const float* g, std::int64_t n, float largest, std::int64_t limit) {
    std::array<std::int64_t, kMaxShift + 1> byShift{};
    std::mutex lock;
    const double G = largest;
    Pass(inst, n, n, [&](std::int64_t begin, std::int64_t end) {
        std::array<std::int64_t, kMaxShift + 1> local{};
        for (std::int64_t i = begin; i < end; ++i) ++local[LargestShift(g[i], largest, G)];
        std::lock_guard guard(lock);
        for (int k = 0; k <= kMaxShift; ++k) byShift[k] += local[k];
        return 0;
    });
    std::int64_t atLeast = 0;
    std::array<std::int64_t, kMaxShift + 2> countAtShift{};
    for (int k = kMaxShift; k >= 0; --k) {
        atLeast += byShift[k];
        countAtShift[k] = atLeast;
    }
    for (int k = 1; k <= kMaxShift; ++k)
        if (countAtShift[k] <= limit) return 1 << k;
    return 1 << kMaxShift;
}

// Threshold bin: the first whose running count reaches the fraction.
int ThresholdBin(const QuillonInstance& inst, const float* g, std::int64_t n, int bins, float binWidth,
                 float fraction) {
    const bool parallel = n >= kParallelSamples;
    std::vector<std::vector<std::int64_t>> locals(static_cast<std::size_t>(WorkerCount(inst.processorCount, parallel, n)),
                                                  std::vector<std::int64_t>(static_cast<std::size_t>(bins), 0));
    ParallelRangesByWorker(inst.processorCount, parallel, n, [&](std::int64_t begin, std::int64_t end, int worker) {
        std::int64_t* local = locals[static_cast<std::size_t>(worker)].data();
        for (std::int64_t i = begin; i < end; ++i) {
            // A quotient of non-negative values truncates as it converts.
            const double bin = static_cast<double>(g[i]) / binWidth;
            ++local[bin >= bins - 1 ? bins - 1 : static_cast<std::size_t>(bin)];
        }
        return 0;
    });
    std::vector<std::int64_t> histogram(static_cast<std::size_t>(bins), 0);
    for (const auto& local : locals)
        for (int b = 0; b < bins; ++b) histogram[b] += local[static_cast<std::size_t>(b)];
    std::int64_t accumulated = 0;
    for (int b = 0; b < bins; ++b) {
        accumulated += histogram[b];
        if (static_cast<float>(static_cast<double>(accumulated) / n) >= fraction) return b;
    }
    return 0;
}

std::array<float, kSmoothTaps> SmoothingWeights() {
    std::array<float, kSmoothTaps> w{};
    float sum = 0.0f;
    for (int k = 0; k < kSmoothTaps; ++k) {
        w[k] = static_cast<float>(std::exp(-static_cast<double>((k - 3) * (k - 3)) / 4.5));
        sum += w[k];
    }
    for (float& wk : w) wk = static_cast<float>(static_cast<double>(wk) / sum);
    return w;
}

// Row pass of the smoothing: columns 3 to w - 4 take the 7-tap sum, the
// others are copied.
QUILLON_HOT void SmoothRow(const float* in, int w, const float* weights, float* out) {
    const int first = std::min(3, w);
    const int last = w - 4;  // last smoothed column
    for (int x = 0; x < first; ++x) out[x] = in[x];
    for (int x = 3; x <= last; ++x) {
        const float* p = in + x - 3;
        double sum = 0.0;
        for (int k = 0; k < kSmoothTaps; ++k) sum += static_cast<double>(weights[k]) * p[k];
        out[x] = static_cast<float>(sum);
    }
    for (int x = std::max(first, last + 1); x < w; ++x) out[x] = in[x];
}

// The flat samples of a row: those whose gradient lies below the limit.
QUILLON_HOT void MarkFlat(const float* g, int w, double flatBelow, std::uint8_t* flat) {
    for (int x = 0; x < w; ++x) flat[x] = static_cast<double>(g[x]) < flatBelow ? 1 : 0;
}

// Column pass for a row with three rows above and below it (`top` is the
// row three above): flat samples take the 7-tap sum down the column.
QUILLON_HOT void ReplaceFlatSmoothed(const float* top, int w, const std::uint8_t* flat, const float* weights,
                                     float* v) {
    for (int x = 0; x < w; ++x) {
        double sum = 0.0;
        for (int k = 0; k < kSmoothTaps; ++k) sum += static_cast<double>(weights[k]) * top[k * w + x];
        const float smoothed = static_cast<float>(sum);
        v[x] = flat[x] != 0 ? smoothed : v[x];
    }
}

// Rows near the top and bottom are copied by the column pass.
QUILLON_HOT void ReplaceFlatCopied(const float* rows, int w, const std::uint8_t* flat, float* v) {
    for (int x = 0; x < w; ++x) v[x] = flat[x] != 0 ? rows[x] : v[x];
}

}  // namespace

int SelectiveReplacementFilter(QuillonInstance& inst, float* v, int w, int h, float fraction) {
    const std::int64_t n = static_cast<std::int64_t>(w) * h;
    if (n == 0) return QUILLON_OK;
    float* g = inst.heap->AllocateArray<float>(static_cast<std::size_t>(n), "gradient (Filter)");
    if (g == nullptr) return QUILLON_ERR_MEMORY;
    Gradients(inst, v, w, h, g);
    const float largest = LargestOf(inst, g, n);
    if (largest == 0.0f) {
        // No gradient anywhere: every sample lands in the first bin, the
        // threshold is 0 and nothing is strictly below it.
        inst.heap->Free(g);
        return QUILLON_OK;
    }
    const auto limit = static_cast<std::int64_t>(std::trunc(static_cast<double>(n) * kFlatLimitShare + 0.5));
    const int bins = BinCount(inst, g, n, largest, limit);
    const float binWidth = static_cast<float>(static_cast<double>(largest) / bins);
    const int threshold = ThresholdBin(inst, g, n, bins, binWidth, fraction);
    const double flatBelow = static_cast<double>(threshold) * binWidth;

    // The gradients are needed only as flat or not from here: a byte a
    // sample, and their buffer takes the row-smoothed image in the same pass.
    auto* flat = inst.heap->AllocateArray<std::uint8_t>(static_cast<std::size_t>(n), "flat (Filter)");
    if (flat == nullptr) {
        inst.heap->Free(g);
        return QUILLON_ERR_MEMORY;
    }
    float* rows = g;
    const auto weights = SmoothingWeights();
    Pass(inst, h, n, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t y = begin; y < end; ++y) {
            MarkFlat(g + y * w, w, flatBelow, flat + y * w);
            SmoothRow(v + y * w, w, weights.data(), rows + y * w);
        }
        return 0;
    });
    // Column pass of the smoothing, taken where a sample is flat.
    Pass(inst, h, n, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t y = begin; y < end; ++y) {
            const std::int64_t row = y * w;
            if (y >= 3 && y <= h - 4)
                ReplaceFlatSmoothed(rows + row - 3 * static_cast<std::int64_t>(w), w, flat + row, weights.data(),
                                    v + row);
            else
                ReplaceFlatCopied(rows + row, w, flat + row, v + row);
        }
        return 0;
    });
    inst.heap->Free(flat);
    inst.heap->Free(g);
    return QUILLON_OK;
}

float EdgeFactor(int layer, float edgeGain) {
    if (layer > 2 || edgeGain == 1.0f) return 1.0f;
    return static_cast<float>(std::exp(std::log(static_cast<double>(edgeGain)) * (1.0 - layer / 3.0)));
}

float LatitudeFactor(int layer, int layerCount, float latitudeGain) {
    if (layer < layerCount - 5 || latitudeGain == 1.0f) return 1.0f;
    return static_cast<float>(
        std::exp(std::log(static_cast<double>(latitudeGain)) * (layerCount - layer - 6) / 5.0));
}

namespace {

// The controller's path: the power law on worker threads.
void EnhanceComposite(const QuillonInstance& inst, float* v, std::int64_t n, const LayerEnhancer& enhancer) {
    ParallelRanges(inst.processorCount, n >= kParallelSamples, n, [&](std::int64_t begin, std::int64_t end) {
        enhancer.Apply(v + begin, end - begin);
        return 0;
    });
}

// The tuning path: on the calling thread, keeping the three partial results
// as diagnostic files.
void EnhanceSequential(const Layer& layer, int index, float mean, float scale, bool contrastOn, double exponent,
                       float d, float c, bool untouched) {
    const std::int64_t n = static_cast<std::int64_t>(layer.width) * layer.height;
    std::vector<float> contrast(static_cast<std::size_t>(n)), edge(contrast.size()), latitude(contrast.size());
    float* v = layer.enhancement;
    for (std::int64_t i = 0; i < n; ++i) {
        if (untouched) {
            contrast[i] = edge[i] = latitude[i] = v[i];
            continue;
        }
        double x = std::fabs(static_cast<double>(v[i]) - mean) / scale;
        if (contrastOn) x = std::pow(x, exponent);
        const double sign = v[i] < mean ? -1.0 : 1.0;
        contrast[i] = static_cast<float>(sign * (static_cast<double>(scale) * x));
        edge[i] = static_cast<float>(sign * (static_cast<double>(scale) * d * x));
        const double out = static_cast<double>(scale) * d * c * x;
        latitude[i] = static_cast<float>(sign * out);
        v[i] = latitude[i];
    }
    auto name = [index](const char* stem) { return stem + std::to_string(index) + ".tif"; };
    WriteDiagnosticImage(name("Contrast"), contrast.data(), layer.width, layer.height, scale, 2047.5);
    WriteDiagnosticImage(name("Edge"), edge.data(), layer.width, layer.height, scale, 2047.5);
    WriteDiagnosticImage(name("Latitude"), latitude.data(), layer.width, layer.height, scale, 2047.5);
}

}  // namespace

LayerEnhancer::LayerEnhancer(const EnhanceCall& call, float mean)
    : touches_(LayerNeedsMean(call)),
      contrastOn_(call.layer != 0 && call.contrast != 1.0f),
      mean_(mean),
      invScale_(1.0 / static_cast<double>(call.scale)),
      exponent_(call.contrast),
      // s·d·c in float32, in this order.
      gain_(call.scale * EdgeFactor(call.layer, call.edgeGain) *
            LatitudeFactor(call.layer, call.layerCount, call.latitudeGain)) {}

QUILLON_HOT void LayerEnhancer::Apply(float* v, std::int64_t count) const {
    if (!touches_) return;
    const double mu = mean_;
    const double g = gain_;
    if (!contrastOn_) {
        // |d/s| x g negated below the mean is (d/s) x g itself; this form
        // vectorises.
        for (std::int64_t i = 0; i < count; ++i)
            v[i] = static_cast<float>((static_cast<double>(v[i]) - mu) * invScale_ * g);
        return;
    }
    PowerLawStretch(v, count, mean_, invScale_, exponent_, g);
}

int PrepareLayer(QuillonInstance& inst, Layer& layer, const EnhanceCall& call) {
    if (call.layer < 3 && inst.nsr > 0.0f)
        return SelectiveReplacementFilter(inst, layer.enhancement, layer.width, layer.height, inst.nsr);
    return QUILLON_OK;
}

bool LayerNeedsMean(const EnhanceCall& call) {
    const bool contrastOn = call.layer != 0 && call.contrast != 1.0f;
    return contrastOn || EdgeFactor(call.layer, call.edgeGain) != 1.0f ||
           LatitudeFactor(call.layer, call.layerCount, call.latitudeGain) != 1.0f;
}

float ContinueLayerSum(float sum, const float* v, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) sum += v[i];  // in float32, in sample order
    return sum;
}

float MeanOfLayerSum(float sum, std::int64_t n) {
    return static_cast<float>(static_cast<double>(sum) / static_cast<double>(n));
}

float LayerMean(const float* v, std::int64_t n) { return MeanOfLayerSum(ContinueLayerSum(0.0f, v, n), n); }

void ApplyEnhancement(QuillonInstance& inst, Layer& layer, const EnhanceCall& call, float mean) {
    const int i = call.layer;
    const float d = EdgeFactor(i, call.edgeGain);
    const float c = LatitudeFactor(i, call.layerCount, call.latitudeGain);
    const bool contrastOn = i != 0 && call.contrast != 1.0f;
    const bool untouched = !LayerNeedsMean(call);
    const std::int64_t n = static_cast<std::int64_t>(layer.width) * layer.height;
    if (inst.noDumps == 0) {
        EnhanceSequential(layer, i, untouched ? 0.0f : mean, call.scale, contrastOn, call.contrast, d, c, untouched);
    } else if (!untouched) {
        EnhanceComposite(inst, layer.enhancement, n, LayerEnhancer(call, mean));
    }
}

int EnhanceLayer(QuillonInstance& inst, Layer& layer, const EnhanceCall& call) {
    if (int status = PrepareLayer(inst, layer, call)) return status;
    const std::int64_t n = static_cast<std::int64_t>(layer.width) * layer.height;
    const float mean = LayerNeedsMean(call) ? LayerMean(layer.enhancement, n) : 0.0f;
    ApplyEnhancement(inst, layer, call, mean);
    return QUILLON_OK;
}

}  // namespace quillon
