#include "dicomutil/CUidSource.h"

#include <algorithm>

namespace dicomutil {

namespace {

using u128 = unsigned __int128;

// Digits of the counting component: 38 keeps 9 × 10^37 inside 128 bits.
constexpr int kMaxDigits = 38;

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

CUidSource::CUidSource(std::string root, const IClock& clock) : root_(std::move(root)) {
    if (!IsValidUid(root_) || root_.size() > kMaxUidRootLength) {
        root_ = std::string(kUuidRoot);
        uuidForm_ = true;
        return;
    }
    digits_ = std::min<int>(kMaxDigits, static_cast<int>(kMaxUidLength - root_.size() - 1));
    start_ = RandomValue() + clock.MicrosecondsSinceEpoch();
}

u128 CUidSource::RandomValue() {
    std::lock_guard<std::mutex> lock(randomLock_);
    u128 value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 32) | static_cast<std::uint32_t>(random_());
    return value;
}

std::string CUidSource::MakeUID() {
    if (uuidForm_) return MakeUuidUid();
    // A leading 1 to 9 keeps the component free of leading zeros and its
    // length fixed; the counter makes every UID of this source distinct.
    const u128 low = PowerOfTen(digits_ - 1);
    const u128 span = 9 * low;
    const std::uint64_t count = counter_.fetch_add(1, std::memory_order_relaxed);
    const u128 value = low + (start_ % span + count) % span;
    return root_ + "." + Decimal(value);
}

std::string CUidSource::MakeUuidUid() {
    u128 uuid = RandomValue();
    // Version 4 (random) and the RFC 4122 variant, as a UUID must carry.
    uuid &= ~(static_cast<u128>(0xF) << 76);
    uuid |= static_cast<u128>(0x4) << 76;
    uuid &= ~(static_cast<u128>(0x3) << 62);
    uuid |= static_cast<u128>(0x2) << 62;
    return root_ + "." + Decimal(uuid);
}

}  // namespace dicomutil
