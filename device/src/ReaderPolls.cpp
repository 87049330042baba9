// The device thread's questions to the reader: status byte, carousel drive,
// Y axis, the error drain, and the two stop helpers. The caller holds the
// command lock.

#include "CReaderEngine.h"

#include "vanto/DeviceStatus.h"
#include "ReaderProtocol.h"

namespace vanto {

namespace st = status;
namespace pr = protocol;

namespace {
constexpr int kFailuresToDisconnect = 5;  // consecutive failed polls that end the connection
constexpr int kErrorRepeats = 5;          // "ER" replies posted and asked again before giving up
constexpr std::int64_t kDriveStopWaitMs = 50;
constexpr std::int64_t kAxisStopWaitMs = 150;
}  // namespace

void CReaderEngine::CountStatusFailure() {
    if (++statusFailures_ >= kFailuresToDisconnect) SetState(kDisconnected);
}

void CReaderEngine::CountFailure(int& counter) {
    if (++counter >= kFailuresToDisconnect) {
        DrainErrors();
        SetState(kDisconnected);
    }
}

int CReaderEngine::PollStatusByte() {
    std::uint8_t status = 0;
    const int rc = link_.QueryU8(pr::kOpReaderStatus, status);
    if (rc != st::kSuccess) {
        PostKitStatus();
        events_.PostError(rc);
        CountStatusFailure();
        return rc;
    }
    readerStatus_ = status;
    statusFailures_ = 0;
    return st::kSuccess;
}

int CReaderEngine::PollCarouselDrive() {
    for (int replies = 0;; ++replies) {
        std::uint16_t value = static_cast<std::uint16_t>(driveStatus_), error = 0;
        if (const int rc = link_.TextQueryEx(pr::kDriveStatus, value, error)) {
            PostKitStatus();
            CountFailure(driveFailures_);
            return rc;
        }
        driveFailures_ = 0;
        // 212 means the drive has no new status; the last one stands.
        if (error == 0 || error == pr::kDriveBusyError) {
            driveStatus_ = value;
            return st::kSuccess;
        }
        if (replies == kErrorRepeats) return error;
        events_.PostError(error);
    }
}

int CReaderEngine::PollYAxis() {
    for (int replies = 0;; ++replies) {
        std::uint16_t value = static_cast<std::uint16_t>(axisStatus_), error = 0;
        if (const int rc = link_.TextQueryEx(pr::kAxisStatus, value, error)) {
            PostKitStatus();
            CountFailure(axisFailures_);
            return rc;
        }
        axisFailures_ = 0;
        if (error == 0) {
            axisStatus_ = value;
            return st::kSuccess;
        }
        if (replies == kErrorRepeats) return error;
        events_.PostError(error);
    }
}

bool CReaderEngine::PollStatus() {
    if (PollStatusByte() != st::kSuccess) return false;
    int rc = PollCarouselDrive();
    if (rc == st::kSuccess) rc = PollYAxis();
    if (rc != st::kSuccess) {
        events_.PostError(rc);
        return false;
    }
    return true;
}

void CReaderEngine::DrainErrors() {
    while (state_ != kDisconnected) {
        std::uint8_t number = 0;
        if (const int rc = link_.ReadNextError(number)) {
            PostKitStatus();
            events_.PostError(rc);
            CountStatusFailure();
            continue;
        }
        if (number == 0) return;
        events_.PostError(number);
    }
}

// Both stop helpers post each "ER" answer and ask again, for at most the
// stopping state's time-out: a reader that never answers otherwise must not
// hold the command lock for ever.
int CReaderEngine::PollUntilAnswered(int (CReaderEngine::*poll)()) {
    const std::int64_t start = clock_.NowMs();
    while (const int rc = (this->*poll)()) {
        events_.PostError(rc);
        if (state_ == kDisconnected) return rc;
        if (clock_.NowMs() - start > pr::kStopTimeoutMs) return st::kStopTimeout;
    }
    return st::kSuccess;
}

int CReaderEngine::StopCarouselDrive() {
    if (const int rc = PollUntilAnswered(&CReaderEngine::PollCarouselDrive)) return rc;
    if (driveStatus_ == 0) return st::kSuccess;
    std::uint16_t value = 0;
    if (const int rc = link_.TextQuery(pr::kDriveStop, value)) return PostOnFailure(rc);
    clock_.SleepMs(kDriveStopWaitMs);
    return st::kSuccess;
}

int CReaderEngine::StopYAxis() {
    auto pollUntilAnswered = [this] { return PollUntilAnswered(&CReaderEngine::PollYAxis); };
    auto atRest = [this] { return axisStatus_ == 4 || axisStatus_ == 0; };
    if (const int rc = pollUntilAnswered()) return rc;
    if (atRest()) return st::kSuccess;
    std::uint16_t value = 0;
    if (const int rc = link_.TextQuery(pr::kAxisStop, value)) return PostOnFailure(rc);
    clock_.SleepMs(kAxisStopWaitMs);
    if (const int rc = pollUntilAnswered()) return rc;
    if (atRest()) return st::kSuccess;
    if (const int rc = link_.TextQuery(pr::kAxisStop, value)) return PostOnFailure(rc);
    clock_.SleepMs(kAxisStopWaitMs);
    return st::kSuccess;
}

}  // namespace vanto
