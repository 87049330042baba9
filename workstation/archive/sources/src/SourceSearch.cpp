#include "ws/sources/SourceSearch.h"

#include "ws/qrtasks/DQR.h"
#include "ws/sources/DICOMFTP.h"

namespace ws {

SourceSearch::~SourceSearch() {
    Stop();
    for (auto& worker : workers_)
        if (worker->thread.joinable()) worker->thread.join();
}

void SourceSearch::Start(SearchTask task) {
    auto worker = std::make_unique<Worker>();
    worker->task = std::move(task);
    if (worker->task.archive) worker->task.archive->StopSearch = false;
    workers_.push_back(std::move(worker));
    const std::size_t slot = workers_.size() - 1;
    workers_[slot]->thread = std::thread([this, slot] { Run(slot); });
}

void SourceSearch::Run(std::size_t slot) {
    SearchTask& task = workers_[slot]->task;
    if (task.kind == 4 && task.dicom) {
        DICOMRecord query = task.dicomQuery ? *task.dicomQuery : DICOMRecord();
        if (!task.dicomQuery) query.SetLevelValue(kLevelStudy);
        task.dicom->Find(query, nullptr);
    } else if (task.archive) {
        // The folder as it was when the search began: the listing replaces
        // the archive's own view of it.
        const std::string folder = task.folder ? *task.folder : task.archive->CurrentFolder();
        task.archive->ListFolder(task.fileQuery ? &*task.fileQuery : nullptr, folder, true);
    }
    std::lock_guard<std::mutex> guard(lock_);
    done_.push_back(slot);
    finished_.notify_all();
}

std::optional<int> SourceSearch::WaitNext(std::chrono::milliseconds step) {
    std::size_t slot = 0;
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (!finished_.wait_for(guard, step, [this] { return !done_.empty(); })) return std::nullopt;
        slot = done_.front();
        done_.pop_front();
    }
    workers_[slot]->thread.join();
    ++collected_;
    return workers_[slot]->task.memberIndex;
}

void SourceSearch::Stop() {
    for (auto& worker : workers_)
        if (worker->task.archive) worker->task.archive->StopSearch = true;
}

std::size_t SourceSearch::FileRecordsFound() const {
    // The listings grow on the workers; their sizes are read only as a
    // running count, the entries themselves after the member finished.
    std::size_t total = 0;
    for (const auto& worker : workers_)
        if (worker->task.archive) total += worker->task.archive->ListingSize();
    return total;
}

}  // namespace ws
