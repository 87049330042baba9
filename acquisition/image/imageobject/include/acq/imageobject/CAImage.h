#pragma once
// One radiograph of the acquisition application: its identity and DICOM
// attributes, where its files lie, its two display-attribute sets, its
// presentation state and, while it is loaded, its pixel stages (input,
// modality, scaled, 8-bit output), display bitmap and thumbnail.
//
// The record tree (records::CSeries) owns the image. Display operations run
// on the thread that owns the image (the GUI thread for a shown image); a
// burned-in copy may be made on a worker for an image that is not shown.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QImage>
#include <QRegion>

#include "acq/dicomkit/LDicomDS.h"
#include "acq/imageobject/CImgAttb.h"
#include "acq/imageobject/CPresentationState.h"
#include "acq/pixelpipe/DiInputPixel.h"
#include "acq/pixelpipe/DiMonoOutputPixel.h"
#include "acq/pixelpipe/DiMonoPixel.h"
#include "acq/pixelpipe/SampleStatistics.h"
#include "acq/records/CImageRecord.h"

namespace imageobject {

// Status of an image.
inline constexpr int kStatusReady = 0;
inline constexpr int kStatusUnreadable = 4;   // attributes or samples not readable
inline constexpr int kStatusUnsupported = 5;  // > 16 bits allocated, or a stored rotation not 0/90/180/270
inline constexpr int kStatusNotBuilt = 6;     // a stage or bitmap could not be built
inline constexpr int kStatusNotLoaded = 8;

// FlipState bits.
inline constexpr int kFlippedHorizontally = 2;
inline constexpr int kFlippedVertically = 1;

// The thumbnail's edge in pixels.
inline constexpr int kThumbnailSize = 48;
// Burn-in overlays are drawn only on images at least this large both ways.
inline constexpr int kMinimumOverlaySize = 500;

// A rectangle's histogram and statistics (CAImage::GetRegionStatistics).
using RegionStatistics = pixelpipe::RegionStatistics;

class CAImage : public records::CImageRecord {
public:
    // A file name (then in the current image storage folder) or a full path.
    explicit CAImage(const std::string& name);
    CAImage();
    // A freshly scanned image, filled by LoadFromBuffer.
    CAImage(std::uint16_t rows, std::uint16_t columns, std::uint16_t bitsAllocated, std::uint16_t bitsStored,
            std::uint16_t highBit, const std::string& photometric);
    ~CAImage() override;

    // -- Identity and attributes ------------------------------------------
    std::string GetSOPClassUID() const { return SOPClassUID; }
    void SetSOPClassUID(std::string uid) { SOPClassUID = std::move(uid); }
    std::string GetInstanceNumber() const { return InstanceNumber; }
    std::string GetContentDate() const { return ContentDate; }
    std::string GetContentDateText() const { return ContentDateText; }
    std::string GetContentTime() const { return ContentTime; }
    std::string GetContentTimeText() const { return ContentTimeText; }
    std::filesystem::path GetRawDataPath() const { return RawDataPath; }
    std::filesystem::path GetPresentationStatePath() const { return PresentationStatePath; }
    std::string GetPlateID() const { return PlateID; }
    void SetPlateID(std::string id) { PlateID = std::move(id); }
    std::string GetCassetteSize() const { return CassetteSize; }
    void SetCassetteSize(std::string size) { CassetteSize = std::move(size); }
    std::string GetPhotometricInterpretation() const { return PhotometricInterpretation; }
    void SetPhotometricInterpretation(std::string text);
    std::string GetKVP() const { return KVP; }
    void SetKVP(std::string kvp) { KVP = std::move(kvp); }
    std::string GetExposure() const { return Exposure; }
    void SetExposure(std::string mas) { Exposure = std::move(mas); }
    void SetReferencedFileID(std::string id) { ReferencedFileID = std::move(id); }
    std::string GetReferencedFileID() const { return ReferencedFileID; }
    std::filesystem::path GetExportPath() const { return ExportPath; }

    // Raw "YYYYMMDD"; the display text follows the user's date style.
    void SetContentDate(const std::string& raw);
    void SetContentTime(const std::string& raw);
    void SetRelativeExposure(const std::string& text);
    std::int32_t GetRelativeExposure() const { return RelativeExposure; }
    // "row\column" spacing in millimetres.
    void SetImagerPixelSpacing(const std::string& text);
    std::array<double, 2> GetImagerPixelSpacing() const { return ImagerPixelSpacing; }
    double GetSensitivity() const { return Sensitivity; }
    void SetSensitivity(double sensitivity) { Sensitivity = sensitivity; }
    // The file is "<base>.dcm" in the current storage folder; a base that is
    // not a valid UID names no file.
    bool SetFileName(const std::string& base);
    // The file lies at `path` (written elsewhere than the storage folder,
    // which was missing): the image and its side files follow it.
    void SetStoredFile(const std::filesystem::path& path);

    std::string GetDerivedSOPInstanceUID() const;
    std::string GetOriginalSOPInstanceUID() const;
    int IsFullSizePlate() const;
    bool IsMinimumSize() const;

    void LoadDicomAttributes() override;
    // Reads the attributes from the file; false (status 4) when it cannot.
    bool ReadAttributes();
    void Unload();
    void ResetPixelAttributes();

    // -- Loading and display (see CAImageDisplay.cpp) ----------------------
    void Load();
    void LoadFromBuffer(const std::uint16_t* samples);
    // The same from the bytes of Rows × Columns unsigned 16-bit samples in
    // the machine's order, read where they lie (the controller's hand-over);
    // fewer bytes are refused (status 4).
    void LoadFromBuffer(std::span<const std::uint8_t> samples);
    int ApplyStoredTransform();
    void ScaleTo(double zoom);
    void FitTo(unsigned width, unsigned height);
    void ZoomOrFit(unsigned width, unsigned height, bool useZoom, double zoom);
    void ApplyWindow();
    void RefreshBitmap();
    void ToggleInvert(bool refresh);
    void ChangeWindow(double centreDelta, double widthDelta);
    void SetWindow(double centre, double width);
    void Flip(bool horizontal, bool vertical, bool refresh);
    void Rotate(unsigned angle, bool refresh);
    void NormaliseOrientation();
    void RestoreStoredDisplay(unsigned width, unsigned height, int currentFlip, unsigned currentAngle);
    // One sample as its value (signed samples negative); 0 outside the stage.
    std::int32_t GetModalitySample(int column, int row) const;
    std::int32_t GetScaledSample(int column, int row) const;
    int GetHistogram(std::unique_ptr<std::int32_t[]>& counts, std::uint32_t& length) const;
    // Over the modality stage inside [left, right) × [top, bottom).
    bool GetRegionStatistics(int left, int top, int right, int bottom, RegionStatistics& result) const;

    // -- Reprocessing (see CAImageReprocess.cpp) ---------------------------
    // Turns a reprocessed block (width × height unsigned 16-bit samples, in
    // the file's orientation) into the display orientation in place, and
    // takes its automatic window; false when no stage can be built.
    bool PrepareReprocessedPixels(int width, int height, std::vector<std::uint16_t>& block, bool flip, unsigned angle);
    // Writes display-oriented samples (Rows × Columns), turned back to the
    // file's orientation, as a new instance with a new SOP instance UID
    // beside the old file (the raw ".dat" copied to the new name), and makes
    // the image that instance. False (nothing changed) on failure.
    bool SaveReprocessedPixels(const std::vector<std::uint16_t>& samples, bool flipped, unsigned angle);
    // The modality stage's samples as unsigned 16-bit values (16-bit
    // stages only; empty otherwise), and their replacement followed by a
    // new rendering at the current zoom.
    std::vector<std::uint16_t> ModalitySamples() const;
    bool ReplaceModalitySamples(const std::vector<std::uint16_t>& samples);

    // -- Overlay, shutters and burned-in copies (see CAImageBurnIn.cpp) ---
    annotation::POINT MapPoint(int x, int y, int width, int height) const;
    // The overlay of annotations (and with text, the print blocks) on
    // opaque green; a null image below 500 × 500.
    QImage RenderOverlay(bool withText);
    // 1 and the region of the first applicable shutter; 0 without one.
    int BuildShutterRegion(QRegion& region) const;
    void BurnIn(const QImage& overlay, bool shutterApplies, const QRegion& region, bool useScaledStage);
    // The derived copy for storage (flag 0, "!^a") or export (flag 1,
    // "!^e") in the spooler folder; 1 when written.
    int CreateBurnedInCopy(int flag);
    // The print copy at zoom 1 with the text blocks; 1 when written.
    int ExportBurnedIn();

    // -- State the image box and the other subsystems read ---------------
    int GetStatus() const { return Status; }
    std::uint16_t GetRows() const { return Rows; }
    std::uint16_t GetColumns() const { return Columns; }
    std::uint16_t GetBitsAllocated() const { return BitsAllocated; }
    std::uint16_t GetBitsStored() const { return BitsStored; }
    std::uint16_t GetHighBit() const { return HighBit; }
    // The high bit of the samples the stages hold: each sample's stored bits
    // moved down to bit 0 (see ExtractStoredBits), wherever the file kept
    // them. Files made from the stages say this, not the source's HighBit.
    std::uint16_t GetStageHighBit() const {
        const int stored = BitsStored < BitsAllocated ? BitsStored : BitsAllocated;
        return stored > 0 ? static_cast<std::uint16_t>(stored - 1) : HighBit;
    }
    std::int32_t GetPixelRepresentation() const { return PixelRepresentation; }
    std::uint16_t GetSamplesPerPixel() const { return SamplesPerPixel; }
    int GetSampleType() const { return SampleType; }
    int GetPhotometricCode() const { return PhotometricCode; }
    std::uint16_t GetDisplayWidth() const { return DisplayWidth; }
    std::uint16_t GetDisplayHeight() const { return DisplayHeight; }
    std::uint16_t GetAppliedRotation() const { return AppliedRotation; }
    std::uint16_t GetFlipState() const { return FlipState; }
    std::uint16_t GetOrientation() const { return Orientation; }
    double GetOriginalCentre() const { return OriginalCentre; }
    double GetOriginalWidth() const { return OriginalWidth; }
    double GetWindowCentre() const { return WindowCentre; }
    double GetWindowWidth() const { return WindowWidth; }
    double GetZoom() const { return Zoom; }
    double GetMeanSample() const { return MeanSample; }
    double GetSampleDeviation() const { return SampleDeviation; }
    // Lowest and highest sample of the modality stage.
    std::int32_t GetMinSample() const { return MinSample; }
    std::int32_t GetMaxSample() const { return MaxSample; }
    int IsInverted() const { return Inverted; }
    int ArePixelsLoaded() const { return PixelsLoaded; }
    bool RawDataExists() const { return RawDataFound != 0; }
    bool PresentationStateExists() const { return PresentationStateFound != 0; }
    std::array<std::int32_t, 2> PanOffset{};

    // The 8-bit display bitmap (grey palette) and the 48 × 48 thumbnail;
    // null images while not loaded.
    const QImage& GetDisplayBitmap() const { return DisplayBitmap; }
    const QImage& GetThumbnail() const { return ThumbnailBitmap; }
    // The pixel stages, for the histogram and the read-outs; null when absent.
    const pixelpipe::DiMonoPixel* GetModalityStage() const { return ModalityStage.get(); }
    const pixelpipe::DiMonoPixel* GetScaledStage() const { return ScaledStage.get(); }

    CImgAttb StoredAttributes;
    CImgAttb CurrentAttributes;
    CPresentationState PresentationState{this};

private:
    friend class CAImageDicomView;

    // "LoadDS return error:%d [%s]" in the application log.
    static void LogLoadFailure(int result, const std::filesystem::path& path);
    bool ReadAttributesFrom(const dicomkit::LDicomDS& file);
    bool LoadSamplesFrom(const dicomkit::LDicomDS& file);
    void TakeName(const std::string& name);
    void DeriveSidecarPaths();
    bool BuildModalityStage(const void* samples, std::size_t bytes);
    void LoadScannedSamples(const void* samples);
    void ChooseLoadedWindow();
    void ReleaseStages();
    void DrawThumbnail();
    std::uint8_t LowOutput() const;
    void FlipStages(bool horizontal, bool vertical);
    void RotateStages(unsigned angle);
    bool TemporaryLoad();
    bool BurnStoredDisplay();
    void ReleaseTemporaryLoad();

    std::string SOPClassUID;
    std::string ContentDate, ContentDateText, ContentTime, ContentTimeText;
    std::filesystem::path RawDataPath, PresentationStatePath;
    std::string PlateID, CassetteSize;
    std::int32_t RelativeExposure = -1;
    std::array<double, 2> ImagerPixelSpacing{};
    std::uint16_t SamplesPerPixel = 1;
    std::string PhotometricInterpretation;
    std::uint16_t Rows = 0, Columns = 0;
    std::uint16_t BitsAllocated = 0, BitsStored = 0, HighBit = 0;
    std::int32_t PixelRepresentation = 0;
    std::filesystem::path ExportPath;
    std::string ReferencedFileID;
    std::string InstanceNumber = "1";
    std::int32_t MinSample = 0, MaxSample = 0;
    std::uint16_t DisplayWidth = 0, DisplayHeight = 0;
    std::uint16_t AppliedRotation = 0;
    std::uint16_t FlipState = 0;
    std::uint16_t Orientation = 0;
    double OriginalCentre = 0, OriginalWidth = 0;
    double WindowCentre = 0, WindowWidth = 0;
    double Zoom = 0;
    double MeanSample = 0, SampleDeviation = 0;
    double Sensitivity = 0;
    std::string KVP, Exposure;
    std::int32_t PixelsLoaded = 0;
    QImage DisplayBitmap;
    QImage ThumbnailBitmap;
    std::unique_ptr<pixelpipe::DiInputPixel> InputStage;
    std::unique_ptr<pixelpipe::DiMonoPixel> ModalityStage;
    std::unique_ptr<pixelpipe::DiMonoPixel> ScaledStage;
    std::unique_ptr<pixelpipe::DiMonoOutputPixel> OutputStage;
    std::int32_t SampleType = 2;
    std::int32_t PhotometricCode = 0;
    std::int32_t Inverted = 0;
    std::int32_t Status = kStatusNotLoaded;
    std::int32_t RawDataFound = 0;
    std::int32_t PresentationStateFound = 0;
    // Made from a bare file name: the file lies in the current image
    // storage folder, looked up again at every load.
    bool FromBareName = false;
};

}  // namespace imageobject
