#pragma once
// What lets arrivals of different objects run at once: a gate that holds
// back only an arrival of the same SOP instance or the same file name,
// folder syncs shared by every arrival waiting on the same folder, and the
// threads that write and sync an arrival's file beside its row.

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

// Threads kept for the blocking steps of arrivals (writing a file, its
// sync, its folder's), so that an arrival does not start a thread for
// each: on a busy machine a new thread can wait milliseconds for its
// first run. A task finds an idle thread or gets a new one, so that tasks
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
