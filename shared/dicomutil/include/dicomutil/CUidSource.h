#pragma once
// New DICOM UIDs for scanned images: unique across stations, restarts and
// controller instances, never longer than DICOM's 64 characters.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

#include "dicomutil/IClock.h"

namespace dicomutil {

// DICOM's limit on a UID's length.
inline constexpr std::size_t kMaxUidLength = 64;
// Longest organisation root the controller accepts, so that a UID made from
// it keeps at least 16 digits of its own.
inline constexpr std::size_t kMaxUidRootLength = 47;
// Root of UIDs derived from a UUID (ISO/IEC 9834-8), used when no valid
// organisation root is configured.
inline constexpr std::string_view kUuidRoot = "2.25";

// The UID grammar we accept wherever a UID names something: digits and
// single dots between non-empty components, at most 64 characters.
bool IsValidUid(std::string_view text);

class IUidSource {
public:
    virtual ~IUidSource() = default;
    virtual std::string MakeUID() = 0;
};

// The UID is the root, a dot and one component of as many digits as the
// 64 characters leave (at most 38). That component counts up from a start
// drawn once from the system's entropy source (128 bits, mixed with the start
// time in microseconds), so UIDs of one source never repeat and two sources,
// on one station or many, share a UID only by a chance of about one in 10^15
// or far less. A root that is not a valid UID of at most 47 characters is
// replaced by "2.25" with a fresh random UUID per UID.
class CUidSource final : public IUidSource {
public:
    CUidSource(std::string root, const IClock& clock);
    std::string MakeUID() override;

    // The root actually used ("2.25" when the configured one was refused).
    const std::string& Root() const { return root_; }
    bool UsesConfiguredRoot() const { return !uuidForm_; }

private:
    unsigned __int128 RandomValue();
    std::string MakeUuidUid();

    std::string root_;
    bool uuidForm_ = false;
    int digits_ = 0;
    unsigned __int128 start_ = 0;
    std::atomic<std::uint64_t> counter_{0};
    std::mutex randomLock_;
    std::random_device random_;
};

}  // namespace dicomutil
