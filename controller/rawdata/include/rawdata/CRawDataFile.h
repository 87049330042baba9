#pragma once
// The raw scan data file: the unprocessed samples of a scanned image, kept in
// the storage folder so the image can be processed again later. A plate is
// first written to a temporary file; once the image has its SOP instance
// UID, the attribute builder gives that file its final name "<UID>.dat".

#include <sys/stat.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace rawdata {

// Temporary file of a finished image, waiting for its final name.
inline constexpr std::string_view kTempName = "Image_Data_Corrected.tmp";
// Prefix of the temporary file while the two plates of a joined scan are
// written.
inline constexpr std::string_view kFirstPlatePrefix = "1_";
// Extension of a final raw data file.
inline constexpr std::string_view kFinalExtension = ".dat";

// Samples a queued write reads: `owner` keeps them alive until they are on
// disk.
struct PlateSamples {
    std::shared_ptr<const void> owner;
    const std::uint16_t* samples = nullptr;
    std::size_t count = 0;
};

// The samples of one image: unsigned 16-bit little-endian, row by row, no
// header. Two joined plates are stored one after the other, not joined.
//
// Only a temporary file that this object wrote for the current image is ever
// given a final name: every plate starts by deleting what an earlier plate
// left behind, and the file is recognised by its identity on disk, so a
// leftover of a bypass or calibration scan, a scan at the limited access
// level or an earlier run never takes the name of the next image.
//
// The image-processing thread queues its writes and the attribute builder
// its naming (Queue…): the object's own writer thread writes, syncs and
// renames them in order, so that neither waits for the disk; at most
// kQueuedPlates writes wait at a time (a further one waits for room). A
// file takes its final name only once it is whole on disk, so a crash
// leaves at most a temporary file. The other operations wait for the queue
// to empty and then act at once; one lock serialises them all. A failure is
// logged through the report given, as it happens.
class CRawDataFile {
public:
    static constexpr std::size_t kQueuedPlates = 2;

    explicit CRawDataFile(std::filesystem::path storageFolder = {});
    // Writes what is still queued. A temporary file this object wrote that
    // never got its final name (the program ended during the plate, or
    // before its image was announced) goes with the object: no later run
    // finds it beside the images.
    virtual ~CRawDataFile();
    CRawDataFile(const CRawDataFile&) = delete;
    CRawDataFile& operator=(const CRawDataFile&) = delete;

    // Where failures are told (the controller's log); none by default.
    void SetReport(std::function<void(const std::string&)> report);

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

    // The same three writes on the writer thread; they return once queued.
    void QueueSinglePlate(PlateSamples plate);
    void QueueFirstPlate(PlateSamples plate);
    void QueueSecondPlate(PlateSamples plate);

    // True when a temporary file written for the current image waits for its
    // final name (after the queued writes).
    bool HasPendingTemporary() const;

    // Full access: gives the pending temporary file its final name in the
    // storage folder. The UID must be a valid UID (digits and dots, at most
    // 64 characters); an existing file of that name is never replaced. True
    // when renamed. The pending file is forgotten in every case.
    bool GiveFinalName(const std::string& uid);
    // The same once the queued writes are done: true when the current image
    // has a temporary file written or queued and the UID is valid (the file
    // then takes the name unless its write or the rename fails, which is
    // reported).
    bool QueueFinalName(const std::string& uid);
    // Limited access: the temporary file keeps its name and is forgotten, so
    // that no later image takes it over.
    void KeepTemporary();
    void QueueKeepTemporary();

    // Waits until every queued write and name is done.
    void Flush() const;

    // Path of the final file of `uid` inside `folder`, or nothing when the
    // UID is not a valid UID.
    static std::optional<std::filesystem::path> FinalPath(const std::filesystem::path& folder, std::string_view uid);

    // Reads width × height samples of the final file of `uid` (reprocessing),
    // after the queued writes and names. Nothing when the UID is not valid,
    // the file is missing or shorter.
    std::optional<std::vector<std::uint16_t>> Read(std::string_view uid, std::int64_t width,
                                                  std::int64_t height);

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
    enum class Step { SinglePlate, FirstPlate, SecondPlate, Name, Keep };
    struct Job {
        Step step;
        PlateSamples plate;
        std::string uid;
    };

    static FileIdentity IdentityOf(const struct stat& info);
    std::filesystem::path TempPath() const;
    std::filesystem::path FirstPlatePath() const;
    void RemoveLeftovers(bool keepFirstPlate);
    // Removes `path` when it is still the file of `identity`.
    static void RemoveIfSame(const std::filesystem::path& path, const std::optional<FileIdentity>& identity);
    // The operations themselves, under lock_.
    bool DoSinglePlate(const std::uint16_t* samples, std::size_t count);
    bool DoFirstPlate(const std::uint16_t* samples, std::size_t count);
    bool DoSecondPlate(const std::uint16_t* samples, std::size_t count);
    bool DoFinalName(const std::string& uid);
    void Report(const std::string& text) const;

    // Sets whether the current image has a temporary file on its way.
    void SetComing(bool coming);
    // Waits for the queue, then runs `op` under lock_.
    template <typename Op>
    auto AtOnce(bool coming, Op op) {
        Flush();
        SetComing(coming);
        std::lock_guard<std::mutex> lock(lock_);
        return op();
    }
    void Queue(Job job);
    void WriterLoop();
    void Run(const Job& job);

    mutable std::mutex lock_;
    std::filesystem::path folder_;
    std::optional<FileIdentity> firstPlate_;
    std::optional<FileIdentity> pending_;
    std::function<void(const std::string&)> report_;

    // The queue, with queueMutex_ (never taken while lock_ is held).
    mutable std::mutex queueMutex_;
    mutable std::condition_variable queueChanged_;
    std::deque<Job> jobs_;
    std::size_t queuedPlates_ = 0;
    bool running_ = false;   // a job is being run
    bool stopping_ = false;
    // The current image has a temporary file written or queued (the namer's
    // side of the queue).
    bool temporaryComing_ = false;
    std::thread writer_;
};

}  // namespace rawdata
