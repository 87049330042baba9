#include "ws/app/AppTexts.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace ws {
namespace {

struct Entry {
    int id;
    const char* text;
};

// Sorted by number. The English texts; the export filter's Office entries
// name the formats the program writes (.pptx, .docx).
constexpr Entry kTable[] = {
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

const char* GetResourceText(int id) {
    const Entry* end = std::end(kTable);
    const Entry* found =
        std::lower_bound(std::begin(kTable), end, id, [](const Entry& e, int wanted) { return e.id < wanted; });
    return found != end && found->id == id ? found->text : "";
}

std::string LoadResourceString(int id) { return GetResourceText(id); }

const char* LocalizeBuiltInName(const char* text) {
    if (!text) return text;
    for (const Entry& name : kBuiltInNames)
        if (std::strcmp(text, name.text) == 0) return GetResourceText(name.id);
    return text;
}

}  // namespace ws
