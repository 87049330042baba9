#include "ArrivalConcurrency.h"

#include "platform/FolderSync.h"
#include "ws/dicomdata/DICOMCoder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

namespace ws {

ArrivalGate::Pass::Pass(ArrivalGate& gate, std::vector<std::string> keys) : gate_(gate), keys_(std::move(keys)) {
    std::sort(keys_.begin(), keys_.end());
    keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
    std::unique_lock lock(gate_.lock_);
    // All keys at once, never some of them while waiting for the rest: two
    // arrivals each holding one key of the other cannot wait for ever.
    gate_.released_.wait(lock, [this] {
        return std::none_of(keys_.begin(), keys_.end(), [this](const std::string& k) { return gate_.held_.count(k); });
    });
    gate_.held_.insert(keys_.begin(), keys_.end());
}

ArrivalGate::Pass::~Pass() {
    {
        std::lock_guard lock(gate_.lock_);
        for (const std::string& key : keys_) gate_.held_.erase(key);
    }
    gate_.released_.notify_all();
}

bool FolderSyncs::Sync(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    std::unique_lock lock(lock_);
    Folder& f = folders_[folder];
    ++f.waiting;
    // Names made before this call: a sync that starts after it covers them.
    const std::uint64_t ticket = ++f.requested;
    bool ok = true;
    for (;;) {
        // A failed sync fails every caller it was to serve; the caller puts
        // its own file and row back.
        if (ticket <= f.failedThrough) {
            ok = false;
            break;
        }
        if (f.synced >= ticket) break;
        if (f.running) {
            done_.wait(lock);
            continue;
        }
        f.running = true;
        const std::uint64_t covers = f.requested;
        lock.unlock();
        const bool synced = platform::SyncFolderOf(path);
        lock.lock();
        f.running = false;
        if (synced) f.synced = std::max(f.synced, covers);
        else f.failedThrough = std::max(f.failedThrough, covers);
        done_.notify_all();
    }
    if (--f.waiting == 0) folders_.erase(folder);
    return ok;
}

namespace {

// How long the kept thread lets arrivals gather before a durability point,
// and how many make it take one at once.
constexpr auto kPointDelay = std::chrono::milliseconds(100);
constexpr std::size_t kPointBatch = 512;

std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

}  // namespace

SealedArrivals::SealedArrivals(std::function<bool()> makeRowsDurable)
    : makeRowsDurable_(std::move(makeRowsDurable)), thread_([this] { Serve(); }) {}

SealedArrivals::~SealedArrivals() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SealedArrivals::Add(const std::string& final, std::vector<std::string> sealed) {
    bool wake = false;
    {
        std::lock_guard lock(lock_);
        std::vector<std::string>& entry = sealed_[final];
        // The same file again before a point: the newer copy is the one
        // under the final name.
        for (const std::string& replaced : entry) {
            ::unlink(replaced.c_str());
            unsyncedFolders_.insert(FolderOf(replaced));
        }
        entry = std::move(sealed);
        // The kept thread waits for the first arrival, then for a full
        // batch or its delay: an arrival between those wakes it for
        // nothing (on a virtual machine a wake-up costs the arrival a
        // system call and the thread a processor).
        wake = sealed_.size() == 1 || sealed_.size() >= kPointBatch;
    }
    if (wake) wake_.notify_one();
}

std::size_t SealedArrivals::Count() {
    std::lock_guard lock(lock_);
    return sealed_.size();
}

bool SealedArrivals::Flush() { return Point(true); }

// Arrivals whose rows this index could not make durable are forgotten,
// never made durable by the next one: their sealed names stay for the
// next start.
void SealedArrivals::Exclusive(const std::function<void()>& change) {
    std::lock_guard exclusive(exclusive_);
    if (!Point(true)) {
        std::lock_guard lock(lock_);
        sealed_.clear();
    }
    change();
}

void SealedArrivals::Removing(const std::string& final) {
    std::lock_guard removals(removals_);
    std::set<std::string> folders;
    {
        std::lock_guard lock(lock_);
        if (auto it = sealed_.find(final); it != sealed_.end()) {
            for (const std::string& sealed : it->second) {
                ::unlink(sealed.c_str());
                folders.insert(FolderOf(sealed));
            }
            sealed_.erase(it);
        }
        // Every unsynced removal, not only those beside `final`: the pool
        // names of all arrivals share one folder.
        folders.insert(unsyncedFolders_.begin(), unsyncedFolders_.end());
        unsyncedFolders_.clear();
    }
    for (const std::string& folder : folders) {
        if (platform::SyncFolderOf(folder + "/.")) continue;
        std::lock_guard lock(lock_);
        unsyncedFolders_.insert(folder);
    }
}

// Points may run on two threads at once (the kept one and a Flush): each
// removes only the sealed names it made durable, under the lock.
bool SealedArrivals::Point(bool syncRemovals) {
    std::unique_lock removals(removals_, std::defer_lock);
    std::map<std::string, std::vector<std::string>> taken;
    {
        std::lock_guard lock(lock_);
        taken = sealed_;
    }
    bool ok = true;
    if (!taken.empty()) {
        if (!makeRowsDurable_()) return false;
        // The final names are durable before the sealed ones go.
        std::set<std::string> folders, failed;
        for (const auto& [final, sealed] : taken) folders.insert(FolderOf(final));
        for (const std::string& folder : folders)
            if (!platform::SyncFolderOf(folder + "/.")) failed.insert(folder);
        // The names go outside the lock, which every acknowledged arrival
        // takes (Add): a point removes two names an arrival, hundreds at
        // eight senders. A removal of a stored file, and another point's
        // sync of the removals, wait for them, so that neither syncs their
        // folders before they are gone.
        removals.lock();
        std::vector<std::string> names;
        {
            std::lock_guard lock(lock_);
            for (auto& [final, sealed] : taken) {
                const std::string folder = FolderOf(final);
                auto it = sealed_.find(final);
                if (failed.count(folder) || it == sealed_.end() || it->second != sealed) continue;
                for (std::string& name : sealed) names.push_back(std::move(name));
                sealed_.erase(it);
            }
        }
        std::set<std::string> left;
        for (const std::string& name : names) {
            ::unlink(name.c_str());
            left.insert(FolderOf(name));
        }
        {
            std::lock_guard lock(lock_);
            unsyncedFolders_.insert(left.begin(), left.end());
        }
        ok = failed.empty();
    }
    if (!syncRemovals) return ok;
    if (!removals.owns_lock()) removals.lock();
    std::set<std::string> folders;
    {
        std::lock_guard lock(lock_);
        folders.swap(unsyncedFolders_);
    }
    for (const std::string& folder : folders) {
        if (platform::SyncFolderOf(folder + "/.")) continue;
        ok = false;
        std::lock_guard lock(lock_);
        unsyncedFolders_.insert(folder);
    }
    return ok;
}

void SealedArrivals::Serve() {
    std::unique_lock lock(lock_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !sealed_.empty(); });
        // Arrivals that come meanwhile share the point.
        wake_.wait_for(lock, kPointDelay, [this] { return stopping_ || sealed_.size() >= kPointBatch; });
        if (stopping_) return;
        lock.unlock();
        bool made = false;
        {
            std::lock_guard exclusive(exclusive_);
            made = Point(false);
        }
        lock.lock();
        // A point that failed is tried again after a pause.
        if (!made) wake_.wait_for(lock, kPointDelay, [this] { return stopping_; });
        if (stopping_) return;
    }
}

namespace {

// Files ready in the pool: a batch tops it up to kPoolSize once fewer than
// kPoolLow are left. Eight senders take a file each every few hundred
// microseconds; a batch takes a few milliseconds.
constexpr std::size_t kPoolSize = 128, kPoolLow = 96;

// Names for a batch of pool files: one draw from the system's source for
// the batch (a forked process draws its own), each name then a distinct
// mix of it. O_EXCL settles the rare clash.
class PoolNames {
public:
    explicit PoolNames(std::string folder) : folder_(std::move(folder)) {
        if (::getrandom(&base_, sizeof base_, 0) != static_cast<ssize_t>(sizeof base_)) {
            std::random_device random;
            base_ = static_cast<std::uint64_t>(random()) << 32 | random();
        }
    }
    std::string Next() {
        // splitmix64's finaliser: one to one, so no two names of a batch
        // are the same.
        std::uint64_t z = base_ + 0x9E3779B97F4A7C15ULL * ++count_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(z));
        return folder_ + "/" + std::string(kArrivalPoolPrefix) + hex;
    }

private:
    std::string folder_;
    std::uint64_t base_ = 0, count_ = 0;
};

}  // namespace

ArrivalPool::~ArrivalPool() { Stop(); }

void ArrivalPool::Stop() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool ArrivalPool::Start(const std::string& folder) {
    if (thread_.joinable() || folder.empty()) return false;
    folder_ = folder;
    enabled_.store(true, std::memory_order_release);
    // What the pool needs of the file system, tried on a file of its own:
    // an extended attribute in the user namespace.
    const std::string probe = PoolNames(folder_).Next();
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool usable = fd >= 0;
    if (usable) {
        ::close(fd);
        usable = KeepsArrivalSeals(probe);
        ::unlink(probe.c_str());
    }
    // The storage folder's own entry durable too (made at the attach).
    if (!usable || !platform::SyncFolderOf(folder_) || !MakeBatch()) {
        Disable();
        return false;
    }
    thread_ = std::thread([this] { Serve(); });
    return true;
}

std::string ArrivalPool::Take() {
    if (!Enabled()) return {};
    std::string file;
    bool wake = false;
    {
        std::lock_guard lock(lock_);
        if (ready_.empty()) return {};
        file = std::move(ready_.front());
        ready_.pop_front();
        wake = ready_.size() + 1 == kPoolLow;
    }
    if (wake) wake_.notify_one();
    return file;
}

bool ArrivalPool::Disable() {
    const bool was = enabled_.exchange(false, std::memory_order_acq_rel);
    std::deque<std::string> left;
    {
        std::lock_guard lock(lock_);
        left.swap(ready_);
    }
    for (const std::string& file : left) ::unlink(file.c_str());
    return was;
}

std::size_t ArrivalPool::Ready() {
    std::lock_guard lock(lock_);
    return ready_.size();
}

// New files are handed out only once their folder's sync has returned.
bool ArrivalPool::MakeBatch() {
    std::size_t wanted = 0;
    {
        std::lock_guard lock(lock_);
        wanted = ready_.size() < kPoolSize ? kPoolSize - ready_.size() : 0;
    }
    std::vector<std::string> made;
    PoolNames names(folder_);
    for (std::size_t n = 0; n < wanted; ++n) {
        std::string name = names.Next();
        // As every file of the storage (RestrictFileAccess): no group or
        // world write, given at the creation.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        ::close(fd);
        made.push_back(std::move(name));
    }
    if (made.empty()) return wanted == 0;
    if (!platform::SyncFolder(folder_)) {
        for (const std::string& name : made) ::unlink(name.c_str());
        return false;
    }
    std::lock_guard lock(lock_);
    if (!enabled_.load(std::memory_order_acquire)) {
        for (const std::string& name : made) ::unlink(name.c_str());
        return false;
    }
    for (std::string& name : made) ready_.push_back(std::move(name));
    return true;
}

void ArrivalPool::Serve() {
    std::unique_lock lock(lock_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || ready_.size() < kPoolLow; });
        if (stopping_) return;
        lock.unlock();
        const bool made = Enabled() && MakeBatch();
        lock.lock();
        if (!Enabled()) return;
        // A batch that failed (the disk full?) is tried again after a pause.
        if (!made) wake_.wait_for(lock, kPointDelay, [this] { return stopping_; });
        if (stopping_) return;
    }
}

ArrivalWorkers::~ArrivalWorkers() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

std::future<bool> ArrivalWorkers::Run(std::function<bool()> task) {
    std::packaged_task<bool()> packaged(std::move(task));
    std::future<bool> result = packaged.get_future();
    bool wake = false;
    {
        std::lock_guard lock(lock_);
        tasks_.push_back(std::move(packaged));
        // Each waiting thread takes one task; a task beyond them gets its own.
        if (tasks_.size() > waiting_) threads_.emplace_back([this] { Serve(); });
        else wake = true;
    }
    // Woken once the lock is free: a thread woken inside it would only wait
    // for it again, a second wake on the arrival's path.
    if (wake) work_.notify_one();
    return result;
}

void ArrivalWorkers::Serve() {
    std::unique_lock lock(lock_);
    for (;;) {
        ++waiting_;
        work_.wait(lock, [this] { return !tasks_.empty() || stopping_; });
        --waiting_;
        if (tasks_.empty()) return;
        std::packaged_task<bool()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace ws
