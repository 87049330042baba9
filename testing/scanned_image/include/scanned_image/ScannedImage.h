#pragma once
// A scanned image as the controller hands it to the application: the
// attribute block (the records the controller writes, private ones included)
// and processed 12-bit samples of a phantom plate. For tests and tools.

#include <cstdint>
#include <string>
#include <vector>

namespace scanned_image {

struct ScanSpec {
    int rows = 256;
    int columns = 200;
    std::string sopInstanceUid = "1.2.826.0.1.3680043.10.543.1.2024";
    std::string seriesInstanceUid = "1.2.826.0.1.3680043.10.543.1";
    std::string protocolName = "CANINE_THORAX_VD";
    std::string plateId = "289";
    std::string cassetteSize = "30CMX40CM";  // empty: no record
    std::string exposureIndex = "1520";
    std::uint16_t speedClassIndex = 3;       // sensitivity 200
    std::int32_t resolutionDpi = 150;
    std::uint64_t seed = 7;
};

struct ScannedImage {
    std::vector<std::uint8_t> attributes;
    std::vector<std::uint8_t> pixels;  // rows × columns little-endian 16-bit samples
};

ScannedImage MakeScannedImage(const ScanSpec& spec);

}  // namespace scanned_image
