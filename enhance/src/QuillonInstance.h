#pragma once
// The instance record behind a QuillonHandle.

#include <cstdint>
#include <cstdio>
#include <memory>

#include "InstanceHeap.h"

namespace quillon {

enum DoseMode : std::int32_t { kDoseLinear = 1, kDoseLog = 2, kDoseSqrt = 3 };

enum LutMode : std::int32_t { kLutLinear = 0, kLutHighContrast = 1, kLutLatitude = 2, kLutContrast = 3 };

}  // namespace quillon

struct QuillonInstance {
    std::unique_ptr<quillon::InstanceHeap> heap;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsStored = 16;
    std::int32_t polarity = 1;      // 2 = invert the input samples
    std::int32_t byteOrder = 1;     // 2 = swap the bytes of every sample
    std::int32_t noDumps = 1;       // 0 = write diagnostic files
    std::int32_t overscanMode = 2;  // 1 = build the overscan mask
    std::int32_t autoWindowLevel = 1;
    const char* doseModeName = "DOSE_SQRT";
    std::int32_t doseMode = quillon::kDoseSqrt;
    std::int32_t padding = 0;
    float* con = nullptr;  // per-layer contrast exponents, in the heap
    std::int32_t conCount = 0;
    float edgGain = 1.0f;
    float latGain = 1.0f;
    float lex = 0.0f;
    float uex = 0.0f;
    float nsr = 0.0f;
    std::int32_t lutMode = quillon::kLutLinear;
    float window = 0.0f;
    float level = 0.0f;
    float lowestWindowStart = 0.1f;
    float highestWindowEnd = 3.2f;
    bool hasLogName = false;
    std::FILE* log = nullptr;
    // Threads a parallel pass uses; the machine's processor count unless a
    // test or benchmark sets another.
    std::int32_t processorCount = 1;
};

namespace quillon {

// Test and benchmark hook: the number of threads each parallel pass uses
// (at least 1). Not exported from the shared library.
void SetProcessorCount(QuillonInstance* instance, int count);

}  // namespace quillon
