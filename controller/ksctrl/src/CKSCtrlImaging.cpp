// The image-processing thread: started by the first start-up, it takes each
// image block that the sink stores and hands it to the pipeline, waits for
// the attribute block of a finished image and records the scan. It ends
// only with the controller (a disconnection leaves it waiting for the next
// block, so a later connection still has it), and is never killed: every
// wait of its own ends when the controller stops, and destruction waits
// the grace time for it (see Destroy).

#include "CKSCtrl.h"

#include "CStringTable.h"
#include "ControllerLog.h"

#include "usage/CUsageRecords.h"

#include <algorithm>

namespace ksctrl {

namespace {
// The ready wait after a calibration scan: at most 31 posts of string 306
// "Scanning..." at 70 % upwards, 400 ms apart.
constexpr int kReadyWaitPosts = 30;
constexpr int kReadyWaitBase = 70;
constexpr std::int64_t kReadyWaitSleepMs = 400;
}  // namespace

void CKSCtrl::StartImageThread() {
    if (imageThread_.joinable()) return;
    imageThreadEnd_ = ThreadEnd::Running;
    imageThreadEnded_.Reset();
    imageThread_ = std::thread(&CKSCtrl::ImageProcessingThread, this);
}

// True when the thread has ended (or never ran); false when it is still
// busy after the grace time and was left to delete the controller itself.
bool CKSCtrl::StopImageThread() {
    imageSlot_.Stop();
    if (!imageThread_.joinable()) return true;
    if (imageThreadEnded_.WaitFor(RealTime(kImageThreadGraceMs))) {
        imageThread_.join();
        return true;
    }
    Log("Image processing thread still busy after 3000 ms; the controller goes away when it ends", true);
    imageThread_.detach();
    // Whoever comes second deletes: the thread, should it end after this;
    // the caller, should it have ended meanwhile.
    return imageThreadEnd_.exchange(ThreadEnd::Orphaned) == ThreadEnd::Ended;
}

void CKSCtrl::ImageProcessingThread() {
    for (CImageSlot::Plate plate = imageSlot_.Take(); plate.block; plate = imageSlot_.Take()) ProcessPlate(plate);
    imageThreadEnded_.Set();
    if (imageThreadEnd_.exchange(ThreadEnd::Ended) == ThreadEnd::Orphaned) delete this;
}

// Steps 2 to 6 of the thread for one plate.
void CKSCtrl::ProcessPlate(const CImageSlot::Plate& plate) {
    const PlateOutcome outcome = imageProcessing_.TakePlate(plate.block, plate.parameters);
    if (outcome == PlateOutcome::Calibration || outcome == PlateOutcome::CalibrationRefused) {
        if (outcome == PlateOutcome::Calibration) CountCalibrationScan();
        WaitForReaderReady();
        return;
    }
    // A first plate has no attribute block: nothing to wait for.
    const bool record = outcome == PlateOutcome::Finished ? WaitForAttributes() : handshake_.Running();
    if (record) RecordPlate();
}

// False when the controller stopped meanwhile (nothing is recorded then).
bool CKSCtrl::WaitForAttributes() {
    switch (handshake_.WaitHandled(RealTime(kAttributeWaitLimitMs))) {
    case CPlateHandshake::Outcome::Built: return true;
    case CPlateHandshake::Outcome::Ended: return false;
    case CPlateHandshake::Outcome::TimedOut: break;
    }
    Log("The client did not take the finished image within 30 s; the scan is recorded without its attribute block", true);
    return handshake_.Running();
}

void CKSCtrl::RecordPlate() {
    if (usageConnection_.empty()) return;
    usage::ScanRecord record;
    record.scanned = ado::CADODateTime::Now();
    {
        std::lock_guard lock(stateMutex_);
        record.scannerId = scannerId_;
        record.cassetteId = cassetteId_;
        record.operatorId = userId_;
        record.examProtocol = examProtocol_;
    }
    record.resolutionDpi = resolution_;
    record.exposureIndexText = imageProcessing_.RecordedExposureIndex();
    usage::RecordScan(usageConnection_, record, [](const std::string& text, bool forced) { Log(text, forced); });
}

// A calibration scan wears the plate and the reader like any other: the
// counters rise, but there is no scan row (it is no patient image).
void CKSCtrl::CountCalibrationScan() {
    if (usageConnection_.empty()) return;
    usage::ScanRecord record;
    {
        std::lock_guard lock(stateMutex_);
        record.scannerId = scannerId_;
        record.cassetteId = cassetteId_;
    }
    usage::RecordScan(usageConnection_, record, [](const std::string& text, bool forced) { Log(text, forced); },
                      true);
}

void CKSCtrl::ManualEraseDone() {
    std::string scanner, cassette;
    {
        std::lock_guard lock(stateMutex_);
        scanner = scannerId_;
        cassette = cassetteId_;
    }
    usage::UpdateUsageForErase(usageConnection_, scanner, cassette,
                               [](const std::string& text, bool forced) { Log(text, forced); });
}

// After a calibration scan the wizard's next step needs the reader ready
// again; the wait keeps its progress moving (70 % upwards) meanwhile.
void CKSCtrl::WaitForReaderReady() {
    for (int i = 0; i <= kReadyWaitPosts; ++i) {
        if (session_->DeviceState() == reader::kReady || exit_ != Exit::Running) return;
        PostEvent(kEventScan, SCAN_IN_PROGRESS, GetResString(str::kScanning), kReadyWaitBase + i);
        PauseImageThread(kReadyWaitSleepMs);
    }
}

// The client's thread, right before SCAN_FINISHED is fired. (A calibration
// scan's SCAN_FINISHED goes to the wizard instead and drops the client's
// last image there.)
void CKSCtrl::BuildAttributeBlock() {
    const std::shared_ptr<const FinishedImage> image = imageProcessing_.Finished();
    if (image) {
        attributes::ScanDescription scan;
        {
            std::lock_guard lock(stateMutex_);
            scan.cassetteId = cassetteId_;
        }
        scan.examProtocol = image->parameters.examProtocol;
        scan.exposureIndexText = image->exposureIndexText;
        scan.speedClass = speedClass_;
        scan.resolution = image->parameters.resolution;
        scan.rows = image->rows;
        scan.columns = image->columns;
        scan.stitched = image->parameters.stitch;
        scan.plateType = image->parameters.plateType;
        if (!image->pixels.empty()) {
            const auto [smallest, largest] = std::minmax_element(image->pixels.begin(), image->pixels.end());
            scan.smallestPixel = *smallest;
            scan.largestPixel = *largest;
        }
        const attributes::CAttributeBlockBuilder builder(dicomClock_, *uids_);
        attributes::AttributeBlock block = builder.Build(scan, accessLevel_, &rawFile_);
        std::lock_guard lock(eventLock_);
        attributes_ = std::move(block);
        attributedImage_ = image;
    }
}

// ---- the controller as owner of its pipeline ----

PlateParameters ControllerImageOwner::CurrentPlateParameters() const { return controller_.PlateParametersNow(); }

PlateParameters CKSCtrl::PlateParametersNow() const {
    PlateParameters p;
    p.stitch = stitch_;
    p.bypass = Settings().bypassQuillon == 1;
    p.resolution = resolution_;
    p.plateType = session_->CarouselType();
    {
        std::lock_guard lock(stateMutex_);
        p.examProtocol = examProtocol_;
    }
    p.uprightTurn = exams_.GetExamUprightTurn(p.examProtocol);
    p.calibrating = calibration_.Calibrating();
    p.calibrationImage = calibration_.ExpectedImage();
    return p;
}

bool ControllerImageOwner::SecondPlatePending() const { return controller_.SecondPlatePending(); }
void ControllerImageOwner::SetSecondPlatePending(bool pending) { controller_.SetSecondPlatePending(pending); }
void ControllerImageOwner::SignalPlateDone() { controller_.SignalPlateDone(); }
void ControllerImageOwner::PostScan(std::int32_t state, const std::string& text, std::int32_t percentage) {
    controller_.PostEvent(kEventScan, state, text, percentage);
}
void ControllerImageOwner::PostNotify(std::int32_t status, const std::string& text) {
    controller_.PostEvent(kEventNotify, status, text);
}
void ControllerImageOwner::SleepMs(std::int64_t ms) const { controller_.PauseImageThread(ms); }
std::optional<QuillonParams> ControllerImageOwner::ExamParameters(const std::string& protocol) const {
    return controller_.ExamParameters(protocol);
}
std::string ControllerImageOwner::ResourceText(int id) const { return GetResString(id); }
void ControllerImageOwner::LogLine(const std::string& text, bool forced) const { Log(text, forced); }
bool ControllerImageOwner::LibraryLogs() const { return Logger().Enabled(); }
std::int32_t ControllerImageOwner::EnhancementThreads() const { return controller_.Settings().enhancementThreads; }

// A modal message box of the pipeline goes through the prompt form, which
// the application makes a blocking call to its GUI thread.
void ControllerImageOwner::ShowMessage(int stringId) {
    if (controller_.Destroying()) return;  // nobody is left to read it
    controller_.Prompt().Ask({GetResString(str::kCaption), GetResString(stringId), platform::PromptButtons::Ok,
                              platform::PromptIcon::Information});
}

}  // namespace ksctrl
