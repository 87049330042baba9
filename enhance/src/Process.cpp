#include "Process.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "Diagnostics.h"
#include "Enhance.h"
#include "Log.h"
#include "Lut.h"
#include "Pyramid.h"
#include "Quillon.h"
#include "QuillonInstance.h"
#include "VectorMath.h"
#include "Vectorised.h"
#include "WorkerThread.h"

namespace quillon {

namespace {

constexpr double kTargetMaximum = 4095.0;  // 12-bit range of the working image after DOSE
constexpr std::int64_t kParallelSamples = 1 << 16;

inline float F(double v) { return static_cast<float>(v); }

// ---- preview --------------------------------------------------------------

const std::array<std::uint16_t, 65536>& PreviewTable() {
    static const auto table = [] {
        std::array<std::uint16_t, 65536> t{};
        const float factor = F(kTargetMaximum / F(std::sqrt(65535.0)));
        for (std::uint32_t s = 0; s < t.size(); ++s)
            t[s] = static_cast<std::uint16_t>(std::trunc(static_cast<double>(F(std::sqrt(double(s)))) * factor + 0.5));
        return t;
    }();
    return table;
}

// ---- FORMAT and DOSE ------------------------------------------------------

struct InputFormat {
    std::uint32_t maximumCode;  // 2^bits - 1
    int shift;                  // 16 - bits
    bool swapBytes;
    bool invert;
    double referenceMaximum() const { return static_cast<double>(maximumCode) * (1u << shift); }
};

inline float FormatValue(std::uint16_t raw, const InputFormat& f) {
    std::uint32_t v = raw;
    if (f.swapBytes) v = ((v & 0xFF) << 8) | (v >> 8);
    if (f.invert) v = (f.maximumCode - v) & 0xFFFF;  // taken modulo 65536
    return F(static_cast<double>(v) * static_cast<double>(1u << f.shift));
}

struct DoseMapping {
    int mode;
    float factor;
    float Map(float v) const {
        switch (mode) {
            case kDoseLinear: return F(static_cast<double>(v) * factor);
            case kDoseLog: return F(static_cast<double>(factor) * F(std::log10(static_cast<double>(v) + 1.0)));
            default: return F(static_cast<double>(factor) * std::sqrt(v));
        }
    }
};

bool MakeDoseMapping(int mode, double reference, DoseMapping& dose) {
    dose.mode = mode;
    switch (mode) {
        case kDoseSqrt: dose.factor = F(kTargetMaximum / F(std::sqrt(reference))); return true;
        case kDoseLinear: dose.factor = F(kTargetMaximum / reference); return true;
        case kDoseLog: dose.factor = F(kTargetMaximum / F(std::log10(reference + 1.0))); return true;
        default: return false;
    }
}

void MapSamples(const QuillonInstance& inst, const std::uint16_t* in, float* out, std::int64_t n,
                const std::vector<float>& table) {
    ParallelRanges(inst.processorCount, n >= kParallelSamples, n, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) out[i] = table[in[i]];
        return 0;
    });
}

// A code's DOSE value and the log10f of it, side by side so that one cache
// line serves both lookups. The log converts to fixed point exactly (ToFixed).
struct DoseEntry {
    float mapped;
    float log;
};

// DOSE of raw codes by table, returning the sum of their fixed-point logs.
QUILLON_HOT std::int64_t MapCodes(const std::uint16_t* in, std::int64_t count, const DoseEntry* table, float* work) {
    std::int64_t sum = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const DoseEntry e = table[in[i]];
        work[i] = e.mapped;
        sum += ToFixed(e.log);
    }
    return sum;
}

// The square-root preview of step 1 into the output buffer.
void WritePreview(const QuillonInstance& inst, const std::uint16_t* input, std::uint16_t* output, std::int64_t n) {
    const auto& preview = PreviewTable();
    ParallelRanges(inst.processorCount, n >= kParallelSamples, n, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) output[i] = preview[input[i]];
        return 0;
    });
}

// FORMAT then DOSE. Both are functions of the raw code alone, so they run as
// one table lookup. The sum of logs of the DOSE image that LOG needs is
// summed exactly in fixed point as each code is mapped (see ToFixed), so it
// does not depend on the order of the samples or the threads.
// With `previewValues` DOSE maps the preview of each code instead: a run
// whose output goes over its input reads the preview values, as after a
// separate step 1, whether or not the preview has been written.
class DoseMapper {
public:
    DoseMapper(const std::uint16_t* input, float* work, bool previewValues)
        : input_(input), work_(work), previewValues_(previewValues) {}

    // The tables; false for a DOSE mode without one. Allocates (may throw
    // std::bad_alloc) before any sample is touched.
    bool Prepare(const QuillonInstance& inst, int workers) {
        const InputFormat format{(1u << inst.bitsStored) - 1u, 16 - inst.bitsStored, inst.byteOrder == 2,
                                 inst.polarity == 2};
        referenceMaximum_ = format.referenceMaximum();
        DoseMapping dose{};
        if (!MakeDoseMapping(inst.doseMode, referenceMaximum_, dose)) return false;
        constexpr std::int64_t kCodes = 65536;
        formatted_.resize(kCodes);
        table_.resize(kCodes);
        // A log a code: on the threads, since the decomposition and the
        // base layer's mean wait for the tables.
        ParallelRanges(inst.processorCount, inst.processorCount > 1, kCodes, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t code = begin; code < end; ++code) {
                formatted_[code] = FormatValue(static_cast<std::uint16_t>(code), format);
                const float mapped = dose.Map(formatted_[code]);
                table_[code] = DoseEntry{mapped, Log10OrZero(mapped)};
            }
            return 0;
        });
        if (previewValues_) {
            const auto& preview = PreviewTable();
            std::vector<DoseEntry> ofPreview(table_.size());
            for (std::size_t code = 0; code < table_.size(); ++code) ofPreview[code] = table_[preview[code]];
            table_.swap(ofPreview);
        } else if (dose.mode == kDoseSqrt && SqrtDoseOnVectors()) {
            // The square root on vector registers costs less than looking
            // the values up in a table several times the processor's cache;
            // only the logs are looked up.
            fixedLogs_.resize(table_.size());
            for (std::size_t code = 0; code < table_.size(); ++code) fixedLogs_[code] = ToFixed(table_[code].log);
            sqrt_ = SqrtDose{format.maximumCode, format.shift, format.swapBytes, format.invert, dose.factor,
                             fixedLogs_.data()};
        }
        sums_.assign(static_cast<std::size_t>(std::max(workers, 1)), 0);
        return true;
    }

    const std::uint16_t* Input() const { return input_; }
    const std::vector<float>& Formatted() const { return formatted_; }
    double ReferenceMaximum() const { return referenceMaximum_; }

    // Samples begin .. end − 1. `streamed`: the working image is not read
    // back while it could still be in cache, so it goes around the cache.
    void Map(std::int64_t begin, std::int64_t end, int worker, bool streamed) {
        __int128 sum = 0;
        // Fixed-point logs are below 2^51: 4096 of them sum safely in 64 bits.
        // Each step is mapped into a cache-resident buffer and streamed out.
        constexpr std::int64_t kStep = 4096;
        alignas(64) float mappedStep[kStep];
        for (std::int64_t c = begin; c < end; c += kStep) {
            const std::int64_t count = std::min(c + kStep, end) - c;
            float* into = streamed ? mappedStep : work_ + c;
            // The vector form takes whole vectors, the table the rest.
            const std::int64_t vectored = sqrt_ ? count / 8 * 8 : 0;
            if (vectored > 0) sum += MapCodesSqrt(input_ + c, vectored, *sqrt_, into);
            sum += MapCodes(input_ + c + vectored, count - vectored, table_.data(), into + vectored);
            if (streamed) StreamCopy(work_ + c, mappedStep, count);
        }
        sums_[static_cast<std::size_t>(worker)] += sum;
    }

    double LogSum() const {
        __int128 total = 0;
        for (__int128 s : sums_) total += s;
        return FromFixed(total);
    }

private:
    const std::uint16_t* input_;
    float* work_;
    bool previewValues_;
    double referenceMaximum_ = 0.0;
    std::vector<float> formatted_;
    std::vector<DoseEntry> table_;
    std::vector<std::int64_t> fixedLogs_;  // by raw code, when the square root is worked out
    std::optional<SqrtDose> sqrt_;
    std::vector<__int128> sums_;  // one per worker
};

// FORMAT and DOSE over the whole image in one pass; with diagnostic files
// the FORMAT image is kept first.
int FormatAndDose(QuillonInstance& inst, DoseMapper& mapper, float* work, std::int64_t n, double& doseLogSum) {
    const bool parallel = n >= kParallelSamples;
    if (!mapper.Prepare(inst, WorkerCount(inst.processorCount, parallel, n))) return QUILLON_ERR_DOSE;
    const bool dumps = inst.noDumps == 0;
    if (dumps) {
        MapSamples(inst, mapper.Input(), work, n, mapper.Formatted());
        WriteDiagnosticImage("Format.tif", work, inst.width, inst.height, mapper.ReferenceMaximum());
    }
    ParallelRangesByWorker(inst.processorCount, parallel, n, [&](std::int64_t begin, std::int64_t end, int worker) {
        mapper.Map(begin, end, worker, true);
        return 0;
    });
    doseLogSum = mapper.LogSum();
    if (dumps) WriteDiagnosticImage("Dose.tif", work, inst.width, inst.height, kTargetMaximum);
    return QUILLON_OK;
}

// ---- PAD ------------------------------------------------------------------

int PaddedSide(int side) {
    int p = 1;
    while (p < side) p *= 2;
    return p;
}

// Mirrors the image into the padded size about its last column and row,
// without repeating them.
void PadInto(const float* src, int w, int h, float* dst, int wp, int hp) {
    for (int y = 0; y < hp; ++y) {
        const int sy = y < h ? y : h - 2 - (y - h);
        const float* row = src + static_cast<std::size_t>(sy) * w;
        float* out = dst + static_cast<std::size_t>(y) * wp;
        std::memcpy(out, row, static_cast<std::size_t>(w) * sizeof(float));
        for (int x = w; x < wp; ++x) out[x] = row[w - 2 - (x - w)];
    }
}

// ---- window ---------------------------------------------------------------

struct IntegerWindow {
    double q0;
    double q1;
};

// The window of step 11. With automatic window/level the histograms were
// filled by LOG; without, they are not needed.
int FindWindow(QuillonInstance& inst, ExposureHistograms& histograms, IntegerWindow& q) {
    double lower, upper;
    if (inst.autoWindowLevel == 1) {
        WindowEnds ends;
        if (int status = histograms.Search(inst.uex > 3.99f, ends)) return status;
        lower = ends.p0 / kPixelUnitsPerDecade + inst.lex;
        upper = ends.p1 / kPixelUnitsPerDecade + (inst.uex > 3.99f ? 0.0 : static_cast<double>(inst.uex));
        if (lower < inst.lowestWindowStart) lower = inst.lowestWindowStart;
        if (upper > inst.highestWindowEnd) upper = inst.highestWindowEnd;
        // Ends met or crossed (a near-uniform plate at the edge of the useful
        // range) would show a two-level image and hand out a window no viewer
        // can take: the whole useful range is shown instead.
        if (!(upper > lower)) {
            lower = inst.lowestWindowStart;
            upper = inst.highestWindowEnd;
        }
        inst.window = F(upper - lower);
        inst.level = F((lower + upper) / 2.0);
    } else {
        lower = static_cast<double>(inst.level) - static_cast<double>(inst.window) / 2.0;
        upper = static_cast<double>(inst.level) + static_cast<double>(inst.window) / 2.0;
    }
    // Never an image or a window made of NaN handed out as a success.
    if (!std::isfinite(lower) || !std::isfinite(upper) || !std::isfinite(inst.window) || !std::isfinite(inst.level))
        return QUILLON_ERR_PARAMS;
    q.q0 = std::trunc(lower * kPixelUnitsPerDecade + 0.5);
    q.q1 = std::trunc(upper * kPixelUnitsPerDecade + 0.5);
    return QUILLON_OK;
}

// Step 13; `shift` is LOG's shift when it was left to this pass (else 0,
// which leaves every sample as it is).
void WriteOutput(const QuillonInstance& inst, const float* work, int wp, double shift, std::uint16_t* output) {
    const int w = inst.width;
    ParallelRanges(inst.processorCount, static_cast<std::int64_t>(w) * inst.height >= kParallelSamples, inst.height,
                   [&](std::int64_t begin, std::int64_t end) {
                       for (std::int64_t y = begin; y < end; ++y) {
                           const float* in = work + y * wp;
                           std::uint16_t* out = output + y * w;
                           for (int x = 0; x < w; ++x) {
                               const float sample = static_cast<float>(static_cast<double>(in[x]) - shift);
                               // trunc(v + 0.5) limited to 0..65535; below 1 it truncates to 0.
                               const double v = static_cast<double>(sample) + 0.5;
                               out[x] = v >= 65535.0 ? 65535 : v >= 1.0 ? static_cast<std::uint16_t>(static_cast<int>(v)) : 0;
                           }
                       }
                       return 0;
                   });
}

// NORMALIZE, LUT and the output conversion in one pass: the same values as
// the three stages one after the other, with one read of the image, after
// LOG's shift when that was left to this pass. The tone curve is taken
// limited to 0 and above (the output conversion), as int32 so that the
// lookup vectorises.
void WriteDisplayOutput(const QuillonInstance& inst, const float* work, int wp, double shift, const IntegerWindow& q,
                        std::span<const std::int16_t> curve, std::uint16_t* output) {
    const int w = inst.width;
    std::vector<std::int32_t> table(curve.size());
    for (std::size_t k = 0; k < curve.size(); ++k) table[k] = std::max<std::int32_t>(curve[k], 0);
    const double top = static_cast<double>(curve.size()) - 1.0;
    const bool crossed = q.q1 <= q.q0;
    const bool parallel = static_cast<std::int64_t>(w) * inst.height >= kParallelSamples;
    const int processors = parallel ? inst.processorCount : 1;
    const DisplayMapping mapping = crossed ? DisplayMapping{} : MapDisplay(shift, q.q0, q.q1, table.data(), top, processors);
    ParallelRanges(inst.processorCount, parallel, inst.height,
                   [&](std::int64_t begin, std::int64_t end) {
                       for (std::int64_t y = begin; y < end; ++y) {
                           const float* in = work + y * wp;
                           std::uint16_t* out = output + y * w;
                           if (!crossed) {
                               DisplayStretch(in, w, mapping, out);
                               continue;
                           }
                           // Met or crossed ends: a step at the lower end.
                           for (int x = 0; x < w; ++x) {
                               const double v = static_cast<float>(static_cast<double>(in[x]) - shift);
                               out[x] = static_cast<std::uint16_t>(table[v >= q.q0 ? curve.size() - 1 : 0]);
                           }
                       }
                       return 0;
                   });
}

// Every buffer of a run, released however the run ends.
struct RunBuffers {
    QuillonInstance& inst;
    float* work = nullptr;
    float* mask = nullptr;
    Pyramid pyramid;
    explicit RunBuffers(QuillonInstance& i) : inst(i) {}
    ~RunBuffers() {
        FreePyramid(inst, pyramid);
        inst.heap->Free(mask);
        inst.heap->Free(work);
    }
};

EnhanceCall CallFor(const QuillonInstance& inst, int layer, int layerCount) {
    EnhanceCall call;
    call.layer = layer;
    call.layerCount = layerCount;
    call.scale = static_cast<float>(kTargetMaximum);
    call.meanRemoval = 1;
    call.contrast = inst.con[layer];
    call.edgeGain = inst.edgGain;
    call.latitudeGain = inst.latGain;
    return call;
}

// The tuning order, with diagnostic files: decompose, enhance every layer
// finest first, rebuild.
int EnhanceInOrder(QuillonInstance& inst, Pyramid& pyramid, float& minimum) {
    if (int status = Decompose(inst, pyramid)) return status;
    const int L = pyramid.LayerCount();
    for (int i = 0; i < L; ++i)
        if (int status = EnhanceLayer(inst, pyramid.layers[i], CallFor(inst, i, L))) return status;
    return Reconstruct(inst, pyramid, &minimum);
}

// Means of layers taken on their own threads. A layer's mean is one float32
// sum in sample order, which no number of threads can share; it runs while
// the other layers are decomposed, enhanced and rebuilt. The base layer's
// mean, the longest, can follow its rows as they are made. The means of
// layers below a million samples take a fraction of a millisecond and are
// taken at once: on a thread of their own they would only crowd the passes.
class BackgroundMeans {
public:
    static constexpr std::int64_t kOwnThreadSamples = std::int64_t{1} << 20;
    explicit BackgroundMeans(int layers) : means_(static_cast<std::size_t>(layers), 0.0f),
                                           threads_(static_cast<std::size_t>(layers)) {}
    ~BackgroundMeans() {
        cancelled_.store(true, std::memory_order_relaxed);  // a run that failed half-way
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }
    void Start(int k, const float* samples, std::int64_t count) {
        float* out = &means_[static_cast<std::size_t>(k)];
        if (count >= kOwnThreadSamples) {
            try {
                threads_[static_cast<std::size_t>(k)] = std::thread([out, samples, count] { *out = LayerMean(samples, count); });
                return;
            } catch (...) {
                // No thread to be had: the mean is taken here.
            }
        }
        *out = LayerMean(samples, count);
    }
    // Takes layer k's mean row by row as RowFinal reports its rows. False
    // when no thread was to be had (the caller starts it once the layer is
    // final).
    bool StartFollowing(int k, const float* samples, int width, int height) {
        rowsReady_ = std::vector<std::atomic<bool>>(static_cast<std::size_t>(height));
        float* out = &means_[static_cast<std::size_t>(k)];
        try {
            threads_[static_cast<std::size_t>(k)] = std::thread([this, out, samples, width, height] {
                float sum = 0.0f;
                for (int y = 0; y < height; ++y) {
                    if (!WaitForRow(y)) return;
                    sum = ContinueLayerSum(sum, samples + static_cast<std::int64_t>(y) * width, width);
                }
                *out = MeanOfLayerSum(sum, static_cast<std::int64_t>(width) * height);
            });
        } catch (...) {
            rowsReady_.clear();
            return false;
        }
        return true;
    }
    void RowFinal(std::int64_t y) { rowsReady_[static_cast<std::size_t>(y)].store(true, std::memory_order_release); }
    bool Following() const { return !rowsReady_.empty(); }
    int Running() const {
        int running = 0;
        for (const auto& t : threads_) running += t.joinable() ? 1 : 0;
        return running;
    }
    float Get(int k) {
        auto& t = threads_[static_cast<std::size_t>(k)];
        if (t.joinable()) t.join();
        return means_[static_cast<std::size_t>(k)];
    }

private:
    // The rows come much faster than they are summed: waiting is rare and short.
    bool WaitForRow(int y) const {
        const auto& ready = rowsReady_[static_cast<std::size_t>(y)];
        while (!ready.load(std::memory_order_acquire)) {
            if (cancelled_.load(std::memory_order_relaxed)) return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::vector<float> means_;
    std::vector<std::thread> threads_;
    std::vector<std::atomic<bool>> rowsReady_;
    std::atomic<bool> cancelled_{false};
};

using BaseRowMaker = std::function<void(std::int64_t first, std::int64_t end, int worker)>;

// The controller's order, with the same results: each band-pass layer is
// smoothed and its mean started as soon as it is final (the base layer's,
// when it needs no smoothing, as its rows are made); layers are then
// enhanced and rebuilt coarsest first down to layer 1. Layer 0, whose mean
// is given, is left to RebuildBaseAsLog. `makeBaseRows`, when given, makes
// the working image as the decomposition needs it.
int EnhanceOverlapped(QuillonInstance& inst, Pyramid& pyramid, BackgroundMeans& means,
                      const BaseRowMaker& makeBaseRows) {
    const int L = pyramid.LayerCount();
    // While means run on their own threads, the passes leave them their
    // processors: a pass whose thread the system has to set aside for a
    // mean waits a whole time slice for it.
    struct PassThreads {
        QuillonInstance& inst;
        const BackgroundMeans& means;
        int all;
        void Update() { inst.processorCount = std::max(1, all - means.Running()); }
        ~PassThreads() { inst.processorCount = all; }
    } passThreads{inst, means, inst.processorCount};
    const EnhanceCall baseCall = CallFor(inst, 0, L);
    const bool baseUnsmoothed = !(inst.nsr > 0.0f);  // PrepareLayer leaves layers alone without nsr
    DecomposeSteps steps;
    steps.makeBaseRows = makeBaseRows;
    if (baseUnsmoothed && LayerNeedsMean(baseCall)) {
        steps.beforeBandPass = [&](int k) {
            if (k != 0) return;
            const Layer& base = pyramid.layers[0];
            if (static_cast<std::int64_t>(base.width) * base.height >= kParallelSamples &&
                means.StartFollowing(0, base.image, base.width,
                                     base.height))
                passThreads.Update();
        };
        steps.rowFinal = [&](int k, std::int64_t Y) {
            if (k == 0 && means.Following()) means.RowFinal(Y);
        };
    }
    steps.layerDone = [&](int k) {
        const EnhanceCall call = CallFor(inst, k, L);
        Layer& layer = pyramid.layers[static_cast<std::size_t>(k)];
        if (int status = PrepareLayer(inst, layer, call)) return status;
        if (LayerNeedsMean(call) && !(k == 0 && means.Following())) {
            means.Start(k, layer.enhancement, static_cast<std::int64_t>(layer.width) * layer.height);
            passThreads.Update();
        }
        return QUILLON_OK;
    };
    if (int status = Decompose(inst, pyramid, steps)) return status;
    for (int k = L - 1; k >= 1; --k) {
        // Each row of the layer is enhanced just before the coarser level is
        // added to it: one pass over the layer instead of two.
        const EnhanceCall call = CallFor(inst, k, L);
        const LayerEnhancer enhancer(call, LayerNeedsMean(call) ? means.Get(k) : 0.0f);
        passThreads.Update();
        RowStep enhanceRow;
        if (enhancer.Touches()) enhanceRow = [&enhancer](float* row, std::int64_t count) { enhancer.Apply(row, count); };
        if (int status = ReconstructLayer(inst, pyramid, k, nullptr, enhanceRow)) return status;
    }
    return QUILLON_OK;
}

// Steps 9 and 10 on the base layer in two passes: each row enhanced and
// rebuilt in place, with the smallest sample of the rebuilt image; then the
// logs, in place. `logs` gets the totals of the unshifted logs.
int RebuildBaseAsLog(QuillonInstance& inst, Pyramid& pyramid, const LayerEnhancer& enhancer, LogStretch& logs) {
    Layer& base = pyramid.layers[0];
    const Layer& coarse = pyramid.layers[1];
    const int W = base.width, H = base.height;
    const bool parallel = TiledPass(coarse.width, coarse.height, static_cast<std::int64_t>(W) * H);
    const int workers = WorkerCount(inst.processorCount, parallel, H);
    const std::size_t perWorker = static_cast<std::size_t>(coarse.width);
    float* scratch = inst.heap->AllocateArray<float>(perWorker * static_cast<std::size_t>(workers), "chunkA (Expand)");
    if (scratch == nullptr) return QUILLON_ERR_MEMORY;
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> smallest(static_cast<std::size_t>(workers), inf);
    ParallelRangesByWorker(inst.processorCount, parallel, H, [&](std::int64_t begin, std::int64_t end, int worker) {
        const RowExpander expander(coarse.image, coarse.width, coarse.height, W, H,
                                   scratch + perWorker * static_cast<std::size_t>(worker));
        float m = smallest[static_cast<std::size_t>(worker)];
        for (std::int64_t Y = begin; Y < end; ++Y) {
            float* row = base.image + Y * W;
            enhancer.Apply(row, W);
            expander.AddTo(static_cast<int>(Y), row);
            m = SmallestSample(row, W, m);
        }
        smallest[static_cast<std::size_t>(worker)] = m;
        return 0;
    });
    float minimum = inf;
    for (float m : smallest) minimum = std::min(minimum, m);
    const LogConstants k = LogConstantsFor(inst.doseMode);
    std::vector<LogStretch> stretches(static_cast<std::size_t>(workers), LogStretch{0, inf, -inf});
    ParallelRangesByWorker(inst.processorCount, parallel, H, [&](std::int64_t begin, std::int64_t end, int worker) {
        LogExposureStretch(base.image + begin * W, (end - begin) * W, minimum, static_cast<double>(k.factor),
                           static_cast<double>(k.offset), stretches[static_cast<std::size_t>(worker)]);
        return 0;
    });
    inst.heap->Free(scratch);
    logs = LogStretch{0, inf, -inf};
    for (const LogStretch& s : stretches) {
        logs.fixedSum += s.fixedSum;
        logs.lowest = std::min(logs.lowest, s.lowest);
        logs.highest = std::max(logs.highest, s.highest);
    }
    return QUILLON_OK;
}

}  // namespace

std::uint16_t PreviewValue(std::uint16_t code) { return PreviewTable()[code]; }

float FormatSample(std::uint16_t raw, int bitsStored, int polarity, int byteOrder) {
    const InputFormat format{(1u << bitsStored) - 1u, 16 - bitsStored, byteOrder == 2, polarity == 2};
    return FormatValue(raw, format);
}

const PlateSize* FindPlate(int width, int height) {
    static constexpr PlateSize kPlates[] = {
        {1260, 1566, 3, 6}, {1566, 1866, 2, 6}, {1890, 2348, 3, 9}, {1890, 2349, 3, 9},
        {2172, 2590, 1, 6}, {2172, 2628, 1, 6}, {2348, 2798, 2, 9}, {2349, 2799, 2, 9},
        {3258, 3886, 1, 9}, {3258, 3942, 1, 9}, {4344, 5256, 1, 12},
    };
    for (const PlateSize& p : kPlates)
        if (p.width == width && p.height == height) return &p;
    return nullptr;
}

namespace {

// Steps 2 to 13. `previewValues`: DOSE maps the preview of each code (the
// output goes over the input and the preview has not been written).
int EnhancePlate(QuillonInstance& inst, const std::uint16_t* input, std::uint16_t* output, int outputMode,
                 bool previewValues) {
    const std::int64_t n = static_cast<std::int64_t>(inst.width) * inst.height;
    const bool dumps = inst.noDumps == 0;
    RunBuffers run(inst);
    // 2.-4. Working image, FORMAT, DOSE.
    run.work = inst.heap->AllocateArray<float>(static_cast<std::size_t>(n), "workImage");
    if (run.work == nullptr) return QUILLON_ERR_MEMORY;
    const int wp = inst.padding != 0 ? PaddedSide(inst.width) : inst.width;
    const int hp = inst.padding != 0 ? PaddedSide(inst.height) : inst.height;
    const std::int64_t np = static_cast<std::int64_t>(wp) * hp;
    // On the controller's path (no padding, no overscan mask, no diagnostic
    // files) FORMAT and DOSE are left to the decomposition, which makes the
    // working image band by band as it reduces it: the base layer's mean,
    // the longest step that no thread can share, then starts at once.
    const bool doseInDecomposition = !dumps && np == n && inst.overscanMode != 1 && LayerCount(wp, hp) > 0;
    DoseMapper mapper(input, run.work, previewValues);
    double doseLogSum = 0.0;
    if (doseInDecomposition) {
        if (!mapper.Prepare(inst, inst.processorCount)) return QUILLON_ERR_DOSE;
    } else {
        if (int status = FormatAndDose(inst, mapper, run.work, n, doseLogSum)) return status;

        // 5. PAD.
        if (np != n) {
            float* padded = inst.heap->AllocateArray<float>(static_cast<std::size_t>(np), "workImage");
            if (padded == nullptr) return QUILLON_ERR_MEMORY;
            PadInto(run.work, inst.width, inst.height, padded, wp, hp);
            inst.heap->Free(run.work);
            run.work = padded;
            doseLogSum = SumOfLogs(run.work, np, inst.processorCount);  // mirrored samples count too
        }
        if (dumps) WriteDiagnosticImage("Pad.tif", run.work, wp, hp, kTargetMaximum);

        // 6. OVERSCAN.
        if (inst.overscanMode == 1) {
            run.mask = inst.heap->AllocateArray<float>(static_cast<std::size_t>(np), "overscanImage");
            if (run.mask == nullptr) return QUILLON_ERR_MEMORY;
            if (int status = BuildOverscanMask(inst, run.work, wp, hp, run.mask)) return status;
            if (dumps) WriteDiagnosticImage("Overscan.tif", run.mask, wp, hp, 1.0);
        }
    }

    // 7.-9. Pyramid, ENHANCE, reconstruction. Layer 0 takes the working
    // image itself: the sum of logs is all that LOG needs of the DOSE image,
    // and LOG then writes its result over the reconstruction.
    if (LayerCount(wp, hp) > inst.conCount) return QUILLON_ERR_ARGUMENT;  // parameters not set for this size
    AdoptAsBase(run.work, wp, hp, run.pyramid);
    run.work = nullptr;
    // 10. LOG, counting the window search's histograms on the way. On the
    // controller's path LOG's shift is left to the output pass.
    SampleRange range;
    ExposureHistograms histograms;
    ExposureHistograms* counted = inst.autoWindowLevel == 1 ? &histograms : nullptr;
    double shift = 0.0;
    if (!dumps && run.pyramid.LayerCount() > 0) {
        BackgroundMeans means(run.pyramid.LayerCount());
        BaseRowMaker makeBaseRows;
        if (doseInDecomposition)
            makeBaseRows = [&](std::int64_t first, std::int64_t end, int worker) {
                mapper.Map(first * wp, end * wp, worker, false);  // read back by the reduction at once
            };
        if (int status = EnhanceOverlapped(inst, run.pyramid, means, makeBaseRows)) return status;
        if (doseInDecomposition) doseLogSum = mapper.LogSum();
        const EnhanceCall call = CallFor(inst, 0, run.pyramid.LayerCount());
        const LayerEnhancer enhancer(call, LayerNeedsMean(call) ? means.Get(0) : 0.0f);
        LogStretch logs;
        if (int status = RebuildBaseAsLog(inst, run.pyramid, enhancer, logs)) return status;
        std::swap(run.work, run.pyramid.layers[0].image);
        if (int status = FinishLogExposure(inst, run.work, np, logs, doseLogSum, range, counted, run.mask, &shift))
            return status;
    } else {
        float minimum = 0.0f;
        if (int status = EnhanceInOrder(inst, run.pyramid, minimum)) return status;
        if (run.pyramid.LayerCount() == 0) minimum = MinimumOf(run.pyramid.layers[0].image, np, inst.processorCount);
        std::swap(run.work, run.pyramid.layers[0].image);
        if (int status = LogExposure(inst, run.work, minimum, doseLogSum, np, range, counted, run.mask))
            return status;
        if (dumps) WriteDiagnosticImage("LogEnhanced.tif", run.work, wp, hp, kTargetMaximum);
    }

    // 11. Window.
    IntegerWindow q{};
    if (int status = FindWindow(inst, histograms, q)) return status;

    // 12.-13. NORMALIZE and LUT for display output, and the output.
    if (outputMode == QUILLON_OUTPUT_DISPLAY && !dumps) {
        WriteDisplayOutput(inst, run.work, wp, shift, q, ToneCurve(inst.lutMode), output);
        return QUILLON_OK;
    }
    if (outputMode == QUILLON_OUTPUT_DISPLAY) {
        Normalize(run.work, np, q.q0, q.q1, inst.processorCount);
        WriteDiagnosticImage("Norm.tif", run.work, wp, hp, 1.0);
        ApplyToneCurve(run.work, np, ToneCurve(inst.lutMode), inst.processorCount);
        WriteDiagnosticImage("LUT.tif", run.work, wp, hp, kTargetMaximum);
        WriteDiagnosticImage("Display.tif", run.work, wp, hp, kTargetMaximum, 0.0, true);
    }

    // 13. Output.
    WriteOutput(inst, run.work, wp, shift, output);
    return QUILLON_OK;
}

}  // namespace

int RunPipeline(QuillonInstance& inst, const std::uint16_t* input, std::uint16_t* output, int outputMode) {
    const std::int64_t n = static_cast<std::int64_t>(inst.width) * inst.height;
    // 1. Preview. It is written first with diagnostic files, for the preview
    // output and for a LUT mode without a curve; when input and output are
    // one buffer, the raw samples are then replaced and every later stage
    // reads the preview values. Otherwise the output holds it only when the
    // run fails: a run that succeeds writes its image over it, so writing it
    // too would only cost a pass, and DOSE maps the preview values of an
    // input that is the output itself.
    const bool dumps = inst.noDumps == 0;
    const bool previewOnFailure = outputMode != QUILLON_OUTPUT_PREVIEW && IsKnownLutMode(inst.lutMode) && !dumps;
    try {
        // One team of threads for every parallel pass of this run.
        std::optional<WorkerTeam> team;
        std::optional<WorkerTeam::Scope> teamScope;
        if (inst.processorCount > 1 && n >= kParallelSamples) {
            team.emplace(inst.processorCount);
            teamScope.emplace(*team);
        }
        if (!previewOnFailure) {
            WritePreview(inst, input, output, n);
            if (outputMode == QUILLON_OUTPUT_PREVIEW) return QUILLON_OK;
            if (!IsKnownLutMode(inst.lutMode)) return QUILLON_ERR_LUT_MODE;
            return EnhancePlate(inst, input, output, outputMode, false);
        }
        const int status = EnhancePlate(inst, input, output, outputMode, input == output);
        if (status != QUILLON_OK) WritePreview(inst, input, output, n);
        return status;
    } catch (...) {
        // Out of memory or threads, the team joined: the preview on this
        // thread alone. Nothing but the preview writes the output before the
        // last pass, which cannot fail, so the input is still as it came.
        if (previewOnFailure) {
            const auto& preview = PreviewTable();
            for (std::int64_t i = 0; i < n; ++i) output[i] = preview[input[i]];
        }
        throw;
    }
}

// ---- OVERSCAN -------------------------------------------------------------

namespace {

// Nominal plate size in mm by plate class.
constexpr int kPlateMm[4][2] = {{0, 0}, {353, 429}, {252, 302}, {201, 252}};

void BorderGradient(const float* I, int w, int h, int border, float* G) {
    std::fill(G, G + static_cast<std::size_t>(w) * h, 0.0f);
    for (int y = 1; y <= h - 2; ++y) {
        const bool bandRow = y <= border || y >= h - border;
        const float* up = I + static_cast<std::size_t>(y - 1) * w;
        const float* mid = I + static_cast<std::size_t>(y) * w;
        const float* down = I + static_cast<std::size_t>(y + 1) * w;
        for (int x = 1; x <= w - 2; ++x) {
            if (!bandRow && x > border && x < w - border) continue;
            const double gx = ((static_cast<double>(down[x + 1]) - down[x - 1]) +
                               2.0 * (static_cast<double>(mid[x + 1]) - mid[x - 1]) +
                               (static_cast<double>(up[x + 1]) - up[x - 1])) / 8.0;
            const double gy = ((static_cast<double>(up[x + 1]) - down[x + 1]) +
                               (static_cast<double>(up[x - 1]) - down[x - 1]) +
                               2.0 * (static_cast<double>(up[x]) - down[x])) / 8.0;
            G[static_cast<std::size_t>(y) * w + x] = F(std::sqrt(gx * gx + gy * gy));
        }
    }
}

void NormaliseGradient(float* G, std::size_t n) {
    float largest = 0.0f;
    for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, G[i]);
    if (largest == 0.0f) return;  // no edge at all: everything stays 0
    for (std::size_t i = 0; i < n; ++i) {
        double v = std::trunc(static_cast<double>(F(static_cast<double>(G[i]) / largest * 4095.0)) + 0.5);
        G[i] = static_cast<float>(std::clamp(v, 0.0, 4095.0));
    }
}

// Position of the largest gradient along a line of `count` steps from
// `start` by `step`; a later position wins only when strictly larger.
int StrongestStep(const float* G, std::ptrdiff_t start, std::ptrdiff_t step, int count) {
    int best = 0;
    for (int k = 1; k < count; ++k)
        if (G[start + k * step] > G[start + best * step]) best = k;
    return best;
}

void MarkEdges(const float* G, int w, int h, int border, float* mask) {
    const int across = std::min(std::max(border, 1), w);
    const int down = std::min(std::max(border, 1), h);
    for (int y = 0; y < h; ++y) {
        float* row = mask + static_cast<std::size_t>(y) * w;
        const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(y) * w;
        int c = StrongestStep(G, base, 1, across);
        std::fill(row, row + c + 1, 1.0f);
        c = w - 1 - StrongestStep(G, base + w - 1, -1, across);
        std::fill(row + c, row + w, 1.0f);
    }
    for (int x = 0; x < w; ++x) {
        int r = StrongestStep(G, x, w, down);
        for (int y = 0; y <= r; ++y) mask[static_cast<std::size_t>(y) * w + x] = 1.0f;
        r = h - 1 - StrongestStep(G, static_cast<std::ptrdiff_t>(h - 1) * w + x, -w, down);
        for (int y = r; y < h; ++y) mask[static_cast<std::size_t>(y) * w + x] = 1.0f;
    }
}

// Walks each corner's diagonal inwards-out and fills the unmasked part of the
// square between the first masked pixel and the corner with 0.5.
void FillCorners(int w, int h, int border, float* mask) {
    struct Corner {
        bool right, bottom;
    };
    for (Corner corner : {Corner{false, false}, Corner{true, false}, Corner{false, true}, Corner{true, true}}) {
        auto row = [&](int k) { return corner.bottom ? h - 1 - k : k; };
        auto col = [&](int k) { return corner.right ? w - 1 - k : k; };
        for (int k = std::min({border, w - 1, h - 1}); k >= 0; --k) {
            if (mask[static_cast<std::size_t>(row(k)) * w + col(k)] == 0.0f) continue;
            for (int a = 0; a < k; ++a)
                for (int b = 0; b < k; ++b) {
                    float& m = mask[static_cast<std::size_t>(row(a)) * w + col(b)];
                    if (m == 0.0f) m = 0.5f;
                }
            break;
        }
    }
}

}  // namespace

int BuildOverscanMask(QuillonInstance& inst, const float* image, int w, int h, float* mask) {
    const PlateSize* plate = FindPlate(w, h);
    if (plate == nullptr) return QUILLON_ERR_PLATE_SIZE;
    const int p = plate->pixelsPerMm;
    const int plateW = kPlateMm[plate->plateClass][0] * p;
    const int plateH = kPlateMm[plate->plateClass][1] * p;
    const int border =
        static_cast<int>(std::trunc(std::max(w - plateW, h - plateH) * static_cast<double>(1.111111f) + 0.5));
    const std::size_t n = static_cast<std::size_t>(w) * h;
    float* G = inst.heap->AllocateArray<float>(n, "gradientImage");
    if (G == nullptr) return QUILLON_ERR_MEMORY;
    BorderGradient(image, w, h, border, G);
    NormaliseGradient(G, n);
    if (inst.noDumps == 0) WriteDiagnosticImage("GradientMapSource.tif", G, w, h, 4095.0);
    std::fill(mask, mask + n, 0.0f);
    MarkEdges(G, w, h, border, mask);
    FillCorners(w, h, border, mask);
    inst.heap->Free(G);
    return QUILLON_OK;
}

}  // namespace quillon
