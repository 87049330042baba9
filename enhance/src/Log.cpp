/*
 * Turns a rebuilt image into log exposure, searches its histogram for the ends of the display
 * window and scales samples to 0..1. LogExposure works through the image in parallel stretches and
 * passes their sum and extremes to FinishLogExposure, which derives one shift for the whole image
 * and applies it or hands it back. Histograms need a fixed order of calls: Prepare, one Local per
 * worker, Count, Merge, then Search; ExtractWindow runs that whole sequence on an image whose
 * values stay as they are. Sums of logs are kept as 128-bit integers, so the split into threads
 * cannot change them.
 */
#include "Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "Quillon.h"
#include "QuillonInstance.h"
#include "VectorMath.h"
#include "Vectorised.h"
#include "WorkerThread.h"

namespace quillon {

namespace {

// Passes with at least 65536 samples, such as a 256 x 256 image, are split among workers.
constexpr std::int64_t kParallelSamples = 1 << 16;

}  // namespace

// The linear offset is what 1250 · log10(4095), about 4515.3, leaves after 4095 is taken off, so
// about 420.3. With factor 1 and offset 0 the log mode stays in plain log units. Any mode other
// than the two named gets the last pair.
LogConstants LogConstantsFor(int doseMode) {
    switch (doseMode) {
        case kDoseLinear:
            return {1250.0f, static_cast<float>(1250.0 * std::log10(4095.0) - 4095.0)};
        case kDoseLog:
            return {1.0f, 0.0f};
        default:
            return {2500.0f, 4934.848f};
    }
}

namespace {

// Subtracts in double and rounds once to float. The range ends and the samples both go through
// here, so an end stays bit for bit equal to the sample it came from.
inline float ShiftedBy(float v, double shift) { return static_cast<float>(static_cast<double>(v) - shift); }

QUILLON_HOT void ShiftSamples(float* v, std::int64_t count, double shift) {
    for (std::int64_t i = 0; i < count; ++i) v[i] = ShiftedBy(v[i], shift);
}

}  // namespace

// Each log is converted to fixed point before it is added. Integer addition gives the same total
// in any order, whereas a floating-point sum would vary with the ranges and with which worker
// merges first.
double SumOfLogs(const float* samples, std::int64_t count, int processorCount) {
    std::mutex lock;
    __int128 total = 0;
    ParallelRanges(processorCount, count >= kParallelSamples, count, [&](std::int64_t begin, std::int64_t end) {
        __int128 sum = 0;
        for (std::int64_t i = begin; i < end; ++i) sum += ToFixed(Log10OrZero(samples[i]));
        std::lock_guard guard(lock);
        total += sum;
        return 0;
    });
    return FromFixed(total);
}

// The same total from a table of distinct values and how often each occurs. A value counted 3
// times adds exactly 3 times its fixed-point log, which equals adding it sample by sample. The log
// is widened before the multiplication so that the product is formed in 128 bits.
double SumOfLogs(const float* values, const std::int64_t* counts, std::size_t distinct) {
    __int128 total = 0;
    for (std::size_t k = 0; k < distinct; ++k)
        if (counts[k] != 0) total += static_cast<__int128>(ToFixed(Log10OrZero(values[k]))) * counts[k];
    return FromFixed(total);
}

// Each range finds its own minimum without the lock and takes it once to merge. Infinity is the
// neutral start, since any finite sample replaces it.
float MinimumOf(const float* v, std::int64_t n, int processors) {
    std::mutex lock;
    float smallest = std::numeric_limits<float>::infinity();
    ParallelRanges(processors, n >= kParallelSamples, n, [&](std::int64_t begin, std::int64_t end) {
        const float m = SmallestSample(v + begin, end - begin, std::numeric_limits<float>::infinity());
        std::lock_guard guard(lock);
        smallest = std::min(smallest, m);
        return 0;
    });
    return smallest;
}

// An empty image returns at once and leaves range and deferredShift unset. Otherwise the samples
// become logs that are not yet shifted, because the shift depends on the sum over the whole image.
int LogExposure(QuillonInstance& inst, float* image, float minimum, double sumDose, std::int64_t n,
                SampleRange& range, ExposureHistograms* histograms, const float* mask, double* deferredShift) {
    if (n <= 0) return QUILLON_OK;
    const LogConstants k = LogConstantsFor(inst.doseMode);
    std::mutex lock;
    const float inf = std::numeric_limits<float>::infinity();
    // Neutral start values: the first stretch merged replaces both infinities.
    LogStretch totals{0, inf, -inf};
    ParallelRanges(inst.processorCount, n >= kParallelSamples, n, [&](std::int64_t begin, std::int64_t end) {
        LogStretch stretch{0, inf, -inf};
        LogExposureStretch(image + begin, end - begin, minimum, static_cast<double>(k.factor),
                           static_cast<double>(k.offset), stretch);
        std::lock_guard guard(lock);
        totals.fixedSum += stretch.fixedSum;
        totals.lowest = std::min(totals.lowest, stretch.lowest);
        totals.highest = std::max(totals.highest, stretch.highest);
        return 0;
    });
    return FinishLogExposure(inst, image, n, totals, sumDose, range, histograms, mask, deferredShift);
}

// Second half of LogExposure, also usable with totals gathered elsewhere. The shift is factor
// times the difference of the two mean logs: with factor 1250, means of 3.1 and 3.0 give 125,
// which is subtracted from each sample. With deferredShift set, the image stays unshifted and the
// caller has to subtract the value; range and the histograms describe the shifted samples either
// way.
int FinishLogExposure(QuillonInstance& inst, float* image, std::int64_t n, const LogStretch& totals, double sumDose,
                      SampleRange& range, ExposureHistograms* histograms, const float* mask, double* deferredShift) {
    if (n <= 0) return QUILLON_OK;
    const LogConstants k = LogConstantsFor(inst.doseMode);
    const int processors = inst.processorCount;
    const bool parallel = n >= kParallelSamples;
    const double sumReconstructed = FromFixed(totals.fixedSum);
    // Move the result so that its mean log equals the mean log of the
    // un-enhanced image.
    const double shift = static_cast<double>(k.factor) * sumReconstructed / static_cast<double>(n) -
                         static_cast<double>(k.factor) * sumDose / static_cast<double>(n);
    auto shifted = [shift](float v) { return ShiftedBy(v, shift); };
    // Both roundings of the shift never reverse an order: the ends move with it.
    range = SampleRange{shifted(totals.lowest), shifted(totals.highest)};
    // Prepare comes before any sample or deferredShift is written, so a failure here leaves the
    // image unshifted.
    if (histograms != nullptr)
        if (int status = histograms->Prepare(inst, range, mask)) return status;
    if (deferredShift != nullptr) *deferredShift = shift;
    // Without histograms only the shift is left to do, and nothing at all when it is deferred.
    if (histograms == nullptr) {
        if (deferredShift == nullptr)
            ParallelRanges(processors, parallel, n, [&](std::int64_t begin, std::int64_t end) {
                ShiftSamples(image + begin, end - begin, shift);
                return 0;
            });
        return QUILLON_OK;
    }
    // One set of counters per worker, so counting needs no lock. WorkerCount gets the same
    // arguments as the pass below, which keeps each worker number within this vector.
    std::vector<ExposureHistograms::Local> locals(static_cast<std::size_t>(WorkerCount(processors, parallel, n)));
    for (auto& local : locals) local = histograms->NewLocal();
    // A null target makes Count bin the shifted values without storing them.
    float* writeBack = deferredShift == nullptr ? image : nullptr;
    const BinMapping mapping = histograms->Bins(shift, parallel ? processors : 1);
    ParallelRangesByWorker(processors, parallel, n, [&](std::int64_t begin, std::int64_t end, int worker) {
        histograms->Count(locals[static_cast<std::size_t>(worker)], image, begin, end, mapping, writeBack);
        return 0;
    });
    for (const auto& local : locals) histograms->Merge(local);
    return QUILLON_OK;
}

namespace {

// Window search constants.
constexpr std::int32_t kRunThreshold = 100;  // counts for a bin to start a run
constexpr int kRunLength = 3;                // consecutive bins that end the low-end search
// Bins examined for the peak, counting the top bin itself; the valley search likewise counts the
// peak.
constexpr int kPeakSearchBins = 500;
constexpr int kValleySearchBins = 1000;
// Furthest the peak may lie below the top bin, in bins.
constexpr int kOffsetLimit = 300;
constexpr double kSlopeLimit = 0.5;        // log10 of counts per bin
// Largest share of the samples that may lie above the valley.
constexpr double kAccumulationLimit = 0.5;

// Reads the combined and accumulated arrays, so Search has to fill them first. The first column is
// the exposure value of the bin, lo + b, not its index.
void WriteHistogramCsv(const ExposureHistograms& h) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen("Histogram_Overscan_Diagnostic.csv", "w"),
                                                      &std::fclose);
    if (!f) return;  // a CSV that cannot be created is skipped
    std::fprintf(f.get(), "Size,%d\n", h.bins);
    std::fprintf(f.get(), "Exp, Histo (OS), Accum (OS), Histo (DG), Accum (DG), Histo (Both), Accum (Both)\n");
    for (int b = 0; b < h.bins; ++b)
        std::fprintf(f.get(), "%d,%d,%d,%d,%d,%d,%d\n", static_cast<int>(h.lo + b), h.overscan[b],
                     h.accumOverscan[b], h.diagnostic[b], h.accumDiagnostic[b], h.combined[b], h.accumCombined[b]);
}

// Returns the last bin of the first run of three that each hold at least 100 counts, or bins when
// there is no such run. For counts 20, 150, 130, 90, 100, 200, 180 the 90 resets the run and the
// result is 6; the caller steps back 2 to the start of the run.
int LowEndBin(const std::int32_t* diagnostic, int bins) {
    int run = 0;
    for (int j = 0; j < bins; ++j) {
        run = diagnostic[j] < kRunThreshold ? 0 : run + 1;
        if (run == kRunLength) return j;
    }
    return bins;
}

// Direct-exposure spike: the highest peak near the top of the range and the
// valley below it. Returns the valley bin, or -1 when there is no spike.
int SpikeValley(const ExposureHistograms& h, int bins, bool dumps) {
    // Stays null when dumps are off or the file cannot be opened; note then writes nothing, and
    // unique_ptr does not call fclose on a null pointer.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> list(dumps ? std::fopen("Max_Min_List.csv", "w") : nullptr,
                                                         &std::fclose);
    auto note = [&](const char* format, int bin, int count) {
        if (list) std::fprintf(list.get(), format, bin, count);
    };
    int peak = bins - 1;
    note("%d,%d\n", peak, h.combined[peak]);
    // The strict comparison keeps the higher bin when counts tie.
    for (int b = bins - 2; b >= 0 && b > bins - 1 - kPeakSearchBins; --b) {
        if (h.combined[b] > h.combined[peak]) {
            peak = b;
            note("%d,%d\n", peak, h.combined[peak]);
        }
    }
    int valley = peak;
    note(" , ,%d,%d\n", valley, h.combined[valley]);
    // Walks down from the peak; on a tie the bin nearest the peak stays the valley.
    for (int b = peak - 1; b >= 0 && b > peak - kValleySearchBins; --b) {
        if (h.combined[b] < h.combined[valley]) {
            valley = b;
            note(" , ,%d,%d\n", valley, h.combined[valley]);
        }
    }
    const int offset = bins - 1 - peak;
    const bool farBelowTop = offset > kOffsetLimit;
    // The peak must be taller the further it lies from the top: 900 counts at 100 bins give
    // log10(9) = 0.95 and pass, at 300 bins log10(3) = 0.48 and fail. An offset of 0 skips the
    // test and its division.
    const bool tooFlat =
        offset != 0 && std::log10(static_cast<double>(h.combined[peak]) / offset) < kSlopeLimit;
    // Compares the share of samples above the valley with the limit: if 4000 of 10000 lie at or
    // below it, the share above is 0.6 and the spike is rejected.
    const bool tooLittleAbove =
        1.0 - static_cast<double>(h.accumCombined[valley]) / h.accumCombined[bins - 1] > kAccumulationLimit;
    return farBelowTop || tooFlat || tooLittleAbove ? -1 : valley;
}

}  // namespace

// The arrays belong to the instance's heap, so the instance must outlive this object. Without a
// call to Prepare there is nothing to free.
ExposureHistograms::~ExposureHistograms() {
    if (inst_ == nullptr) return;
    for (std::int32_t* a : {overscan, diagnostic, combined, accumOverscan, accumDiagnostic, accumCombined})
        inst_->heap->Free(a);
}

// Sets one bin per whole exposure value: a range of 100.4 to 103.6 rounds to 100 and 104 and gives
// 5 bins. The mask is kept as a pointer and must stay valid until counting ends; in overscan modes
// other than 1 it is dropped and all samples count as diagnostic.
int ExposureHistograms::Prepare(QuillonInstance& inst, const SampleRange& range, const float* mask) {
    // Set before the first allocation, so that the destructor frees what was obtained if a later
    // array fails.
    inst_ = &inst;
    mask_ = inst.overscanMode == 1 ? mask : nullptr;
    this->range = range;
    // Extreme (defined) parameters can overflow a plate's log exposure: an
    // image that is not finite fails the run instead of reaching the casts.
    if (!std::isfinite(range.min) || !std::isfinite(range.max)) return QUILLON_ERR_PARAMS;
    lo = std::lround(static_cast<double>(range.min));
    const auto hi = static_cast<long>(std::trunc(static_cast<double>(range.max) + 0.5));
    const long binCount = hi - lo + 1;
    // At most 2^24 = 16777216 bins.
    if (!(binCount > 0 && binCount <= (1L << 24))) return QUILLON_ERR_ARGUMENT;  // no finite range
    bins = static_cast<int>(binCount);
    std::int32_t** arrays[6] = {&overscan, &diagnostic, &combined, &accumOverscan, &accumDiagnostic, &accumCombined};
    const char* labels[6] = {"histoOverscan", "histoDiagnostic", "histoCombined",
                             "accumOverscan", "accumDiagnostic", "accumCombined"};
    for (int a = 0; a < 6; ++a) {
        *arrays[a] = inst.heap->AllocateArray<std::int32_t>(static_cast<std::size_t>(bins), labels[a]);
        if (*arrays[a] == nullptr) return QUILLON_ERR_MEMORY;
        std::fill(*arrays[a], *arrays[a] + bins, 0);
    }
    return QUILLON_OK;
}

// Holds kCopies histograms one after another, each with bins diagnostic counters followed by bins
// overscan counters.
ExposureHistograms::Local ExposureHistograms::NewLocal() const {
    return Local{std::vector<std::int32_t>(static_cast<std::size_t>(kCopies) * 2 * static_cast<std::size_t>(bins), 0)};
}

namespace {

// Overscan bins follow the diagnostic ones.
QUILLON_HOT void AddOverscan(const float* mask, std::int64_t count, std::int32_t bins, std::int32_t* index) {
    // With 5 bins, diagnostic bin 2 becomes index 7 where the mask is not zero.
    for (std::int64_t i = 0; i < count; ++i) index[i] += mask[i] != 0.0f ? bins : 0;
}

}  // namespace

// Needs lo and bins from Prepare.
BinMapping ExposureHistograms::Bins(double shift, int processors) const {
    return MapBins(shift, static_cast<double>(lo), static_cast<double>(bins - 1), processors);
}

// Adds to whatever local already holds, so a worker may count several ranges into it. No lock is
// taken: a Local must be used by one worker at a time. Positions in v, the mask and shifted
// correspond, and shifted may be the image itself.
void ExposureHistograms::Count(Local& local, const float* v, std::int64_t begin, std::int64_t end,
                               const BinMapping& mapping, float* shifted) const {
    constexpr std::int64_t kStep = 2048;  // bins worked out while the samples are in cache
    std::int32_t index[kStep];
    const std::size_t stride = 2 * static_cast<std::size_t>(bins);
    std::int32_t* counts = local.counts.data();
    for (std::int64_t c = begin; c < end; c += kStep) {
        const std::int64_t n = std::min(kStep, end - c);
        ShiftAndBinStretch(v + c, n, mapping, shifted != nullptr ? shifted + c : nullptr, index);
        if (mask_ != nullptr) AddOverscan(mask_ + c, n, bins, index);
        std::int64_t i = 0;
        // Neighbouring samples go to different copies. Runs of equal samples would otherwise
        // increment one counter repeatedly, each step waiting for the store before it.
        for (; i + kCopies <= n; i += kCopies)
            for (int k = 0; k < kCopies; ++k) ++counts[k * stride + static_cast<std::size_t>(index[i + k])];
        // The remainder, fewer than kCopies samples, goes to the first copy; Merge adds the copies
        // up anyway.
        for (; i < n; ++i) ++counts[static_cast<std::size_t>(index[i])];
    }
}

void ExposureHistograms::Merge(const Local& local) {
    const std::size_t stride = 2 * static_cast<std::size_t>(bins);
    std::lock_guard guard(lock_);
    for (int k = 0; k < kCopies; ++k) {
        const std::int32_t* copy = local.counts.data() + k * stride;
        for (int b = 0; b < bins; ++b) {
            diagnostic[b] += copy[b];
            overscan[b] += copy[bins + b];
        }
    }
}

// Call after the last Merge, as the totals are built here from the merged counts. Bin centres map
// to values as fractions of the range: with 5 bins over 100 to 104, bin 0 gives 100.4 and bin 4
// gives 103.6.
int ExposureHistograms::Search(bool upperEndAtTop, WindowEnds& ends) {
    std::int32_t ao = 0, ad = 0, ac = 0;
    for (int b = 0; b < bins; ++b) {
        combined[b] = overscan[b] + diagnostic[b];
        accumOverscan[b] = ao += overscan[b];
        accumDiagnostic[b] = ad += diagnostic[b];
        accumCombined[b] = ac += combined[b];
    }
    const bool dumps = inst_->noDumps == 0;
    if (dumps) WriteHistogramCsv(*this);
    const float vmin = range.min, vmax = range.max;
    const double spread = static_cast<double>(vmax) - static_cast<double>(vmin);
    const int j = LowEndBin(diagnostic, bins);
    // j ends a run of three bins, so j - 2 is its first and + 0.5 its centre.
    ends.p0 = static_cast<float>(vmin + spread * ((j - 2 + 0.5) / bins));
    // Runs even when upperEndAtTop sets the result aside, so the peak and valley list is still
    // written with dumps on.
    const int valley = SpikeValley(*this, bins, dumps);
    const int upper = upperEndAtTop || valley < 0 ? bins - 1 : valley;
    ends.p1 = static_cast<float>(((upper + 0.5) / bins) * spread + vmin);
    return QUILLON_OK;
}

// Window search for an image that is already in log exposure: the shift is 0 and no samples are
// written. It measures the range first because the bins depend on it.
int ExtractWindow(QuillonInstance& inst, const float* v, const float* mask, int width, int height,
                  bool upperEndAtTop, WindowEnds& ends) {
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    if (n <= 0) return QUILLON_ERR_ARGUMENT;
    // Reads the first sample, which the check for an empty image above makes possible.
    SampleRange range{v[0], v[0]};
    std::mutex lock;
    ParallelRanges(inst.processorCount, n >= kParallelSamples, n, [&](std::int64_t begin, std::int64_t end) {
        float lo = v[begin], hi = v[begin];
        for (std::int64_t i = begin; i < end; ++i) {
            lo = std::min(lo, v[i]);
            hi = std::max(hi, v[i]);
        }
        std::lock_guard guard(lock);
        range.min = std::min(range.min, lo);
        range.max = std::max(range.max, hi);
        return 0;
    });
    ExposureHistograms histograms;
    if (int status = histograms.Prepare(inst, range, mask)) return status;
    const bool parallel = n >= kParallelSamples;
    std::vector<ExposureHistograms::Local> locals(
        static_cast<std::size_t>(WorkerCount(inst.processorCount, parallel, n)));
    for (auto& local : locals) local = histograms.NewLocal();
    const BinMapping mapping = histograms.Bins(0.0, parallel ? inst.processorCount : 1);
    ParallelRangesByWorker(inst.processorCount, parallel, n, [&](std::int64_t begin, std::int64_t end, int worker) {
        histograms.Count(locals[static_cast<std::size_t>(worker)], v, begin, end, mapping);
        return 0;
    });
    for (const auto& local : locals) histograms.Merge(local);
    return histograms.Search(upperEndAtTop, ends);
}

void Normalize(float* image, std::int64_t count, double q0, double q1, int processorCount) {
    // Ends that meet or cross leave no positive span to divide by, so the ramp becomes a step at
    // q0: with both at 2000, 1999 gives 0 and 2000 gives 1.
    const bool crossed = q1 <= q0;
    const double span = q1 - q0;
    ParallelRanges(processorCount, count >= kParallelSamples, count, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
            const double v = image[i];
            double out;
            if (crossed)
                out = v >= q0 ? 1.0 : 0.0;
            else
                out = std::clamp((v - q0) / span, 0.0, 1.0);
            image[i] = static_cast<float>(out);
        }
        return 0;
    });
}

}  // namespace quillon
