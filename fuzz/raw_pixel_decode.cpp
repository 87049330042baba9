// A DICOM file's pixel data as the viewer loads it (RawPixelDecoder): the
// image attributes, padding, photometric interpretation, frame offsets and
// transfer syntax come from the file and choose the codec, the colour
// conversion and the normalisation. Then the viewer's reads of the samples.

#include <cstdint>
#include <vector>

#include "DicomDictionary.h"
#include "ws/dicomcodec/RawPixelDecoder.h"
#include "ws/dicomdata/DICOMCoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::UseBuildDictionary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ws::DICOMCoder coder;
    ws::DICOMDataObject dataSet;
    if (!coder.ReadMemoryFile(data, size, &dataSet, false)) return 0;
    // Images larger than 16 MB of samples are not what this harness looks for.
    std::uint64_t frames = 1;
    if (ws::VR* count = dataSet.Find(0x0028, 0x0008)) {
        int n = 1;
        if (count->GetInt(n, 1) && n > 1) frames = static_cast<std::uint64_t>(n);
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(dataSet.GetUShort(0x0028, 0x0010)) *
                                dataSet.GetUShort(0x0028, 0x0011) * frames * 4 *
                                ((dataSet.GetUShort(0x0028, 0x0100) + 7) / 8 + 1);
    if (bytes > (16u << 20)) return 0;
    {
        ws::DICOMDataObject copy(dataSet);
        ws::RawPixelDecoder plain;
        plain.Load(copy, false);
    }
    ws::RawPixelDecoder decoder;
    if (!decoder.Decode(dataSet, true)) return 0;
    std::vector<std::uint16_t> out(64 * 3);
    decoder.GetPixels(out.data(), 64, 2, decoder.pixelCount / 2, decoder.displayLow, decoder.displayHigh, 4095, 3, 1);
    decoder.GetPixels(out.data(), 64, 3, 0, 0, 255, 255, 1, 0);
    decoder.SeekPixel(decoder.pixelCount);
    return 0;
}
