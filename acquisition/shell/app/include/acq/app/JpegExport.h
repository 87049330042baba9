#pragma once
// Save As JPEG: a DICOM file (the image's export copy, what the operator did
// to it burned in) as a baseline JFIF file. The samples are mapped to 8 bits
// by the file's first VOI window, else by the range the samples span; a
// MONOCHROME1 image is inverted so that the JPEG looks as the screen did.

#include <filesystem>
#include <string>

namespace app {

// libjpeg's 0-100 quality scale: 90 keeps a radiograph's fine structure
// without the file sizes of 100.
inline constexpr int kJpegQuality = 90;

// True when `jpeg` was written (an existing file is replaced); otherwise
// `error` says why.
bool SaveDicomAsJpeg(const std::filesystem::path& dicom, const std::filesystem::path& jpeg, std::string& error);

}  // namespace app
