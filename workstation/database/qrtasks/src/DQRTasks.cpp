// The engine's task list, its thread and its file.

#include "ws/qrtasks/DQR.h"

#include "ws/entities/ApplicationEntityList.h"
#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"
#include "platform/AtomicFile.h"
#include "platform/ThreadPriority.h"
#include "ws/studydb/DICOMDatabase.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include "platform/StdioFile.h"

namespace ws {
namespace {

// Forwarding tasks of an arrival: the first starts after 10 minutes, each
// further node 5 minutes later; each may run for 55 minutes.
constexpr int kForwardFirstMinutes = 10, kForwardStepMinutes = 5, kForwardLengthMinutes = 55;
// With 55 minutes and 3 attempts, the first attempt moves the start on by about 18 minutes.
constexpr int kForwardAttempts = 3;
using platform::FileCloser;


}  // namespace

bool DQR::AddTask(const DQRTask& task) {
    // A task that is not due yet is accepted; one without attempts or with its window over is
    // refused, as is any task once a stop was asked.
    if (threadState_.load() >= kStopAsked || !task.IsPending()) return false;
    {
        std::lock_guard lock(lock_);
        tasks_.push_back(task);
    }
    // Called after the lock is released: when no thread can be made, StartThread runs the tasks
    // itself and takes the same mutex, which is not recursive.
    StartThread();
    return true;
}

bool DQR::StartThread() {
    int idle = kIdle;
    // Only one caller can move the state from idle to running, so at most one thread is made. The
    // state is set before the thread exists, so its loop does not find it idle.
    if (!threadState_.compare_exchange_strong(idle, kRunning)) return false;
    try {
        thread_ = std::thread(&DQR::ThreadBody, this);
        return true;
    } catch (const std::system_error&) {
        // Without a thread the tasks run once each, here.
        threadState_.store(kIdle);
        // From here on retrieves run directly instead of being queued.
        backgroundRetrieves = false;
        // The count is taken once, so tasks that stay pending after their step do not keep this
        // loop going.
        for (int n = TaskCount(); n > 0; --n) RunTaskStep();
        return false;
    }
}

void DQR::ThreadBody() {
    platform::SetCurrentThreadLowest();
    while (threadState_.load() < kStopAsked) {
        RunTaskStep();
        // Taken anew in each round and released before the next step, which locks the same mutex.
        // The condition is tested before waiting, so a stop asked during the step ends the wait at
        // once.
        std::unique_lock lock(lock_);
        wake_.wait_for(lock, stepInterval, [this] { return threadState_.load() > kRunning; });
    }
    threadState_.store(kStopped);
}

int DQR::RunTaskStep() {
    if (threadState_.load() >= kStopAsked) return 0;
    DQRTask task;
    bool any = false;
    {
        std::lock_guard lock(lock_);
        if (!tasks_.empty()) {
            // The cursor can stand past the end after the last task was kept or removed; it then
            // starts over.
            if (taskCursor_ >= tasks_.size()) taskCursor_ = 0;
            // The step works on a copy, and running_ tells RemoveTasksWithId that this task must
            // not be erased for now.
            task = tasks_[taskCursor_];
            running_ = task.id;
            any = true;
        }
    }
    if (!any) {
        if (progress) progress(0);
        return 0;
    }
    // Executed outside the lock: a retrieve takes minutes, and the list
    // must stay open to the user meanwhile. A stop cancels it at its next
    // response.
    const int result = task.Execute(database_, [this] { return threadState_.load() >= kStopAsked; });
    {
        std::lock_guard lock(lock_);
        running_ = 0;
        // Looked up again by id, since the list was open during the run and positions may have
        // shifted.
        auto stored = std::find_if(tasks_.begin(), tasks_.end(), [&](const DQRTask& t) { return t.id == task.id; });
        if (stored != tasks_.end()) {
            // Removed meanwhile (RemoveTasksWithId): its attempts were taken.
            if (stored->attempts == 0) task.attempts = 0;
            *stored = task;
            // A task that was not done and is still pending stays, and the cursor moves past it;
            // otherwise it is erased and its position now holds the next one. With A, B, C and the
            // cursor on B, both ways lead to C: at index 2 if B stays, at index 1 if it goes.
            if (result == 0 && task.IsPending()) {
                taskCursor_ = static_cast<std::size_t>(stored - tasks_.begin()) + 1;
            } else {
                taskCursor_ = static_cast<std::size_t>(stored - tasks_.begin());
                tasks_.erase(stored);
            }
        }
    }
    // Reported after the lock is released, so the callback may ask the engine for its tasks.
    if (progress) progress(result);
    return threadState_.load() >= kStopAsked ? 0 : result;
}

void DQR::RemoveTasksWithId(std::uint32_t id) {
    std::lock_guard lock(lock_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        if (it->id != id) {
            ++it;
        } else if (it->id == running_) {
            it->attempts = 0;  // the thread drops it when its step ends
            ++it;
        } else {
            // Erasing before the cursor shifts the later tasks down by one. With the cursor at 2
            // and index 0 removed, it becomes 1 and still names the same task.
            if (static_cast<std::size_t>(it - tasks_.begin()) < taskCursor_) --taskCursor_;
            it = tasks_.erase(it);
        }
    }
}

bool DQR::GetTask(int index, DQRTask& task) {
    std::lock_guard lock(lock_);
    if (index < 0 || static_cast<std::size_t>(index) >= tasks_.size()) return false;
    // Callers get a copy, because the thread may change or erase the stored task as soon as the
    // lock is free.
    task = tasks_[static_cast<std::size_t>(index)];
    return true;
}

std::optional<DQRTask> DQR::FindTaskById(std::uint32_t id) {
    std::lock_guard lock(lock_);
    for (const DQRTask& t : tasks_)
        if (t.id == id) return t;
    return std::nullopt;
}

int DQR::TaskCount() {
    std::lock_guard lock(lock_);
    return static_cast<int>(tasks_.size());
}

int DQR::ScheduleArrivalTasks(const DICOMRecord& record) {
    // -1 tells a call that could not schedule from one that found no marked node, which returns 0.
    if (!database_ || record.GetQueryLevel() == 0) return -1;
    struct Forward {
        int index;
        std::uint8_t root;
    };
    std::vector<Forward> marked;
    ApplicationEntityList& list = database_->Archives();
    list.Lock();
    int index = 1;
    // NextMarked leaves the position of the entry it found in index, so the step by one below
    // continues behind it. The search starts at 1, past the workstation.
    while (ApplicationEntity* entry = list.NextMarked(index)) {
        marked.push_back({index, entry->root});
        ++index;
    }
    list.Unlock();
    int made = 0;
    for (const Forward& f : marked) {
        DQRTask task;
        task.kind = kTaskMove;
        task.archive = 0;  // from the workstation itself
        task.destination = static_cast<std::uint32_t>(f.index);
        task.root = f.root;
        task.attempts = kForwardAttempts;
        task.priority = 0;
        task.query.Copy(record);
        task.query.SetLevel(kLevelStudy);
        // The third node, with made at 2, gets 10 + 5 * 2 = 20 minutes of delay and a window from
        // 20 to 75 minutes from now.
        task.SetWindowFromNow(kForwardFirstMinutes + kForwardStepMinutes * made, kForwardLengthMinutes);
        AddTask(task);
        ++made;
    }
    return made;
}

bool DQR::WatchStudyChanges() {
    // An engine registers once. The listener captures this engine, so Stop has to remove it before
    // the engine goes.
    if (!database_ || listener_) return false;
    listener_ = database_->AddStudyChangeListener([this](bool added, const DICOMRecord& record) {
        int made = 0;
        if (database_->Settings().addRemoveServerOn) {
            DQRTask notification;
            notification.MakeNotification(record, added);
            made += AddTask(notification) ? 1 : 0;
        }
        // The -1 of a record that cannot be forwarded must not lower the count.
        if (added) made += std::max(0, ScheduleArrivalTasks(record));
        return made;
    });
    return true;
}

void DQR::Stop() {
    // The listener goes first, so that study changes bring no new tasks while the thread is
    // ending.
    if (listener_ && database_) {
        database_->RemoveStudyChangeListener(listener_);
        listener_ = 0;
    }
    int idle = kIdle;
    threadState_.compare_exchange_strong(idle, kStopped);  // no thread may start any more
    int running = kRunning;
    if (threadState_.compare_exchange_strong(running, kStopAsked)) {
        { std::lock_guard lock(lock_); }
        // Taking the mutex once before this call closes a gap: a thread that had tested the
        // condition but was not yet waiting would miss the signal and sleep out its whole
        // interval.
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    // Saved only after the join, when the last step has written its attempts and window back to
    // the list.
    SaveTasks();
}

// --- the task file ---

bool DQR::SaveTasks() {
    if (tasksFile.empty()) return false;
    std::vector<DQRTask> tasks;
    {
        std::lock_guard lock(lock_);
        tasks = tasks_;
    }
    // Gives the first task one more attempt if it has none, since AddTask would refuse it after
    // loading. Only the copy is changed.
    if (!tasks.empty() && tasks.front().attempts <= 0) tasks.front().attempts = 1;
    // The binary form is written only when the XML form fails.
    return SaveTasksXML(tasks) || SaveTasksBinary(tasks);
}

bool DQR::SaveTasksXML(std::vector<DQRTask>& tasks) {
    XML xml;
    std::uint32_t size = static_cast<std::uint32_t>(tasks.size());
    xml.ExchangeUnsigned("TasksSize", size, false);
    int item = 0;
    for (DQRTask& task : tasks) {
        XML entry;
        task.SerializeXML(entry, false);
        xml.SetListItemTree(entry, nullptr, &item, false);
        ++item;
    }
    const std::string* text = xml.Serialise();
    return text && platform::WriteFileAtomically(tasksFile, *text, platform::kOwnerOnlyWrite).ok;
}

bool DQR::SaveTasksBinary(std::vector<DQRTask>& tasks) {
    // The tasks go to a temporary file first, so a failure while writing them leaves the task file
    // as it was.
    std::unique_ptr<std::FILE, FileCloser> stream(std::tmpfile());
    if (!stream) return false;
    std::uint32_t size = static_cast<std::uint32_t>(tasks.size());
    bool ok = SerializeUnsigned(stream.get(), size, false);
    for (DQRTask& task : tasks) ok = ok && task.Serialize(stream.get(), false);
    if (!ok || std::fflush(stream.get()) != 0) return false;
    const long length = std::ftell(stream.get());
    std::rewind(stream.get());
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (std::fread(text.data(), 1, text.size(), stream.get()) != text.size()) return false;
    return platform::WriteFileAtomically(tasksFile, text, platform::kOwnerOnlyWrite).ok;
}

bool DQR::LoadTasks() {
    if (tasksFile.empty()) return false;
    {
        std::lock_guard lock(lock_);
        tasks_.clear();
        taskCursor_ = 0;
    }
    // Everything is read before the first AddTask, which may start the thread.
    std::vector<DQRTask> tasks;
    const bool ok = LoadTasksXML(tasks) || LoadTasksBinary(tasks);
    // AddTask drops the tasks whose window ended while the program was not running.
    for (const DQRTask& task : tasks) AddTask(task);
    std::error_code ec;
    // The error code form does not throw, so a file that is absent does no harm.
    std::filesystem::remove(tasksFile, ec);
    return ok;
}

bool DQR::LoadTasksXML(std::vector<DQRTask>& tasks) {
    XML xml;
    if (!xml.SerializeFile(tasksFile, true)) return false;
    std::uint32_t size = 0;
    if (!xml.ExchangeUnsigned("TasksSize", size, true)) return false;
    for (std::uint32_t i = 0; i < size; ++i) {
        XML item;
        // A count larger than the items present ends here. A single item that cannot be read is
        // left out, and the ones after it are still loaded.
        if (!xml.GetListItemTree(item, nullptr, static_cast<int>(i))) break;
        DQRTask task;
        if (task.SerializeXML(item, true)) tasks.push_back(task);
    }
    return true;
}

bool DQR::LoadTasksBinary(std::vector<DQRTask>& tasks) {
    std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(tasksFile.c_str(), "rb"));
    if (!stream) return false;
    std::uint32_t size = 0;
    if (!SerializeUnsigned(stream.get(), size, true)) return false;
    for (std::uint32_t i = 0; i < size; ++i) {
        DQRTask task;
        // Unlike in the XML form, a task that fails ends the load: without separators the start of
        // the next one is unknown. Those read so far are kept.
        if (!task.Serialize(stream.get(), true)) break;
        tasks.push_back(task);
    }
    return true;
}

}  // namespace ws
