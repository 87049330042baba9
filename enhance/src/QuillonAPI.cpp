// The library's C exports.

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>

#include "Lut.h"
#include "Process.h"
#include "Pyramid.h"
#include "Quillon.h"
#include "QuillonInstance.h"
#include "WorkerThread.h"

// Implements the C entry points that create an instance, store its settings, run the image
// pipeline on it and release it. Settings calls mostly just fill fields of the shared instance
// record, and the image call passes that record on to the pipeline. The order matters: the image
// size must be stored before the parameters, because the per-layer contrast array is sized from
// it, and a manual window must follow the parameters, which switch back to automatic. Failures are
// returned as error codes.
#define QUILLON_EXPORT extern "C" __attribute__((visibility("default")))

namespace quillon {

// Raises counts below 1 to 1 but sets no upper limit, so a test can run more threads than the
// machine has processors, which QuillonSetThreadCount does not allow.
void SetProcessorCount(QuillonInstance* instance, int count) {
    if (instance != nullptr) instance->processorCount = count < 1 ? 1 : count;
}

namespace {

struct DoseName {
    const char* name;
    std::int32_t mode;
};
constexpr DoseName kDoseNames[] = {{"DOSE_LINEAR", kDoseLinear}, {"DOSE_LOG", kDoseLog}, {"DOSE_SQRT", kDoseSqrt}};

}  // namespace
}  // namespace quillon

using namespace quillon;

QUILLON_EXPORT int32_t QuillonCreate(QuillonHandle* handle, const char* logName) {
    if (handle == nullptr) return QUILLON_ERR_ARGUMENT;
    *handle = nullptr;
    auto* inst = new (std::nothrow) QuillonInstance;
    if (inst == nullptr) return QUILLON_ERR_MEMORY;
    *handle = inst;
    // The handle is already set here, so if this allocation fails the caller still holds an
    // instance to pass to QuillonClose. SetParams and GetImage refuse an instance without a heap.
    inst->heap.reset(new (std::nothrow) InstanceHeap);
    if (!inst->heap) return QUILLON_ERR_MEMORY;
    inst->processorCount = DefaultProcessorCount();
    if (logName != nullptr) {
        // The log is created (or emptied) and kept open; the library writes
        // nothing to it.
        inst->log = std::fopen(logName, "w");
        // A log that cannot be opened does not fail creation. The flag also marks the stream as
        // ours to close, which stdout is not.
        inst->hasLogName = inst->log != nullptr;
    } else {
        inst->log = stdout;
    }
    return QUILLON_OK;
}

QUILLON_EXPORT int32_t QuillonInit(QuillonHandle inst, int32_t width, int32_t height, int32_t bitsStored,
                                   int32_t polarity, int32_t byteOrder, int32_t noDumps, int32_t overscanMode) {
    // The values are stored unchecked; GetImage tests the size and bit depth. The contrast array
    // keeps its old layer count until QuillonSetParams runs again.
    if (inst == nullptr) return QUILLON_ERR_ARGUMENT;
    inst->width = width;
    inst->height = height;
    inst->bitsStored = bitsStored;
    inst->polarity = polarity;
    inst->byteOrder = byteOrder;
    inst->noDumps = noDumps;
    inst->overscanMode = overscanMode;
    return QUILLON_OK;
}

QUILLON_EXPORT int32_t QuillonSetParams(QuillonHandle inst, const QuillonParams* params) {
    if (inst == nullptr || params == nullptr || !inst->heap) return QUILLON_ERR_ARGUMENT;
    if (!QuillonParamsUsable(params)) {
        inst->conCount = 0;  // no parameters: GetImage refuses until usable ones come
        return QUILLON_ERR_PARAMS;
    }
    inst->lowestWindowStart = 0.1f;
    inst->highestWindowEnd = 3.2f;
    inst->autoWindowLevel = 1;
    inst->doseModeName = "DOSE_SQRT";
    inst->padding = 0;
    const int layers = LayerCount(inst->width, inst->height);
    // The new array is obtained before the old one is freed, so on failure con and conCount still
    // describe the old array.
    float* con = inst->heap->AllocateArray<float>(static_cast<std::size_t>(layers), "con");
    if (con == nullptr) return QUILLON_ERR_MEMORY;
    inst->heap->Free(inst->con);
    inst->con = con;
    inst->conCount = layers;
    for (int i = 0; i < layers; ++i) con[i] = i == 0 ? 0.0f : params->con;
    inst->edgGain = params->edg;
    inst->latGain = params->lat;
    inst->lex = params->lex;
    inst->uex = params->uex;
    inst->nsr = params->nsr;
    inst->lutMode = params->lutMode;
    // Turns each setting into an exponent, floored at 0.1: a con of 5 gives 0.75, and 19 gives
    // 0.05, raised to 0.1. Layer 0, the finest, was set to 0 and so gets exactly 1.
    for (int i = 0; i < layers; ++i) con[i] = static_cast<float>(std::max(1.0 - static_cast<double>(con[i]) / 20.0, 0.1));
    // A setting of 0 gives a neutral gain of 1, and 5 gives 1.5.
    inst->edgGain = static_cast<float>(1.0 + static_cast<double>(inst->edgGain) / 10.0);
    inst->latGain = static_cast<float>(1.0 + static_cast<double>(inst->latGain) / 10.0);
    for (const DoseName& d : kDoseNames) {
        if (std::strcmp(inst->doseModeName, d.name) == 0) {
            inst->doseMode = d.mode;
            return QUILLON_OK;
        }
    }
    return QUILLON_ERR_DOSE_NAME;
}

QUILLON_EXPORT int32_t QuillonSetROI(QuillonHandle, ...) { return QUILLON_OK; }

QUILLON_EXPORT int32_t QuillonSetWindowAndLevel(QuillonHandle inst, float window, float level) {
    if (inst == nullptr || !std::isfinite(window) || !std::isfinite(level)) return QUILLON_ERR_ARGUMENT;
    inst->window = window;
    inst->level = level;
    // Holds until the next successful QuillonSetParams, which turns automatic windowing on again.
    inst->autoWindowLevel = 0;
    return QUILLON_OK;
}

QUILLON_EXPORT int32_t QuillonGetImage(QuillonHandle inst, const uint16_t* input, uint16_t* output,
                                       int32_t outputMode) {
    if (inst == nullptr || !inst->heap || input == nullptr || output == nullptr) return QUILLON_ERR_ARGUMENT;
    if (inst->width <= 0 || inst->height <= 0 || inst->bitsStored < 1 || inst->bitsStored > 16)
        return QUILLON_ERR_ARGUMENT;
    // No C++ exception may cross the C boundary, so whatever the pipeline throws becomes an error
    // code.
    try {
        return RunPipeline(*inst, input, output, outputMode);
    } catch (const std::bad_alloc&) {
        return QUILLON_ERR_MEMORY;
    } catch (...) {
        return QUILLON_ERR_MEMORY;  // thread creation or any other resource failure
    }
}

QUILLON_EXPORT int32_t QuillonGetVOILUT(QuillonHandle inst, int16_t* lut) {
    if (inst == nullptr || lut == nullptr || !std::isfinite(inst->window) || !std::isfinite(inst->level))
        return QUILLON_ERR_ARGUMENT;
    // A LUT mode without a curve gets the linear one rather than an
    // undefined table.
    auto curve = IsKnownLutMode(inst->lutMode) ? ToneCurve(inst->lutMode) : ToneCurve(kLutLinear);
    BuildVoiLut(inst->window, inst->level, curve, lut);
    return QUILLON_OK;
}

QUILLON_EXPORT int32_t QuillonGetWindowAndLevel(QuillonHandle inst, float* window, float* level) {
    if (inst == nullptr || window == nullptr || level == nullptr) return QUILLON_ERR_ARGUMENT;
    *window = inst->window;
    *level = inst->level;
    return QUILLON_OK;
}

QUILLON_EXPORT int32_t QuillonSetThreadCount(QuillonHandle inst, int32_t count) {
    if (inst == nullptr || count < 0) return QUILLON_ERR_ARGUMENT;
    const int available = DefaultProcessorCount();
    // With 8 processors, 0 selects 8, 3 stays 3 and 20 is cut to 8.
    inst->processorCount = count == 0 ? available : std::min(count, available);
    return QUILLON_OK;
}

QUILLON_EXPORT int32_t QuillonClose(QuillonHandle* handle) {
    if (handle == nullptr || *handle == nullptr) return QUILLON_OK;
    QuillonInstance* inst = *handle;
    if (inst->hasLogName && inst->log != nullptr) std::fclose(inst->log);
    // The array lives in the heap released next, so it needs no free of its own.
    inst->con = nullptr;
    inst->heap.reset();  // releases every block still held
    delete inst;
    return QUILLON_OK;
}
