#pragma once
// New DICOM UIDs for scanned images: unique across stations, restarts and
// controller instances, never longer than DICOM's 64 characters.

#include <cstddef>
#include <string>

#include "dicomutil/IClock.h"
#include "platform/Uid.h"

namespace dicomutil {

// Longest organisation root the controller accepts, so that a UID made from
// it keeps at least 16 digits of its own.
inline constexpr std::size_t kMaxUidRootLength = 47;

class IUidSource {
public:
    virtual ~IUidSource() = default;
    virtual std::string MakeUID() = 0;
};

// The UID is the root, a dot and one component of as many digits as the
// 64 characters leave (at most 38), counted by a platform::UidCounter
// started at the clock's time: UIDs of one source never repeat and two
// sources, on one station or many, share a UID only by a chance of about one
// in 10^15 or far less. A root that is not a valid UID of at most 47
// characters is replaced by "2.25" with a fresh random UUID per UID (the
// UIDs are checked with platform::IsValidUid).
class CUidSource final : public IUidSource {
public:
    CUidSource(std::string root, const IClock& clock);
    std::string MakeUID() override;

    // The root actually used ("2.25" when the configured one was refused).
    const std::string& Root() const { return root_; }
    bool UsesConfiguredRoot() const { return !uuidForm_; }

private:
    std::string root_;
    bool uuidForm_ = false;
    int digits_ = 0;
    platform::UidCounter counter_;
};

}  // namespace dicomutil
