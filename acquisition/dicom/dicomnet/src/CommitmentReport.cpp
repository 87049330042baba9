/*
 * Reads a storage commitment report into its transaction UID and two tables keyed by SOP instance
 * UID, one walker serving both the committed and the failed sequence through a callback.
 */
#include "acq/dicomnet/CommitmentReport.h"

namespace dicomnet {

namespace {
using dicomkit::pDICOMELEMENT;
using dicomkit::Tag;
constexpr std::uint32_t kTransactionUid = Tag(0x0008, 0x1195);
constexpr std::uint32_t kReferencedSopSequence = Tag(0x0008, 0x1199);
constexpr std::uint32_t kFailedSopSequence = Tag(0x0008, 0x1198);
constexpr std::uint32_t kReferencedSopClass = Tag(0x0008, 0x1150);
constexpr std::uint32_t kReferencedSopInstance = Tag(0x0008, 0x1155);
constexpr std::uint32_t kFailureReason = Tag(0x0008, 0x1197);

template <typename Take>
void EachItem(const dicomkit::LDicomDS& report, std::uint32_t sequenceTag, Take take) {
    pDICOMELEMENT sequence = report.FindFirstElement(nullptr, sequenceTag, false);
    // Anything but a sequence here yields no items, so the matching table stays empty and no error
    // is raised.
    if (!dicomkit::LDicomDS::IsSequence(sequence)) return;
    for (pDICOMELEMENT item = report.GetChildElement(sequence); item != nullptr; item = report.GetNextElement(item)) {
        auto text = [&](std::uint32_t tag) {
            return report.GetStringValue(report.FindFirstElement(item, tag, false)).value_or("");
        };
        const std::string instance = text(kReferencedSopInstance);
        // The instance UID is the key in both tables; items without one would all collide under
        // the empty string.
        if (instance.empty()) continue;
        // The reason is looked up for committed items too, whose callback ignores it. A failed
        // item 1.2.3 without a reason is recorded as failed["1.2.3"] =
        // kCommitmentProcessingFailure.
        take(instance, text(kReferencedSopClass),
             report.GetShortValue(report.FindFirstElement(item, kFailureReason, false))
                 .value_or(kCommitmentProcessingFailure));
    }
}
}  // namespace

CommitmentReport ParseCommitmentReport(const dicomkit::LDicomDS& report) {
    CommitmentReport parsed;
    // A missing transaction UID becomes an empty string, so the caller has to check for it.
    parsed.transactionUid = report.GetStringValue(report.FindFirstElement(nullptr, kTransactionUid, false)).value_or("");
    EachItem(report, kReferencedSopSequence,
             [&](const std::string& instance, const std::string& cls, std::uint16_t) { parsed.committed[instance] = cls; });
    // A repeated instance keeps its last reason, and one listed in both sequences ends up in both
    // tables.
    EachItem(report, kFailedSopSequence,
             [&](const std::string& instance, const std::string&, std::uint16_t reason) { parsed.failed[instance] = reason; });
    return parsed;
}

}  // namespace dicomnet
