/*
 * Writes the 16-bit samples of scanned plates to a temporary file and later renames it after the
 * image's UID. Queue calls append jobs that WriterLoop takes in order and hands to Run; the plain
 * calls go through AtOnce, which first waits for the queue to empty. Both end in the same Do
 * methods under lock_. A successful write records the file's identity in firstPlate_ or pending_,
 * and the next step goes on only if the file on disk still matches it, so a first plate must
 * precede a second and a write must precede a name. Read loads a named file back.
 */
#include "rawdata/CRawDataFile.h"

#include "platform/FolderSync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>
#include <utility>

#include "platform/Uid.h"

namespace fs = std::filesystem;

namespace rawdata {

namespace {

// Largest image we accept to read back: far above the reader's largest plate
// pair (2 × 4344 × 5256 samples), far below what would exhaust memory.
constexpr std::int64_t kMaxSamples = std::int64_t{1} << 28;

// Bytes written per system call; also the size of the byte-swapping buffer
// on a big-endian host.
constexpr std::size_t kChunkSamples = 1 << 16;

// Writes in chunks of 65536 samples: 100000 samples go out as 65536 and then 34464. A count of
// zero writes nothing and succeeds, which leaves an empty file.
bool WriteAll(int fd, const std::uint16_t* samples, std::size_t count) {
    std::vector<std::uint16_t> swapped;
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(kChunkSamples, count - done);
        const std::uint16_t* chunk = samples + done;
        // The caller's samples are const and may be shared, so the swap works on a copy. 0x1234
        // has to reach the disk as the bytes 34 12 on either kind of host.
        if constexpr (std::endian::native == std::endian::big) {
            swapped.assign(chunk, chunk + n);
            for (auto& s : swapped) s = static_cast<std::uint16_t>((s >> 8) | (s << 8));
            chunk = swapped.data();
        }
        const auto* bytes = reinterpret_cast<const char*>(chunk);
        std::size_t left = n * sizeof(std::uint16_t);
        // write() may take fewer bytes than asked or be interrupted by a signal, so the loop goes
        // on from where the last call stopped.
        while (left > 0) {
            const ssize_t written = ::write(fd, bytes, left);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
        done += n;
    }
    return true;
}

// Moves `from` to `to` unless `to` exists.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Only these two errors mean that the flag is not supported. Any other, such as EEXIST for a
    // name already taken, is a real refusal and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing
    // name just the same.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

CRawDataFile::FileIdentity CRawDataFile::IdentityOf(const struct stat& info) {
    // The change time is folded into nanoseconds: 5 s and 20 ns give 5000000020. Writing to or
    // renaming the file alters it, so an identity has to be taken after the last such step or it
    // will not match later.
    return {info.st_dev, info.st_ino, info.st_size,
            static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
}

CRawDataFile::CRawDataFile(fs::path storageFolder) : folder_(std::move(storageFolder)) {}

CRawDataFile::~CRawDataFile() {
    {
        std::lock_guard<std::mutex> queue(queueMutex_);
        // Set under the mutex so that the writer cannot miss it between testing its condition and
        // going to sleep.
        stopping_ = true;
    }
    queueChanged_.notify_all();
    // The join must come before lock_ is taken: the writer needs lock_ for each remaining job, and
    // holding it here would deadlock.
    if (writer_.joinable()) writer_.join();  // after the queue is written
    std::lock_guard<std::mutex> lock(lock_);
    // With an empty folder the paths below would be relative to the working directory.
    if (folder_.empty()) return;
    // A file that was renamed or deliberately kept has no identity left here, so it stays on disk.
    RemoveIfSame(TempPath(), pending_);
    RemoveIfSame(FirstPlatePath(), firstPlate_);
}

void CRawDataFile::SetReport(std::function<void(const std::string&)> report) {
    std::lock_guard<std::mutex> lock(lock_);
    report_ = std::move(report);
}

void CRawDataFile::Report(const std::string& text) const {
    // Runs with lock_ held, on the writer thread for queued jobs. The callback must not call back
    // into this object: lock_ is not recursive, and Flush would wait for the very job that is
    // reporting.
    if (report_) report_(text);
}

// ---- the writer thread ----

void CRawDataFile::SetComing(bool coming) {
    std::lock_guard<std::mutex> queue(queueMutex_);
    temporaryComing_ = coming;
}

// Names and keeps skip the wait for room; only plates hold sample buffers. Once stopping_ is set,
// a new job is dropped.
void CRawDataFile::Queue(Job job) {
    std::unique_lock<std::mutex> queue(queueMutex_);
    const bool plate = job.step == Step::SinglePlate || job.step == Step::FirstPlate || job.step == Step::SecondPlate;
    // A plate waits for room: the samples of more plates than this are not
    // held for a disk that cannot keep up.
    if (plate) queueChanged_.wait(queue, [this] { return queuedPlates_ < kQueuedPlates || stopping_; });
    if (stopping_) return;
    // The thread starts with the first job. Testing this under queueMutex_ keeps two callers from
    // starting two writers.
    if (!writer_.joinable()) {
        try {
            writer_ = std::thread(&CRawDataFile::WriterLoop, this);
        } catch (const std::system_error&) {
            // No thread to be had: the job runs here, as the plain calls do.
            queue.unlock();
            // Jobs are pushed only once a thread exists, so nothing queued earlier is overtaken by
            // running this one directly. The mutex is released first because Run takes lock_ and
            // may spend long on the disk.
            Run(job);
            return;
        }
    }
    // The count drops only after a plate has been run, so it includes the one being written: with
    // one in progress and one waiting, a third blocks.
    if (plate) ++queuedPlates_;
    jobs_.push_back(std::move(job));
    queue.unlock();
    // The writer, Flush and callers waiting for room share this condition variable; waking just
    // one could pick a thread whose condition is still false.
    queueChanged_.notify_all();
}

void CRawDataFile::WriterLoop() {
    std::unique_lock<std::mutex> queue(queueMutex_);
    for (;;) {
        queueChanged_.wait(queue, [this] { return !jobs_.empty() || stopping_; });
        // The stop flag alone does not end the loop: the remaining jobs are run first, which the
        // destructor relies on.
        if (jobs_.empty()) return;  // stopping, and everything written
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Set before the mutex is released; otherwise Flush could see an empty queue and return
        // while this job is still at work.
        running_ = true;
        queue.unlock();
        // Run without queueMutex_, so that other threads can queue jobs during a slow write.
        Run(job);
        job.plate.owner.reset();  // the samples go before the next plate is let in
        queue.lock();
        running_ = false;
        if (job.step == Step::SinglePlate || job.step == Step::FirstPlate || job.step == Step::SecondPlate)
            --queuedPlates_;
        queueChanged_.notify_all();
    }
}

// The results are dropped here, so a queued caller can learn of a failed write or rename only
// through the report.
void CRawDataFile::Run(const Job& job) {
    std::lock_guard<std::mutex> lock(lock_);
    switch (job.step) {
    case Step::SinglePlate: DoSinglePlate(job.plate.samples, job.plate.count); break;
    case Step::FirstPlate: DoFirstPlate(job.plate.samples, job.plate.count); break;
    case Step::SecondPlate: DoSecondPlate(job.plate.samples, job.plate.count); break;
    case Step::Name: DoFinalName(job.uid); break;
    // Only the identity is forgotten; the file itself is not touched.
    case Step::Keep: pending_.reset(); break;
    }
}

void CRawDataFile::Flush() const {
    std::unique_lock<std::mutex> queue(queueMutex_);
    queueChanged_.wait(queue, [this] { return jobs_.empty() && !running_; });
}

void CRawDataFile::QueueSinglePlate(PlateSamples plate) {
    // The flag is set when the job is queued, not when it is written, so that QueueFinalName can
    // tell a file is on its way before pending_ exists.
    SetComing(true);
    Queue({Step::SinglePlate, std::move(plate), {}});
}

void CRawDataFile::QueueFirstPlate(PlateSamples plate) {
    // Half a pair cannot be named yet; the second plate sets the flag.
    SetComing(false);
    Queue({Step::FirstPlate, std::move(plate), {}});
}

void CRawDataFile::QueueSecondPlate(PlateSamples plate) {
    SetComing(true);
    Queue({Step::SecondPlate, std::move(plate), {}});
}

bool CRawDataFile::QueueFinalName(const std::string& uid) {
    bool coming = false;
    {
        std::lock_guard<std::mutex> queue(queueMutex_);
        // Reading the flag also clears it, so a second name for the same image returns false.
        coming = std::exchange(temporaryComing_, false);
    }
    // Queued even when no file is expected: DoFinalName then finds nothing pending and does
    // nothing.
    Queue({Step::Name, {}, uid});
    return coming && platform::IsValidUid(uid) && !StorageFolder().empty();
}

void CRawDataFile::QueueKeepTemporary() {
    SetComing(false);
    // Goes through the queue so that it takes effect after the plate queued before it; clearing
    // pending_ directly would be undone when that write completes.
    Queue({Step::Keep, {}, {}});
}

void CRawDataFile::RemoveIfSame(const fs::path& path, const std::optional<FileIdentity>& identity) {
    struct stat info {};
    // lstat looks at a symbolic link itself instead of its target, so a link put under this name
    // does not pass as our regular file.
    if (identity && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && IdentityOf(info) == *identity)
        ::unlink(path.c_str());
}

void CRawDataFile::SetStorageFolder(fs::path folder) {
    // Jobs already queued must finish in the old folder, since they build their paths from folder_
    // when they run.
    Flush();
    SetComing(false);
    std::lock_guard<std::mutex> lock(lock_);
    folder_ = std::move(folder);
    firstPlate_.reset();
    pending_.reset();
}

fs::path CRawDataFile::StorageFolder() const {
    std::lock_guard<std::mutex> lock(lock_);
    return folder_;
}

fs::path CRawDataFile::TempPath() const { return folder_ / kTempName; }

fs::path CRawDataFile::FirstPlatePath() const { return folder_ / (std::string(kFirstPlatePrefix) + std::string(kTempName)); }

// The caller holds lock_. Unlike RemoveIfSame this deletes by name alone, which is how files of an
// earlier run go too. A missing file is no error.
void CRawDataFile::RemoveLeftovers(bool keepFirstPlate) {
    pending_.reset();
    if (folder_.empty()) return;
    std::error_code ec;
    fs::remove(TempPath(), ec);
    if (!keepFirstPlate) {
        firstPlate_.reset();
        fs::remove(FirstPlatePath(), ec);
    }
}

void CRawDataFile::StartPlate(bool secondOfPair) {
    AtOnce(false, [&] { RemoveLeftovers(secondOfPair); });
}

namespace {

// Creates (or empties) `path` and writes the samples, flushed to disk.
// Returns the status of the file written.
std::optional<struct stat> CreateWith(const fs::path& path, const std::uint16_t* samples,
                                                   std::size_t count, int& error) {
    // O_NOFOLLOW makes the open fail on a symbolic link, so samples are not written through it to
    // another file. The mode grants access to the owner only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    struct stat info {};
    // fstat comes last because the size and change time it returns become the file's identity.
    const bool ok = WriteAll(fd, samples, count) && ::fsync(fd) == 0 && ::fstat(fd, &info) == 0;
    // Taken before close and unlink, which may overwrite errno.
    error = ok ? 0 : errno;
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return info;
}

std::string WriteFailure(const fs::path& path, int error) {
    return "The raw data file " + path.string() + " could not be written: " + std::strerror(error);
}

}  // namespace

bool CRawDataFile::WriteSinglePlate(const std::uint16_t* samples, std::size_t count) {
    return AtOnce(true, [&] { return DoSinglePlate(samples, count); });
}

bool CRawDataFile::WriteFirstPlate(const std::uint16_t* samples, std::size_t count) {
    return AtOnce(false, [&] { return DoFirstPlate(samples, count); });
}

bool CRawDataFile::AppendSecondPlate(const std::uint16_t* samples, std::size_t count) {
    return AtOnce(true, [&] { return DoSecondPlate(samples, count); });
}

bool CRawDataFile::DoSinglePlate(const std::uint16_t* samples, std::size_t count) {
    RemoveLeftovers(false);
    // A null pointer is accepted with a count of zero and gives an empty file. The leftovers are
    // already gone by now, so a refused call still forgets the previous plate.
    if (folder_.empty() || (samples == nullptr && count > 0)) return false;
    int error = 0;
    const auto id = CreateWith(TempPath(), samples, count, error);
    if (!id) {
        Report(WriteFailure(TempPath(), error));
        return false;
    }
    platform::SyncFolder(folder_);
    pending_ = IdentityOf(*id);
    return true;
}

bool CRawDataFile::DoFirstPlate(const std::uint16_t* samples, std::size_t count) {
    RemoveLeftovers(false);
    if (folder_.empty() || (samples == nullptr && count > 0)) return false;
    int error = 0;
    const auto id = CreateWith(FirstPlatePath(), samples, count, error);
    if (!id) {
        Report(WriteFailure(FirstPlatePath(), error));
        return false;
    }
    // pending_ stays empty, so the file cannot be named until the second plate has been added.
    firstPlate_ = IdentityOf(*id);
    return true;
}

bool CRawDataFile::DoSecondPlate(const std::uint16_t* samples, std::size_t count) {
    RemoveLeftovers(true);
    // Taken out at once so that every exit below forgets the first plate; a repeated second plate
    // is refused.
    const auto first = std::exchange(firstPlate_, std::nullopt);
    if (!first || folder_.empty() || (samples == nullptr && count > 0)) return false;
    const fs::path path = FirstPlatePath();
    // Without O_CREAT a vanished first plate is an error rather than a new file holding only half
    // the scan.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Report(WriteFailure(path, errno));
        return false;
    }
    struct stat info {};
    // Checked on the open descriptor, so the file compared is the very one written to, even if the
    // name is moved meanwhile.
    const bool ours = ::fstat(fd, &info) == 0 && IdentityOf(info) == *first;
    // The second fstat refreshes info for the inode check after the rename. Two plates of 1674 ×
    // 1182 samples bring the file from 3957336 to 7914672 bytes.
    const bool ok = ours && WriteAll(fd, samples, count) && ::fsync(fd) == 0 && ::fstat(fd, &info) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok) {
        // A file that is not ours is left as found, neither extended nor deleted.
        if (ours) {
            ::unlink(path.c_str());
            Report(WriteFailure(path, error));
        }
        return false;
    }
    if (::rename(path.c_str(), TempPath().c_str()) != 0) {
        Report(WriteFailure(TempPath(), errno));
        return false;
    }
    platform::SyncFolder(folder_);
    // A rename changes the inode's change time: take the identity again.
    struct stat moved {};
    // Only the inode can be compared with the earlier status, as the change time has moved on. A
    // mismatch means another file now has the name, and nothing becomes pending.
    if (::lstat(TempPath().c_str(), &moved) != 0 || moved.st_ino != info.st_ino) return false;
    pending_ = IdentityOf(moved);
    return true;
}

bool CRawDataFile::HasPendingTemporary() const {
    Flush();
    std::lock_guard<std::mutex> lock(lock_);
    return pending_.has_value();
}

std::optional<fs::path> CRawDataFile::FinalPath(const fs::path& folder, std::string_view uid) {
    if (folder.empty() || !platform::IsValidUid(uid)) return std::nullopt;
    // UID 1.2.3 gives the name 1.2.3.dat.
    const fs::path name = std::string(uid) + std::string(kFinalExtension);
    fs::path path = folder / name;
    // A valid UID has no separator and no "..", so this holds; checked all
    // the same because the name comes from outside.
    if (path.parent_path().lexically_normal() != (folder / "x").parent_path().lexically_normal()) return std::nullopt;
    return path;
}

bool CRawDataFile::GiveFinalName(const std::string& uid) {
    return AtOnce(false, [&] { return DoFinalName(uid); });
}

bool CRawDataFile::DoFinalName(const std::string& uid) {
    // Cleared before any check, so a failed attempt cannot be repeated for the same file.
    const auto pending = std::exchange(pending_, std::nullopt);
    if (!pending) return false;
    const auto target = FinalPath(folder_, uid);
    if (!target) return false;
    struct stat info {};
    // A file replaced or altered since it was written fails this test and keeps its temporary
    // name.
    if (::lstat(TempPath().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !(IdentityOf(info) == *pending))
        return false;
    // When the target exists, the samples stay under the temporary name until the next plate
    // removes them.
    if (!RenameNoReplace(TempPath(), *target)) {
        Report("The raw data file " + TempPath().string() + " could not be named " + target->string() + ": " +
               std::strerror(errno));
        return false;
    }
    platform::SyncFolder(folder_);
    return true;
}

void CRawDataFile::KeepTemporary() {
    AtOnce(false, [&] { pending_.reset(); });
}

std::optional<std::vector<std::uint16_t>> CRawDataFile::Read(std::string_view uid, std::int64_t width,
                                                             std::int64_t height) {
    // Dividing avoids an overflow in width × height: for a height of 5256 the widest accepted
    // image is 51072. The signs are tested first, since -4 × -4 would otherwise pass as 16
    // samples.
    if (width <= 0 || height <= 0 || width > kMaxSamples / height) return std::nullopt;
    Flush();  // a file named a moment ago may still be on its way
    const auto path = FinalPath(StorageFolder(), uid);
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    const auto count = static_cast<std::size_t>(width * height);
    // The size comes from the image's attributes, not the file: a file too
    // short for it is refused before anything is allocated for it.
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(*path, error);
    // A longer file is accepted and only its start is read: 31 bytes are too few for 4 × 4 samples
    // (32) but enough for 3 × 5 (30).
    if (error || bytes < count * sizeof(std::uint16_t)) return std::nullopt;
    std::vector<std::uint16_t> samples;
    try {
        samples.resize(count);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(count * sizeof(std::uint16_t)));
    // Catches a file that became shorter after its size was taken.
    if (static_cast<std::size_t>(in.gcount()) != count * sizeof(std::uint16_t)) return std::nullopt;
    // Undoes the swap made in WriteAll.
    if constexpr (std::endian::native == std::endian::big) {
        for (auto& s : samples) s = static_cast<std::uint16_t>((s >> 8) | (s << 8));
    }
    return samples;
}

}  // namespace rawdata
