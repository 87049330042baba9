// Scans: the four scan calls, what the device thread does in state 6
// (waiting for the Y axis at the start position, starting the scan,
// collecting image lines, progress) and the delivery of the image as a
// memory block, a TIFF file or both.

#include "CReaderEngine.h"

#include "vanto/DeviceStatus.h"
#include "ImageMemory.h"
#include "ReaderProtocol.h"

#include <cstdio>

namespace vanto {

namespace st = status;
namespace pr = protocol;

namespace {
// Takes a scan from the caller's request to the finished image. ScanEx validates the request,
// reserves the memory or file, sends the Y axis off and sets kScanning; the device thread then
// waits for the axis, starts the scan and stores lines until the image is full or the reader gives
// out. A negative progress_ marks the waiting phase, and deliveryPending_ makes sure an image is
// handed over at most once. The command lock is released only around the image-pipe read, so the
// state has to be checked again afterwards.
constexpr std::size_t kImageChunkBytes = 2048;   // one image-pipe read
constexpr int kSpeedClasses = 7;

// Mode 1 is memory, 2 is file, 3 is both. Mode 0 asks for neither, so such a scan yields progress
// but no image.
bool WantsMemory(int mode) { return mode == 1 || mode == 3; }
bool WantsFile(int mode) { return mode == 2 || mode == 3; }
}  // namespace

int CReaderEngine::Scan(int x, int y, int width, int height, int dpi) {
    return ScanEx(x, y, width, height, dpi, dpi, 0);
}

int CReaderEngine::ScanSC(int x, int y, int width, int height, int dpi, int speedClass) {
    return ScanExSC(x, y, width, height, dpi, dpi, speedClass);
}

// The scan PMT becomes the table value of the class.
int CReaderEngine::ScanExSC(int x, int y, int width, int height, int xdpi, int ydpi, int speedClass) {
    if (!sysInfo_.SpeedTableLoaded()) return st::kNoSpeedTable;
    int offset = 0;
    // ScanEx adds the calibration back, so it is subtracted here: a table value of 520 with a
    // calibration of 500 gives offset 20 and a scan PMT of 520. A class outside 0 to 6 leaves the
    // offset at 0, which means the plain calibration value.
    if (speedClass >= 0 && speedClass < kSpeedClasses)
        offset = sysInfo_.SpeedTable()[static_cast<std::size_t>(speedClass)] - sysInfo_.Get().pmtCalibration;
    return ScanEx(x, y, width, height, xdpi, ydpi, offset);
}

// Returns once the axis is on its way to the start line. Everything that can be refused is checked
// before the image is reserved, and the image is reserved before the reader is asked to move.
int CReaderEngine::ScanEx(int x, int y, int width, int height, int xdpi, int ydpi, int pmtOffset) {
    if (state_ != kSpinning) return st::kWrongState;
    const int type = simulation_ ? simulatedCarousel_.load() : carouselType_.load();
    if (!ScanCarouselAccepted(deviceFamily_, type)) return st::kCarouselNotValid;
    const ScanRequest request{type, x, y, width, height, xdpi, ydpi};
    const int scanPmt = sysInfo_.Get().pmtCalibration + pmtOffset;
    // The sum is checked as an int, before the cast to 16 bits below could disguise a negative or
    // oversized value.
    if (const int rc = CheckScanLimits(request, scanPmt)) return rc;
    std::lock_guard lock(commandLock_);
    scan_ = ComputeScanGeometry(request);
    scanPmt_ = static_cast<std::uint16_t>(scanPmt);
    // The mode is copied for this scan, so delivery uses the mode the image was prepared with even
    // if SetImageMode is called once the scan has ended.
    scanImageMode_ = imageMode_;
    if (const int rc = PrepareImage(xdpi, ydpi)) return rc;
    if (simulation_) {
        simulatedLines_ = 0;
        progress_ = 0;
        deliveryPending_ = true;
        SetState(kScanning);
        return st::kSuccess;
    }
    ApplyReaderOrigin(scan_, type);
    // Both formats give six characters, such as "YM073A", and the terminating null makes seven.
    char text[8];
    std::uint16_t value = 0;
    std::snprintf(text, sizeof text, pr::kAxisRateFormat, scan_.yRateWord);
    int rc = link_.TextQuery(text, value);
    if (!rc) {
        std::snprintf(text, sizeof text, pr::kAxisMoveFormat, scan_.yStart);
        rc = link_.TextQuery(text, value);
    }
    // The state is still kSpinning here, so dropping the image is all the undoing needed on the
    // engine's side.
    if (rc) {
        PostKitStatus();
        DropImage();
        return rc;
    }
    progress_ = -1;
    commandTimeMs_ = clock_.NowMs();
    deliveryPending_ = true;
    SetState(kScanning);
    return st::kSuccess;
}

// Image memory and TIFF file as the image mode asks.
int CReaderEngine::PrepareImage(int xdpi, int ydpi) {
    // The previous scan's memory lives until this point, so a buffer posted by Deliver must not be
    // used through its old pointer once a new scan is being prepared.
    ReleaseImage();
    if (WantsMemory(scanImageMode_)) {
        image_ = AllocateImageMemory(scan_.width, scan_.height);
        if (!image_) return st::kNoImageMemory;
    }
    if (WantsFile(scanImageMode_)) {
        if (const int rc = tiff_.Open(scan_.width, scan_.height, static_cast<std::uint32_t>(xdpi),
                                      static_cast<std::uint32_t>(ydpi))) {
            // In mode 3 the memory is already allocated when opening the file fails, and the
            // refused scan must not keep it.
            ReleaseImage();
            return rc;
        }
    }
    return st::kSuccess;
}

void CReaderEngine::ReleaseImage() {
    FreeImageMemory(image_);
    image_ = nullptr;
}

// A failed scan keeps nothing.
void CReaderEngine::DropImage() {
    ReleaseImage();
    tiff_.Discard();
    deliveryPending_ = false;
}

void CReaderEngine::Deliver(bool complete) {
    // Several paths can end a scan; the first to get here clears the flag and later calls do
    // nothing. DropImage clears it too, so a dropped image is never posted.
    if (!deliveryPending_) return;
    deliveryPending_ = false;
    // image_ keeps its pointer after posting; the memory is freed by a later ReleaseImage, not
    // here.
    if (WantsMemory(scanImageMode_) && image_) events_.PostImageBuffer(scan_.width, scan_.height, image_);
    if (WantsFile(scanImageMode_) && tiff_.IsOpen()) {
        if (const int rc = tiff_.Finish(complete)) events_.PostError(rc);
        events_.PostImageFile(tiff_.Path());
    }
}

void CReaderEngine::HandleScanning() {
    if (progress_ < 0) return ScanBeforeStart();
    ScanRunning();
}

void CReaderEngine::ScanBeforeStart() {
    if (clock_.NowMs() - commandTimeMs_ > pr::kStartLimitMs) {
        events_.PostError(st::kScanNotStarted);
        DropImage();
        DrainErrors();
        SetState(kSpinning);
        Stop();
        return;
    }
    if (!PollStatus()) {
        if (state_ == kDisconnected) DropImage();
        return;
    }
    // Until the scan has started there are no lines worth keeping, so the image is dropped rather
    // than delivered in part.
    if (readerStatus_ < pr::kReaderMotion) {
        DropImage();
        if (readerStatus_ == 0) return Fail(st::kScanningFault);
        if (readerStatus_ == pr::kReaderFatal) return FailAndReset(st::kScanningFatal);
        return Fail(st::kScanReaderNotReady);
    }
    if (!AxisPositionIs(scan_.yStart, true)) return;
    // On success the first chunk is read in the same cycle.
    if (StartScanAtPosition()) ScanRunning();
}

// "YP0000" equals `target`; failures count toward a disconnect.
bool CReaderEngine::AxisPositionIs(int target, bool dropImageOnLoss) {
    // False means either "not there yet" or "the question failed"; in both cases the caller simply
    // leaves the step for a later cycle.
    std::uint16_t position = 0;
    if (const int rc = link_.TextQuery(pr::kAxisPosition, position)) {
        PostKitStatus();
        events_.PostError(rc);
        if (axisFailures_ + 1 >= 5 && dropImageOnLoss) DropImage();
        CountFailure(axisFailures_);
        return false;
    }
    axisFailures_ = 0;
    return position == target;
}

bool CReaderEngine::StartScanAtPosition() {
    if (link_.ResetImagePipe()) PostKitStatus();
    // Assembler, counters and the no-data clock are reset before opcode 4 goes out, so nothing
    // from an earlier scan is counted in this one.
    assembler_.Start(scan_.rawSamplesPerLine, scan_.binning);
    stored_ = 0;
    idleScanCycles_ = 0;
    progress_ = 0;
    lastDataMs_ = clock_.NowMs();
    if (const int rc = link_.CommandBytes(pr::kOpStartScan, BuildScanBlock(scanPmt_, scan_))) {
        PostKitStatus();
        events_.PostError(rc);
        StopYAxis();
        DropImage();
        DrainErrors();
        if (state_ != kDisconnected) SetState(kSpinning);
        return false;
    }
    return true;
}

// The image pipe is read with the command lock released, so that a Stop
// can run between chunks; the lines are stored under the lock again, and
// only while the scan is still running, because a Stop hands the image over.
void CReaderEngine::ScanRunning() {
    std::uint8_t chunk[kImageChunkBytes];
    std::size_t received = 0;
    commandLock_.unlock();  // the device thread holds it exactly once here
    const int readRc = link_.ReadImageData(chunk, received);
    commandLock_.lock();
    if (readRc) {
        PostKitStatus();
        events_.PostError(readRc);
    }
    // While the lock was free, a Stop may have ended this scan, and a new ScanEx may even have
    // begun another. The second case shows as kScanning with progress_ at -1; the chunk then
    // belongs to the old scan and must not be stored.
    if (state_ != kScanning || progress_ < 0) return;
    // Any bytes restart the 5 s limit, even if they do not complete a line.
    if (received > 0) lastDataMs_ = clock_.NowMs();
    assembler_.Append({chunk, received}, [this](std::span<const std::uint16_t> line) { StoreLine(line); });
    ReportScanProgress();
    if (stored_ >= scan_.width * scan_.height) return FinishCompleteScan();
    if (PollStatusByte() != st::kSuccess) {
        // Lines already stored are handed over as an incomplete image when the connection ends.
        if (state_ == kDisconnected) Deliver(false);
        return;
    }
    if (readerStatus_ >= pr::kReaderMotion) {
        if (clock_.NowMs() - lastDataMs_ > pr::kNoDataLimitMs) EndScanWithoutData();
        ++idleScanCycles_;
        return;
    }
    EndScanReaderLost();
}

void CReaderEngine::StoreLine(std::span<const std::uint16_t> pixels) {
    const std::uint32_t total = scan_.width * scan_.height;
    if (stored_ >= total) return;  // the reader sent more than asked for
    // image_ is null when the mode wants no memory. The copy relies on each line holding exactly
    // scan_.width pixels, as stored_ moves on by that amount whatever the span's size.
    if (image_) std::copy(pixels.begin(), pixels.end(), image_ + stored_);
    if (WantsFile(scanImageMode_)) {
        // A failed write is posted but does not stop the scan; the line still counts as stored.
        if (const int rc = tiff_.WriteLine(pixels)) events_.PostError(rc);
    }
    stored_ += scan_.width;
    idleScanCycles_ = 0;
}

void CReaderEngine::ReportScanProgress() {
    const double total = static_cast<double>(scan_.height) * scan_.width;
    // With 200 lines of 1000 pixels, 50000 stored pixels give 25. The fraction is cut off, so 99.9
    // still reports 99.
    const int percent = total > 0 ? static_cast<int>(stored_ / total * 100.0) : 100;
    if (percent > progress_) {
        progress_ = percent;
        events_.PostScanProgress(percent);
    }
}

// The image is delivered before the remaining questions are asked, so a failure in those cannot
// hold it back. A failed end command is posted and likewise does not withhold it.
void CReaderEngine::FinishCompleteScan() {
    if (link_.Command(pr::kOpEndScan)) PostKitStatus();
    Deliver(true);
    std::uint32_t scans = 0;
    if (const int rc = link_.QueryU32(pr::kOpNumberOfScans, scans)) {
        PostKitStatus();
        events_.PostError(rc);
    } else {
        sysInfo_.SetNumberOfScans(static_cast<std::int32_t>(scans));
    }
    if (const int rc = StopYAxis()) events_.PostError(rc);
    DrainErrors();
    if (state_ != kDisconnected) SetState(kSpinning);
}

// Hands over what has arrived, marked incomplete, then stops the carousel as well.
void CReaderEngine::EndScanWithoutData() {
    events_.PostError(st::kNoImageData);
    Deliver(false);
    std::uint32_t scans = 0;
    if (PostOnFailure(link_.QueryU32(pr::kOpNumberOfScans, scans)) == st::kSuccess)
        sysInfo_.SetNumberOfScans(static_cast<std::int32_t>(scans));
    StopYAxis();
    DrainErrors();
    if (state_ == kDisconnected) return;
    // Delivery is already done at this point, so the Stop that follows cannot post the image a
    // second time.
    SetState(kSpinning);
    Stop();
}

// The status byte fell below kReaderMotion during the scan. The partial image is delivered first,
// and the connection is ended whatever the later questions answer; only the fatal status also
// resets the controller.
void CReaderEngine::EndScanReaderLost() {
    if (readerStatus_ != 0) events_.PostError(st::kScanReaderNotReady);
    Deliver(false);
    std::uint32_t scans = 0;
    if (PostOnFailure(link_.QueryU32(pr::kOpNumberOfScans, scans)) == st::kSuccess)
        sysInfo_.SetNumberOfScans(static_cast<std::int32_t>(scans));
    DrainErrors();
    StopYAxis();
    if (readerStatus_ == pr::kReaderFatal && link_.ResetController()) PostKitStatus();
    SetState(kDisconnected);
}

int CReaderEngine::SetImageMode(int mode) {
    if (mode < 0 || mode > 3) return st::kArgumentOutOfRange;
    if (state_ == kScanning) return st::kWrongState;
    imageMode_ = mode;
    return st::kSuccess;
}

}  // namespace vanto
