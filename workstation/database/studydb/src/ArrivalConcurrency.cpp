#include "ArrivalConcurrency.h"

#include "platform/FolderSync.h"
#include "ws/dicomdata/DICOMCoder.h"

#include <algorithm>
#include <filesystem>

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
    std::lock_guard lock(lock_);
    tasks_.push_back(std::move(packaged));
    // Each waiting thread takes one task; a task beyond them gets its own.
    if (tasks_.size() > waiting_) threads_.emplace_back([this] { Serve(); });
    else work_.notify_one();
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
