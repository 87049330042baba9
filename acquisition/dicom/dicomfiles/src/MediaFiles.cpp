/*
 * Decides which files of a folder count as exported images, which components of a directory's file
 * ID may be used in a path, and how such a path is put together. A file qualifies by a .dcm
 * extension alone, or by a file ID name together with the DICM mark in its content. The reading
 * side takes its base folder from MediaBaseFolder and joins the components with MediaPath, which
 * does not check them itself.
 */
#include "acq/dicomfiles/MediaFiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <string>

namespace dicomfiles {

namespace {

constexpr std::size_t kMaxComponentLength = 8;
constexpr std::size_t kPreambleLength = 128;

bool EndsWithDcm(const std::string& name) {
    // A bare ".dcm" has no name before the extension and does not count.
    if (name.size() <= 4) return false;
    std::string extension = name.substr(name.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".dcm";
}

}  // namespace

bool IsMediaFileIdComponent(std::string_view name) {
    return !name.empty() && name.size() <= kMaxComponentLength &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

bool HasPart10Preamble(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<char, kPreambleLength + 4> head{};
    // A file shorter than 132 bytes fails the read and gives false.
    return in.read(head.data(), head.size()) && std::string_view(head.data() + kPreambleLength, 4) == "DICM";
}

bool IsExportedImageFile(const std::filesystem::path& file) {
    std::error_code error;
    // The error code keeps a missing or unreadable path from throwing.
    if (!std::filesystem::is_regular_file(file, error)) return false;
    const std::string name = file.filename().string();
    return EndsWithDcm(name) || (IsMediaFileIdComponent(name) && HasPart10Preamble(file));
}

bool IsSafeFileIdComponent(std::string_view component) {
    if (component.empty() || component == "." || component == "..") return false;
    // The length 3 is needed to include the NUL, at which a plain C string would end.
    return component.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string MediaPath(const std::string& baseFolder, const std::vector<std::string>& components) {
    std::string path = baseFolder;
    for (const std::string& component : components) {
        if (!path.empty() && path.back() != '/') path += '/';
        path += component;
    }
    return path;
}

std::string MediaBaseFolder(const std::string& dicomDirPath) {
    const std::size_t last = dicomDirPath.rfind('/');
    if (last == std::string::npos || last == 0) return {};
    return dicomDirPath.substr(0, last + 1);
}

}  // namespace dicomfiles
