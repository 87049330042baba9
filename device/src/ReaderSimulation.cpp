// The simulated reader: with simulation on, Open starts this thread instead
// of the device thread. It plays the reader's part every 50 ms: states
// change after fixed times, a carousel type is reported, scans produce
// lines holding a ramp 0, 1, 2, ... and erases report progress.

#include "CReaderEngine.h"

#include "vanto/DeviceStatus.h"

#include <algorithm>

namespace vanto {

namespace st = status;

namespace {
constexpr std::int64_t kSimulationCycleMs = 50;
constexpr int kOpenCountdownMs = 2000;
constexpr int kCarouselCountdownMs = 3000;
constexpr int kEraseCountdownMs = 120000;
constexpr std::uint32_t kLinesPerCycle = 10;
constexpr int kSimulatedTypeFamily1 = 259;
constexpr int kSimulatedTypeOther = 257;
// Simulated system information.
constexpr char kSimulatedOem[] = "nv stuff here";
constexpr std::int32_t kSimulatedSerial = 12345;
constexpr std::int32_t kSimulatedPmt = 650;
constexpr std::int32_t kSimulatedVendor = 0x0C93;
constexpr std::int32_t kSimulatedProduct = 0x1771;
}  // namespace

int CReaderEngine::SimulatedOpen() {
    countdown_ = kOpenCountdownMs;
    SetState(kInitializing);
    deviceThreadEnded_.Reset();
    try {
        deviceThread_ = std::thread(&CReaderEngine::SimulationThreadMain, this);
    } catch (...) {
        SetState(kDisconnected);
        return st::kThreadNotCreated;
    }
    return st::kSuccess;
}

void CReaderEngine::SimulationThreadMain() {
    sysInfo_.SetOemText(kSimulatedOem);
    sysInfo_.SetReaderValues(1, kSimulatedSerial, kSimulatedPmt, 1, 1);
    sysInfo_.SetUsb(kSimulatedVendor, kSimulatedProduct);
    SetState(kReady);
    while (!clock_.WaitMs(stop_, kSimulationCycleMs)) {
        std::lock_guard lock(commandLock_);
        SimulateCycle();
    }
    SetState(kDisconnected);
    sysInfo_.Clear();
    deviceThreadEnded_.Set();
    carouselEvent_.Set();  // a detection still waited for ends with the simulation
}

void CReaderEngine::SetSimulatedCarousel() {
    simulatedCarousel_ = deviceFamily_ == 1 ? kSimulatedTypeFamily1 : kSimulatedTypeOther;
    events_.PostCarouselType(simulatedCarousel_);
}

void CReaderEngine::SimulateCycle() {
    if (countdown_ > 0) countdown_ -= static_cast<int>(kSimulationCycleMs);
    const int countdown = countdown_;
    switch (state_) {
    case kDisconnected: stop_.Set(); break;
    case kStarting:
        if (countdown > 1450 && countdown <= 1500) SetSimulatedCarousel();
        if (countdown <= 0) SetState(kSpinning);
        break;
    case kScanning: SimulateScanLines(); break;
    case kCarouselDetection:
        if (countdown >= 650 && countdown < 700) {
            SetSimulatedCarousel();
            carouselEvent_.Set();
        }
        if (countdown <= 0) carouselEvent_.Set();  // the detection is over, reported or not
        [[fallthrough]];
    case kInitializing:
    case kStopping:
    case kParking:
        if (countdown <= 0) SetState(kReady);
        break;
    case kErasing: SimulateErase(); break;
    case kDoorOpen:
    case kReady:
    case kSpinning: break;
    default: state_ = kDisconnected; break;  // no event, as the reader would not report one
    }
}

void CReaderEngine::SimulateScanLines() {
    std::vector<std::uint16_t> ramp(scan_.width);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint16_t>(i);
    for (std::uint32_t n = 0; n < kLinesPerCycle && simulatedLines_ < scan_.height; ++n) {
        if (image_) std::copy(ramp.begin(), ramp.end(), image_ + static_cast<std::size_t>(simulatedLines_) * scan_.width);
        if (tiff_.IsOpen()) {
            if (const int rc = tiff_.WriteLine(ramp)) events_.PostError(rc);
        }
        ++simulatedLines_;
    }
    const int percent = scan_.height ? static_cast<int>(simulatedLines_ * 100 / scan_.height) : 100;
    if (percent > progress_) {
        progress_ = percent;
        events_.PostScanProgress(percent);
    }
    if (simulatedLines_ < scan_.height) return;
    Deliver(true);
    SetState(kSpinning);
}

void CReaderEngine::SimulateErase() {
    const std::int64_t eraseTime = eraseTime_;
    const std::int64_t elapsed = kEraseCountdownMs - countdown_;
    const int percent = eraseTime == 0 ? 100 : static_cast<int>(std::min<std::int64_t>(100, elapsed * 100 / eraseTime));
    if (percent > progress_) {
        progress_ = percent;
        events_.PostEraseProgress(percent);
    }
    if (countdown_ <= 0) SetState(kSpinning);
}

// Reports the simulated carousel, detecting it first when none was seen yet.
// The wait follows the simulation's own cycles: it ends when a cycle reports
// the carousel, when the detection's countdown runs out or when the
// simulation stops. A time-out of its own would race the cycles, which a
// loaded machine stretches beyond their nominal 50 ms.
int CReaderEngine::SimulatedCarousel(std::int32_t& type) {
    if (simulatedCarousel_ == kCarouselUnknown) {
        {
            std::lock_guard lock(commandLock_);
            carouselEvent_.Reset();
            countdown_ = kCarouselCountdownMs;
            SetState(kCarouselDetection);
        }
        while (!clock_.WaitMs(carouselEvent_, kSimulationCycleMs)) {
            if (deviceThreadEnded_.IsSet()) break;
        }
    }
    type = simulatedCarousel_;
    return st::kSuccess;
}

}  // namespace vanto
