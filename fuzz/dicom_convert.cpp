// The DICOM coder's way from a file read to a file written: the bytes are
// read with their stream layout recorded (as `wsdcm dump` does), then given
// a meta group (which sniffs the encoding of compressed frames) and written
// again in the three uncompressed codings (as `wsdcm convert` does).

#include <cstdint>

#include "DicomDictionary.h"
#include "ws/dicomdata/DICOMCoder.h"

namespace {

// Takes whatever the coder writes and keeps nothing.
class Sink : public ws::Buffer {
public:
    long ReadBlock(std::uint8_t*, std::size_t) override { return -1; }
    int SendBlock(const std::uint8_t*, std::size_t) override { return 1; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::UseBuildDictionary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ws::DICOMDataObject set;
    ws::StreamLayout layout;
    ws::DICOMCoder reader;
    reader.RecordLayout(&layout);
    if (!reader.ReadMemoryFile(data, size, &set, false)) return 0;
    for (int coding : {ws::kCodingImplicitLittle, ws::kCodingExplicitLittle, ws::kCodingExplicitBig}) {
        ws::DICOMDataObject copy(set);
        ws::DICOMCoder writer;
        Sink sink;
        if (writer.AddMetaGroup(&copy, coding == ws::kCodingImplicitLittle)) writer.WriteDataSet(&copy, sink, coding);
        sink.Flush();
    }
    return 0;
}
