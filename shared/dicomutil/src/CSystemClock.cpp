/*
 * Reads the system clock, as local calendar fields or as a microsecond count.
 */
#include <chrono>
#include <ctime>

#include "dicomutil/IClock.h"

namespace dicomutil {

LocalDateTime CSystemClock::LocalNow() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0: 124 and 2 become 2024 and 3.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

std::uint64_t CSystemClock::MicrosecondsSinceEpoch() const {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace dicomutil
