#pragma once
// DICOM UIDs, for both products: the check that every UID from outside (a
// file, a peer, a DICOMDIR, a stored row) passes before it names a file, and
// the ways new ones are made unique across machines and restarts.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

// DICOM's limit on a UID's length.
inline constexpr std::size_t kMaxUidLength = 64;
// Root of the UIDs derived from a UUID (ISO/IEC 9834-8).
inline constexpr std::string_view kUuidRoot = "2.25";
// Most digits a counted component has: 9 x 10^37 fits in 128 bits.
inline constexpr int kMaxCountedDigits = 38;

// The UID grammar taken wherever a UID names something: 1 to 64 characters,
// digits and single dots between non-empty components.
bool IsValidUid(std::string_view text);

// "2.25." and the decimal of the first 16 bytes (fewer when `count` is
// smaller) read as one big-endian number: a UUID, a digest or a keyed hash,
// which gives the same UID wherever it is made.
std::string UidFromBytes(const unsigned char* bytes, std::size_t count);

// "2.25." and a random (version 4) UUID from the system's entropy source.
std::string RandomUuidUid();

// "2.25." and the name-based UUID (version 8 over SHA-256) of the pieces,
// hashed one after the other exactly as given: the same pieces give the same
// UID, and no other pieces do but by chance.
std::string NameBasedUid(std::initializer_list<std::string_view> pieces);

// Numeric UID components that never repeat: each counts up from a start
// drawn once from the system's entropy source (128 bits) plus the start time
// in microseconds, moved by the process id (a forked child counts on from
// its parent's count elsewhere). Two counters, on one station or many, share
// a component only by a chance of about one in 10^15 or far less.
class UidCounter {
public:
    explicit UidCounter(std::uint64_t microsecondsSinceEpoch);
    UidCounter(const UidCounter&) = delete;
    UidCounter& operator=(const UidCounter&) = delete;

    // The next component: exactly `digits` digits (1 to kMaxCountedDigits,
    // clamped), the first never a zero. Safe from several threads.
    std::string Next(int digits);

private:
    unsigned __int128 start_ = 0;
    std::atomic<std::uint64_t> counter_{0};
};

}  // namespace platform
