#pragma once
// What lets arrivals of different objects run at once: a gate that holds
// back only an arrival of the same SOP instance or the same file name,
// folder syncs shared by every arrival waiting on the same folder, and the
// threads that run an arrival's row beside its file.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ws {

// Arrivals that name a key another arrival holds wait for it; others pass.
class ArrivalGate {
public:
    class Pass {
    public:
        Pass(ArrivalGate& gate, std::vector<std::string> keys);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        ArrivalGate& gate_;
        std::vector<std::string> keys_;
    };

private:
    std::mutex lock_;
    std::condition_variable released_;
    std::set<std::string> held_;
};

// Group commit of folder entries: Sync returns once every name made in the
// folder of `path` before the call is durable. A caller that finds a sync
// of that folder running waits for it to end and then for the next one,
// which serves every caller that came meanwhile: one fsync for all the
// files placed in the same instant.
class FolderSyncs {
public:
    bool Sync(const std::string& path);

private:
    struct Folder {
        std::uint64_t requested = 0, synced = 0, failedThrough = 0;
        bool running = false;
        int waiting = 0;
    };
    std::mutex lock_;
    std::condition_variable done_;
    std::map<std::string, Folder> folders_;
};

// Arrivals acknowledged before their rows are surely on disk. Each keeps
// its file's sealed name (a second name of the file, which a restart
// replays: the row made again from the file should a power cut have lost
// it) until a durability point: every row committed before it made
// durable by the index, the folders of the final names synced, then the
// sealed names removed (a removal a crash loses is harmless: the restart
// finds the row in). A kept thread takes a point soon after arrivals, so
// that many share one; a change other than an arrival takes one first
// (Flush), and a stored file that goes loses its sealed name durably
// first, so that no restart brings back what was deleted.
class SealedArrivals {
public:
    // `makeRowsDurable` is the index's MakeDurable; it never runs on two
    // threads at once with a change of the index (Exclusive).
    explicit SealedArrivals(std::function<bool()> makeRowsDurable);
    // Stops the thread; the owner flushes first.
    ~SealedArrivals();
    SealedArrivals(const SealedArrivals&) = delete;
    SealedArrivals& operator=(const SealedArrivals&) = delete;

    // An acknowledged arrival's file: readable under `final`, still sealed
    // under `sealed` (its sealed name, and its pool name when it came
    // from the pool).
    void Add(const std::string& final, std::vector<std::string> sealed);
    // A durability point for every arrival added before the call, with the
    // folders where sealed names went synced too (what a deletion needs);
    // false when the rows could not be made durable (the arrivals then
    // keep their sealed names).
    bool Flush();
    // The stored file `final` is about to go: its sealed names go first,
    // and every folder a sealed name left unsynced is synced.
    void Removing(const std::string& final);
    // `change` (the index switched) with no point running beside it, after
    // a Flush.
    void Exclusive(const std::function<void()>& change);
    // How many arrivals keep their sealed names now.
    std::size_t Count();

private:
    bool Point(bool syncRemovals);
    void Serve();

    std::function<bool()> makeRowsDurable_;
    std::mutex exclusive_;  // the kept thread's points, and Exclusive
    // Held while a point removes sealed names outside lock_ and syncs
    // the removals, and by Removing; taken before lock_.
    std::mutex removals_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::map<std::string, std::vector<std::string>> sealed_;  // final name -> sealed names
    std::set<std::string> unsyncedFolders_;      // where sealed names went, unsynced
    bool stopping_ = false;
    std::thread thread_;
};

// Empty files made beforehand in the storage folder, their names durable
// (the folder synced once per batch), for arrivals to write into: an
// arrival then needs one sync, of its file, and none of a folder. A kept
// thread tops the pool up; an arrival that finds it empty goes the way
// without it. Off for the life of the object once Disable is called (the
// file system refuses what the pool needs).
class ArrivalPool {
public:
    ArrivalPool() = default;
    ~ArrivalPool();
    ArrivalPool(const ArrivalPool&) = delete;
    ArrivalPool& operator=(const ArrivalPool&) = delete;

    // Makes the first batch in `folder` now, then keeps the pool filled;
    // false (and the pool off) when the folder takes no such files or their
    // extended attributes. Once only.
    bool Start(const std::string& folder);
    // A pool file whose name is durable, or empty when none is ready.
    std::string Take();
    // Off from now on: no more files are handed out; those ready are
    // removed. True the first time.
    bool Disable();
    bool Enabled() const { return enabled_.load(std::memory_order_acquire); }
    // How many files are ready.
    std::size_t Ready();

private:
    bool MakeBatch();
    void Serve();
    void Stop();

    std::string folder_;
    std::atomic<bool> enabled_{false};
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::string> ready_;
    bool stopping_ = false;
    std::thread thread_;
};

// Threads kept for the steps an arrival runs beside its own thread (its
// row's checks and statements, a folder's sync), so that an arrival does
// not start a thread for each: on a busy machine a new thread can wait
// milliseconds for its first run. A task finds an idle thread or gets a new one, so that tasks
// never wait for one another; the threads end with the object.
class ArrivalWorkers {
public:
    ArrivalWorkers() = default;
    ~ArrivalWorkers();
    ArrivalWorkers(const ArrivalWorkers&) = delete;
    ArrivalWorkers& operator=(const ArrivalWorkers&) = delete;

    std::future<bool> Run(std::function<bool()> task);

private:
    void Serve();

    std::mutex lock_;
    std::condition_variable work_;
    std::deque<std::packaged_task<bool()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t waiting_ = 0;
    bool stopping_ = false;
};

}  // namespace ws
