#pragma once
// The query/retrieve engine for one node of the study database's list at a
// time: it walks the node's study hierarchy level by level with C-FIND,
// keeps the answers, retrieves or moves what is picked (at once, or later as
// a task), and runs one thread at the lowest priority that works through its
// task list: scheduled retrieves and moves, synchronisations, study
// notifications, forwarding of arrived studies, compaction.
//
// One caller drives the queries of an engine (its query, results and
// positions belong to that caller); the task list is shared with the task
// thread under the engine's lock. The thread is never ended by force: a
// stop is asked, a running retrieve is cancelled at its next response, and
// the thread is joined before the task list is saved.

#include "ws/dbservices/EntityUser.h"
#include "ws/foundation/Array.h"
#include "ws/records/DICOMRecord.h"
#include "ws/qrtasks/DQRTask.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ws {

class ApplicationEntity;
class DICOMDatabase;

// The questions the engine asks whoever uses it: the GUI form asks on the
// GUI thread (a blocking queued call); servers and tests answer themselves.
class IArchivePrompt {
public:
    enum class Answer { Yes, No, Cancel };
    virtual ~IArchivePrompt() = default;
    virtual Answer Ask(const std::string& question) = 0;
};

class DQR {
public:
    using Results = std::vector<std::unique_ptr<DICOMDataObject>>;
    // Thread states.
    static constexpr int kIdle = 0, kRunning = 1, kStopAsked = 2, kStopped = 3;
    // Link states.
    static constexpr int kLinkFailed = 0, kLinkUnchecked = 1, kLinkConnected = 2;
    // How many answers a search with retrieval takes from a remote archive,
    // and from the workstation itself.
    static constexpr int kMaxRemoteRetrieved = 50, kMaxLocalRetrieved = 100000;

    // The local archive (entry 0) is selected; nothing connects.
    explicit DQR(DICOMDatabase* database);
    // Stops the task thread (joined) and saves the task list.
    ~DQR();
    DQR(const DQR&) = delete;
    DQR& operator=(const DQR&) = delete;

    // --- the archive ---
    bool SelectArchive(int index, bool connect);
    bool SetRoot(int root);
    bool Connect();
    bool GetArchive(ApplicationEntity& entity);
    bool IsLocal() const { return archive_ == 0; }
    bool IsAtTopLevel() const;
    bool IsAtBottomLevel() const;
    bool IsAtPatientLevel() const;
    int Archive() const { return archive_; }
    int Root() const { return root_; }
    int LinkState() const { return linkState_; }
    void SetScheduleRetrieve(bool flag);

    // --- queries ---
    // Runs the query (cut to what the root and its keys allow); the answers
    // as records in `results` when given. False when the C-FIND failed.
    bool Find(const DICOMRecord& query, Array<DICOMRecord>* results);
    bool RunFind(bool goUpWhenEmpty);
    bool FindFromTop(const DICOMRecord& query);
    bool FindAgain();
    bool GoUp();
    bool GoDown(int resultIndex);
    bool RunSavedQuery(int index);
    int GetResults(Array<DICOMRecord>& list);
    // `mark`: the first character of the answer's Storage Media File-Set ID,
    // 'I' without one.
    bool GetResult(int index, DICOMRecord& record, char& mark);
    void ClearResults();
    int ResultCount() const { return static_cast<int>(results.size()); }

    // --- retrieves ---
    bool Retrieve(bool asTask);
    bool RetrieveResult(int index, bool asTask, bool askLocal);
    bool RetrieveRecord(const DICOMRecord& record, bool asTask);
    bool MoveTo(bool asTask, const char* destinationTitle);
    bool MoveResultTo(int index, const char* destinationTitle, bool asTask);
    int DeleteLocalResult(int index);
    // A search of the local database that fetches from the selected archive
    // what it lacks, waiting up to waitSeconds for the objects to arrive; the
    // number of records found.
    int FindWithRetrieve(const DICOMRecord& query, Array<DICOMRecord>& list, double waitSeconds);
    int FindAndRetrieveAll(const DICOMRecord& query, Array<DICOMRecord>& list);
    // The final status and counts of the last request.
    const DimseResult& LastResult() const { return lastResult_; }

    // --- tasks ---
    // Ignored once a stop was asked, or for a task that is not pending.
    bool AddTask(const DQRTask& task);
    bool StartThread();
    // Looks at the next task: 1 when one ran and is done.
    int RunTaskStep();
    void RemoveTasksWithId(std::uint32_t id);
    bool GetTask(int index, DQRTask& task);
    std::optional<DQRTask> FindTaskById(std::uint32_t id);
    int TaskCount();
    // One forwarding task per node marked for it; the number made, -1 when
    // there is no database or the record names nothing.
    int ScheduleArrivalTasks(const DICOMRecord& record);
    bool SaveTasks();
    bool LoadTasks();
    // Asks the thread to stop and joins it, then saves the task list.
    void Stop();
    int ThreadState() const { return threadState_.load(); }

    // The database's study notifications reach this engine: notification
    // tasks for the add/remove peer, forwarding tasks for arrivals.
    bool WatchStudyChanges();

    // Called after each task step with its result (0: nothing to do).
    std::function<void(int result)> progress;
    IArchivePrompt* prompt = nullptr;
    // Asked while a search waits for objects to arrive: true ends the wait.
    std::function<bool()> cancelled;
    bool keepLevel = false;
    bool scheduleRetrieves = false;
    bool backgroundRetrieves = true;
    std::string tasksFile;
    // How often the thread looks at a task: every 2 seconds, so that
    // scheduled work never competes with the user's (tests look faster).
    std::chrono::milliseconds stepInterval{2000};

    DICOMRecord query;
    DICOMRecord topQuery;
    DICOMDataObject identifier;
    Results results;
    unsigned positions[4] = {0, 0, 0, 0};

private:
    int TopLevel() const;
    int BottomLevel() const;
    bool AddTaskFor(std::uint8_t kind, std::uint32_t destination);
    void ThreadBody();
    bool SaveTasksXML(std::vector<DQRTask>& tasks);
    bool SaveTasksBinary(std::vector<DQRTask>& tasks);
    bool LoadTasksXML(std::vector<DQRTask>& tasks);
    bool LoadTasksBinary(std::vector<DQRTask>& tasks);
    int SearchArrived(DICOMRecord& loose, const DateTime& start, Array<DICOMRecord>& list, DateTime& latest);
    bool SleepUnlessCancelled(double seconds);
    void CancelWhenAsked(EntityUser& user);

    DICOMDatabase* database_;
    int archive_ = 0;
    int root_ = 0;
    int linkState_ = kLinkUnchecked;
    DimseResult lastResult_;
    std::atomic<int> threadState_{kIdle};
    std::thread thread_;
    std::mutex lock_;  // the task list and the cursor
    std::condition_variable wake_;
    std::vector<DQRTask> tasks_;
    std::size_t taskCursor_ = 0;
    std::uint32_t running_ = 0;  // id of the task the thread executes, 0 for none
    int listener_ = 0;
};

// Searches every node marked for searches of all archives (entry 0 left
// out), retrieving what each finds; the number of records found.
int FindInAllArchives(DICOMDatabase& database, const DICOMRecord& query, Array<DICOMRecord>& results);

}  // namespace ws
