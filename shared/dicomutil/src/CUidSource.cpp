/*
 * Makes UIDs from a configured root and a counter, or random ones if the root is refused.
 */
#include "dicomutil/CUidSource.h"

#include <algorithm>

namespace dicomutil {

CUidSource::CUidSource(std::string root, const IClock& clock)
    : root_(std::move(root)), counter_(clock.MicrosecondsSinceEpoch()) {
    if (!platform::IsValidUid(root_) || root_.size() > kMaxUidRootLength) {
        root_ = std::string(platform::kUuidRoot);
        uuidForm_ = true;
        return;
    }
    // One character goes to the dot: a root of 47 leaves 64 - 47 - 1 = 16 digits.
    digits_ = std::min<int>(platform::kMaxCountedDigits, static_cast<int>(platform::kMaxUidLength - root_.size() - 1));
}

std::string CUidSource::MakeUID() {
    if (uuidForm_) return platform::RandomUuidUid();
    return root_ + "." + counter_.Next(digits_);
}

}  // namespace dicomutil
