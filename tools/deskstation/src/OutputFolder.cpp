#include "deskstation/OutputFolder.h"

#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace deskstation {

namespace {

std::string Problem(const fs::path& folder, const std::string& cause) { return folder.string() + ": " + cause; }

bool Mark(const fs::path& folder, const std::string& program) {
    std::ofstream marker(folder / FolderMarker(program), std::ios::trunc);
    marker << "made by " << program << "; a later run clears what it wrote here\n";
    return static_cast<bool>(marker.flush());
}

}  // namespace

std::string FolderMarker(const std::string& program) { return "." + program; }

std::string PrepareOutputFolder(const fs::path& folder, const std::string& program,
                                std::initializer_list<const char*> entries) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (status.type() == fs::file_type::not_found) {
        fs::create_directories(folder, ec);
        if (ec) return Problem(folder, ec.message());
        return Mark(folder, program) ? "" : Problem(folder, "cannot write into it");
    }
    if (ec) return Problem(folder, ec.message());
    if (status.type() != fs::file_type::directory) return Problem(folder, "exists and is not a folder");

    const std::set<std::string> ours(entries.begin(), entries.end());
    const std::string marker = FolderMarker(program);
    bool marked = false, empty = true;
    std::string foreign;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        empty = false;
        if (name == marker) marked = true;
        else if (!ours.count(name) && foreign.empty()) foreign = name;
    }
    if (ec) return Problem(folder, ec.message());
    if (empty) return Mark(folder, program) ? "" : Problem(folder, "cannot write into it");
    if (!marked)
        return Problem(folder, "is not empty and was not made by " + program +
                                   "; nothing was changed (give a new or empty folder)");
    if (!foreign.empty())
        return Problem(folder, "holds \"" + foreign + "\", which " + program +
                                   " did not write; nothing was changed (move it away or give another folder)");
    for (const char* name : entries) {
        fs::remove_all(folder / name, ec);
        if (ec) return Problem(folder / name, ec.message());
    }
    return "";
}

}  // namespace deskstation
