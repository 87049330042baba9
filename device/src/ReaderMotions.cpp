// The motions started from the control's thread besides Spin: carousel
// detection, parking, erasing (with what the device thread does in state
// 10), and the scan and erase branches of Stop.

#include "CReaderEngine.h"

#include "vanto/DeviceStatus.h"
#include "ReaderProtocol.h"

namespace vanto {

namespace st = status;
namespace pr = protocol;

namespace {
// Starts carousel detection, parking and erasing for a caller, then carries an erase forward one
// step per device-thread cycle. Each starter checks state_, puts its questions to the reader
// through link_ and leaves the new state as the signal for what follows. An erase has two phases
// told apart by the sign of progress_: negative while the Y axis travels, zero or more while the
// eraser runs. Times and progress are therefore set before the state changes.
constexpr int kCarouselTries = 30;             // "TY0000" questions while the carousel is detected
constexpr std::int64_t kCarouselWaitMs = 100;
constexpr int kAxisErrorRepeats = 5;           // "ER" answers to "YX0000" posted before giving up
constexpr std::int64_t kAxisWaitMs = 250;
constexpr int kMaxEraseTimeMs = 1800000;
}  // namespace

// A reader code other than 0, 254 and 255 as a carousel type of this family.
int CReaderEngine::CheckCarouselCode(std::uint16_t code, std::int32_t& type) {
    // 0 and 254 are valid answers without a real type, so they bypass the family check. Any other
    // accepted code is offset by 256: code 63 gives type 319. Carousel filters out 255 before
    // calling.
    if (code == 0) return type = kCarouselNone, st::kSuccess;
    if (code == pr::kCodeUnreadable) return type = kCarouselUnreadable, st::kSuccess;
    if (!CarouselCodeAccepted(deviceFamily_, code)) return type = kCarouselNotValid, st::kCarouselNotValid;
    type = pr::kTypeBase + code;
    return st::kSuccess;
}

// The type found here is reported but the engine keeps the one learnt while spinning up.
int CReaderEngine::Carousel(std::int32_t& type) {
    type = kCarouselUnknown;
    // One reading of state_ serves all four comparisons, so a change made meanwhile cannot split
    // the decision.
    const int state = state_;
    if (state == kDisconnected || state == kInitializing || state == kDoorOpen || state == kParking)
        return st::kWrongState;
    if (simulation_) return SimulatedCarousel(type);
    std::uint16_t code = 0;
    if (const int rc = link_.TextQuery(pr::kCarouselType, code)) return PostOnFailure(rc);
    // Only a real code settles the matter at once. 0, 254 and 255 may be out of date, so they lead
    // to a detection run or at least to repeated questions.
    if (code != 0 && code != pr::kCodeUnreadable && code != pr::kCodeUnknown) {
        const int rc = CheckCarouselCode(code, type);
        events_.PostCarouselType(type);
        return rc;
    }
    {
        std::lock_guard lock(commandLock_);
        // The state is read again under the lock because it may have changed since the check at
        // the top. Detection is started only from rest with the drive standing still; otherwise
        // the loop below merely asks.
        if (state_ == kReady) {
            if (const int rc = PollCarouselDrive()) return rc;
            if (driveStatus_ == 0) {
                if (const int rc = link_.Command(pr::kOpPrepareMotion)) return PostOnFailure(rc);
                std::uint16_t value = 0;
                if (const int rc = link_.TextQuery(pr::kCarouselDetect, value)) return CommandToReadyAfter(rc);
                SetState(kCarouselDetection);
            }
        }
    }
    // 30 tries of 100 ms give the reader at least 3 s. The lock is taken after each sleep and
    // dropped after each question, so other commands can run in between.
    for (int i = 0; i < kCarouselTries; ++i) {
        clock_.SleepMs(kCarouselWaitMs);
        std::lock_guard lock(commandLock_);
        if (const int rc = link_.TextQuery(pr::kCarouselType, code)) return PostOnFailure(rc);
        // Here only 255 means "ask again"; 0 and 254 now count as final answers.
        if (code == pr::kCodeUnknown) continue;
        const int rc = CheckCarouselCode(code, type);
        events_.PostCarouselType(type);
        return rc;
    }
    // Running out of tries is not an error: type still holds kCarouselUnknown from the start, so
    // callers must look at it as well as at the return code.
    events_.PostCarouselType(kCarouselUnknown);
    return st::kSuccess;
}

// After a failed motion command the reader is told to go back to rest.
int CReaderEngine::CommandToReadyAfter(int rc) {
    PostKitStatus();
    // The outcome of this command is only posted; the caller gets the error that made it
    // necessary.
    PostOnFailure(link_.Command(pr::kOpToReady));
    return rc;
}

// "YX0000" with up to five "ER" answers posted and asked again.
int CReaderEngine::AskAxisAtPark() {
    for (int replies = 0;; ++replies) {
        std::uint16_t value = 0, error = 0;
        if (const int rc = link_.TextQueryEx(pr::kAxisStatus, value, error)) return PostOnFailure(rc);
        if (error == 0) {
            axisStatus_ = value;
            return st::kSuccess;
        }
        // The reader is asked at most six times: five "ER" answers are posted, the sixth is
        // returned to the caller unposted.
        if (replies == kAxisErrorRepeats) return error;
        events_.PostError(error);
    }
}

// Waits for the axis initialisation to end, at most the parking time-out
// (the command lock is held meanwhile, so the wait must end).
int CReaderEngine::WaitAxisAfterInit() {
    const std::int64_t start = clock_.NowMs();
    for (;;) {
        if (clock_.NowMs() - start > pr::kStartTimeoutMs) return CommandToReadyAfter(st::kParkTimeout);
        clock_.SleepMs(kAxisWaitMs);
        std::uint16_t value = 0, error = 0;
        if (const int rc = link_.TextQueryEx(pr::kAxisStatus, value, error)) return CommandToReadyAfter(rc);
        // "ER" answers have no limit of their own here; only the 20 s time-out ends them.
        if (error != 0) {
            events_.PostError(error);
            continue;
        }
        axisStatus_ = value;
        // The same two values StopYAxis takes as the axis being at rest.
        if (value == 4 || value == 0) return st::kSuccess;
    }
}

// Returns as soon as the move to the park position has been accepted, with kParking set for the
// rest. The order matters: the axis must be at rest before opcode 2 is sent, and initialised where
// needed before it is moved.
int CReaderEngine::Park() {
    if (state_ != kReady) return st::kWrongState;
    if (simulation_) {
        countdown_ = 3000;
        SetState(kParking);
        return st::kSuccess;
    }
    std::lock_guard lock(commandLock_);
    if (const int rc = AskAxisAtPark()) return rc;
    // Refused before opcode 2 has been sent, so the reader need not be told to go back to rest.
    if (axisStatus_ != 4 && axisStatus_ != 0) return st::kAxisBusyAtPark;
    if (const int rc = link_.Command(pr::kOpPrepareMotion)) return PostOnFailure(rc);
    std::uint16_t value = 0;
    if (axisStatus_ == 0) {
        if (const int rc = link_.TextQuery(pr::kAxisInit, value)) return CommandToReadyAfter(rc);
        // A plain return is enough, since WaitAxisAfterInit has already sent the reader back to
        // rest on each of its failures.
        if (const int rc = WaitAxisAfterInit()) return rc;
    }
    if (const int rc = link_.TextQuery(pr::kAxisToParkPosition, value)) return CommandToReadyAfter(rc);
    SetState(kParking);
    return st::kSuccess;
}

// Only sends the Y axis to the erase position; the eraser itself is switched on later by
// EraseBeforeStart.
int CReaderEngine::Erase() {
    if (state_ != kSpinning) return st::kWrongState;
    if (sysInfo_.Get().eraser == 0) return st::kNoEraser;
    std::lock_guard lock(commandLock_);
    if (simulation_) {
        countdown_ = 120000;
        progress_ = 0;
        SetState(kErasing);
        return st::kSuccess;
    }
    std::uint16_t value = 0;
    if (const int rc = link_.TextQuery(pr::kAxisToErasePosition, value)) return PostOnFailure(rc);
    progress_ = -1;
    commandTimeMs_ = clock_.NowMs();
    SetState(kErasing);
    return st::kSuccess;
}

// Accepts 0 to 1800000 ms, which is 30 minutes. A change during an erase is refused because
// EraseRunning works out its percentage from eraseTime_ afresh in each cycle.
int CReaderEngine::SetEraseTime(int ms) {
    if (ms < 0 || ms > kMaxEraseTimeMs) return st::kArgumentOutOfRange;
    if (state_ == kErasing) return st::kWrongState;
    eraseTime_ = ms;
    return st::kSuccess;
}

void CReaderEngine::HandleErasing() {
    if (progress_ < 0) return EraseBeforeStart();
    EraseRunning();
}

void CReaderEngine::EraseBeforeStart() {
    if (clock_.NowMs() - commandTimeMs_ > pr::kStartLimitMs) {
        events_.PostError(st::kEraseNotStarted);
        DrainErrors();
        SetState(kSpinning);
        Stop();
        return;
    }
    if (!PollStatus()) return;
    // The fault and fatal values are also below kReaderMotion, so they must be tested first to get
    // their own error numbers.
    if (readerStatus_ == 0) return Fail(st::kEraseFault);
    if (readerStatus_ == pr::kReaderFatal) return FailAndReset(st::kEraseFatal);
    if (readerStatus_ < pr::kReaderMotion) return Fail(st::kEraseReaderNotReady);
    if (!AxisPositionIs(0, false)) return;
    idleScanCycles_ = 0;
    // From here HandleErasing goes to EraseRunning, and the erase time is measured from just
    // before the command.
    progress_ = 0;
    eraseStartMs_ = clock_.NowMs();
    if (const int rc = link_.Command(pr::kOpStartErase)) {
        PostKitStatus();
        events_.PostError(rc);
        DrainErrors();
        // DrainErrors may have ended the connection; setting kSpinning then would hide that.
        if (state_ != kDisconnected) SetState(kSpinning);
    }
}

void CReaderEngine::EraseRunning() {
    if (!PollStatus()) return;
    if (readerStatus_ < pr::kReaderMotion) {
        events_.PostError(st::kEraseReaderNotReady);
        DrainErrors();
        if (readerStatus_ == pr::kReaderFatal && link_.ResetController()) PostKitStatus();
        return SetState(kDisconnected);
    }
    if (driveStatus_ == 0) return FailToReady(st::kDriveStoppedErasing);
    const std::int64_t eraseTime = eraseTime_;
    const std::int64_t elapsed = clock_.NowMs() - eraseStartMs_;
    // With an erase time of 60000 ms, 15000 ms elapsed give 25. A time of 0 would divide by zero,
    // so it counts as 100 at once.
    const int percent = eraseTime == 0 ? 100 : static_cast<int>(std::min<std::int64_t>(100, elapsed * 100 / eraseTime));
    if (percent > progress_) {
        progress_ = percent;
        events_.PostEraseProgress(percent);
    }
    if (percent < 100) return;
    if (const int rc = link_.Command(pr::kOpEndErase)) {
        PostKitStatus();
        events_.PostError(rc);
        DrainErrors();
        // The state stays kErasing, so the next cycle computes 100 again and resends opcode 7
        // without posting the progress twice.
        return;  // asked again next cycle
    }
    SetState(kSpinning);
}

}  // namespace vanto
