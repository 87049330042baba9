#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// What the written file's permission bits are.
struct AtomicWriteOptions {
    // Bits of a new file; unset: 0666 less the process's umask.
    std::optional<mode_t> mode;
    // A replaced file keeps its own bits. False: `mode` applies to it too, so
    // a settings file that once had wider rights is narrowed.
    bool keepMode = true;
};

// The suite's own files that hold patient data or secrets: owner-only, and a
// replaced file that once had wider rights is narrowed.
inline constexpr AtomicWriteOptions kOwnerOnlyWrite{.mode = 0600, .keepMode = false};

// How a write ended. `error` is the errno of the step that failed;
// `temporaryCreated` false means the folder refused a new file (no rights,
// read-only, missing), so callers can tell that from a failed write.
struct AtomicWriteResult {
    bool ok = false;
    bool temporaryCreated = false;
    int error = 0;
    explicit operator bool() const { return ok; }
};

// Writes data to a new file beside path, flushes it to disk, renames it over
// path and flushes the folder, so a crash leaves either the old or the new
// file. On failure the temporary file is removed and path is left as it was.
AtomicWriteResult WriteFileAtomically(const std::filesystem::path& path, std::string_view data,
                                      const AtomicWriteOptions& options);

// The same with the default options: a replaced file keeps its permissions,
// a new one gets the process's normal ones. False on failure.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data);

}  // namespace platform
