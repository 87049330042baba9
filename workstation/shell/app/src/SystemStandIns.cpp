/*
 * Answers the application's questions to the operating system through Qt and sysfs: what kind of
 * drive a path lies on, where the data folders are, and how other programs are run. DriveType gets
 * file system and device from QStorageInfo and leaves the decision to DriveTypeOf, which goes by
 * the file system's name first and looks at the device only when that name settles nothing.
 * StartDetached does not wait for the program, while Run waits for its child and gives back the
 * exit code.
 */
#include "ws/app/SystemStandIns.h"

#include "ws/app/BasicApp.h"

#include <QProcess>
#include <QStorageInfo>
#include <QString>
#include <QStringList>

#include <fstream>
#include <string_view>

namespace ws {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsRemoteFileSystem(const std::string& type) {
    return StartsWith(type, "nfs") || type == "cifs" || type == "smb3" || type == "smbfs" ||
           StartsWith(type, "fuse.sshfs") || type == "9p" || type == "afs" || type == "ceph";
}

// "removable" of the block device, or of its disk when it is a partition.
bool IsRemovableDevice(const std::string& device, const std::filesystem::path& sysfs) {
    std::string name = std::filesystem::path(device).filename().string();
    if (name.empty()) return false;
    std::error_code ec;
    std::filesystem::path node = std::filesystem::canonical(sysfs / "class" / "block" / name, ec);
    if (ec) return false;
    // For /dev/sda1 the link resolves to a folder ending in sda/sda1, which has no "removable"
    // file, so the parent sda answers; for a whole disk the first folder already does.
    for (const std::filesystem::path& folder : {node, node.parent_path()}) {
        std::ifstream flag(folder / "removable");
        char c = 0;
        if (flag.get(c)) return c == '1';
    }
    return false;
}

QStringList ToQt(const std::vector<std::string>& args) {
    QStringList list;
    for (const std::string& a : args) list << QString::fromStdString(a);
    return list;
}

}  // namespace

int DriveTypeOf(const std::string& fileSystem, const std::string& device, const std::filesystem::path& sysfs) {
    if (fileSystem.empty()) return kDriveUnknown;
    if (IsRemoteFileSystem(fileSystem)) return kDriveRemote;
    if (fileSystem == "iso9660" || fileSystem == "udf") return kDriveCdRom;
    if (fileSystem == "tmpfs" || fileSystem == "ramfs") return kDriveRamDisk;
    return IsRemovableDevice(device, sysfs) ? kDriveRemovable : kDriveFixed;
}

int SystemStandIns::DriveType(const std::string& path) {
    QStorageInfo storage(QString::fromStdString(path));
    if (!storage.isValid()) return kDriveUnknown;
    return DriveTypeOf(storage.fileSystemType().toStdString(), storage.device().toStdString(), sysfs_);
}

bool SystemStandIns::StartDetached(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& folder) {
    return QProcess::startDetached(QString::fromStdString(program), ToQt(args), QString::fromStdString(folder));
}

// The ws:: is needed: the bare name would find this member and call itself without end.
std::string SystemStandIns::DefaultDataFolder() { return ws::DefaultDataFolder(); }
std::string SystemStandIns::UserDataFolder() { return ws::UserDataFolder(); }

int SystemStandIns::Run(const std::string& program, const std::vector<std::string>& args, int timeoutMs) {
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    process.setArguments(ToQt(args));
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(timeoutMs)) return -1;
    // Each wait gets the full timeoutMs, so a call can take about twice that, plus the second
    // allowed after a kill.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();  // our own child, not a thread: ended and reaped
        process.waitForFinished(1000);
        return -1;
    }
    // A child ended by a signal counts as -1, the same as one that did not start or ran too long.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace ws
