// A received or opened image recoded as the workstation does for a peer that
// accepted another transfer syntax, and recompressed as an import or export
// asks: the image attributes, frame offsets and pixel bytes come from the
// file and steer the decoders and the encoders alike.

#include <cstdint>

#include "ws/dicomcodec/ImageCodec.h"
#include "ws/dicomcodec/PixelDataCodec.h"
#include "DicomDictionary.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/TransferSyntaxUID.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::UseBuildDictionary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte chooses what is asked of the codecs; the rest is the file.
    const std::uint8_t choice = data[0];
    ws::DICOMCoder coder;
    ws::DICOMDataObject dataSet;
    if (!coder.ReadMemoryFile(data + 1, size - 1, &dataSet, false)) return 0;
    // Images larger than a plate are not what this harness looks for.
    if (static_cast<std::uint64_t>(dataSet.GetUShort(0x0028, 0x0010)) * dataSet.GetUShort(0x0028, 0x0011) > (1u << 22))
        return 0;
    static const char* const kTargets[] = {ws::uid::kImplicitLittle, ws::uid::kRLE, ws::uid::kJPEGLSLossless,
                                           ws::uid::kJPEGLossless, ws::uid::kJPEGLosslessSV1};
    if (choice & 0x80) {
        static const int kQualities[] = {100, 98, ws::kQualityCodeNearLossless, 0};
        ws::RecompressPixelData(dataSet, kQualities[choice & 3], 1 + ((choice >> 2) & 3));
    } else {
        ws::TranscodePixelData(dataSet, kTargets[choice % 5]);
    }
    return 0;
}
