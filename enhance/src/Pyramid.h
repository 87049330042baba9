#pragma once
// Laplacian pyramid: the image is split into band-pass layers of halving size
// plus a coarse residual, each band-pass layer is enhanced, and the image is
// rebuilt from the layers. Reduce and Expand use the 5-tap kernel
// [0.05, 0.25, 0.4, 0.25, 0.05] with borders mirrored about the end sample.

#include <cstdint>
#include <functional>
#include <vector>

struct QuillonInstance;

namespace quillon {

struct Layer {
    std::int32_t width = 0;
    std::int32_t height = 0;
    float* image = nullptr;        // Gaussian level, turned in place into the band-pass layer
    float* bandPass = nullptr;     // the same buffer once decomposed
    float* enhancement = nullptr;  // the same buffer; the layer enhancement works on it
};

struct Pyramid {
    std::vector<Layer> layers;  // L + 1 records: band-pass 0..L-1, residual L
    int LayerCount() const { return static_cast<int>(layers.size()) - 1; }
};

// Number of band-pass layers: halve (rounding up) while both sides exceed 1.
int LayerCount(int width, int height);

// Reduce a w × h image (both at least 2) into ceil(w/2) × ceil(h/2): rows
// first into an intermediate image, then columns. 0 or QUILLON_ERR_MEMORY.
int Reduce(QuillonInstance& inst, const float* source, int width, int height, float* target);

enum class ExpandMode { Subtract = 1, Add = 2 };

// Expand a coarse w × h image to the fine size W × H (2w or 2w − 1 on each
// side), columns first, then rows, and subtract it from or add it to the
// target; with `minimum`, also the smallest target sample written.
// 0 or QUILLON_ERR_MEMORY.
// `beforeRow`, when given, is applied to each target row just before it is
// combined.
// `afterRow`, when given, is told each target row Y once it is final (from
// the pass's threads, rows in any order).
using RowStep = std::function<void(float* row, std::int64_t count)>;
using RowDone = std::function<void(std::int64_t Y)>;
int Expand(QuillonInstance& inst, const float* coarse, int width, int height, float* target,
           int fineWidth, int fineHeight, ExpandMode mode, float* minimum = nullptr,
           const RowStep& beforeRow = {}, const RowDone& afterRow = {});

// Expand of a coarse image added to the rows of its fine target one row at
// a time, for passes that go on working on each rebuilt row while it is in
// cache. Each row is the same as Expand in mode Add gives it.
class RowExpander {
public:
    // `scratch` holds `width` floats for the thread that uses this expander.
    RowExpander(const float* coarse, int width, int height, int fineWidth, int fineHeight, float* scratch);
    void AddTo(int Y, float* fineRow) const;

private:
    const float* coarse_;
    int width_, height_, fineWidth_, fineHeight_;
    float* scratch_;
};

// Builds the layer records for a padded image and copies it into layer 0.
int CreatePyramid(QuillonInstance& inst, const float* image, int width, int height, Pyramid& pyramid);
// The same, with the image buffer itself (from the instance heap) as layer 0.
void AdoptAsBase(float* image, int width, int height, Pyramid& pyramid);
// What a caller may do while the layers are decomposed, each when given.
struct DecomposeSteps {
    // Before the band-pass rows of layer k are made (on a large layer its
    // coarser level is reduced in the same pass).
    std::function<void(int k)> beforeBandPass;
    // Row Y of band-pass layer k is final (from the pass's threads).
    std::function<void(int k, std::int64_t Y)> rowFinal;
    // Band-pass layer k is final.
    std::function<int(int k)> layerDone;
    // When given, makes rows first .. end − 1 of layer 0, which hold nothing
    // before: each row once, from the decomposition's threads (`worker` as
    // for ParallelRangesByWorker, below the processor count), before any
    // step reads it. On a large layer 0 the rows are made band by band in
    // the same pass as its reduction, so its first band-pass rows are final
    // soon after the decomposition starts.
    std::function<void(std::int64_t first, std::int64_t end, int worker)> makeBaseRows;
};

// Turns layers 0..L-1 into band-pass layers; layer L keeps the residual.
int Decompose(QuillonInstance& inst, Pyramid& pyramid, const DecomposeSteps& steps = {});
// Rebuilds the image into layer 0 from the (enhanced) layers; with
// `baseMinimum`, also its smallest sample.
int Reconstruct(QuillonInstance& inst, Pyramid& pyramid, float* baseMinimum = nullptr);
// One step of it: layer k += Expand(layer k + 1); with `minimum`, also the
// smallest sample of the result.
int ReconstructLayer(QuillonInstance& inst, Pyramid& pyramid, int k, float* minimum = nullptr,
                     const RowStep& beforeRow = {});
void FreePyramid(QuillonInstance& inst, Pyramid& pyramid);

// Kernels are tiled over worker threads only when both sides of the image
// they read exceed this many samples, and the image they write has at least
// kTiledSamples: below that, waking the threads costs more than they save.
constexpr int kTiledThreshold = 128;
constexpr std::int64_t kTiledSamples = std::int64_t{1} << 18;
inline bool TiledPass(int readWidth, int readHeight, std::int64_t written) {
    return readWidth > kTiledThreshold && readHeight > kTiledThreshold && written >= kTiledSamples;
}

}  // namespace quillon
