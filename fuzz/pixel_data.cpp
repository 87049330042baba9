// Compressed pixel data of a DICOM file decoded as the workstation opens it:
// the image attributes, the frame offsets and the transfer syntax come from
// the file and choose the codec and the frame shape.

#include <cstdint>

#include "ws/dicomcodec/PixelDataCodec.h"
#include "ws/dicomcodec/SampleValues.h"
#include "DicomDictionary.h"
#include "ws/dicomdata/DICOMCoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::UseBuildDictionary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ws::DICOMCoder coder;
    ws::DICOMDataObject dataSet;
    if (!coder.ReadMemoryFile(data, size, &dataSet, false)) return 0;
    // Images larger than a plate are not what this harness looks for.
    if (static_cast<std::uint64_t>(dataSet.GetUShort(0x0028, 0x0010)) * dataSet.GetUShort(0x0028, 0x0011) > (1u << 22))
        return 0;
    ws::SampleValues samples;
    ws::ReadSampleValues(dataSet, samples);
    return 0;
}
