#pragma once
// The fuzzer's bytes as a data set in implicit VR little endian, the coding
// of most identifiers a peer sends; false when they do not decode.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ws/dicomdata/Buffer.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/DICOMObject.h"

namespace fuzzsupport {

inline bool ReadImplicitDataSet(const std::uint8_t* data, std::size_t size, ws::DICOMDataObject& dataSet) {
    if (size == 0) return false;
    auto* copy = static_cast<std::uint8_t*>(std::malloc(size));
    if (!copy) return false;
    std::memcpy(copy, data, size);
    ws::MemoryBuffer bytes(copy, size, true, ws::kLittleEndian);
    ws::DICOMCoder coder;
    return coder.ReadDataSet(bytes, &dataSet, ws::kCodingImplicitLittle, false, false);
}

}  // namespace fuzzsupport
