#pragma once
// Layer enhancement: reshapes one band-pass layer of the pyramid before the
// image is rebuilt — a power law on the amplitudes (contrast), a gain on the
// three finest layers (edges), an attenuation of the five coarsest band-pass
// layers (latitude), and on the finest layers the smoothing of flat areas.

#include <cstdint>

struct QuillonInstance;

namespace quillon {

struct Layer;

struct EnhanceCall {
    int layer = 0;       // i, 0 = finest
    int layerCount = 0;  // L
    float scale = 4095.0f;
    int meanRemoval = 1;
    float contrast = 1.0f;  // con[i]
    float edgeGain = 1.0f;  // E
    float latitudeGain = 1.0f;  // A
};

// Enhances the layer in place. 0 or QUILLON_ERR_MEMORY.
int EnhanceLayer(QuillonInstance& inst, Layer& layer, const EnhanceCall& call);

// The same in three steps, so that the pipeline can take the (sequential)
// mean of a layer on another thread while it works on other layers:
// the smoothing of flat areas, the mean, and the gains and power law.
int PrepareLayer(QuillonInstance& inst, Layer& layer, const EnhanceCall& call);
bool LayerNeedsMean(const EnhanceCall& call);
float LayerMean(const float* samples, std::int64_t count);  // summed in float32, in order
// The same in parts: the running float32 sum continued over more samples,
// and the mean of a finished sum.
float ContinueLayerSum(float sum, const float* samples, std::int64_t count);
float MeanOfLayerSum(float sum, std::int64_t count);
void ApplyEnhancement(QuillonInstance& inst, Layer& layer, const EnhanceCall& call, float mean);

// Replaces the samples of flat areas (the share `fraction` of the smallest
// gradients) by a Gaussian-smoothed copy. 0 or QUILLON_ERR_MEMORY.
int SelectiveReplacementFilter(QuillonInstance& inst, float* samples, int width, int height, float fraction);

// The per-sample step of the composite enhancement of one layer, for any
// stretch of its samples: the pipeline applies it row by row as it rebuilds.
class LayerEnhancer {
public:
    LayerEnhancer(const EnhanceCall& call, float mean);
    bool Touches() const { return touches_; }
    void Apply(float* samples, std::int64_t count) const;

private:
    bool touches_;
    bool contrastOn_;
    float mean_;
    double invScale_;
    double exponent_;
    float gain_;
};

// The factors of one layer, exposed for tests.
float EdgeFactor(int layer, float edgeGain);
float LatitudeFactor(int layer, int layerCount, float latitudeGain);

}  // namespace quillon
