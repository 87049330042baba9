#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// Writes data to a new file beside path, flushes it to disk and renames it
// over path, so a crash leaves either the old or the new file. A file that is
// replaced keeps its permissions; a new one gets the process's normal ones.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data);

}  // namespace platform
