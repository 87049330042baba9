/*
 * Picks the folders for data and logs by account, and makes folders and files that only their
 * owner can open. Root gets places under /var; other users get one from the environment, then from
 * HOME, then one in the temporary folder. Choosing a path creates nothing on disk; the making
 * functions do that separately and report failure through an error code.
 */
#include "platform/Folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr char kSuiteFolder[] = "norvik";

// $VARIABLE/norvik, else ~/FALLBACK/norvik; only absolute folders count.
fs::path UserFolder(const char* variable, const char* fallback) {
    if (const char* xdg = std::getenv(variable); xdg && *xdg == '/') return fs::path(xdg) / kSuiteFolder;
    if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home) / fallback / kSuiteFolder;
    // The user id in the name keeps accounts apart in the shared temporary folder, as in
    // norvik-1000.
    return fs::temp_directory_path() / (std::string(kSuiteFolder) + "-" + std::to_string(geteuid()));
}

}  // namespace

fs::path DefaultDataFolder(std::string_view program) {
    const fs::path base = geteuid() == 0 ? fs::path("/var/lib") / kSuiteFolder : UserFolder("XDG_DATA_HOME", ".local/share");
    return base / program;
}

fs::path LogFolder() {
    if (const char* folder = std::getenv(kLogFolderVariable); folder && *folder) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(folder, ec);
        return ec ? fs::path(folder) : absolute;
    }
    if (geteuid() == 0) return fs::path("/var/log") / kSuiteFolder;
    return UserFolder("XDG_STATE_HOME", ".local/state");
}

bool MakePrivateFolder(const fs::path& folder, std::error_code& error) {
    error.clear();
    if (folder.empty()) {
        error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // From the top down, so that every folder made is made 0700 at once
    // (never readable by others for a moment).
    std::vector<fs::path> missing;
    // Collects missing levels from the deepest up: with only a present, a/b/c gives a/b/c, then
    // a/b.
    for (fs::path p = folder; !p.empty() && !fs::exists(p, error); p = p.parent_path()) {
        missing.push_back(p);
        // The root is its own parent, so the walk would not end without this.
        if (p == p.parent_path()) break;
    }
    // Parents come first. EEXIST is accepted because another process may have made the folder
    // meanwhile, or because a trailing slash lists the same folder twice.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            error = std::error_code(errno, std::generic_category());
            return false;
        }
    // EEXIST is also what mkdir reports for a file in the way, so the final path is checked once
    // more.
    if (!fs::is_directory(folder, error)) {
        if (!error) error = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    return true;
}

bool MakePrivateFile(const fs::path& file, std::error_code& error) {
    error.clear();
    // O_EXCL makes the file only if nothing has that name, so an existing file is not opened and
    // keeps its content and mode.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == EEXIST && fs::is_regular_file(file, error)) return true;
    if (!error) error = std::error_code(errno, std::generic_category());
    return false;
}

}  // namespace platform
