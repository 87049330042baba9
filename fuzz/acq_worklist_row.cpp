// A worklist node's answer as "Modality Worklist" reads it into a row: the
// data set in the syntax the association accepted, read in each date order
// and with a separator of the input's choosing, the birth date cell read
// back into digits and every person name split.
//
// Input: the first byte picks the syntax (bit 0: implicit or explicit VR
// little endian), the date order (bits 1-2) and the separator (bit 3: '/'
// or '.'); the rest is the data set.

#include <cstdint>
#include <span>

#include "acq/dicomdialogs/WorklistRow.h"
#include "acq/dicomkit/LDicomDS.h"

namespace {

constexpr const char* kSyntaxes[] = {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    dicomkit::LDicomDS ds;
    if (ds.LoadDataSet(std::span<const std::uint8_t>(data + 1, size - 1), kSyntaxes[data[0] & 1]) !=
        dicomkit::kSuccess)
        return 0;
    const records::DateStyle style{(data[0] >> 1) & 3, (data[0] & 8) ? '.' : '/'};
    const auto row = dicomdialogs::ReadWorklistRow(ds, style);
    if (!row) return 0;
    dicomdialogs::DateFromCell(row->cells[static_cast<std::size_t>(dicomdialogs::WorklistColumnOf(dicomkit::Tag(0x0010, 0x0030)))], style);
    for (int field : {dicomnet::kMwlOwnerName, dicomnet::kMwlReferringPhysician, dicomnet::kMwlPerformingPhysician,
                      dicomnet::kMwlRequestingPhysician, dicomnet::kMwlPatientName})
        dicomdialogs::SplitPersonName(row->item[field]);
    return 0;
}
