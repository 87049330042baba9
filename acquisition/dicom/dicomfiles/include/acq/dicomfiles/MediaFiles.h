#pragma once
// The names of image files on an export medium. A medium's DICOMDIR names
// its files by file IDs whose components are at most 8 characters of A–Z,
// 0–9 and "_", without an extension ("IMAGES\0019E9DD"); exports made before
// named their images "0019E9DD.dcm", and a medium of theirs is still read.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dicomfiles {

// One component of a media file ID.
bool IsMediaFileIdComponent(std::string_view name);
// A Part-10 file: "DICM" after the 128-byte preamble.
bool HasPart10Preamble(const std::filesystem::path& file);
// An image file of an export folder: a regular file named "*.dcm" (any
// case), or named by a media file ID and a Part-10 file.
bool IsExportedImageFile(const std::filesystem::path& file);

// A component of a Referenced File ID read from a medium that may name a
// file below the medium's folder: not empty, not "." or "..", no path
// separator and no zero byte. Media of other makers (and this program's
// own, "0000ABCD.dcm") break the eight-character rule of a media file ID,
// so it is not asked for.
bool IsSafeFileIdComponent(std::string_view component);
// The path of a referenced file: the media base folder (the DICOMDIR's
// path up to and including its last '/') followed by the components, one
// '/' between them wherever the text does not already end with one.
std::string MediaPath(const std::string& baseFolder, const std::vector<std::string>& components);
// The media base folder of a DICOMDIR path: up to and including its last
// '/'; empty when it has none or only the first character is one.
std::string MediaBaseFolder(const std::string& dicomDirPath);

}  // namespace dicomfiles
