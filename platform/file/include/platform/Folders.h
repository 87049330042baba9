#pragma once
// Where the suite's programs keep what they write: never beside their
// binaries, which an installation keeps read-only.
//
// - Data (databases, image storage, spool, backups, raw data): a program's
//   "DataFolder" setting, else /var/lib/norvik/<program> for root and
//   $XDG_DATA_HOME/norvik/<program> (~/.local/share/norvik/<program>)
//   otherwise.
// - Logs: $NORVIK_LOG_DIR (tests and desk stations pass their own folder),
//   else /var/log/norvik for root and $XDG_STATE_HOME/norvik
//   (~/.local/state/norvik) otherwise.
// Folders the suite makes are 0700 and files holding patient data 0600:
// nothing there is readable by other accounts.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform {

inline constexpr char kLogFolderVariable[] = "NORVIK_LOG_DIR";
inline constexpr char kDataFolderValue[] = "DataFolder";

std::filesystem::path DefaultDataFolder(std::string_view program);
// Absolute; a relative $NORVIK_LOG_DIR is taken from the current folder.
std::filesystem::path LogFolder();

// Makes `folder` and any missing folder above it; the folders made are
// 0700, an existing one keeps its mode. False (with the cause) when it
// cannot be made or is no folder.
bool MakePrivateFolder(const std::filesystem::path& folder, std::error_code& error);
// Makes an empty 0600 file unless one exists (a database or backup file
// whose library would make it world-readable); false when it can be neither
// made nor found.
bool MakePrivateFile(const std::filesystem::path& file, std::error_code& error);

}  // namespace platform
