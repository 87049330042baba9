#include "Pyramid.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Diagnostics.h"
#include "VectorMath.h"
#include "Vectorised.h"
#include "Quillon.h"
#include "QuillonInstance.h"
#include "WorkerThread.h"

namespace quillon {

namespace {

constexpr double kTap0 = kReduceTap0;
constexpr double kTap1 = kReduceTap1;
constexpr double kTap2 = kReduceTap2;
constexpr double kTaps[5] = {kTap0, kTap1, kTap2, kTap1, kTap0};

// Mirror an index about the ends of a line of n samples without repeating
// the end sample (valid for the two positions beyond each end, n >= 3).
inline int Mirror(int i, int n) {
    if (i < 0) return -i;
    if (i >= n) return 2 * (n - 1) - i;
    return i;
}

QUILLON_HOT void ReduceLine(const float* s, int n, std::ptrdiff_t stride, float* out, int outCount) {
    if (n == 2) {
        out[0] = static_cast<float>(0.5 * s[0] + 0.5 * s[stride]);
        return;
    }
    auto at = [&](int i) { return s[Mirror(i, n) * stride]; };
    int j = 0;
    for (; j < outCount && 2 * j - 2 < 0; ++j)
        out[j] = ReduceTaps(at(2 * j - 2), at(2 * j - 1), at(2 * j), at(2 * j + 1), at(2 * j + 2));
    if (stride == 1) {
        const int interiorEnd = std::min(outCount, (n - 1) / 2);  // 2j + 2 < n
        if (interiorEnd > j) ReduceRowInterior(s, j, interiorEnd, out);
        j = std::max(j, interiorEnd);
    }
    for (; j < outCount && 2 * j + 2 < n; ++j) {
        const float* p = s + (2 * j - 2) * stride;
        out[j] = ReduceTaps(p[0], p[stride], p[2 * stride], p[3 * stride], p[4 * stride]);
    }
    for (; j < outCount; ++j)
        out[j] = ReduceTaps(at(2 * j - 2), at(2 * j - 1), at(2 * j), at(2 * j + 1), at(2 * j + 2));
}

// Column pass of Reduce for one output row: five intermediate rows combined
// sample by sample.
void ReduceColumnsRow(const float* mid, int width, int height, int j, float* out) {
    const std::size_t w = static_cast<std::size_t>(width);
    if (height == 2) {
        const float* r0 = mid;
        const float* r1 = mid + w;
        for (std::size_t x = 0; x < w; ++x) out[x] = static_cast<float>(0.5 * r0[x] + 0.5 * r1[x]);
        return;
    }
    const float* r[5];
    for (int k = 0; k < 5; ++k) r[k] = mid + Mirror(2 * j - 2 + k, height) * w;
    ReduceColumns(r, width, out);
}

// Column pass of Reduce from five consecutive intermediate rows.
void ReduceFiveRows(const float* rows, int width, float* out) {
    const float* r[5];
    for (int k = 0; k < 5; ++k) r[k] = rows + static_cast<std::size_t>(k) * width;
    ReduceColumns(r, width, out);
}

// Reduce output rows j0 .. j1 − 1 of a source at least 3 rows high: the
// intermediate rows they need filtered along the rows into `mid` (mirrored
// at the image's ends), then combined down the columns.
void ReduceRows(const float* source, int width, int height, int j0, int j1, float* mid, float* target) {
    const int outW = (width + 1) / 2;
    const int first = 2 * j0 - 2;
    const int last = 2 * (j1 - 1) + 2;
    for (int r = first; r <= last; ++r)
        ReduceLine(source + static_cast<std::size_t>(Mirror(r, height)) * width, width, 1,
                   mid + static_cast<std::size_t>(r - first) * outW, outW);
    for (int j = j0; j < j1; ++j)
        ReduceFiveRows(mid + static_cast<std::size_t>(2 * j - 2 - first) * outW, outW,
                       target + static_cast<std::size_t>(j) * outW);
}

// The non-zero terms of the expansion at fine position p of a line of N fine
// positions spread from m = ceil(N/2) coarse samples: coarse index and tap,
// in the kernel's order.
struct ExpandTerms {
    int count = 0;
    int index[3];
    double tap[3];
};

ExpandTerms TermsAt(int p, int fineCount) {
    ExpandTerms t;
    for (int k = 0; k < 5; ++k) {
        int q = Mirror(p - 2 + k, fineCount);
        if (q % 2 != 0) continue;  // odd fine positions hold zeros
        t.index[t.count] = q / 2;
        t.tap[t.count] = kTaps[k];
        ++t.count;
    }
    return t;
}

inline float ExpandValue(const ExpandTerms& t, const float* g, std::ptrdiff_t stride) {
    double acc = t.tap[0] * g[t.index[0] * stride];
    for (int k = 1; k < t.count; ++k) acc += t.tap[k] * g[t.index[k] * stride];
    return static_cast<float>(2.0 * acc);
}

// Column pass of Expand: the coarse rows that meet fine row Y, combined into
// one row of coarse width.
QUILLON_HOT void ExpandColumnsRow(const float* coarse, int width, int height, int fineHeight, int Y, float* out) {
    const std::size_t w = static_cast<std::size_t>(width);
    if (height == 1) {
        std::memcpy(out, coarse, w * sizeof(float));
        return;
    }
    ExpandTerms t = TermsAt(Y, fineHeight);
    const float* r0 = coarse + t.index[0] * w;
    const float* r1 = coarse + t.index[1] * w;
    // 2·(…) with the 2 taken into the taps: one product less, the same
    // double, since doubling is exact and commutes with double's roundings
    // this far from its range limits.
    const double a = 2.0 * t.tap[0], b = 2.0 * t.tap[1];
    if (t.count == 2 && a == 0.5 && b == 0.5) {
        ExpandColumnsMidway(r0, r1, width, out);
    } else if (t.count == 2) {
        for (std::size_t x = 0; x < w; ++x) out[x] = static_cast<float>(a * r0[x] + b * r1[x]);
    } else {
        const float* r2 = coarse + t.index[2] * w;
        const double c = 2.0 * t.tap[2];
        for (std::size_t x = 0; x < w; ++x) out[x] = static_cast<float>((a * r0[x] + b * r1[x]) + c * r2[x]);
    }
}

// Row pass of Expand combined with the target row.
QUILLON_HOT void ExpandRowInto(const float* mid, int width, int fineWidth, float* target, ExpandMode mode) {
    const bool add = mode == ExpandMode::Add;
    if (width == 1) {
        for (int X = 0; X < fineWidth; ++X)
            target[X] = add ? target[X] + mid[0] : target[X] - mid[0];
        return;
    }
    auto combine = [&](int X, float e) { target[X] = add ? target[X] + e : target[X] - e; };
    // Ends through the general terms; the interior in pairs: even X = 2i
    // takes i-1, i, i+1, odd X = 2i+1 takes i, i+1.
    for (int X = 0; X < std::min(2, fineWidth); ++X) combine(X, ExpandValue(TermsAt(X, fineWidth), mid, 1));
    // A pair is interior when its odd sample's last tap, 2i + 3, lies inside.
    const int lastPair = (fineWidth - 4) / 2;
    const int i = lastPair >= 1 ? ExpandRowInterior(mid, 1, lastPair, target, add) : 1;
    for (int X = std::max(2, 2 * i); X < fineWidth; ++X) combine(X, ExpandValue(TermsAt(X, fineWidth), mid, 1));
}

std::string Numbered(const char* stem, int k, const char* ending) {
    return stem + std::to_string(k) + ending;
}

}  // namespace

int LayerCount(int width, int height) {
    int layers = 0;
    long long w = width, h = height;
    while (w > 1 && h > 1) {
        ++layers;
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    return layers;
}

int Reduce(QuillonInstance& inst, const float* source, int width, int height, float* target) {
    const int outW = (width + 1) / 2;
    const int outH = (height + 1) / 2;
    const bool parallel = TiledPass(width, height, static_cast<std::int64_t>(outW) * outH);
    // Each slice filters the rows its output rows need into a small buffer
    // that stays in cache, a few output rows at a time, then combines them
    // along the columns. Every output is the same as with a whole
    // intermediate image: rows first, then columns.
    constexpr int kRowsPerStep = 16;
    const int bufferRows = 2 * kRowsPerStep + 3;
    const std::size_t perWorker = static_cast<std::size_t>(bufferRows) * outW;
    const int workers = WorkerCount(inst.processorCount, parallel, outH);
    float* buffers = inst.heap->AllocateArray<float>(perWorker * static_cast<std::size_t>(workers), "chunkB (Reduce)");
    if (buffers == nullptr) return QUILLON_ERR_MEMORY;
    const int status = ParallelRangesByWorker(inst.processorCount, parallel, outH,
                                              [&](std::int64_t begin, std::int64_t end, int worker) {
        float* mid = buffers + perWorker * static_cast<std::size_t>(worker);
        for (std::int64_t j0 = begin; j0 < end; j0 += kRowsPerStep) {
            const int j1 = static_cast<int>(std::min<std::int64_t>(j0 + kRowsPerStep, end));
            if (height == 2) {
                ReduceLine(source, width, 1, mid, outW);
                ReduceLine(source + width, width, 1, mid + outW, outW);
                ReduceColumnsRow(mid, outW, 2, 0, target);
                continue;
            }
            ReduceRows(source, width, height, static_cast<int>(j0), j1, mid, target);
        }
        return QUILLON_OK;
    });
    inst.heap->Free(buffers);
    return status;
}

int Expand(QuillonInstance& inst, const float* coarse, int width, int height, float* target,
           int fineWidth, int fineHeight, ExpandMode mode, float* minimum, const RowStep& beforeRow,
           const RowDone& afterRow) {
    const bool parallel = TiledPass(width, height, static_cast<std::int64_t>(fineWidth) * fineHeight);
    std::mutex lock;
    if (minimum != nullptr) *minimum = std::numeric_limits<float>::infinity();
    const int workers = WorkerCount(inst.processorCount, parallel, fineHeight);
    float* rows = inst.heap->AllocateArray<float>(static_cast<std::size_t>(width) * static_cast<std::size_t>(workers),
                                                  "chunkA (Expand)");
    if (rows == nullptr) return QUILLON_ERR_MEMORY;
    const int status = ParallelRangesByWorker(inst.processorCount, parallel, fineHeight,
                                              [&](std::int64_t begin, std::int64_t end, int worker) {
        float* row = rows + static_cast<std::size_t>(width) * static_cast<std::size_t>(worker);
        float smallest = std::numeric_limits<float>::infinity();
        for (std::int64_t Y = begin; Y < end; ++Y) {
            float* out = target + Y * fineWidth;
            ExpandColumnsRow(coarse, width, height, fineHeight, static_cast<int>(Y), row);
            if (beforeRow) beforeRow(out, fineWidth);
            ExpandRowInto(row, width, fineWidth, out, mode);
            if (minimum != nullptr) smallest = SmallestSample(out, fineWidth, smallest);
            if (afterRow) afterRow(Y);
        }
        if (minimum != nullptr) {
            std::lock_guard guard(lock);
            *minimum = std::min(*minimum, smallest);
        }
        return QUILLON_OK;
    });
    inst.heap->Free(rows);
    return status;
}

RowExpander::RowExpander(const float* coarse, int width, int height, int fineWidth, int fineHeight, float* scratch)
    : coarse_(coarse), width_(width), height_(height), fineWidth_(fineWidth), fineHeight_(fineHeight),
      scratch_(scratch) {}

void RowExpander::AddTo(int Y, float* fineRow) const {
    ExpandColumnsRow(coarse_, width_, height_, fineHeight_, Y, scratch_);
    ExpandRowInto(scratch_, width_, fineWidth_, fineRow, ExpandMode::Add);
}

namespace {
void LayOutLayers(int width, int height, Pyramid& pyramid) {
    const int L = LayerCount(width, height);
    pyramid.layers.assign(static_cast<std::size_t>(L) + 1, Layer{});
    int w = width, h = height;
    for (int k = 0; k <= L; ++k) {
        pyramid.layers[k].width = w;
        pyramid.layers[k].height = h;
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
}
}  // namespace

void AdoptAsBase(float* image, int width, int height, Pyramid& pyramid) {
    LayOutLayers(width, height, pyramid);
    pyramid.layers[0].image = image;
}

int CreatePyramid(QuillonInstance& inst, const float* image, int width, int height, Pyramid& pyramid) {
    LayOutLayers(width, height, pyramid);
    Layer& base = pyramid.layers[0];
    base.image = inst.heap->AllocateArray<float>(static_cast<std::size_t>(width) * height,
                                                 "laplacePyramid[0]->reduceImage");
    if (base.image == nullptr) return QUILLON_ERR_MEMORY;
    std::memcpy(base.image, image, static_cast<std::size_t>(width) * height * sizeof(float));
    return QUILLON_OK;
}

namespace {

// Reduce of `fine` into `coarse` and the band-pass step (fine minus the
// expanded coarse level) as one pass over bands of coarse rows: Reduce of
// the first bands, then Subtract 0, Reduce, Subtract 1, Reduce, ... and the
// last Subtracts. Subtracting band b needs the coarse rows of bands b−1 to
// b+1, and it changes fine rows that those bands' Reduce reads at their
// edges, so it waits until the three are done; they were handed out before
// it, so the wait always ends, and as many bands ahead as there are workers,
// so it is short. The band-pass rows then come in order from the start of
// the pass rather than after a whole Reduce pass (the base layer's mean
// follows them), and each band's fine rows are read again while they are
// still in cache. Every output is computed as by Reduce and Expand.
int ReduceAndSubtract(QuillonInstance& inst, float* fine, int width, int height, float* coarse, int processors,
                      const RowDone& rowFinal, const DecomposeSteps& steps, bool makeRows) {
    const int outW = (width + 1) / 2;
    const int outH = (height + 1) / 2;
    constexpr int kRowsPerStep = 16;  // as in Reduce
    const int bufferRows = 2 * kRowsPerStep + 3;
    const int workers = WorkerCount(processors, true, outH);
    // Four bands per worker keep the pass balanced; a band is at least one
    // Reduce step.
    const int bands = std::max(1, std::min(4 * workers, outH / kRowsPerStep));
    const std::size_t perWorker = static_cast<std::size_t>(bufferRows) * outW + static_cast<std::size_t>(outW);
    float* buffers = inst.heap->AllocateArray<float>(perWorker * static_cast<std::size_t>(workers),
                                                     "chunkB (Reduce and Expand)");
    if (buffers == nullptr) return QUILLON_ERR_MEMORY;
    auto bandStart = [&](int b) { return static_cast<int>(static_cast<std::int64_t>(outH) * b / bands); };
    std::vector<std::atomic<bool>> reduced(static_cast<std::size_t>(bands));
    auto waitReduced = [&](int b) {
        if (b < 0 || b >= bands) return;
        while (!reduced[static_cast<std::size_t>(b)].load(std::memory_order_acquire)) std::this_thread::yield();
    };
    // The fine rows of band b: those its Subtract writes.
    auto fineStart = [&](int b) { return b >= bands ? height : 2 * bandStart(b); };
    std::vector<std::atomic<bool>> made(static_cast<std::size_t>(bands));
    auto waitMade = [&](int b) {
        if (!makeRows || b < 0 || b >= bands) return;
        while (!made[static_cast<std::size_t>(b)].load(std::memory_order_acquire)) std::this_thread::yield();
    };
    // The order of the units, each kept at most a worker count of bands
    // ahead of the step that needs it: band b made, reduced or subtracted.
    enum class Step { kMake, kReduce, kSubtract };
    struct Unit {
        Step step;
        int band;
    };
    std::vector<Unit> units;
    units.reserve(3 * static_cast<std::size_t>(bands));
    {
        int m = makeRows ? 0 : bands, r = 0, e = 0;
        while (e < bands) {
            if (m < bands && m <= r + workers)
                units.push_back({Step::kMake, m++});
            else if (r < bands && (r + 1 < m || m == bands) && r <= e + workers)
                units.push_back({Step::kReduce, r++});
            else
                units.push_back({Step::kSubtract, e++});  // r > e + 1 here, or every band is reduced
        }
    }
    const int status = ParallelRangesByWorker(processors, true, static_cast<std::int64_t>(units.size()),
                                              [&](std::int64_t begin, std::int64_t end, int worker) {
        float* mid = buffers + perWorker * static_cast<std::size_t>(worker);
        float* row = mid + static_cast<std::size_t>(bufferRows) * outW;
        for (std::int64_t p = begin; p < end; ++p) {
            const Unit unit = units[static_cast<std::size_t>(p)];
            const int b = unit.band;
            if (unit.step == Step::kMake) {
                steps.makeBaseRows(fineStart(b), fineStart(b + 1), worker);
                made[static_cast<std::size_t>(b)].store(true, std::memory_order_release);
                continue;
            }
            if (unit.step == Step::kReduce) {
                // Its rows reach into the neighbouring bands by two.
                for (int n = b - 1; n <= b + 1; ++n) waitMade(n);
                for (int j0 = bandStart(b); j0 < bandStart(b + 1); j0 += kRowsPerStep) {
                    const int j1 = std::min(j0 + kRowsPerStep, bandStart(b + 1));
                    ReduceRows(fine, width, height, j0, j1, mid, coarse);
                }
                reduced[static_cast<std::size_t>(b)].store(true, std::memory_order_release);
                continue;
            }
            for (int n = b - 1; n <= b + 1; ++n) waitReduced(n);
            for (int Y = fineStart(b); Y < fineStart(b + 1); ++Y) {
                ExpandColumnsRow(coarse, outW, outH, height, Y, row);
                ExpandRowInto(row, outW, width, fine + static_cast<std::size_t>(Y) * width, ExpandMode::Subtract);
                if (rowFinal) rowFinal(Y);
            }
        }
        return QUILLON_OK;
    });
    inst.heap->Free(buffers);
    return status;
}

}  // namespace

int Decompose(QuillonInstance& inst, Pyramid& pyramid, const DecomposeSteps& steps) {
    const bool dumps = inst.noDumps == 0;
    if (pyramid.LayerCount() == 0 && steps.makeBaseRows && !pyramid.layers.empty())
        steps.makeBaseRows(0, pyramid.layers[0].height, 0);  // a line: nothing to decompose
    for (int k = 0; k < pyramid.LayerCount(); ++k) {
        Layer& fine = pyramid.layers[k];
        Layer& coarse = pyramid.layers[k + 1];
        coarse.image = inst.heap->AllocateArray<float>(
            static_cast<std::size_t>(coarse.width) * coarse.height, "laplacePyramid[%d]->reduceImage");
        if (coarse.image == nullptr) return QUILLON_ERR_MEMORY;
        RowDone rowFinal;
        if (steps.rowFinal) rowFinal = [&steps, k](std::int64_t Y) { steps.rowFinal(k, Y); };
        // Large layers in one pass (the diagnostic files want the reduced
        // level on its own first).
        const bool fused = !dumps && inst.processorCount > 1 && fine.height >= 4 &&
                           TiledPass(coarse.width, coarse.height, static_cast<std::int64_t>(fine.width) * fine.height);
        const bool makeRows = k == 0 && steps.makeBaseRows;
        if (fused) {
            if (steps.beforeBandPass) steps.beforeBandPass(k);
            if (int status = ReduceAndSubtract(inst, fine.image, fine.width, fine.height, coarse.image,
                                               inst.processorCount, rowFinal, steps, makeRows))
                return status;
        } else {
            if (makeRows)
                ParallelRangesByWorker(inst.processorCount, fine.height > 1, fine.height,
                                       [&](std::int64_t first, std::int64_t end, int worker) {
                                           steps.makeBaseRows(first, end, worker);
                                           return QUILLON_OK;
                                       });
            if (int status = Reduce(inst, fine.image, fine.width, fine.height, coarse.image)) return status;
            if (dumps)
                WriteDiagnosticImage(Numbered("Reduce", k + 1, ".tif"), coarse.image, coarse.width, coarse.height,
                                     4095.0);
            if (steps.beforeBandPass) steps.beforeBandPass(k);
            if (int status = Expand(inst, coarse.image, coarse.width, coarse.height, fine.image, fine.width,
                                    fine.height, ExpandMode::Subtract, nullptr, {}, rowFinal))
                return status;
        }
        fine.bandPass = fine.image;
        fine.enhancement = fine.image;
        if (dumps) WriteDiagnosticImage(Numbered("Expand", k, ".tif"), fine.image, fine.width, fine.height, 4095.0);
        if (steps.layerDone)
            if (int status = steps.layerDone(k)) return status;
    }
    return QUILLON_OK;
}

int ReconstructLayer(QuillonInstance& inst, Pyramid& pyramid, int k, float* minimum, const RowStep& beforeRow) {
    const bool dumps = inst.noDumps == 0;
    Layer& fine = pyramid.layers[k];
    const Layer& coarse = pyramid.layers[k + 1];
    if (dumps) WriteDiagnosticImage(Numbered("Expand", k, "'.tif"), fine.image, fine.width, fine.height, 4095.0);
    if (int status = Expand(inst, coarse.image, coarse.width, coarse.height, fine.image, fine.width, fine.height,
                            ExpandMode::Add, minimum, beforeRow))
        return status;
    if (dumps) WriteDiagnosticImage(Numbered("Reconstruct", k, ".tif"), fine.image, fine.width, fine.height, 4095.0);
    return QUILLON_OK;
}

int Reconstruct(QuillonInstance& inst, Pyramid& pyramid, float* baseMinimum) {
    for (int k = pyramid.LayerCount() - 1; k >= 0; --k)
        if (int status = ReconstructLayer(inst, pyramid, k, k == 0 ? baseMinimum : nullptr)) return status;
    return QUILLON_OK;
}

void FreePyramid(QuillonInstance& inst, Pyramid& pyramid) {
    for (Layer& layer : pyramid.layers) inst.heap->Free(layer.image);
    pyramid.layers.clear();
}

}  // namespace quillon
