#pragma once
// The output folder of a desk-demo run. The demo writes only into a folder
// it made itself, an empty one, or one an earlier run made (marked by the
// file ".desk-demo"); of that last kind it clears only what a run writes
// and refuses when anything else has appeared in it. Any other non-empty
// folder is refused: a typing slip in --out must never cost anyone's files.

#include <filesystem>
#include <string>

namespace deskdemo {

// The marker of a folder the demo made; and what a run writes beside it.
inline constexpr const char* kFolderMarker = ".desk-demo";
inline constexpr const char* kRunEntries[] = {"registry", "data",    "storage",        "exams",       "module",
                                               "scan.tif", "attributes.txt", "database.txt"};

// Makes `folder` ready for a run: existing, marked and empty but for the
// marker. Empty when it is ready, else why not ("FOLDER: cause").
std::string PrepareOutputFolder(const std::filesystem::path& folder);

}  // namespace deskdemo
