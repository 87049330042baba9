#pragma once
// What the application base asks of the operating system, behind small
// replaceable forms so that tests can stand in for removable media, memory
// pressure, the service manager and the programs it starts: the kind of
// drive a path lies on, starting a program without waiting for it, and
// running one with a bounded wait.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ws {

// Drive kinds by their Windows codes, which settings and callers compare.
inline constexpr int kDriveUnknown = 0;
inline constexpr int kDriveRemovable = 2;
inline constexpr int kDriveFixed = 3;
inline constexpr int kDriveRemote = 4;
inline constexpr int kDriveCdRom = 5;
inline constexpr int kDriveRamDisk = 6;

// The kind of drive from what the mount tells: a network or optical file
// system, a memory file system, else the block device's "removable" flag
// under sysfs (a partition asks its disk). fileSystem empty: unknown.
int DriveTypeOf(const std::string& fileSystem, const std::string& device, const std::filesystem::path& sysfs);

class ISystemStandIns {
public:
    virtual ~ISystemStandIns() = default;
    // The drive kind of the mount that holds path.
    virtual int DriveType(const std::string& path) = 0;
    // Starts program with args in folder and does not wait; false when it
    // could not be started.
    virtual bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                               const std::string& folder) = 0;
    // Runs program with args (no shell), waiting at most timeoutMs; its exit
    // code, or -1 when it did not start or finish in time.
    virtual int Run(const std::string& program, const std::vector<std::string>& args, int timeoutMs) = 0;
    // Where the program's data goes when no setting says ("Where files go"),
    // and the per-user folder it falls back to.
    virtual std::string DefaultDataFolder() = 0;
    virtual std::string UserDataFolder() = 0;
};

// The real forms: QStorageInfo and /sys for drives, QProcess for programs.
class SystemStandIns : public ISystemStandIns {
public:
    explicit SystemStandIns(std::filesystem::path sysfs = "/sys") : sysfs_(std::move(sysfs)) {}
    int DriveType(const std::string& path) override;
    bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                       const std::string& folder) override;
    int Run(const std::string& program, const std::vector<std::string>& args, int timeoutMs) override;
    std::string DefaultDataFolder() override;
    std::string UserDataFolder() override;

private:
    std::filesystem::path sysfs_;
};

}  // namespace ws
