// A data set as a peer sends it on an association (a storage commitment
// report, a worklist answer), read in the transfer syntax the association
// accepted, walked, taken as a commitment report and read as a worklist
// answer.
//
// Input: the first byte picks the syntax (even: implicit VR little endian,
// odd: explicit VR little endian, the two the kit negotiates); the rest is
// the data set. Files, whose meta information may name any syntax, are
// acq_dicom_file's.

#include <cstdint>
#include <span>

#include "acq/dicomkit/LDicomDS.h"
#include "acq/dicomnet/CommitmentReport.h"
#include "acq/dicomnet/MwlItemData.h"

namespace {

constexpr const char* kSyntaxes[] = {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1"};

void Walk(const dicomkit::LDicomDS& ds, dicomkit::pDICOMELEMENT parent, int depth) {
    if (depth > 16) return;
    for (auto e = ds.GetFirstElement(parent); e != nullptr; e = ds.GetNextElement(e)) {
        ds.GetValueText(e);
        if (dicomkit::LDicomDS::IsSequence(e) || dicomkit::LDicomDS::IsItem(e)) Walk(ds, e, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    dicomkit::LDicomDS ds;
    if (ds.LoadDataSet(std::span<const std::uint8_t>(data + 1, size - 1), kSyntaxes[data[0] % 2]) !=
        dicomkit::kSuccess)
        return 0;
    Walk(ds, nullptr, 0);
    dicomnet::ParseCommitmentReport(ds);
    dicomnet::ReadWorklistAnswer(ds);
    return 0;
}
