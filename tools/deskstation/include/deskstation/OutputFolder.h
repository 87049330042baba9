#pragma once
// The output folder of a desk program's run. A program writes only into a
// folder it made itself, an empty one, or one an earlier run of it made
// (marked by the file "." + its name, e.g. ".desk-demo"); of that last kind
// it clears only what a run writes and refuses when anything else has
// appeared in it. Any other non-empty folder is refused: a typing slip in
// --out must never cost anyone's files.

#include <filesystem>
#include <initializer_list>
#include <string>

namespace deskstation {

// Makes `folder` ready for a run of `program`, which writes `entries` (the
// names it puts directly into the folder): existing, marked and empty but
// for the marker. Empty when it is ready, else why not ("FOLDER: cause").
std::string PrepareOutputFolder(const std::filesystem::path& folder, const std::string& program,
                                std::initializer_list<const char*> entries);

// What an earlier run of `program` left in `folder`, to go on with: true
// when the folder is marked as that program's and holds only `entries`
// (nothing is cleared or changed). False for a new, empty or foreign
// folder; `problem` then says why when the folder cannot be taken at all
// (marked, but holding something the program did not write).
bool HoldsEarlierRun(const std::filesystem::path& folder, const std::string& program,
                     std::initializer_list<const char*> entries, std::string& problem);

// The marker file's name for `program`.
std::string FolderMarker(const std::string& program);

}  // namespace deskstation
