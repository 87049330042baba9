#include "acq/appcore/cComm.h"

#include "acq/appcore/CIdleClock.h"
#include "acq/appcore/CSystemConfiguration.h"
#include "dicomutil/CScannerDICOMUtil.h"

#include <QCoreApplication>
#include <QThread>

#include <glob.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <array>
#include <filesystem>

namespace appcore {

namespace fs = std::filesystem;

namespace {

// File systems a folder must not be created on by default (the original's
// "fixed local drive" test): network shares.
constexpr std::array<unsigned long, 6> kNetworkFileSystems = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x564C,      // NCP
    0x65735546,  // FUSE (sshfs and friends)
};

bool OnLocalFileSystem(const fs::path& path) {
    struct statfs info {};
    if (statfs(path.c_str(), &info) != 0) return false;
    for (unsigned long type : kNetworkFileSystems)
        if (static_cast<unsigned long>(info.f_type) == type) return false;
    return true;
}

}  // namespace

void cComm::PumpMessages() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
}

void cComm::RecordActivity() { IdleClock().RecordInput(); }

std::string cComm::GetBodyPartFromProtocol(const std::string& protocol) {
    return dicomutil::CScannerDICOMUtil::BodyPartOfProtocol(protocol);
}

std::string cComm::GetViewPositionFromProtocol(const std::string& protocol) {
    return dicomutil::CScannerDICOMUtil::ViewPositionOfProtocol(protocol);
}

std::uint16_t cComm::SensitivityFromIndex(std::uint16_t index) {
    constexpr std::uint16_t kSensitivity[] = {50, 75, 100, 200, 300, 400, 800};
    return index < std::size(kSensitivity) ? kSensitivity[index] : 0;
}

bool cComm::FindPresentationFile(const std::string& imagePath, std::string& presentationPath) {
    presentationPath = fs::path(imagePath).replace_extension(".pre").string();
    std::error_code ec;
    return fs::exists(presentationPath, ec);
}

bool cComm::BytesToVariant(platform::com::Variant& out, const std::uint8_t* bytes, std::size_t length) {
    platform::com::SafeArray<std::uint8_t> array(length);
    if (length) std::copy(bytes, bytes + length, array.Data().begin());
    out = platform::com::Variant(std::move(array));
    return true;
}

bool cComm::VariantToBytes(platform::com::Variant& in, std::vector<std::uint8_t>& out) {
    const auto* array = in.If<platform::com::SafeArray<std::uint8_t>>();
    const bool ok = array != nullptr;
    if (ok) out.assign(array->Data().begin(), array->Data().end());
    in.Clear();
    return ok;
}

bool cComm::FolderExists(const std::string& path) {
    const std::string folder = path.empty() ? Config().imageStoragePath : path;
    if (folder.size() < 3) return false;
    std::error_code ec;
    return fs::is_directory(folder, ec);
}

bool cComm::FileExists(const std::string& pattern) {
    glob_t found{};
    const bool any = glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any;
}

void cComm::CreateLocalFolder(const std::string& folder) {
    fs::path path(folder);
    if (!path.has_filename()) path = path.parent_path();  // a trailing '/'
    std::error_code ec;
    if (path.empty() || fs::exists(path, ec) || !OnLocalFileSystem(path.parent_path().empty() ? "." : path.parent_path()))
        return;
    ::mkdir(path.c_str(), 0700);  // the station's images and spool: the account's own
}

bool cComm::CopyFolder(const std::string& source, const std::string& destination) {
    std::error_code ec;
    fs::create_directories(destination, ec);
    fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return !ec;
}

std::string cComm::MakeFlaggedNameA(const std::string& name) { return Config().spoolerFolder + name + ".dcm!^a"; }

std::string cComm::MakeFlaggedNameE(const std::string& name) { return Config().spoolerFolder + name + ".dcm!^e"; }

}  // namespace appcore
