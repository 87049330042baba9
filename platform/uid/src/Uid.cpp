#include "platform/Uid.h"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>

namespace platform {
namespace {

using u128 = unsigned __int128;

// Spreads process ids over a counter's span: consecutive ids land far apart.
constexpr std::uint64_t kProcessSpread = 0x9E3779B97F4A7C15ull;

u128 PowerOfTen(int n) {
    u128 value = 1;
    for (int i = 0; i < n; ++i) value *= 10;
    return value;
}

std::string Decimal(u128 value) {
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::string UuidRootAnd(u128 value) { return std::string(kUuidRoot) + "." + Decimal(value); }

// randombytes falls back to the kernel's generator even when initialisation
// fails, so its result is not needed.
void RandomBytes(void* out, std::size_t size) {
    static const int ready [[maybe_unused]] = sodium_init();
    randombytes_buf(out, size);
}

// The version and the RFC 9562 variant a UUID must carry.
void MarkUuid(unsigned char (&bytes)[16], unsigned version) {
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | (version << 4));
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
}

}  // namespace

bool IsValidUid(std::string_view text) {
    if (text.empty() || text.size() > kMaxUidLength) return false;
    bool componentEmpty = true;
    for (char c : text) {
        if (c == '.') {
            if (componentEmpty) return false;
            componentEmpty = true;
        } else if (c >= '0' && c <= '9') {
            componentEmpty = false;
        } else {
            return false;
        }
    }
    return !componentEmpty;
}

std::string UidFromBytes(const unsigned char* bytes, std::size_t count) {
    u128 value = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(count, 16); ++i) value = (value << 8) | bytes[i];
    return UuidRootAnd(value);
}

std::string RandomUuidUid() {
    unsigned char bytes[16];
    RandomBytes(bytes, sizeof bytes);
    MarkUuid(bytes, 4);
    return UidFromBytes(bytes, sizeof bytes);
}

std::string NameBasedUid(std::initializer_list<std::string_view> pieces) {
    static const int ready [[maybe_unused]] = sodium_init();
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    for (std::string_view piece : pieces)
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    unsigned char uuid[16];
    std::copy_n(digest, sizeof uuid, uuid);
    MarkUuid(uuid, 8);
    return UidFromBytes(uuid, sizeof uuid);
}

UidCounter::UidCounter(std::uint64_t microsecondsSinceEpoch) {
    RandomBytes(&start_, sizeof start_);
    start_ += microsecondsSinceEpoch;
}

std::string UidCounter::Next(int digits) {
    digits = std::clamp(digits, 1, kMaxCountedDigits);
    // A leading 1 to 9 keeps the component free of leading zeros and its
    // length fixed; the count makes every component of this counter distinct.
    const u128 low = PowerOfTen(digits - 1);
    const u128 span = 9 * low;
    const std::uint64_t count = counter_.fetch_add(1, std::memory_order_relaxed);
    const u128 process = static_cast<u128>(static_cast<std::uint64_t>(::getpid())) * kProcessSpread;
    return Decimal(low + (start_ % span + process % span + count) % span);
}

}  // namespace platform
