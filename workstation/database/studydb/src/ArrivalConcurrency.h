#pragma once
// What lets arrivals of different objects run at once: a gate that holds
// back only an arrival of the same SOP instance or the same file name, and
// folder syncs shared by every arrival waiting on the same folder.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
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

}  // namespace ws
