#pragma once
// Writing a folder onto a recordable CD, DVD or BD: the folder's tree
// becomes one closed ISO 9660 session (level 1 names, which DICOM media
// file IDs are, with Rock Ridge and Joliet for the long names of other
// files), written with libisofs and libburn.
//
// A drive is named by its libburn address: "/dev/sr0" for an optical
// drive, "stdio:/path" for a file that stands in for one (the file becomes
// the disc image; "stdio:" alone is a drive with no medium).
//
// One disc job runs at a time in the process (libburn's state is global);
// a second caller waits for the first. No exception leaves these functions.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct DiscDrive {
    std::string address;  // what WriteFolderToDisc takes
    std::string vendor, product;
};

// The optical drives of this machine that can write a medium and that the
// user may open; empty when there is none (or libburn cannot start).
std::vector<DiscDrive> FindDiscWriters();

enum class DiscError {
    None,
    NoDrive,            // the address names no drive that could be opened
    NoMedium,           // the drive holds no disc
    MediumNotWritable,  // the disc is not blank, or no write mode suits it
    MediumTooSmall,     // the session needs more room than the disc has
    SourceUnreadable,   // the folder or one of its files could not be read
    WriteFailed,        // the drive or the medium failed during the write
    Cancelled,          // the caller asked to stop
};

struct DiscProgress {
    enum class Phase { Preparing, Writing, Closing };
    Phase phase = Phase::Preparing;
    std::uint64_t bytesWritten = 0;
    std::uint64_t bytesTotal = 0;  // 0 until the session's size is known
};

struct DiscWriteOptions {
    // The volume identifier (ISO 9660 d-characters: A-Z, 0-9, "_"; at most
    // 32; other characters become "_").
    std::string volumeId = "DISC";
    // Eject the disc of an optical drive after a good write.
    bool ejectWhenDone = false;
    // How often the drive is polled for progress and the cancel request.
    int pollMilliseconds = 100;
};

struct DiscWriteResult {
    DiscError error = DiscError::None;
    // What the libraries said about a failure (empty when nothing).
    std::string detail;
    std::uint64_t sessionBytes = 0;    // the session's size, once known
    std::uint64_t availableBytes = 0;  // the medium's free room, once known
    bool Ok() const { return error == DiscError::None; }
};

// Writes the tree under `folder` (its contents become the disc's root) to
// the blank medium in the drive at `address`. `progress` is called on the
// calling thread; `cancelRequested` is asked as often: once it answers
// true the write stops (before the write started, nothing is written;
// during it, a write-once medium is left unusable).
DiscWriteResult WriteFolderToDisc(const std::string& address, const std::filesystem::path& folder,
                                  const DiscWriteOptions& options,
                                  const std::function<void(const DiscProgress&)>& progress = {},
                                  const std::function<bool()>& cancelRequested = {});

// An operator's sentence for a result ("" for success), with the sizes of a
// medium that is too small.
std::string DescribeDiscResult(const DiscWriteResult& result);

}  // namespace platform
