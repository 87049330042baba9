// What the device thread does in each reader state, once per cycle, after
// asking the reader for its status. The caller holds the command lock.

#include "CReaderEngine.h"

#include "vanto/DeviceStatus.h"
#include "ReaderProtocol.h"

#include <cstdio>

namespace vanto {

namespace st = status;
namespace pr = protocol;

namespace {
// Waited in HandleDoorOpen between the axis initialisation query and the change to kInitializing.
// The sleep runs inside the cycle, so the command lock stays held for these 50 ms.
constexpr std::int64_t kAxisInitSettleMs = 50;


// Transport rate word of the carousel drive for a reader type code.
std::uint16_t RateWord(int code) {
    // Codes 1, 3, 5 and 33 are accepted by CarouselCodeAccepted for one family or the other but
    // have no case here, so they take the default word.
    switch (code) {
    case 2: case 9: case 17: return 0xFD7E;
    case 59: return 0x0DAC;
    case 60: return 0x09C4;
    case 61: case 63: case 65: return 0x09D0;
    case 62: case 64: case 66: return 0x07D4;
    default: return 0xFE1E;
    }
}

// Reader codes 63 and 64. For these the drive is tuned twice: LearnCarouselType sends the first
// step, HandleCarousel the second one at speed.
bool NeedsTuning(int type) { return type == 319 || type == 320; }
}  // namespace

bool CReaderEngine::TimedOut(std::int64_t ms) const { return clock_.NowMs() - stateEntryMs_ > ms; }

// Ends the session: HandleState answers kDisconnected by setting stop_, so no further state is
// handled normally after this.
void CReaderEngine::Fail(int code) {
    events_.PostError(code);
    DrainErrors();
    SetState(kDisconnected);
}

// The reset comes last, when the error is posted and the state is already kDisconnected; a reset
// that fails only adds the kit status.
void CReaderEngine::FailAndReset(int code) {
    Fail(code);
    if (link_.ResetController()) PostKitStatus();
}

// The state becomes kReady even when the command fails. If the reader then still reports motion
// mode, HandleReady sends the same command again through AcknowledgeMotionMode.
void CReaderEngine::ToReady() {
    if (const int rc = link_.Command(pr::kOpToReady)) {
        PostKitStatus();
        events_.PostError(rc);
        DrainErrors();
    }
    SetState(kReady);
}

// Unlike ToReady, this posts the cause first and drains the errors even when the command succeeds.
void CReaderEngine::FailToReady(int code) {
    events_.PostError(code);
    if (const int rc = link_.Command(pr::kOpToReady)) {
        PostKitStatus();
        events_.PostError(rc);
    }
    DrainErrors();
    SetState(kReady);
}

// state_ is read once per call, so a state set by a handler is acted on in the next cycle, after a
// fresh look at the reader.
void CReaderEngine::HandleState() {
    switch (state_) {
    case kDisconnected: stop_.Set(); break;
    case kInitializing: HandleInitializing(); break;
    case kDoorOpen: HandleDoorOpen(); break;
    case kReady: HandleReady(); break;
    case kStarting: HandleStarting(); break;
    case kSpinning: HandleSpinning(); break;
    case kScanning: HandleScanning(); break;
    case kStopping: HandleStoppingLike(pr::kStopTimeoutMs, st::kStopTimeout, st::kStoppingLost); break;
    case kCarouselDetection: HandleStoppingLike(pr::kStartTimeoutMs, st::kDetectionTimeout, st::kDetectionLost); break;
    case kParking: HandleStoppingLike(pr::kStartTimeoutMs, st::kParkTimeout, st::kParkingLost); break;
    case kErasing: HandleErasing(); break;
    default:
        DrainErrors();
        SetState(kDisconnected);
        break;
    }
}

void CReaderEngine::HandleInitializing() {
    // Tested before the poll, so that polls returning false cycle after cycle cannot keep the
    // reader in this state for ever.
    if (TimedOut(pr::kStartTimeoutMs)) return FailAndReset(st::kInitTimeout);
    if (!PollStatus()) return;
    const bool atRest = driveStatus_ == 0 && axisStatus_ == 4;
    switch (readerStatus_) {
    case pr::kReaderFault: return Fail(st::kInitFault);
    case pr::kReaderFatal: return FailAndReset(st::kInitFatal);
    case pr::kReaderDoorOpen: return SetState(kDoorOpen);
    case pr::kReaderIdle:
        // Idle alone is not enough: until the drive reports 0 and the axis 4, the state is kept
        // and the next cycle looks again, up to the time-out.
        if (!atRest) return;
        homed_ = true;
        return SetState(kReady);
    case pr::kReaderMotion:
        if (!atRest) return;
        // A failure here does not hold back kReady, because HandleReady repeats the command while
        // the reader reports motion mode.
        if (link_.Command(pr::kOpToReady)) PostKitStatus();
        homed_ = true;
        return SetState(kReady);
    case pr::kReaderScanning: return Fail(st::kInitScanning);
    case pr::kReaderErasing: return Fail(st::kInitErasing);
    default: return;
    }
}

// Reader status 5 while at rest: the reader is still in motion mode.
void CReaderEngine::AcknowledgeMotionMode() {
    if (link_.Command(pr::kOpToReady)) {
        PostKitStatus();
        DrainErrors();
    }
}

void CReaderEngine::HandleDoorOpen() {
    if (!PollStatus()) return;
    switch (readerStatus_) {
    case pr::kReaderFault: return Fail(st::kDoorOpenFault);
    case pr::kReaderFatal: return FailAndReset(st::kDoorOpenFatal);
    case pr::kReaderNotHomed: return SetState(kInitializing);
    case pr::kReaderIdle: {
        // homed_ is set by HandleInitializing. Without it the axis is initialised first, and the
        // way to kReady leads through kInitializing, which waits for rest.
        if (homed_) return SetState(kReady);
        std::uint16_t value = 0;
        if (const int rc = link_.TextQuery(pr::kAxisInit, value)) {
            PostKitStatus();
            events_.PostError(rc);
            // The state stays kDoorOpen, so the next cycle that finds the reader idle tries the
            // axis initialisation again.
            return;
        }
        clock_.SleepMs(kAxisInitSettleMs);
        return SetState(kInitializing);
    }
    case pr::kReaderMotion: return AcknowledgeMotionMode();
    default: return;
    }
}

void CReaderEngine::HandleReady() {
    if (!PollStatus()) return;
    switch (readerStatus_) {
    case pr::kReaderFault: return Fail(st::kReadyFault);
    case pr::kReaderFatal: return FailAndReset(st::kReadyFatal);
    case pr::kReaderNotHomed: return SetState(kInitializing);
    case pr::kReaderDoorOpen: return SetState(kDoorOpen);
    case pr::kReaderMotion: return AcknowledgeMotionMode();
    default: return;
    }
}

void CReaderEngine::HandleStarting() {
    if (TimedOut(pr::kStartTimeoutMs)) return FailAndReset(st::kStartTimeout);
    if (!PollStatus()) return;
    // Fault and fatal come ahead of the range test below, so each keeps its own code and fatal
    // gets its controller reset.
    if (readerStatus_ == pr::kReaderFault) return Fail(st::kStartingFault);
    if (readerStatus_ == pr::kReaderFatal) return FailAndReset(st::kStartingFatal);
    if (readerStatus_ < pr::kReaderMotion) return Fail(st::kSpinLost);
    HandleCarousel();
}

void CReaderEngine::HandleSpinning() {
    if (!PollStatus()) return;
    if (readerStatus_ == pr::kReaderFault) return Fail(st::kSpinningFault);
    if (readerStatus_ == pr::kReaderFatal) return FailAndReset(st::kSpinningFatal);
    if (readerStatus_ < pr::kReaderMotion) return Fail(st::kSpinningLost);
    // Drive status 5 means at speed and changes nothing. 0 is reported as an error and leads to
    // kReady, 1 to 4 go back to kStarting, and above 5 the drive is taken to be stopping.
    if (driveStatus_ == 0) return FailToReady(st::kDriveStoppedSpinning);
    if (driveStatus_ < 5) {
        DrainErrors();
        return SetState(kStarting);
    }
    if (driveStatus_ > 5) {
        DrainErrors();
        SetState(kStopping);
    }
}

// States 7, 8 and 9: a motion is running and ends when the reader is at rest.
void CReaderEngine::HandleStoppingLike(int timeoutMs, int timeoutCode, int lostCode) {
    if (TimedOut(timeoutMs)) return Fail(timeoutCode);
    if (!PollStatus()) return;
    if (readerStatus_ < pr::kReaderMotion) {
        events_.PostError(lostCode);
        DrainErrors();
        // Written out instead of calling FailAndReset, because the posted code is the caller's
        // lostCode for every status below motion; only fatal also resets the controller.
        if (readerStatus_ == pr::kReaderFatal && link_.ResetController()) PostKitStatus();
        return SetState(kDisconnected);
    }
    // Each state waits only for the part it moves. With drive 0 and axis 2, carousel detection is
    // done, but stopping goes on until the axis reports 4 or 0.
    const bool driveStopped = driveStatus_ == 0;
    const bool axisAtRest = axisStatus_ == 4 || axisStatus_ == 0;
    const bool done = state_ == kCarouselDetection ? driveStopped
                    : state_ == kParking           ? axisAtRest
                                                   : driveStopped && axisAtRest;
    if (done) ToReady();
}

// Learns the carousel type once per spin-up and sets the drive's rate word.
// False when the cycle ends here.
bool CReaderEngine::LearnCarouselType() {
    // A true result lets HandleCarousel go on to check the drive in the same cycle, even if the
    // type is still unknown.
    std::uint16_t code = 0;
    if (const int rc = link_.TextQuery(pr::kCarouselType, code)) {
        PostKitStatus();
        events_.PostError(rc);
        DrainErrors();
        return false;
    }
    // carouselType_ stays kCarouselUnknown, so the next cycle of the spin-up asks again.
    if (code == pr::kCodeUnknown) return true;
    if (code == pr::kCodeUnreadable || code == 0) {
        carouselType_ = code == 0 ? kCarouselNone : kCarouselUnreadable;
        events_.PostCarouselType(carouselType_);
        return true;
    }
    if (!CarouselCodeAccepted(deviceFamily_, code)) {
        // Replacing kCarouselUnknown keeps later cycles from asking again, and lets
        // ReportDriveStoppedWhileStarting name the reason once the drive stands still.
        carouselType_ = kCarouselNotValid;
        events_.PostError(st::kCarouselNotValid);
        Stop();
        return false;
    }
    // Code 63, for example, gives type 319 and the rate word 0x09D0.
    carouselType_ = pr::kTypeBase + code;
    char rate[8];
    std::snprintf(rate, sizeof rate, pr::kDriveRateFormat, RateWord(code));
    std::uint16_t value = 0;
    if (const int rc = link_.TextQuery(rate, value)) {
        PostKitStatus();
        events_.PostError(rc);
        DrainErrors();
        // Back to unknown, so that the next cycle repeats both the type query and the rate
        // setting. The type event has not been posted yet, as it comes only after the rate is
        // accepted.
        carouselType_ = kCarouselUnknown;
        return false;
    }
    // The step counter keeps the first tuning from being sent twice; step 1 is what HandleCarousel
    // looks for at speed. A failed tuning command is posted but does not end the spin-up.
    if (NeedsTuning(carouselType_) && tuningStep_ == 0) {
        PostOnFailure(link_.CommandU16(pr::kOpDriveTuning, pr::kTuningFirst));
        PostOnFailure(link_.Command(pr::kOpApplyTuning));
        tuningStep_ = 1;
    }
    events_.PostCarouselType(carouselType_);
    return true;
}

void CReaderEngine::ReportDriveStoppedWhileStarting() {
    switch (carouselType_) {
    case kCarouselNone: events_.PostError(st::kDriveStoppedNoCarousel); break;
    case kCarouselUnknown: events_.PostError(st::kDriveStoppedTypeUnknown); break;
    case kCarouselUnreadable: events_.PostError(st::kDriveStoppedTypeUnreadable); break;
    case kCarouselNotValid: events_.PostError(st::kCarouselNotValid); break;
    default:
        events_.PostError(st::kDriveStoppedKnownType);
        DrainErrors();
        break;
    }
    // A drive that stops during spin-up ends in kReady for every carousel type, not in
    // kDisconnected, so the session goes on.
    ToReady();
}

void CReaderEngine::HandleCarousel() {
    // Once a type is known the query is skipped, and later cycles only watch the drive.
    if (carouselType_ == kCarouselUnknown && !LearnCarouselType()) return;
    if (driveStatus_ == 0) return ReportDriveStoppedWhileStarting();
    // Still gaining speed: wait for the next cycle. HandleStarting's time-out limits how long this
    // can last.
    if (driveStatus_ != 5) return;
    if (!NeedsTuning(carouselType_)) return SetState(kSpinning);
    if (tuningStep_ != 1) return;
    PostOnFailure(link_.CommandU16(pr::kOpDriveTuning, pr::kTuningAtSpeed));
    PostOnFailure(link_.Command(pr::kOpApplyTuning));
    tuningStep_ = 2;
    SetState(kSpinning);
}

}  // namespace vanto
