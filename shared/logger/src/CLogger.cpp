#include "logger/CLogger.h"

#include "platform/Folders.h"
#include "platform/Registry.h"

#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace logger {

namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

// The name when no module path can be had.
constexpr char kFallbackLogName[] = "Tessaro.log";
// A writer that finds the file rotated under it by another process opens
// the new file; it gives up (losing the line) after this many tries.
constexpr int kOpenAttempts = 4;

int FindTessaroModule(dl_phdr_info* info, std::size_t, void* data) {
    if (!info->dlpi_name || !*info->dlpi_name) return 0;
    const fs::path path(info->dlpi_name);
    if (path.stem() != kLogModuleName && path.filename() != kLogModuleName) return 0;
    *static_cast<fs::path*>(data) = path;
    return 1;
}

// The process's module named "Tessaro" (the application), else its executable.
fs::path LogModulePath() {
    fs::path module;
    dl_iterate_phdr(FindTessaroModule, &module);
    if (!module.empty()) return module;
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
}

// The threads of this process take turns; other processes are kept apart by
// the advisory lock on the log file.
std::mutex& WriteMutex() {
    static std::mutex mutex;
    return mutex;
}

bool SameFile(int fd, const fs::path& path) {
    struct stat open {}, named {};
    return fstat(fd, &open) == 0 && stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// A log made by an older version with wider rights is narrowed by its owner.
void MakePrivate(int fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == geteuid()) fchmod(fd, st.st_mode & 0700);
}

void WriteAll(int fd, const std::string& line) {
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

CLogger::CLogger() : CLogger(fs::path()) {}

CLogger::CLogger(fs::path logPath) : enabled_(ReadSwitch()) {
    if (logPath.empty()) {
        // In the log folder, never beside the program (an installed one is
        // read-only); named after it as it always was.
        const fs::path module = LogModulePath();
        const fs::path name = module.empty() ? fs::path(kFallbackLogName) : LogPathFor(module).filename();
        logPath = platform::LogFolder() / name;
    }
    logPath_ = std::move(logPath);
    firstBackup_ = BackupPath(logPath_, "1.log");
    secondBackup_ = BackupPath(logPath_, "2.log");
}

bool CLogger::ReadSwitch() {
    reg::Value value;
    const long rc = reg::Registry::Open(reg::Hive::LocalMachine).GetValue(kSwitchKey, kSwitchValue, value);
    if (rc != reg::kSuccess || value.type != reg::ValueType::Dword) return true;
    return value.AsDword() != 0;
}

fs::path CLogger::BackupPath(const fs::path& logPath, std::string_view suffix) {
    const std::string name = logPath.filename().string();
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    return logPath.parent_path() / (stem + std::string(suffix));
}

fs::path CLogger::LogPathFor(const fs::path& executable) { return BackupPath(executable, ".log"); }

std::string CLogger::FormatLine(const std::tm& local, long threadId, std::string_view text) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%02d %02d:%02d:%02d (%4ld)  ", local.tm_mon + 1, local.tm_mday,
                  local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec, threadId);
    std::string line(stamp);
    line.append(text);
    line.push_back('\n');
    return line;
}

void CLogger::WriteLog(std::string_view text, bool force) const {
    if (!force && !enabled_) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string line = FormatLine(local, static_cast<long>(gettid()), text);

    std::lock_guard guard(WriteMutex());
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        // Private to the station's account: forced lines name users and patients.
        int fd = ::open(logPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 && errno == ENOENT) {
            // The log folder is made with the first line (0700): a program
            // that never logs leaves none behind. One that cannot be made
            // loses the line, as a file that cannot be opened always did.
            std::error_code ec;
            if (platform::MakePrivateFolder(logPath_.parent_path(), ec))
                fd = ::open(logPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        }
        if (fd < 0) return;
        MakePrivate(fd);
        flock(fd, LOCK_EX);
        struct stat st {};
        const bool current = SameFile(fd, logPath_);  // not rotated away meanwhile
        if (current && fstat(fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) >= kRotateSize) {
            // Each step may fail (a missing backup); the next still runs.
            std::error_code ec;
            fs::remove(secondBackup_, ec);
            fs::rename(firstBackup_, secondBackup_, ec);
            fs::rename(logPath_, firstBackup_, ec);
        }
        if (current && !SameFile(fd, logPath_)) {
            ::close(fd);  // just rotated: the line starts the new file
            continue;
        }
        if (current) WriteAll(fd, line);
        ::close(fd);
        if (current) return;
    }
}

}  // namespace logger
