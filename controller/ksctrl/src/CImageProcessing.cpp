#include "CImageProcessing.h"

#include "CImageSlot.h"
#include "CStringTable.h"

#include "ksctrl/IKSCtrl.h"

#include "platform/Uid.h"

#include <algorithm>
#include <cstring>

namespace ksctrl {

namespace {
constexpr char kScanDone[] = "Scan done";
// Exposure index texts of plates that are not measured.
constexpr char kBypassExposureIndex[] = "1000";
constexpr char kUnmeasuredExposureIndex[] = "0000";
// The exposure index text holds 15 characters and its terminator.
constexpr std::size_t kExposureIndexLimit = 15;
constexpr std::uint32_t kLowWord = 0xFFFF;
// The stitching library's log, in the storage folder while the log is on.
constexpr char kStitchLogName[] = "Mosaicor.txt";
}  // namespace

CImageProcessing::CImageProcessing(IImageOwner& owner, rawdata::CRawDataFile& raw, std::filesystem::path libraryFolder)
    : owner_(owner), raw_(raw), libraries_(std::move(libraryFolder)) {}

std::shared_ptr<const FinishedImage> CImageProcessing::Finished() const {
    std::lock_guard lock(publishedMutex_);
    return published_;
}

// ---- the thread's steps for one block ----

PlateOutcome CImageProcessing::TakePlate(vanto::ImageBlock* block, const PlateParameters& plate) {
    plate_ = plate;
    TakeSamples(block);
    if (plate_.calibrating) return CalibrationPlate();
    if (plate_.bypass) return BypassPlate();
    if (!plate_.stitch) {
        Process(work_.data());
        recordedExposureIndex_ = exposureIndexText_;
        return PlateOutcome::Finished;
    }
    return StitchedPlate();
}

// Steps 2 to 4: trim, copy, free the block.
void CImageProcessing::TakeSamples(vanto::ImageBlock* block) {
    PlateSize size = TrimmedSize(block->width, block->height);
    if (block->pixels) CopyTrimmed(block->pixels, block->width, size, work_);
    else work_.assign(std::max(work_.size(), size.Samples()), 0);
    // Turned before anything else, so that the raw data a reprocessing reads
    // and the image the client stores stand the same way.
    if (!plate_.stitch && !plate_.calibrating) size = TurnClockwise(work_, size, plate_.uprightTurn);
    rows_ = size.height;
    columns_ = size.width;
    ReleaseImageBlock(block);
}

PlateOutcome CImageProcessing::BypassPlate() {
    raw_.StartPlate();  // writes no raw data; an earlier plate's file must not take this image's name
    exposureIndexText_ = kBypassExposureIndex;
    recordedExposureIndex_ = exposureIndexText_;
    const std::size_t n = static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_);
    BypassMapping(work_.data(), n);
    Publish(work_.data(), rows_);
    PostFinished();
    return PlateOutcome::Finished;
}

PlateOutcome CImageProcessing::StitchedPlate() {
    const std::size_t n = static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_);
    combined_.resize(2 * n, 0);
    if (!owner_.SecondPlatePending()) {
        // A pair dropped after its first plate starts again from its first plate.
        plateCounter_ = 0;
        std::copy_n(work_.data(), n, combined_.data());
        Process(combined_.data());
        owner_.SetSecondPlatePending(true);
        owner_.SignalPlateDone();
        return PlateOutcome::FirstPlate;
    }
    std::copy_n(work_.data(), n, combined_.data() + n);
    Process(combined_.data());
    recordedExposureIndex_ = exposureIndexText_;
    Publish(combined_.data(), 2 * rows_);
    PostFinished();
    owner_.SetSecondPlatePending(false);
    owner_.SignalPlateDone();
    return PlateOutcome::Finished;
}

// ---- the pipeline of one plate ----

int CImageProcessing::Process(std::uint16_t* samples) {
    const std::size_t n = static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_);
    PaceProgress(5, 100, 70);
    SaveRawSamples(samples, n);
    const bool enhanceable = MeasurePlate(samples);
    PaceProgress(10, 50, 75);
    int result = -1;  // no enhancement ran
    if (!plate_.stitch && enhanceable) result = Enhance(samples, samples, plate_.examProtocol, columns_, rows_);
    else if (plate_.stitch && plateCounter_ == 2) result = JoinAndEnhance(samples);
    owner_.PostScan(SCAN_IN_PROGRESS, owner_.ResourceText(str::kScanning), 100);
    if (!plate_.stitch) {
        Publish(samples, rows_);
        PostFinished();
    }
    if (result >= 0) ShowEnhanceResult(result, false);
    return 0;
}

void CImageProcessing::PaceProgress(int count, std::int64_t sleepMs, int base) {
    for (int i = 1; i <= count; ++i) {
        owner_.SleepMs(sleepMs);
        owner_.PostScan(SCAN_IN_PROGRESS, owner_.ResourceText(str::kScanning), base + i);
    }
}

// Step 3: the temporary raw file (a file that cannot be written is skipped).
void CImageProcessing::SaveRawSamples(const std::uint16_t* samples, std::size_t n) {
    if (!plate_.stitch) {
        raw_.WriteSinglePlate(samples, n);
        return;
    }
    ++plateCounter_;
    if (plateCounter_ == 1) raw_.WriteFirstPlate(samples, n);
    else raw_.AppendSecondPlate(samples + n, n);
}

// Step 4: false when the plate is marked not to be enhanced.
bool CImageProcessing::MeasurePlate(const std::uint16_t* samples) {
    if (SkipsEnhancement(plate_.plateType, plate_.resolution)) {
        exposureIndexText_ = kUnmeasuredExposureIndex;
        recordedExposureIndex_ = exposureIndexText_;
        return false;
    }
    ComputeExposureIndex(samples, columns_, rows_);
    return true;
}

// Step 8: the second plate of a pair.
int CImageProcessing::JoinAndEnhance(std::uint16_t* samples) {
    plateCounter_ = 0;
    const std::size_t n = static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_);
    const StitchGeometry g = StitchGeometryFor(columns_);
    const std::int32_t joined =
        libraries_.Stitch(samples, columns_, rows_, g.pixelsPerMm, g.bandFlag, &owner_, StitchLogFile());
    const int result = Enhance(samples, samples, plate_.examProtocol, columns_, 2 * rows_);
    const std::size_t kept = static_cast<std::size_t>(std::max(joined, 0)) * static_cast<std::size_t>(columns_);
    if (kept < 2 * n) std::fill(samples + kept, samples + 2 * n, kDisplayMaximum);
    return result;
}

int CImageProcessing::Enhance(const std::uint16_t* input, std::uint16_t* output, const std::string& protocol,
                              std::int32_t width, std::int32_t height) const {
    const std::optional<QuillonParams> params = owner_.ExamParameters(protocol);
    if (!params) {
        // Processed all the same, as a scan must never be lost; but a
        // radiographer must learn that this image did not get its exam's
        // processing.
        const std::string text = "Exam \"" + protocol +
                                 "\" is not in the exam file: the image is processed with neutral parameters.";
        owner_.LogLine(text, true);
        owner_.PostNotify(STATUS_WARNING, text);
    }
    return libraries_.Enhance(input, output, params ? &*params : nullptr, width, height);
}

// None unless the log is on; never beside the installed library, which is
// not writable once installed.
std::filesystem::path CImageProcessing::StitchLogFile() const {
    const std::filesystem::path folder = raw_.StorageFolder();
    if (!owner_.LibraryLogs() || folder.empty()) return {};
    return folder / kStitchLogName;
}

void CImageProcessing::ShowEnhanceResult(int result, bool reprocessing) const {
    if (const int id = imaging::CImageLibraries::MessageForEnhanceResult(result, reprocessing); id != 0)
        owner_.ShowMessage(id);
}

void CImageProcessing::ComputeExposureIndex(const std::uint16_t* samples, std::int32_t width, std::int32_t height) {
    const std::int32_t k = plate_.resolution / 25;
    const bool secondOfPair = plate_.stitch && plateCounter_ != 1;
    const std::size_t offset =
        secondOfPair ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : std::size_t{0};
    const imaging::ExposureIndex measured = libraries_.ComputeExposureIndex(samples + offset, width, height, k);
    std::int32_t e = measured.value;
    if (plate_.stitch && plateCounter_ == 1) {
        exposureIndexSum_ = e;
        // The pair's value comes with the second plate; the first plate's
        // usage record carries its own value rather than the previous image's.
        recordedExposureIndex_ = std::to_string(e);
        return;
    }
    if (plate_.stitch) {
        exposureIndexSum_ += e;
        e = static_cast<std::int32_t>(exposureIndexSum_ * 0.5 + 0.5);
    }
    exposureIndexText_ = std::to_string(e).substr(0, kExposureIndexLimit);
    if (!measured.libraryLoaded) owner_.ShowMessage(imaging::strings::kMaskwellMissing);
}

void CImageProcessing::Publish(const std::uint16_t* samples, std::int32_t rows) {
    auto image = std::make_shared<FinishedImage>();
    image->rows = rows;
    image->columns = columns_;
    image->pixels.assign(samples, samples + static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns_));
    image->exposureIndexText = exposureIndexText_;
    image->parameters = plate_;
    std::lock_guard lock(publishedMutex_);
    published_ = std::move(image);
}

void CImageProcessing::PostFinished() { owner_.PostScan(SCAN_FINISHED, kScanDone, 100); }

// ---- reprocessing (the client's thread) ----

int CImageProcessing::Reprocess(const std::string& protocol, const std::string& uid, std::int32_t width,
                                std::int32_t height, std::int32_t left, std::int32_t top, std::int32_t roiWidth,
                                std::int32_t roiHeight, platform::com::Variant* output) const {
    // Refused before any file is touched: a name that is not a UID could
    // reach outside the storage folder, a region outside the image would
    // read outside the samples.
    if (!output || !platform::IsValidUid(uid) || !RegionInsideImage(width, height, left, top, roiWidth, roiHeight)) {
        owner_.LogLine("ReprocessImage refused: invalid image UID or region", true);
        return 0;
    }
    std::optional<std::vector<std::uint16_t>> full = raw_.Read(uid, width, height);
    if (!full) return 0;
    std::int32_t joined = height;
    const bool stitched = IsStitchedRawHeight(height);
    if (stitched) {
        const StitchGeometry g = StitchGeometryFor(width);
        joined = libraries_.Stitch(full->data(), width, height / 2, g.pixelsPerMm, g.bandFlag, &owner_, StitchLogFile());
    }
    const std::size_t w = static_cast<std::size_t>(roiWidth), h = static_cast<std::size_t>(roiHeight);
    std::vector<std::uint16_t> region(w * h);
    for (std::size_t r = 0; r < h; ++r)
        std::copy_n(full->data() + (static_cast<std::size_t>(top) + r) * static_cast<std::size_t>(width) +
                        static_cast<std::size_t>(left),
                    w, region.data() + r * w);
    const int result = Enhance(region.data(), region.data(), protocol, roiWidth, roiHeight);
    if (stitched && top + roiHeight > joined) {
        const std::int64_t d = std::max<std::int64_t>(0, static_cast<std::int64_t>(joined - top) * roiWidth);
        std::fill(region.begin() + d, region.end(), kDisplayMaximum);
    }
    platform::com::SafeArray<std::uint8_t> bytes(2 * w * h);
    std::memcpy(bytes.Data().data(), region.data(), 2 * w * h);  // little-endian samples
    *output = platform::com::Variant(std::move(bytes));
    ShowEnhanceResult(result, true);
    return 1;
}

}  // namespace ksctrl

namespace ksctrl {

// ---- gain and speed class calibration ----

void CImageProcessing::ResetCalibration() {
    std::lock_guard lock(calibrationMutex_);
    calibrationResult_ = kNoCalibrationResult;
    ++calibrationRun_;
}

int CImageProcessing::WaitCalibrationResult(std::chrono::nanoseconds wait) const {
    std::unique_lock lock(calibrationMutex_);
    calibrationDone_.wait_for(lock, wait, [this] { return calibrationResult_ != kNoCalibrationResult; });
    return calibrationResult_;
}

std::optional<calibration::SpeedClassTable> CImageProcessing::AcceptedSpeedClasses() const {
    std::lock_guard lock(calibrationMutex_);
    return acceptedSpeedClasses_;
}

PlateOutcome CImageProcessing::CalibrationPlate() {
    const int r = OnCalibrationImage(work_.data());
    if ((static_cast<std::uint32_t>(r) & kLowWord) != 0) return PlateOutcome::CalibrationRefused;
    owner_.PostScan(SCAN_FINISHED, owner_.ResourceText(str::kScanDone), 100);
    return PlateOutcome::Calibration;
}

int CImageProcessing::OnCalibrationImage(const std::uint16_t* samples) {
    if (!plate_.calibrating) return 0;
    return AddCalibrationImage(samples, columns_, rows_, plate_.calibrationImage);
}

int CImageProcessing::AddCalibrationImage(const std::uint16_t* samples, std::int32_t columns, std::int32_t rows,
                                          int index) {
    if (index < calibration::kImage400V || index > calibration::kImage550V) return kNoCalibrationResult;
    const unsigned run = calibrationRun_;
    if (!calibrator_ || calibratorRun_ != run) {
        // The calculator keeps the exposure the wizard confirmed before its first scan.
        calibrator_ = std::make_unique<calibration::CCalibratePMT>(
            [this](const std::string& line) { owner_.LogLine(line, true); },
            [this](int id) { return owner_.ResourceText(id); });
        calibrator_->SetExposure(calibrationExposure_);
        calibratorRun_ = run;
        calibrationImages_ = {};
    }
    const std::size_t n = static_cast<std::size_t>(std::max(columns, 0)) * static_cast<std::size_t>(std::max(rows, 0));
    const int r = calibrator_->AddImage({samples, n}, columns, rows, index);
    if (r != 0) return r;
    calibrationImages_[static_cast<std::size_t>(index)] = true;
    if (std::all_of(calibrationImages_.begin(), calibrationImages_.end(), [](bool set) { return set; }))
        FinishCalibration();
    return 0;
}

// Compute, then Verify; only a table that passes is kept. The calculator
// ends with its result.
void CImageProcessing::FinishCalibration() {
    calibration::SpeedClassTable table{};
    int result = calibrator_->Compute(table);
    if (result == 0) result = calibrator_->Verify(table);
    {
        std::lock_guard lock(calibrationMutex_);
        if (result == 0) acceptedSpeedClasses_ = table;
        calibrationResult_ = result;
    }
    calibrationDone_.notify_all();
    calibrator_.reset();
    calibrationImages_ = {};
}

}  // namespace ksctrl
