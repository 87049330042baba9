#include "CImageProcessing.h"

#include "CImageSlot.h"
#include "CStringTable.h"

#include "ksctrl/IKSCtrl.h"

#include "platform/Uid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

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
        // The plate's own samples become its image (enhanced in place); the
        // raw data file gets a copy of them as they came.
        PlateBuffer image = samples_;
        Process(image);
        recordedExposureIndex_ = exposureIndexText_;
        return PlateOutcome::Finished;
    }
    return StitchedPlate();
}

// Steps 2 to 4: trim, turn, free the block. The block's samples are taken
// over where they can stay where they are (trimmed in place); a quarter
// turn needs a buffer of its own.
void CImageProcessing::TakeSamples(vanto::ImageBlock* block) {
    PlateSize size = TrimmedSize(block->width, block->height);
    // Turned before anything else, so that the raw data a reprocessing reads
    // and the image the client stores stand the same way.
    const std::int32_t turn = !plate_.stitch && !plate_.calibrating ? plate_.uprightTurn : 0;
    samples_ = {};
    if (block->pixels && turn != 90 && turn != 270) {
        std::uint16_t* samples = std::exchange(block->pixels, nullptr);
        samples_.owner = std::shared_ptr<void>(samples, [](void* p) { std::free(p); });
        TrimInPlace(samples, block->width, size);
        if (turn == 180) std::reverse(samples, samples + size.Samples());
        samples_.samples = samples;
        samples_.count = size.Samples();
    } else {
        std::vector<std::uint16_t> samples;
        if (block->pixels) CopyTrimmed(block->pixels, block->width, size, samples);
        else samples.assign(size.Samples(), 0);
        size = TurnClockwise(samples, size, turn);
        samples.resize(size.Samples());
        samples_ = PlateBuffer::Of(std::move(samples));
    }
    rows_ = size.height;
    columns_ = size.width;
    ReleaseImageBlock(block);
}

PlateOutcome CImageProcessing::BypassPlate() {
    raw_.StartPlate();  // writes no raw data; an earlier plate's file must not take this image's name
    exposureIndexText_ = kBypassExposureIndex;
    recordedExposureIndex_ = exposureIndexText_;
    BypassMapping(samples_.samples, samples_.count);
    Publish(samples_, rows_);
    PostFinished();
    return PlateOutcome::Finished;
}

PlateOutcome CImageProcessing::StitchedPlate() {
    if (!owner_.SecondPlatePending()) {
        // A pair dropped after its first plate starts again from its first plate.
        plateCounter_ = 0;
        firstPlate_ = samples_;  // kept for the join
        PlateBuffer none;
        Process(none);
        owner_.SetSecondPlatePending(true);
        owner_.SignalPlateDone();
        return PlateOutcome::FirstPlate;
    }
    PlateBuffer image;
    Process(image);
    if (!image.owner) image = PlateBuffer::Of(PairAsRead());  // no first plate of this pair went through the join
    firstPlate_ = {};
    recordedExposureIndex_ = exposureIndexText_;
    Publish(image, 2 * rows_);
    PostFinished();
    owner_.SetSecondPlatePending(false);
    owner_.SignalPlateDone();
    return PlateOutcome::Finished;
}

// The first plate of the pair, as many samples as the second has (a first
// plate of another size is cut or filled with zeros), then the second.
std::vector<std::uint16_t> CImageProcessing::PairAsRead() const {
    const std::size_t n = samples_.count;
    std::vector<std::uint16_t> pair(2 * n, 0);
    std::copy_n(firstPlate_.samples, std::min(firstPlate_.count, n), pair.data());
    std::copy_n(samples_.samples, n, pair.data() + n);
    return pair;
}

// ---- the pipeline of one plate ----

int CImageProcessing::Process(PlateBuffer& image) {
    PaceProgress(5, 100, 70);
    bool enhanceable = false;
    if (plate_.stitch) {
        SaveRawSamples({});
        enhanceable = MeasurePlate(samples_.samples);
    } else {
        // The raw data file's copy is made beside the exposure index, which
        // reads the same samples; both are done before the enhancement
        // writes over them.
        std::optional<rawdata::PlateSamples> copied;
        std::exception_ptr failed;
        std::thread copier;
        try {
            copier = std::thread([&] {
                try {
                    copied = spares_->CopyOf(samples_.samples, samples_.count);
                } catch (...) {
                    failed = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: the copy is made below, on this one.
        }
        enhanceable = MeasurePlate(samples_.samples);
        if (copier.joinable()) copier.join();
        if (failed) std::rethrow_exception(failed);
        SaveRawSamples(std::move(copied));
    }
    PaceProgress(10, 50, 75);
    int result = -1;  // no enhancement ran
    if (!plate_.stitch && enhanceable)
        result = Enhance(image.samples, image.samples, plate_.examProtocol, columns_, rows_);
    else if (plate_.stitch && plateCounter_ == 2) result = JoinAndEnhance(image);
    owner_.PostScan(SCAN_IN_PROGRESS, owner_.ResourceText(str::kScanning), 100);
    if (!plate_.stitch) {
        Publish(image, rows_);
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

// Step 3: the temporary raw file, written on the raw file's writer while the
// plate goes on (a file that cannot be written is skipped). A single plate
// is enhanced in its own samples, so the writer gets a copy (`copied`, made
// here when not given); the plates of a pair stay as they came (they are
// joined into an image of their own).
void CImageProcessing::SaveRawSamples(std::optional<rawdata::PlateSamples> copied) {
    if (!plate_.stitch) {
        raw_.QueueSinglePlate(copied ? std::move(*copied) : spares_->CopyOf(samples_.samples, samples_.count));
        return;
    }
    ++plateCounter_;
    if (plateCounter_ == 1) raw_.QueueFirstPlate(samples_.Shared());
    else raw_.QueueSecondPlate(samples_.Shared());
}

CImageProcessing::PlateBuffer CImageProcessing::PlateBuffer::Of(std::vector<std::uint16_t> samples) {
    auto owned = std::make_shared<std::vector<std::uint16_t>>(std::move(samples));
    PlateBuffer buffer;
    buffer.samples = owned->data();
    buffer.count = owned->size();
    buffer.owner = std::move(owned);
    return buffer;
}

rawdata::PlateSamples CImageProcessing::SpareBuffers::CopyOf(const std::uint16_t* samples, std::size_t count) {
    std::unique_ptr<std::vector<std::uint16_t>> buffer;
    {
        std::lock_guard lock(mutex_);
        buffer = std::move(spare_);
    }
    if (!buffer) buffer = std::make_unique<std::vector<std::uint16_t>>();
    buffer->assign(samples, samples + count);  // within its capacity: no fresh pages
    const std::uint16_t* data = buffer->data();
    // Given back by whoever lets it go last (the raw file's writer, once
    // the plate is on disk).
    std::shared_ptr<const std::vector<std::uint16_t>> owner(
        buffer.release(), [spares = shared_from_this()](const std::vector<std::uint16_t>* done) {
            std::unique_ptr<std::vector<std::uint16_t>> back(const_cast<std::vector<std::uint16_t>*>(done));
            std::lock_guard lock(spares->mutex_);
            spares->spare_ = std::move(back);
        });
    return {std::move(owner), data, count};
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

// Step 8: the second plate of a pair, joined with the first straight from
// the samples both plates came with into the pair's image.
int CImageProcessing::JoinAndEnhance(PlateBuffer& image) {
    plateCounter_ = 0;
    const std::size_t n = samples_.count;
    std::vector<std::uint16_t> resized;
    const std::uint16_t* first = firstPlate_.samples;
    if (firstPlate_.count != n) {
        resized.assign(n, 0);
        std::copy_n(first, std::min(firstPlate_.count, n), resized.data());
        first = resized.data();
    }
    image = PlateBuffer::Of(std::vector<std::uint16_t>(2 * n, 0));
    const StitchGeometry g = StitchGeometryFor(columns_);
    const std::int32_t joined = libraries_.Stitch(first, samples_.samples, image.samples, columns_, rows_,
                                                  g.pixelsPerMm, g.bandFlag, &owner_, StitchLogFile());
    std::uint16_t* samples = image.samples;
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
    return libraries_.Enhance(input, output, params ? &*params : nullptr, width, height, owner_.EnhancementThreads());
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
    const imaging::ExposureIndex measured = libraries_.ComputeExposureIndex(samples, width, height, k);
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

void CImageProcessing::Publish(const PlateBuffer& pixels, std::int32_t rows) {
    auto image = std::make_shared<FinishedImage>();
    image->rows = rows;
    image->columns = columns_;
    image->owner = pixels.owner;
    image->pixels = {pixels.samples, std::min(pixels.count, static_cast<std::size_t>(rows) *
                                                               static_cast<std::size_t>(columns_))};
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
    const int r = OnCalibrationImage(samples_.samples);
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
