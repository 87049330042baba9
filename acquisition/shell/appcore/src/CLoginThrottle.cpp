/*
 * Computes a delay that doubles with each further failure up to a maximum.
 */
#include "acq/appcore/CLoginThrottle.h"

namespace appcore {

std::int64_t CLoginThrottle::DelayMs() const {
    if (failures_ <= 0) return 0;
    std::int64_t delay = kFirstDelayMs;
    // Stopping at the maximum also keeps a large failure count from overflowing the product.
    for (int i = 1; i < failures_ && delay < kMaximumDelayMs; ++i) delay *= 2;
    return delay < kMaximumDelayMs ? delay : kMaximumDelayMs;
}

}  // namespace appcore
