#pragma once
// The samples of an image as numbers: what two images are compared by,
// whatever their transfer syntax, bits allocated or planar configuration
// (wsdcm pixeq, the codec tests).

#include "ws/dicomcodec/PixelFrame.h"
#include "ws/dicomdata/DICOMObject.h"

#include <cstdint>
#include <vector>

namespace ws {

struct SampleValues {
    int rows = 0, columns = 0, frames = 1, components = 1;
    // Frame by frame, pixel by pixel, component by component: the stored
    // bits of each sample (Bits Stored bits up to High Bit), negative where
    // Pixel Representation is signed.
    std::vector<std::int32_t> values;
};

// Decodes compressed frames first (the data set keeps them decoded). False
// with `error` set when the data set holds no image that can be read.
bool ReadSampleValues(DICOMObject& dataSet, SampleValues& samples, CodecError* error = nullptr);

}  // namespace ws
