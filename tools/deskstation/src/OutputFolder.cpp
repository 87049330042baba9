/*
 * Decides from names alone whether a folder may be used. Look makes one pass over the top level
 * and notes the marker, whether anything is there and the first name not in the caller's list.
 * PrepareOutputFolder finishes these checks before it removes anything, while HoldsEarlierRun only
 * reads. The marker file is all that links one run to the next, so a program must keep its name
 * and list everything it writes directly into the folder.
 */
#include "deskstation/OutputFolder.h"

#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace deskstation {

namespace {

std::string Problem(const fs::path& folder, const std::string& cause) { return folder.string() + ": " + cause; }

bool Mark(const fs::path& folder, const std::string& program) {
    std::ofstream marker(folder / FolderMarker(program), std::ios::trunc);
    marker << "made by " << program << "; a later run takes up or clears what it wrote here\n";
    // The flush brings a write error, such as a full disk, into the result. A marker that could
    // not be opened gives false as well.
    return static_cast<bool>(marker.flush());
}

std::string Foreign(const std::string& name, const std::string& program) {
    return "holds \"" + name + "\", which " + program +
           " did not write; nothing was changed (move it away or give another folder)";
}

struct Survey {
    bool exists = false, marked = false, empty = true;
    std::string foreign;  // the first entry a run does not write
    std::error_code error;
};

// With entries registry and scan.tif, a folder holding .desk-demo, scan.tif and notes.txt gives
// desk-demo marked = true, empty = false and foreign = "notes.txt". What lies inside a listed
// folder is not looked at.
Survey Look(const fs::path& folder, const std::string& program, std::initializer_list<const char*> entries) {
    Survey survey;
    const std::set<std::string> ours(entries.begin(), entries.end());
    const std::string marker = FolderMarker(program);
    survey.exists = fs::is_directory(folder, survey.error);
    for (fs::directory_iterator it(folder, survey.error), end; survey.exists && !survey.error && it != end;
         it.increment(survey.error)) {
        const std::string name = it->path().filename().string();
        survey.empty = false;
        // The marker is recognised before the list is consulted, so callers need not list it, and
        // clearing the entries leaves it in place.
        if (name == marker) survey.marked = true;
        else if (!ours.count(name) && survey.foreign.empty()) survey.foreign = name;
    }
    return survey;
}

}  // namespace

std::string FolderMarker(const std::string& program) { return "." + program; }

bool HoldsEarlierRun(const fs::path& folder, const std::string& program, std::initializer_list<const char*> entries,
                     std::string& problem) {
    problem.clear();
    const Survey survey = Look(folder, program, entries);
    if (!survey.exists || !survey.marked || survey.error) return false;
    if (!survey.foreign.empty()) {
        problem = Problem(folder, Foreign(survey.foreign, program));
        return false;
    }
    return true;
}

std::string PrepareOutputFolder(const fs::path& folder, const std::string& program,
                                std::initializer_list<const char*> entries) {
    std::error_code ec;
    // The link itself is examined, not its target, so a symbolic link to a folder is refused
    // below.
    const fs::file_status status = fs::symlink_status(folder, ec);
    // Tested before ec, which may also be set for a path that does not exist.
    if (status.type() == fs::file_type::not_found) {
        fs::create_directories(folder, ec);
        if (ec) return Problem(folder, ec.message());
        return Mark(folder, program) ? "" : Problem(folder, "cannot write into it");
    }
    if (ec) return Problem(folder, ec.message());
    if (status.type() != fs::file_type::directory) return Problem(folder, "exists and is not a folder");

    const Survey survey = Look(folder, program, entries);
    // Must precede the test of empty, which stays true when the folder could not be read.
    if (survey.error) return Problem(folder, survey.error.message());
    if (survey.empty) return Mark(folder, program) ? "" : Problem(folder, "cannot write into it");
    if (!survey.marked)
        return Problem(folder, "is not empty and was not made by " + program +
                                   "; nothing was changed (give a new or empty folder)");
    if (!survey.foreign.empty()) return Problem(folder, Foreign(survey.foreign, program));
    for (const char* name : entries) {
        // A listed name that is absent is no error. A failure stops here with earlier entries
        // already gone, but the marker remains, so a later run can try again.
        fs::remove_all(folder / name, ec);
        if (ec) return Problem(folder / name, ec.message());
    }
    return "";
}

}  // namespace deskstation
