/*
 * Holds the program's English texts in a constant table and finds them by number. GetResourceText
 * does a binary search, which depends on the table being in ascending order, and
 * LoadResourceString wraps the same result in a std::string. LocalizeBuiltInName goes the other
 * way round: it recognises a built-in name by its text, takes the number that belongs to it, and
 * fetches the table's text for that number. Everything is fixed at compile time, so lookups change
 * no state and the returned table texts stay valid for the whole run.
 */
#include "ws/app/AppTexts.h"
#include "ws/infotext/ImageInfoText.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace ws {
namespace {

// Serves both tables, with the text in two roles. In kTable it is the result of a lookup by
// number; in kBuiltInNames it is the key that incoming names are compared with. To translate a
// built-in name, change the kTable text and leave the key alone, or names in the old spelling will
// no longer be recognised.
struct Entry {
    int id;
    const char* text;
};

// Sorted by number. The English texts; the export filter's Office entries
// name the formats the program writes (.pptx, .docx).
constexpr Entry kTable[] = {
    // The image information texts' labels.
    {infotext_ids::kSeries, "Ser"},
    {infotext_ids::kBorn, "Born"},
    {infotext_ids::kSex, "Sex"},
    {infotext_ids::kStudy, "Study"},
    {infotext_ids::kAccession, "Acc. num"},
    {infotext_ids::kBodyPart, "Body Part"},
    {infotext_ids::kReferringPhysician, "Refer. Physician"},
    {infotext_ids::kPerformingPhysician, "Perf. Physician"},
    {infotext_ids::kReadingPhysician, "Read. Physician"},
    {infotext_ids::kRequestingPhysician, "Req. Physician"},
    {infotext_ids::kDevice, "Dev."},
    {infotext_ids::kStation, "Stn."},
    {infotext_ids::kHospital, "Hosp."},
    {infotext_ids::kHistory, "Hist."},
    {infotext_ids::kImageTime, "Img. time"},
    {infotext_ids::kImageType, "Img. type"},
    {infotext_ids::kLaterality, "Laterality"},
    {infotext_ids::kPatientOrientation, "Patient orient."},
    {infotext_ids::kPatientPosition, "Patient pos."},
    {infotext_ids::kViewPosition, "View pos."},
    {infotext_ids::kConversionType, "Conver. type"},
    {infotext_ids::kContrast, "Contrast"},
    {infotext_ids::kScanningSequence, "Scan. seq."},
    {infotext_ids::kSequenceVariant, "Seq. variant"},
    {infotext_ids::kRadiationDose, "Radiation dose"},
    {infotext_ids::kLow, "Low"},
    {infotext_ids::kHigh, "High"},
    {infotext_ids::kRadiation, "Radiation"},
    {infotext_ids::kFrameDuration, "Frame durat."},
    {infotext_ids::kMsec, "msec"},
    {infotext_ids::kMagnet, "Magnet"},
    {infotext_ids::kCounts, "Counts"},
    {infotext_ids::kExposure, "Exposure"},
    {infotext_ids::kExposureTime, "Exposure time"},
    {infotext_ids::kSec, "sec"},
    {infotext_ids::kTilt, "Tilt"},
    {infotext_ids::kDegrees, "degrees"},
    {infotext_ids::kIvusAcquisition, "IVUS acq."},
    {infotext_ids::kCm, "cm"},
    {infotext_ids::kUnits, "Units"},
    {infotext_ids::kIn, "in"},
    {infotext_ids::kLossy, "Lossy"},
    {infotext_ids::kFlipAngle, "Flip Angle"},
    {infotext_ids::kSliceLocation, "Slice location"},
    {infotext_ids::kSliceThickness, "Slice thck"},
    {infotext_ids::kSliceSpace, "Slice space"},
    {infotext_ids::kSpacing, "spacing"},
    {infotext_ids::kBitDepth, "bit depth"},
    {infotext_ids::kScanOption, "Scan option"},
    {ids::kImages, "Images"},
    {ids::kSearchQueryName, "? Search"},
    {ids::kLastTwoDaysQueryName, "? Last 2 days"},
    {ids::kSelectFilesFolders, "Select files/folders"},
    {ids::kSelect, "Select"},
    {ids::kSelectDestinationFolder, "Select destination folder"},
    {ids::kExportRecords, "Export records"},
    {ids::kSelectToImport, "Select files/folders to import"},
    {ids::kImportFilesFolders, "Import files/folders"},
    {ids::kSelectToAttach, "Select files/folders to attach"},
    {ids::kAttachFilesFolders, "Attach files/folders"},
    {ids::kSelectToExport, "Select files/folders to export"},
    {ids::kExportFilesFolders, "Export files/folders"},
    {ids::kOpenFilter, "Files and folders|*.*|Folders|.||"},
    {ids::kExportFilter,
     "DICOM (*.dcm)|*.dcm|Bitmap (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg|Portable grey/colour map (*.pgm;*.ppm)|*.pgm;*.ppm|"
     "PowerPoint presentation (*.pptx)|*.pptx|Word document (*.docx)|*.docx|AVI video (*.avi)|*.avi|"
     "Compressed DICOM (*.dcm)|*.dcm|"},
    {ids::kAnonymizedFilter, "Anonymized DICOM  (*.dcma)|*.dcma||"},
    {ids::kRemoveAfterExport, "Remove from DB after export"},
    {ids::kSaveEntireStudy, "Save entire study"},
    {ids::kSaveCurrentSeries, "Save current series"},
    {ids::kSaveSelectedImages, "Save selected images"},
    {ids::kSeriesWord, "series"},
    {ids::kImageWord, "image"},
    {ids::kSave, "Save"},
    {ids::kSelectFileFolderTitle, "Select File/Folder"},
    {ids::kImagesPerRow, "Images per row (1-4):"},
    {ids::kJpegQuality, "JPEG quality, %:"},
    {ids::kFramesPerSecond, "Frames per second:"},
    {ids::kSaveAs, "Save as..."},
    {ids::kOrderList, "Order List"},
    {ids::kSelectedImages, "selected image(s)"},
    {ids::kSelectToOpen, "Select files/folders to open"},
    {ids::kOpenFilesFolders, "Open files/folders"},
    {ids::kRemoveFilesTitle, "Remove attached/imported files from DB"},
    {ids::kRemoveFileRecords, "Remove file records"},
    {ids::kExportToBmp, "Export to BMP (.bmp)"},
    {ids::kExportAsDicom, "Export as DICOM"},
    {ids::kAnonymize, "Anonymize (.dcma)"},
    {ids::kExportToJpeg, "Export to JPEG (.jpg)"},
    {ids::kExportToPgm, "Export to PGM/PPM (.pgm/.ppm)"},
    {ids::kCommaDelimited, "Comma-delimited text (.csv)"},
    {ids::kUrlServer, "URL Server"},
    {ids::kModalityWorklist, "Modality Worklist"},
    {ids::kUnknown, "Unknown"},
    {ids::kFolderWatch, "Folder Watch"},
};

// A new entry must go where its number belongs, not simply at the end of its group; a misplaced
// one stops the build here instead of making some lookups fail at run time. Equal numbers pass
// this check, and the lookup then returns the first of them, so a duplicate would hide the later
// text.
static_assert(std::is_sorted(std::begin(kTable), std::end(kTable),
                             [](const Entry& a, const Entry& b) { return a.id < b.id; }),
              "the string table is looked up by binary search");

// The built-in names and the numbers of their translations.
constexpr Entry kBuiltInNames[] = {
    {ids::kSearchQueryName, "? Search"},   {ids::kLastTwoDaysQueryName, "? Last 2 days"},
    {ids::kUrlServer, "URL Server"},       {ids::kFolderWatch, "Folder Watch"},
    {ids::kModalityWorklist, "Modality Worklist"}, {ids::kOrderList, "Order List"},
    {ids::kUnknown, "Unknown"},
};

}  // namespace

// Returns the text for a number, or an empty string if the table has no such number. The result is
// never null, so callers can use it as a C string without a test, but they can't tell a missing
// number from an empty text.
const char* GetResourceText(int id) {
    // The search stops at the first entry whose number is not below the wanted one. With numbers
    // 10, 20 and 30, asking for 20 stops at 20, asking for 25 stops at 30, and asking for 40
    // reaches the end.
    const Entry* end = std::end(kTable);
    const Entry* found =
        std::lower_bound(std::begin(kTable), end, id, [](const Entry& e, int wanted) { return e.id < wanted; });
    // The end test must come first, since the end pointer can't be read. The number is then
    // compared because the search may have stopped at the next higher entry, as with 25 above.
    return found != end && found->id == id ? found->text : "";
}

std::string LoadResourceString(int id) { return GetResourceText(id); }

// Returns the table's text for a built-in name, and the caller's own pointer for null or for a
// name that isn't built in. In that last case the result lives only as long as the caller's text,
// so it should not be kept longer.
const char* LocalizeBuiltInName(const char* text) {
    if (!text) return text;
    // The names are compared one by one, so this table needs no order. The match is exact,
    // including case and the leading "? " of the query names.
    for (const Entry& name : kBuiltInNames)
        if (std::strcmp(text, name.text) == 0) return GetResourceText(name.id);
    return text;
}

}  // namespace ws
