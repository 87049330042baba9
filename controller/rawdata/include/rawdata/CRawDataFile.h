#pragma once
// The raw scan data file: the unprocessed samples of a scanned image, kept in
// the storage folder so the image can be processed again later. A plate is
// first written to a temporary file; once the image has its SOP instance
// UID, the attribute builder gives that file its final name "<UID>.dat".

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rawdata {

// Temporary file of a finished image, waiting for its final name.
inline constexpr std::string_view kTempName = "Image_Data_Corrected.tmp";
// Prefix of the temporary file while the two plates of a joined scan are
// written.
inline constexpr std::string_view kFirstPlatePrefix = "1_";
// Extension of a final raw data file.
inline constexpr std::string_view kFinalExtension = ".dat";

// The samples of one image: unsigned 16-bit little-endian, row by row, no
// header. Two joined plates are stored one after the other, not joined.
//
// Only a temporary file that this object wrote for the current image is ever
// given a final name: every plate starts by deleting what an earlier plate
// left behind, and the file is recognised by its identity on disk, so a
// leftover of a bypass or calibration scan, a scan at the limited access
// level or an earlier run never takes the name of the next image.
//
// Writers run on the image-processing thread, the namer and the reader on the
// controller's thread; one lock serialises them.
class CRawDataFile {
public:
    explicit CRawDataFile(std::filesystem::path storageFolder = {});
    // A temporary file this object wrote that never got its final name (the
    // program ended during the plate, or before its image was announced)
    // goes with the object: no later run finds it beside the images.
    virtual ~CRawDataFile();
    CRawDataFile(const CRawDataFile&) = delete;
    CRawDataFile& operator=(const CRawDataFile&) = delete;

    // The folder of the temporary and final files; forgets a pending file.
    void SetStorageFolder(std::filesystem::path folder);
    std::filesystem::path StorageFolder() const;

    // Start of a plate that writes nothing (bypass, calibration): deletes the
    // temporary files a plate before it left and forgets them. The second
    // plate of a joined scan keeps the first plate's file.
    void StartPlate(bool secondOfPair = false);

    // One plate: (re)writes the temporary file with `count` samples, flushed
    // to disk. False when the file cannot be written (nothing is pending).
    bool WriteSinglePlate(const std::uint16_t* samples, std::size_t count);
    // First plate of a joined scan: (re)writes the "1_" file.
    bool WriteFirstPlate(const std::uint16_t* samples, std::size_t count);
    // Second plate: appends to the "1_" file this object wrote for the first
    // plate and moves it to the temporary name. False, with nothing written,
    // when there is no such first-plate file.
    bool AppendSecondPlate(const std::uint16_t* samples, std::size_t count);

    // True when a temporary file written for the current image waits for its
    // final name.
    bool HasPendingTemporary() const;

    // Full access: gives the pending temporary file its final name in the
    // storage folder. The UID must be a valid UID (digits and dots, at most
    // 64 characters); an existing file of that name is never replaced. True
    // when renamed. The pending file is forgotten in every case.
    bool GiveFinalName(const std::string& uid);
    // Limited access: the temporary file keeps its name and is forgotten, so
    // that no later image takes it over.
    void KeepTemporary();

    // Path of the final file of `uid` inside `folder`, or nothing when the
    // UID is not a valid UID.
    static std::optional<std::filesystem::path> FinalPath(const std::filesystem::path& folder, std::string_view uid);

    // Reads width × height samples of the final file of `uid` (reprocessing).
    // Nothing when the UID is not valid, the file is missing or shorter.
    std::optional<std::vector<std::uint16_t>> Read(std::string_view uid, std::int64_t width,
                                                  std::int64_t height) const;

private:
    // A file's identity on disk: an inode number alone can be reused by a
    // file created right after ours was removed.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t changedNs = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    static FileIdentity IdentityOf(const struct stat& info);
    std::filesystem::path TempPath() const;
    std::filesystem::path FirstPlatePath() const;
    void RemoveLeftovers(bool keepFirstPlate);
    // Removes `path` when it is still the file of `identity`.
    static void RemoveIfSame(const std::filesystem::path& path, const std::optional<FileIdentity>& identity);

    mutable std::mutex lock_;
    std::filesystem::path folder_;
    std::optional<FileIdentity> firstPlate_;
    std::optional<FileIdentity> pending_;
};

}  // namespace rawdata
