#pragma once
// The names of image files on an export medium. A medium's DICOMDIR names
// its files by file IDs whose components are at most 8 characters of A–Z,
// 0–9 and "_", without an extension ("IMAGES\0019E9DD"); exports made before
// named their images "0019E9DD.dcm", and a medium of theirs is still read.

#include <filesystem>
#include <string_view>

namespace dicomfiles {

// One component of a media file ID.
bool IsMediaFileIdComponent(std::string_view name);
// A Part-10 file: "DICM" after the 128-byte preamble.
bool HasPart10Preamble(const std::filesystem::path& file);
// An image file of an export folder: a regular file named "*.dcm" (any
// case), or named by a media file ID and a Part-10 file.
bool IsExportedImageFile(const std::filesystem::path& file);

}  // namespace dicomfiles
