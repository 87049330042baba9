#pragma once
// The reader states the device server reports (get_State, the StateChange
// event), and the carousel types beside 256 + the reader's code that it
// reports through CarouselType and Carousel. The one definition the device
// server and its clients share.

#include <iterator>
#include <string>
#include <string_view>

namespace vanto {

enum ReaderState : int {
    kDisconnected = 0,
    kInitializing = 1,
    kDoorOpen = 2,
    kReady = 3,
    kStarting = 4,
    kSpinning = 5,
    kScanning = 6,
    kStopping = 7,
    kCarouselDetection = 8,
    kParking = 9,
    kErasing = 10,
};

// The names of the states, by number, for people ("3 Ready").
inline constexpr std::string_view kReaderStateNames[] = {
    "Disconnected", "Initializing", "DoorOpen", "Ready", "Starting", "Spinning",
    "Scanning",     "Stopping",     "CarouselDetection", "Parking", "Erasing",
};
static_assert(std::size(kReaderStateNames) == kErasing + 1);

inline std::string DescribeReaderState(long long state) {
    if (state < kDisconnected || state > kErasing) return std::to_string(state) + " (not a reader state)";
    return std::to_string(state) + " " + std::string(kReaderStateNames[state]);
}

inline constexpr int kCarouselUnknown = -1;     // not (yet) known
inline constexpr int kCarouselUnreadable = -2;  // present, but its type unreadable
inline constexpr int kCarouselNotValid = -3;    // not a carousel of this device family
inline constexpr int kCarouselNone = 0;         // no carousel

}  // namespace vanto
