#pragma once
// The program's texts, keyed by their string numbers (the numbers the
// menus, dialogs and other modules ask for), and the built-in names that
// translated texts replace. The texts are constant data: a pointer from
// GetResourceText stays valid for the whole run and may be read by any
// thread.

#include <string>

namespace ws {

// String numbers that several parts of the program name.
namespace ids {
inline constexpr int kImages = 189;
inline constexpr int kSearchQueryName = 199;
inline constexpr int kLastTwoDaysQueryName = 200;
inline constexpr int kSelectFilesFolders = 216;
inline constexpr int kSelect = 217;
inline constexpr int kSelectDestinationFolder = 218;
inline constexpr int kExportRecords = 219;
inline constexpr int kSelectToImport = 220;
inline constexpr int kImportFilesFolders = 221;
inline constexpr int kSelectToAttach = 222;
inline constexpr int kAttachFilesFolders = 223;
inline constexpr int kSelectToExport = 228;
inline constexpr int kExportFilesFolders = 229;
inline constexpr int kOpenFilter = 231;
inline constexpr int kExportFilter = 232;
inline constexpr int kAnonymizedFilter = 233;
inline constexpr int kRemoveAfterExport = 234;
inline constexpr int kSaveEntireStudy = 235;
inline constexpr int kSaveCurrentSeries = 236;
inline constexpr int kSaveSelectedImages = 237;
inline constexpr int kSeriesWord = 238;
inline constexpr int kImageWord = 239;
inline constexpr int kSave = 240;
inline constexpr int kSelectFileFolderTitle = 241;
inline constexpr int kImagesPerRow = 242;
inline constexpr int kJpegQuality = 243;
inline constexpr int kFramesPerSecond = 244;
inline constexpr int kSaveAs = 245;
inline constexpr int kOrderList = 251;
inline constexpr int kSelectedImages = 253;
inline constexpr int kSelectToOpen = 375;
inline constexpr int kOpenFilesFolders = 376;
inline constexpr int kRemoveFilesTitle = 377;
inline constexpr int kRemoveFileRecords = 378;
inline constexpr int kExportToBmp = 379;
inline constexpr int kExportAsDicom = 380;
inline constexpr int kAnonymize = 381;
inline constexpr int kExportToJpeg = 382;
inline constexpr int kExportToPgm = 383;
inline constexpr int kCommaDelimited = 384;
inline constexpr int kUrlServer = 422;
inline constexpr int kModalityWorklist = 423;
inline constexpr int kUnknown = 424;
inline constexpr int kFolderWatch = 432;
}  // namespace ids

// The text of a string number; "" for a number the table does not hold.
const char* GetResourceText(int id);
std::string LoadResourceString(int id);

// The built-in names that have a string number ("? Search", "? Last 2
// days", the string-server kinds) give that number's text; any other text,
// the same names in other letter case included, comes back unchanged.
const char* LocalizeBuiltInName(const char* text);

}  // namespace ws
