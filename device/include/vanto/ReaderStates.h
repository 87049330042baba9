#pragma once
// The reader states the device server reports (get_State, the StateChange
// event), and the carousel types beside 256 + the reader's code that it
// reports through CarouselType and Carousel. The one definition the device
// server and its clients share.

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

inline constexpr int kCarouselUnknown = -1;     // not (yet) known
inline constexpr int kCarouselUnreadable = -2;  // present, but its type unreadable
inline constexpr int kCarouselNotValid = -3;    // not a carousel of this device family
inline constexpr int kCarouselNone = 0;         // no carousel

}  // namespace vanto
