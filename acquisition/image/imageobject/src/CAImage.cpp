/*
 * Gives an image object its file, its DICOM attributes and its way back to the unloaded state. A
 * name or path becomes the file path, from which DeriveSidecarPaths works out the raw data and
 * presentation state files beside it. ReadAttributes opens that file and passes the data set to
 * ReadAttributesFrom, which a caller holding an open data set can use directly. An element absent
 * from the file mostly leaves its field as it was, so the values ResetPixelAttributes sets are the
 * defaults the next read starts from. Failures are told through Status as well as the return
 * value.
 */
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/WindowLimits.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "acq/dicomfiles/DicomModel.h"
#include "acq/dicomkit/KitTypes.h"
#include "acq/imageobject/ImageEnvironment.h"
#include "acq/pixelpipe/DiPixelRepresentationTemplate.h"
#include "acq/records/DateStyle.h"
#include "logger/CLogger.h"
#include "platform/Uid.h"

namespace imageobject {

namespace {

using dicomkit::LDicomDS;
using dicomkit::pDICOMELEMENT;
using dicomkit::Tag;

constexpr std::uint32_t kSOPClassUID = Tag(0x0008, 0x0016);
constexpr std::uint32_t kSOPInstanceUID = Tag(0x0008, 0x0018);
constexpr std::uint32_t kContentDate = Tag(0x0008, 0x0023);
constexpr std::uint32_t kContentTime = Tag(0x0008, 0x0033);
constexpr std::uint32_t kPlateID = Tag(0x0018, 0x1004);
constexpr std::uint32_t kImagerPixelSpacing = Tag(0x0018, 0x1164);
constexpr std::uint32_t kPixelSpacing = Tag(0x0028, 0x0030);
constexpr std::uint32_t kCassetteSize = Tag(0x0018, 0x1403);
constexpr std::uint32_t kRelativeExposure = Tag(0x0018, 0x1405);
constexpr std::uint32_t kSensitivity = Tag(0x0018, 0x6000);
constexpr std::uint32_t kSamplesPerPixel = Tag(0x0028, 0x0002);
constexpr std::uint32_t kPhotometric = Tag(0x0028, 0x0004);
constexpr std::uint32_t kRows = Tag(0x0028, 0x0010);
constexpr std::uint32_t kColumns = Tag(0x0028, 0x0011);
constexpr std::uint32_t kBitsAllocated = Tag(0x0028, 0x0100);
constexpr std::uint32_t kBitsStored = Tag(0x0028, 0x0101);
constexpr std::uint32_t kHighBit = Tag(0x0028, 0x0102);
constexpr std::uint32_t kPixelRepresentation = Tag(0x0028, 0x0103);
constexpr std::uint32_t kWindowCenter = Tag(0x0028, 0x1050);
constexpr std::uint32_t kWindowWidth = Tag(0x0028, 0x1051);

// Only the text is upper-cased, so the words passed in must be capitals already. Both strings have
// to end together: "monochrome1" gives 1, while "MONOCHROME" and "MONOCHROME12" give 0, as does
// any other term.
int PhotometricCodeOf(const std::string& text) {
    auto equalsNoCase = [&](const char* word) {
        std::size_t i = 0;
        for (; word[i] != '\0' && i < text.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
        return word[i] == '\0' && i == text.size();
    };
    return equalsNoCase("MONOCHROME1") ? 1 : equalsNoCase("MONOCHROME2") ? 2 : 0;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

CAImage::CAImage() = default;

// A name TakeName turns down leaves the object without a file.
CAImage::CAImage(const std::string& name) { TakeName(name); }

// The photometric text goes through its setter, not the initializer list, so that the numeric code
// is derived from it.
CAImage::CAImage(std::uint16_t rows, std::uint16_t columns, std::uint16_t bitsAllocated, std::uint16_t bitsStored,
                 std::uint16_t highBit, const std::string& photometric)
    : Rows(rows), Columns(columns), BitsAllocated(bitsAllocated), BitsStored(bitsStored), HighBit(highBit) {
    SetPhotometricInterpretation(photometric);
}

CAImage::~CAImage() { Unload(); }

void CAImage::TakeName(const std::string& name) {
    // A text with a separator after its first character is a path; a bare
    // name (a leading separator alone counts as none) lies in the current
    // image storage folder and may not climb out of it.
    std::size_t last = std::string::npos;
    // Starts at index 1 so that a leading separator does not make a path: "/a.dcm" is the bare
    // name "a.dcm", but "C:\img\a.dcm" is a path whose last separator, at index 6, leaves the file
    // name "a.dcm".
    for (std::size_t i = 1; i < name.size(); ++i)
        if (IsSeparator(name[i])) last = i;
    if (last != std::string::npos) {
        SetFile(name.substr(last + 1), std::filesystem::path(name));
        return;
    }
    std::string bare = !name.empty() && IsSeparator(name[0]) ? name.substr(1) : name;
    // With nothing usable left, SetFile is not called and FromBareName keeps its value.
    if (bare.empty() || bare == "." || bare == "..") return;
    SetFile(bare, CurrentImageEnvironment()->imageStoragePath / bare);
    FromBareName = true;
}

bool CAImage::SetFileName(const std::string& base) {
    // The base is a UID, possibly from a file or a peer: it names a file
    // only when it is one.
    if (!platform::IsValidUid(base)) return false;
    // The extension matters beyond the name itself: a UID is full of dots, and DeriveSidecarPaths
    // replaces whatever follows the last one.
    const std::string name = base + ".dcm";
    SetFile(name, CurrentImageEnvironment()->imageStoragePath / name);
    FromBareName = true;
    // A scanned image is never loaded from its file: its raw data and
    // presentation state files are named here or not at all.
    DeriveSidecarPaths();
    return true;
}

// Takes a full path as it stands, outside the storage folder too, and so clears FromBareName. The
// sidecar paths come from GetFilePath and have to be derived after SetFile.
void CAImage::SetStoredFile(const std::filesystem::path& path) {
    SetFile(path.filename().string(), path);
    FromBareName = false;
    DeriveSidecarPaths();
}

// Change the text through here: writing it directly would leave PhotometricCode describing the old
// one.
void CAImage::SetPhotometricInterpretation(std::string text) {
    PhotometricInterpretation = std::move(text);
    PhotometricCode = PhotometricCodeOf(PhotometricInterpretation);
}

void CAImage::SetContentDate(const std::string& raw) {
    ContentDate = raw;
    // Display text is made only from an eight-character date, the YYYYMMDD form ReadAttributesFrom
    // passes in.
    if (raw.size() == 8) ContentDateText = records::FormatDisplayDate(raw, records::GetDateStyle());
}

void CAImage::SetContentTime(const std::string& raw) {
    ContentTime = raw;
    // Below six characters there is no full HHMMSS to format, so "0930" is shown as it is.
    ContentTimeText = raw.size() < 6 ? raw : records::FormatDisplayTime(raw);
}

void CAImage::SetRelativeExposure(const std::string& text) {
    // atol reads the leading whole number: "412.7" becomes 412 and an empty text 0, which stays
    // distinct from the -1 of ResetPixelAttributes.
    RelativeExposure = static_cast<std::int32_t>(std::atol(text.c_str()));
}

// "0.1\0.2" gives 0.1 and 0.2. Without a backslash find returns npos, and substr(0, npos) is then
// the whole text. Text that is no number gives 0, for which RenderOverlay uses its fallback pitch.
void CAImage::SetImagerPixelSpacing(const std::string& text) {
    const auto split = text.find('\\');
    ImagerPixelSpacing[0] = std::atof(text.substr(0, split).c_str());
    // One value is a square pitch: the column spacing is the same.
    ImagerPixelSpacing[1] =
        split == std::string::npos ? ImagerPixelSpacing[0] : std::atof(text.substr(split + 1).c_str());
}

std::string CAImage::GetDerivedSOPInstanceUID() const { return dicomfiles::DerivedSopInstanceUid(GetSOPInstanceUID()); }

std::string CAImage::GetOriginalSOPInstanceUID() const { return dicomfiles::BaseSopInstanceUid(GetSOPInstanceUID()); }

// Plate and cassette must match as a pair: 289 with "14INX17IN" gives 0. The plate is compared as
// a number, so "0289" counts as 289; the cassette text must match exactly, including case and
// spaces.
int CAImage::IsFullSizePlate() const {
    const long plate = std::atol(PlateID.c_str());
    return (plate == 289 && CassetteSize == "30CMX40CM") || (plate == 257 && CassetteSize == "14INX17IN") ? 1 : 0;
}

bool CAImage::IsMinimumSize() const { return Rows >= kMinimumOverlaySize && Columns >= kMinimumOverlaySize; }

// An empty SOP instance UID stands for "not read yet", so later calls cost nothing once a file has
// supplied one. The result of the read is dropped; a failure shows in Status.
void CAImage::LoadDicomAttributes() {
    if (GetSOPInstanceUID().empty()) ReadAttributes();
}

// Only the number goes through the fixed buffer; the path, of any length, is appended as a string.
void CAImage::LogLoadFailure(int result, const std::filesystem::path& path) {
    const auto environment = CurrentImageEnvironment();
    if (environment->log == nullptr) return;
    char line[64];
    std::snprintf(line, sizeof line, "LoadDS return error:%d [", result);
    environment->log->WriteLog(line + path.string() + "]", false);
}

// True means the file could be read, not that its pixels can be used: check Status for
// kStatusUnsupported as well.
bool CAImage::ReadAttributes() {
    LDicomDS file;
    // Cleared before the early returns, so a failed read does not leave the spacing of an earlier
    // file.
    ImagerPixelSpacing = {0.0, 0.0};
    if (GetFilePath().empty()) {
        Status = kStatusUnreadable;
        return false;
    }
    if (const int result = file.LoadDS(GetFilePath()); result != dicomkit::kSuccess) {
        LogLoadFailure(result, GetFilePath());
        Status = kStatusUnreadable;
        return false;
    }
    return ReadAttributesFrom(file);
}

bool CAImage::ReadAttributesFrom(const LDicomDS& file) {
    ImagerPixelSpacing = {0.0, 0.0};
    auto element = [&](std::uint32_t tag) { return file.FindFirstElement(nullptr, tag, false); };
    // An element that is present but has no readable value empties the field; an absent one leaves
    // it alone.
    auto text = [&](std::uint32_t tag, std::string& target) {
        if (const pDICOMELEMENT e = element(tag)) target = file.GetStringValue(e).value_or("");
    };
    // Here an unreadable value also leaves the field alone, so a file without Samples per Pixel
    // keeps the default of 1 and passes the test below.
    auto number = [&](std::uint32_t tag, auto& target) {
        if (const pDICOMELEMENT e = element(tag))
            if (const auto value = file.GetLongValue(e)) target = static_cast<std::remove_reference_t<decltype(target)>>(*value);
    };
    text(kSOPClassUID, SOPClassUID);
    if (const pDICOMELEMENT e = element(kSOPInstanceUID)) SetSOPInstanceUID(file.GetStringValue(e).value_or(""));
    if (const pDICOMELEMENT e = element(kContentDate))
        if (const auto date = file.GetDateValue(e)) {
            char raw[16];
            // Rebuilt from the parsed parts, so 7 March 2024 arrives as "20240307", the length
            // SetContentDate formats.
            std::snprintf(raw, sizeof raw, "%04d%02d%02d", date->year, date->month, date->day);
            SetContentDate(raw);
        }
    if (const pDICOMELEMENT e = element(kContentTime))
        if (const auto time = file.GetTimeValue(e)) {
            // Zero-padded: a valid TM when the image is written again.
            char raw[32];
            std::snprintf(raw, sizeof raw, "%02d%02d%02d.%d", time->hours, time->minutes, time->seconds,
                          time->fractions);
            SetContentTime(raw);
        }
    text(kPlateID, PlateID);
    text(kCassetteSize, CassetteSize);
    if (const pDICOMELEMENT e = element(kRelativeExposure)) SetRelativeExposure(file.GetStringValue(e).value_or(""));
    if (const pDICOMELEMENT e = element(kSensitivity)) Sensitivity = file.GetDoubleValue(e).value_or(0);
    // The plate's pitch; an image that names only Pixel Spacing (allowed
    // for CR, and common in other makers' files) is measured by that one.
    // One value is a square pitch.
    for (std::uint32_t tag : {kImagerPixelSpacing, kPixelSpacing})
        if (const pDICOMELEMENT e = element(tag); e != nullptr && file.GetCountValue(e) >= 1) {
            // The first tag with at least one value ends the loop. An Imager Pixel Spacing that is
            // present but empty therefore still lets Pixel Spacing be used.
            const double row = file.GetDoubleValue(e, 0).value_or(0);
            ImagerPixelSpacing = {row, file.GetCountValue(e) >= 2 ? file.GetDoubleValue(e, 1).value_or(0) : row};
            break;
        }
    number(kSamplesPerPixel, SamplesPerPixel);
    if (const pDICOMELEMENT e = element(kPhotometric)) SetPhotometricInterpretation(file.GetStringValue(e).value_or(""));
    number(kRows, Rows);
    number(kColumns, Columns);
    number(kBitsAllocated, BitsAllocated);
    number(kBitsStored, BitsStored);
    number(kHighBit, HighBit);
    number(kPixelRepresentation, PixelRepresentation);
    if (const pDICOMELEMENT e = element(kWindowCenter)) WindowCentre = file.GetDoubleValue(e).value_or(0);
    if (const pDICOMELEMENT e = element(kWindowWidth)) WindowWidth = file.GetDoubleValue(e).value_or(0);
    // Must come before the clamp, because std::clamp returns NaN unchanged. One bad value discards
    // both, leaving width 0, which asks for the automatic window; a finite width of 1e30 is kept
    // as 16777216.
    if (!std::isfinite(WindowCentre) || !std::isfinite(WindowWidth)) WindowCentre = WindowWidth = 0;
    ClampWindow(WindowCentre, WindowWidth);
    if (!std::isfinite(Sensitivity)) Sensitivity = 0;
    const int code = pixelpipe::RepresentationCodeFor(PixelRepresentation, BitsAllocated);
    // The stages hold one grey sample per pixel of at most 16 bits: a colour
    // file, or deeper samples, would be read into buffers sized for less.
    if (code < 0 || SamplesPerPixel != 1) {
        // The attributes are valid and worth showing, hence true; SampleType keeps its earlier
        // value.
        Status = kStatusUnsupported;
        return true;
    }
    SampleType = code;
    return true;
}

// The scaled stage, which is rebuilt from the modality stage, goes before it. Status, PixelsLoaded
// and the attributes are left to the caller, as ReleaseTemporaryLoad and Unload show.
void CAImage::ReleaseStages() {
    DisplayBitmap = QImage();
    ThumbnailBitmap = QImage();
    OutputStage.reset();
    ScaledStage.reset();
    ModalityStage.reset();
    InputStage.reset();
}

// File name, paths and text attributes such as the plate ID are not cleared here, so the object
// still knows its file and can be loaded again.
void CAImage::Unload() {
    ReleaseStages();
    Orientation = 0;
    PresentationState.Reset();
    ResetPixelAttributes();
}

void CAImage::ResetPixelAttributes() {
    Rows = Columns = 0;
    BitsAllocated = BitsStored = HighBit = 0;
    PixelRepresentation = 0;
    OriginalCentre = OriginalWidth = WindowCentre = WindowWidth = 0;
    Zoom = 0;
    MeanSample = SampleDeviation = 0;
    Sensitivity = 0;
    DisplayWidth = DisplayHeight = 0;
    AppliedRotation = 0;
    FlipState = 0;
    // One sample and exposure -1 are starting values, not zeros: ReadAttributesFrom keeps them
    // when the file lacks the elements.
    SamplesPerPixel = 1;
    RelativeExposure = -1;
    SampleType = pixelpipe::kUnsigned16;
    PhotometricCode = 0;
    Inverted = 0;
    // The stages and bitmaps were released by Unload.
    PixelsLoaded = 0;
    Status = kStatusNotLoaded;
}

// With "1.2.3.dcm" the sidecars are "1.2.3.dat" and "1.2.3.pre". The found flags tell the state at
// this call only, so TemporaryLoad derives them anew.
void CAImage::DeriveSidecarPaths() {
    std::filesystem::path base = GetFilePath();
    RawDataPath = std::filesystem::path(base).replace_extension(".dat");
    PresentationStatePath = std::filesystem::path(base).replace_extension(".pre");
    // With an error code, exists returns false for an unreachable folder instead of throwing.
    std::error_code error;
    RawDataFound = std::filesystem::exists(RawDataPath, error) ? 1 : 0;
    PresentationStateFound = std::filesystem::exists(PresentationStatePath, error) ? 1 : 0;
}

}  // namespace imageobject
