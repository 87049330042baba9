#pragma once
// One search over several sources at once: a worker thread per member runs
// the member's own query (a DICOM server's C-FIND through its DQR, a
// file-tree archive's listing of its current folder) and nothing else; the
// caller's thread collects the members in the order they finish, in steps
// of at most the time it gives, so that its window stays alive. Results stay
// with each member (the DQR's result list, the archive's listing). Stopping
// is cooperative: Stop sets every file-tree member's StopSearch.

#include "ws/queries/FTPQuery.h"
#include "ws/records/DICOMRecord.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ws {

class DICOMFTP;
class DQR;

struct SearchTask {
    std::uint8_t kind = 0;     // 3 file-tree archive, 4 DICOM group member, 5 file-tree group member
    int memberIndex = -1;      // in the DQR list (4) or the archive list (3, 5)
    DQR* dicom = nullptr;      // kind 4
    DICOMFTP* archive = nullptr;  // kinds 3 and 5
    std::optional<DICOMRecord> dicomQuery;
    std::optional<FTPQuery> fileQuery;  // none: the folder listed as it is
    // The folder a file-tree member searches; none: its current folder.
    std::optional<std::string> folder;
};

class SourceSearch {
public:
    SourceSearch() = default;
    ~SourceSearch();  // stops the file-tree members and joins every worker
    SourceSearch(const SourceSearch&) = delete;
    SourceSearch& operator=(const SourceSearch&) = delete;

    // Starts the task's worker at once.
    void Start(SearchTask task);
    // The member index of the next member that finished, waiting at most
    // `step`; none on time-out. `Pending` says whether any is still to come.
    std::optional<int> WaitNext(std::chrono::milliseconds step);
    bool Pending() const { return collected_ < workers_.size(); }
    void Stop();
    // Entries the file-tree members hold so far (their listing sizes).
    std::size_t FileRecordsFound() const;

private:
    struct Worker {
        SearchTask task;
        std::thread thread;
    };
    void Run(std::size_t slot);

    std::vector<std::unique_ptr<Worker>> workers_;
    std::size_t collected_ = 0;
    std::mutex lock_;
    std::condition_variable finished_;
    std::deque<std::size_t> done_;  // slots, in the order their members finished
};

}  // namespace ws
