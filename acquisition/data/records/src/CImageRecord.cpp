/*
 * Resolves an image's study and patient through its series, keeps its archive marks and deletes
 * its files. It also holds the process-wide image factory, which MakeImage uses when one is
 * installed.
 */
#include "acq/records/CImageRecord.h"

#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"

#include <mutex>
#include <system_error>

namespace records {

namespace {

std::mutex g_factoryLock;
ImageFactory g_factory;

// Size of the file before removing it; 0 when there was none.
std::uint64_t RemoveCounting(const std::filesystem::path& path) {
    // The error_code overloads make a missing file count as 0 instead of throwing.
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return 0;
    return std::filesystem::remove(path, error) ? size : 0;
}

} // namespace

CImageRecord::CImageRecord(std::string fileName, std::filesystem::path filePath)
    : fileName_(std::move(fileName)), filePath_(std::move(filePath)) {}

CImageRecord::~CImageRecord() = default;

CStudy* CImageRecord::GetStudy() const {
    return series_ ? series_->GetStudy() : nullptr;
}

CPatient* CImageRecord::GetPatient() const {
    CStudy* study = GetStudy();
    return study ? study->GetPatient() : nullptr;
}

std::string CImageRecord::GetArchiveDestination(int index) const {
    if (index < 0 || index >= kArchiveSlots)
        return {};
    return archiveDestinations_[size_t(index)];
}

void CImageRecord::AddArchiveDestination(const std::string& name) {
    // Slots fill from the front, so the first empty one ends the search, and slot 0 is the one
    // HasLeftStation looks at. An empty name equals that empty slot and changes nothing.
    for (std::string& slot : archiveDestinations_) {
        if (slot == name)
            return;
        if (slot.empty()) {
            slot = name;
            return;
        }
    }
}

void CImageRecord::ClearArchiveMark() {
    archived_ = 0;
    archiveDestinations_.fill({});
}

std::uint64_t CImageRecord::DeleteFiles() {
    if (fileName_.empty())
        return 0;
    return DeleteFilesAt(filePath_);
}

std::uint64_t CImageRecord::DeleteFilesAt(const std::filesystem::path& filePath) {
    if (filePath.empty())
        return 0;
    std::uint64_t total = RemoveCounting(filePath);
    std::filesystem::path base = filePath;
    // replace_extension changes base in place and swaps the last extension only: 1.2.dcm becomes
    // 1.2.dat, then 1.2.pre.
    total += RemoveCounting(base.replace_extension(".dat"));
    total += RemoveCounting(base.replace_extension(".pre"));
    return total;
}

void CImageRecord::SetFile(std::string fileName, std::filesystem::path filePath) {
    fileName_ = std::move(fileName);
    filePath_ = std::move(filePath);
}

void SetImageFactory(ImageFactory factory) {
    std::lock_guard lock(g_factoryLock);
    g_factory = std::move(factory);
}

std::unique_ptr<CImageRecord> MakeImage(const std::string& fileName) {
    ImageFactory factory;
    {
        std::lock_guard lock(g_factoryLock);
        // The copy lets the factory run without the lock; a factory that called MakeImage or
        // SetImageFactory while it was held would lock the same mutex twice.
        factory = g_factory;
    }
    if (factory)
        return factory(fileName);
    return std::make_unique<CImageRecord>(fileName, std::filesystem::path());
}

} // namespace records
