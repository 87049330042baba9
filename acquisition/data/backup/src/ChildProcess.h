#pragma once
// A tool run to its end from an argument vector (no shell), its output
// appended to a log file, its wait bounded and cancellable: a tool that runs
// too long or is cancelled is stopped (its process group terminated, then
// killed) and counts as failed.

#include "acq/backup/DatabaseBackup.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace backup::detail {

struct ChildResult {
    bool started = false;
    bool exited = false;   // ended by itself; exitCode is valid
    int exitCode = -1;
    bool cancelled = false;
    bool timedOut = false;
    std::string error;

    bool Succeeded() const { return started && exited && exitCode == 0; }
};

// `environment` adds NAME=value entries to the child's environment (the
// parent's own PGPASSWORD and PGPASSFILE are never passed on). An empty
// `output` sends the tool's output nowhere.
ChildResult RunChild(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                     const std::filesystem::path& output, std::chrono::seconds limit, const Progress& progress);

// A libpq password file for one connection, mode 0600 in a private folder,
// removed with the object.
class PasswordFile {
public:
    PasswordFile(const std::string& host, int port, const std::string& database, const std::string& login,
                 const std::string& password);
    ~PasswordFile();
    PasswordFile(const PasswordFile&) = delete;
    PasswordFile& operator=(const PasswordFile&) = delete;
    bool Ok() const { return !path_.empty(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

// A libpq connection string whose values are quoted so that none can add
// keys of its own.
std::string ConnectionInfo(const DatabaseLocation& location);

}  // namespace backup::detail
