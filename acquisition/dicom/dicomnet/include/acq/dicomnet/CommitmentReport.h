#pragma once
// What a storage commitment report (the N-EVENT-REPORT's data set) says:
// its transaction, the instances committed and those that failed with their
// reasons. Read from data a peer sent, so nothing in it is trusted beyond
// these texts and numbers.

#include <cstdint>
#include <map>
#include <string>

#include "acq/dicomkit/LDicomDS.h"

namespace dicomnet {

struct CommitmentReport {
    std::string transactionUid;
    std::map<std::string, std::string> committed;  // SOP instance UID → SOP class UID
    std::map<std::string, std::uint16_t> failed;   // SOP instance UID → failure reason
};

// Failure reason given for an instance the report names without one.
inline constexpr std::uint16_t kCommitmentProcessingFailure = 0x0110;

CommitmentReport ParseCommitmentReport(const dicomkit::LDicomDS& report);

}  // namespace dicomnet
