#pragma once
// The image pipeline of the controller: it turns each plate the reader
// delivers into the 12-bit image that GetScannedData hands out. For one
// image block: trim to even dimensions, save the unprocessed samples (raw
// data file), measure the exposure index, join the two plates of a stitched
// scan, enhance, pace the progress events and announce SCAN_FINISHED. It
// also re-runs the enhancement of a stored image for ReprocessImage.
//
// Threads: TakePlate runs on the image-processing thread only; Reprocess on
// the client's thread. A finished image is published (under a lock) before
// SCAN_FINISHED is posted, so the client's thread reads a complete image
// while the next plate is already being processed. The raw data file is
// written on the raw file's own writer, from the block's own samples, while
// the plate is measured and enhanced in its image.

#include "IImageOwner.h"
#include "PlateSteps.h"

#include "imaging/CImageLibraries.h"
#include "platform/com/Variant.h"
#include "rawdata/CRawDataFile.h"
#include "vanto/ImageBlock.h"

#include "calibration/CCalibratePMT.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ksctrl {

// What the thread does after a plate.
enum class PlateOutcome {
    Finished,   // SCAN_FINISHED posted: wait for the attribute block, then record
    FirstPlate, // first plate of a pair: recorded at once, no attribute block
    Calibration,        // the calculator took a calibration scan: counted, but no attribute block, no scan row
    CalibrationRefused  // the calculator refused it: nothing posted, nothing counted
};

// The image that GetScannedData hands out and the attribute block describes.
struct FinishedImage {
    std::shared_ptr<const void> owner;       // keeps `pixels` alive
    std::span<const std::uint16_t> pixels;  // rows × columns
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::string exposureIndexText;
    PlateParameters parameters;
};

class CImageProcessing {
public:
    CImageProcessing(IImageOwner& owner, rawdata::CRawDataFile& raw,
                     std::filesystem::path libraryFolder = imaging::DefaultLibraryFolder());
    virtual ~CImageProcessing() = default;
    CImageProcessing(const CImageProcessing&) = delete;
    CImageProcessing& operator=(const CImageProcessing&) = delete;

    // Steps 2 to 5 of the image-processing thread for one block, which is
    // freed here; its samples are kept until the raw data file holds them
    // (they are freed then, as the block would be). `plate` are the parameters
    // that stood when the block arrived (the owner's current ones without).
    PlateOutcome TakePlate(vanto::ImageBlock* block, const PlateParameters& plate);
    PlateOutcome TakePlate(vanto::ImageBlock* block) { return TakePlate(block, owner_.CurrentPlateParameters()); }
    // The exposure index text the usage record of the last plate carries:
    // the plate's own value, also for the first plate of a pair.
    const std::string& RecordedExposureIndex() const { return recordedExposureIndex_; }

    // The last published image; null before the first.
    std::shared_ptr<const FinishedImage> Finished() const;

    // 0 enhanced, 1 library missing (square-root mapping), 2 library failure.
    int Enhance(const std::uint16_t* input, std::uint16_t* output, const std::string& protocol, std::int32_t width,
                std::int32_t height) const;
    // Of one plate's own samples (the pair's value is the mean of its two).
    void ComputeExposureIndex(const std::uint16_t* samples, std::int32_t width, std::int32_t height);

    // ReprocessImage: 1 after a run (pixels in `output`), 0 when refused or
    // the raw data could not be read (`output` untouched).
    int Reprocess(const std::string& protocol, const std::string& uid, std::int32_t width, std::int32_t height,
                  std::int32_t left, std::int32_t top, std::int32_t roiWidth, std::int32_t roiHeight,
                  platform::com::Variant* output) const;

    // Gain and speed class calibration: the wizard's exposure and the
    // calculator's last result code (65535, non-specific failure, until a
    // calculation has run). ResetCalibration starts a new wizard run: scans
    // of an earlier, abandoned run are dropped at the next calibration scan.
    void ResetCalibration();
    void SetCalibrationExposure(double exposureMr) { calibrationExposure_ = exposureMr; }
    double CalibrationExposure() const { return calibrationExposure_; }
    int CalibrationResult() const { return calibrationResult_; }
    // The result once the run's calculation has run, waiting up to `wait`
    // for it; 65535 when it has not run by then.
    int WaitCalibrationResult(std::chrono::nanoseconds wait) const;
    // The speed-class table of the last calculation that passed.
    std::optional<calibration::SpeedClassTable> AcceptedSpeedClasses() const;
    // The calibration scan in the work buffer, under the image index of the
    // plate; the calculator's code for the scan (0 when taken).
    int OnCalibrationImage(const std::uint16_t* samples);
    // 65535 for an index outside 0 to 2; otherwise the calculator's AddImage
    // code. The third image runs Compute and Verify.
    int AddCalibrationImage(const std::uint16_t* samples, std::int32_t columns, std::int32_t rows, int index);

private:
    static constexpr int kNoCalibrationResult = 65535;
    // Samples and what keeps them alive.
    struct PlateBuffer {
        std::shared_ptr<void> owner;
        std::uint16_t* samples = nullptr;
        std::size_t count = 0;
        static PlateBuffer Of(std::vector<std::uint16_t> samples);
        rawdata::PlateSamples Shared() const { return {owner, samples, count}; }
    };
    // The buffer of the raw data file's copy of a single plate, given back
    // by the writer once the plate is on disk and used again for the next,
    // so that the copy lands in memory already mapped.
    class SpareBuffers : public std::enable_shared_from_this<SpareBuffers> {
    public:
        rawdata::PlateSamples CopyOf(const std::uint16_t* samples, std::size_t count);

    private:
        std::mutex mutex_;
        std::unique_ptr<std::vector<std::uint16_t>> spare_;
    };
    // The pipeline of one plate: raw data file and exposure index from the
    // plate's own samples, then a single plate enhanced in `image` (a copy
    // of its samples) and published from here, or the second plate of a
    // pair joined with the first into `image` and enhanced there.
    int Process(PlateBuffer& image);
    PlateOutcome CalibrationPlate();
    void FinishCalibration();
    void TakeSamples(vanto::ImageBlock* block);
    PlateOutcome BypassPlate();
    PlateOutcome StitchedPlate();
    void SaveRawSamples(std::optional<rawdata::PlateSamples> copied);
    bool MeasurePlate(const std::uint16_t* samples);
    int JoinAndEnhance(PlateBuffer& image);
    std::vector<std::uint16_t> PairAsRead() const;
    void PaceProgress(int count, std::int64_t sleepMs, int base);
    // Publishes rows × columns_ samples of `pixels` as they are.
    void Publish(const PlateBuffer& pixels, std::int32_t rows);
    void PostFinished();
    void ShowEnhanceResult(int result, bool reprocessing) const;
    std::filesystem::path StitchLogFile() const;

    IImageOwner& owner_;
    rawdata::CRawDataFile& raw_;
    imaging::CImageLibraries libraries_;

    // Image-processing thread only.
    PlateParameters plate_;
    // The current plate's samples, trimmed and turned (the block's own where
    // they can stay), shared with the raw file's writer and the published
    // image as long as they need them.
    PlateBuffer samples_;
    PlateBuffer firstPlate_;  // the first plate of a pair, until the second comes
    std::shared_ptr<SpareBuffers> spares_ = std::make_shared<SpareBuffers>();
    std::int32_t rows_ = 0, columns_ = 0;
    int plateCounter_ = 0;                 // plates of the current pair processed
    std::int32_t exposureIndexSum_ = 0;
    std::string exposureIndexText_;
    std::string recordedExposureIndex_;

    std::atomic<double> calibrationExposure_{0.0};
    std::atomic<int> calibrationResult_{kNoCalibrationResult};
    mutable std::condition_variable calibrationDone_;  // with calibrationMutex_
    std::atomic<unsigned> calibrationRun_{0};
    // Image-processing thread only: the calculator of the current run.
    std::unique_ptr<calibration::CCalibratePMT> calibrator_;
    unsigned calibratorRun_ = 0;
    std::array<bool, 3> calibrationImages_{};
    mutable std::mutex calibrationMutex_;  // the accepted table
    std::optional<calibration::SpeedClassTable> acceptedSpeedClasses_;

    mutable std::mutex publishedMutex_;
    std::shared_ptr<const FinishedImage> published_;
};

}  // namespace ksctrl
