// The acquisition side's reading of DICOM data from outside: a file loaded
// into a data set (an image file, a presentation state, an imported file),
// walked and read value by value as the application's dialogs and rewrites
// do, its pixels decoded, the data set read as a storage commitment report
// (what a peer sends), and saved again.

#include <cstdint>
#include <span>
#include <vector>

#include "acq/dicomkit/LDicomDS.h"
#include "acq/dicomnet/CommitmentReport.h"

namespace {

void ReadEveryValue(const dicomkit::LDicomDS& ds, dicomkit::pDICOMELEMENT parent, int depth) {
    if (depth > 16) return;
    for (auto e = ds.GetFirstElement(parent); e != nullptr; e = ds.GetNextElement(e)) {
        if (dicomkit::LDicomDS::GetElementTag(e) == dicomkit::kTagPixelData) continue;
        ds.GetValueText(e);
        ds.GetCountValue(e);
        ds.GetLongValue(e);
        ds.GetDoubleValue(e, 1);
        ds.GetDateValue(e);
        ds.GetTimeValue(e);
        if (dicomkit::LDicomDS::IsSequence(e) || dicomkit::LDicomDS::IsItem(e)) ReadEveryValue(ds, e, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dicomkit::LDicomDS ds;
    if (ds.LoadDS(std::span<const std::uint8_t>(data, size)) != dicomkit::kSuccess) return 0;
    ReadEveryValue(ds, nullptr, 0);
    dicomkit::KitImage image;
    ds.GetImage(image);
    dicomnet::ParseCommitmentReport(ds);
    ds.DeclareUtf8IfNeeded();
    std::vector<std::uint8_t> saved;
    ds.SaveDS(saved);
    return 0;
}
