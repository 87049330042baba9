// The image-information record the image-receiving server returns with a
// processed image: turned into the image's attribute block, which is then
// read back as every reader of a scan's block reads it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "acq/appcore/cComm.h"
#include "dicomutil/IClock.h"
#include "dicomutil/CUidSource.h"
#include "dicomutil/ScannedImageAttributes.h"

namespace {

struct FixedClock final : dicomutil::IClock {
    dicomutil::LocalDateTime LocalNow() const override { return {2026, 12, 19, 9, 5, 7}; }
    std::uint64_t MicrosecondsSinceEpoch() const override { return 0; }
};
struct FixedUids final : dicomutil::IUidSource {
    std::string MakeUID() override { return "1.2.826.0.1.3680043.10.543.5.1"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FixedClock clock;
    static FixedUids uids;
    std::vector<std::uint8_t> block(appcore::kServerAttributeBlockSize);
    // No storage folder: the harness renames nothing.
    if (!appcore::cComm::MakeServerImageAttributes(std::span(data, size), block, clock, uids, "KS10",
                                                   "/nonexistent-fuzz-folder"))
        return 0;
    dicomutil::ForEachAttribute(block, [](const dicomutil::AttributeRecord& record) { return record.tag != 0; });
    dicomutil::FindAttributeUS(block, dicomutil::tag::Rows);
    dicomutil::FindAttributeUS(block, dicomutil::tag::Columns);
    dicomutil::FindAttribute(block, dicomutil::tag::PrivateTransferSyntaxUid);
    return 0;
}
