#pragma once
// Where the scanner's DICOM helpers take the time from: the system clock in
// service, a fixed clock in tests.

#include <cstdint>

namespace dicomutil {

struct LocalDateTime {
    int year = 1970;  // four digits
    int month = 1;    // 1 to 12
    int day = 1;      // 1 to 31
    int hour = 0;     // 0 to 23
    int minute = 0;
    int second = 0;
};

class IClock {
public:
    virtual ~IClock() = default;
    // The local civil time of the station.
    virtual LocalDateTime LocalNow() const = 0;
    // Microseconds since 1 January 1970 UTC.
    virtual std::uint64_t MicrosecondsSinceEpoch() const = 0;
};

class CSystemClock final : public IClock {
public:
    LocalDateTime LocalNow() const override;
    std::uint64_t MicrosecondsSinceEpoch() const override;
};

}  // namespace dicomutil
