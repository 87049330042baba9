#pragma once
// Where the controller finds its image libraries: beside its own module (the
// build's output folder in a build tree, the installation's library folder
// once installed), never through the loader's search path.

#include <cstdint>
#include <filesystem>

namespace imaging {

// File names of the three image libraries.
inline constexpr const char* kQuillonFile = "libQuillon.so";
inline constexpr const char* kMosaicorFile = "libMosaicor.so";
inline constexpr const char* kMaskwellFile = "libMaskwell.so";

// Status a forwarder keeps when the library is not loaded or the export it
// needs was not found; no library returns it.
inline constexpr std::int32_t kStatusNotBound = INT32_MIN;

// The folder of the module this code is linked into.
std::filesystem::path DefaultLibraryFolder();

}  // namespace imaging
