#pragma once
// The part of an image that the record tree and the data layer work with:
// its identity, its files, its place under a series and what storage nodes
// have accepted it. The application's image object (CAImage) derives from it
// and adds pixels, attributes and display; the data layer makes images
// through the image factory, so it never needs the full object.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace records {

class CSeries;
class CStudy;
class CPatient;

class CImageRecord {
public:
    // Number of archive destination slots an image keeps.
    static constexpr int kArchiveSlots = 4;

    CImageRecord() = default;
    // The file name (no folder) and the full path of the image's DICOM file.
    CImageRecord(std::string fileName, std::filesystem::path filePath);
    virtual ~CImageRecord();
    CImageRecord(const CImageRecord&) = delete;
    CImageRecord& operator=(const CImageRecord&) = delete;

    std::string GetSOPInstanceUID() const { return sopInstanceUid_; }
    void SetSOPInstanceUID(std::string uid) { sopInstanceUid_ = std::move(uid); }

    std::string GetFileName() const { return fileName_; }
    std::filesystem::path GetFilePath() const { return filePath_; }
    // Where a folder import read the file from.
    std::filesystem::path GetImportPath() const { return importPath_; }
    void SetImportPath(std::filesystem::path path) { importPath_ = std::move(path); }

    // The series that holds the image, its study and that study's patient;
    // null where a link is missing.
    CSeries* GetSeries() const { return series_; }
    CStudy* GetStudy() const;
    CPatient* GetPatient() const;

    // 1 when a storage node has accepted the image (Image.Archived), else 0.
    int GetArchived() const { return archived_; }
    void SetArchived(int archived) { archived_ = archived; }
    // Slot 0 to 3; the empty text for any other index.
    std::string GetArchiveDestination(int index) const;
    // Records the node in the first empty slot unless a slot already holds
    // exactly that name; nothing when all four hold other names. A name
    // that merely begins another (PACS beside PACS2) is a different node.
    void AddArchiveDestination(const std::string& name);
    // The instance has left the station: a storage node accepted it (or is
    // named as holding it). Such an instance is never changed under its UID.
    bool HasLeftStation() const { return archived_ != 0 || !archiveDestinations_[0].empty(); }
    // A new instance (a reprocessed image) has been nowhere yet.
    void ClearArchiveMark();

    // Reads the DICOM attributes from the file when they are not loaded yet.
    // The plain record has none to read.
    virtual void LoadDicomAttributes() {}
    // Deletes the DICOM file and the ".dat" and ".pre" files of the same
    // folder and base name; returns the sum of the sizes they had (0 for a
    // missing one, 0 when the image has no file).
    virtual std::uint64_t DeleteFiles();
    // The same for the files of another instance that stood at `filePath`.
    static std::uint64_t DeleteFilesAt(const std::filesystem::path& filePath);

protected:
    void SetFile(std::string fileName, std::filesystem::path filePath);

private:
    friend class CSeries;

    CSeries* series_ = nullptr;
    std::string sopInstanceUid_;
    std::string fileName_;
    std::filesystem::path filePath_;
    std::filesystem::path importPath_;
    int archived_ = 0;
    std::array<std::string, kArchiveSlots> archiveDestinations_;
};

// How the data layer makes an image for a stored file name (the SOP instance
// UID and ".dcm"). The application installs one that makes its image object
// in the image storage folder; without one the data layer makes plain
// records that name no file on disk.
using ImageFactory = std::function<std::unique_ptr<CImageRecord>(const std::string& fileName)>;
void SetImageFactory(ImageFactory factory);
std::unique_ptr<CImageRecord> MakeImage(const std::string& fileName);

} // namespace records
