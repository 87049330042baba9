// The study database's list of text-interface servers, kept in
// "sslist.dat" of its folder (XML, or the legacy tagged binary form), and
// the shell's server threads that run them. The list lives beside the
// database rather than in it: the servers reach the network and the
// query/retrieve engine, which sit above the database.
//
// While it exists the list hears of the studies the database stores: each
// running order list server sends the study's HL7 result.

#pragma once

#include "ws/stringservers/StringServer.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ws {

class DICOMDatabase;

class StringServers {
public:
    static constexpr const char* kFileName = "sslist.dat";

    explicit StringServers(ServerServices services);
    // Stops every server and waits for its thread.
    ~StringServers();
    StringServers(const StringServers&) = delete;
    StringServers& operator=(const StringServers&) = delete;

    std::size_t Count();
    // A copy of the server at the index; false past the end.
    bool Get(std::size_t index, StringServer& server);
    // Replaces the settings of a stopped server; false while it runs.
    bool Set(std::size_t index, const StringServer& server);
    // Refused for a URL server on a port in use, or a folder watch on a
    // folder another one watches.
    bool AddStringServer(const StringServer& server);
    // 1 a node of the entity list uses the port, 2 a server listens on it, 0
    // neither (also for a negative port).
    int FindPortOwner(int port);
    bool IsWatchedFolder(const std::string& folder);
    // Index below 0: every server. With remove, a server that stopped is
    // taken out of the list. True when every server asked for stopped.
    bool StopStringServers(int index, bool remove);
    bool SerializeStringServers(bool load);
    std::string Path() const;

    // The shell's starts: index below 0 starts every server whose status is
    // running (as the list was saved); a server already active is left.
    bool StartStringServer(int index);
    // Whether the server at the index is running.
    bool IsRunning(std::size_t index);

private:
    struct Slot {
        StringServer server;
        std::thread thread;
        ~Slot() {
            if (!thread.joinable()) return;
            server.Stop(true);
            thread.join();
        }
    };
    bool StopSlot(Slot& slot);
    int SendResults(bool added, const DICOMRecord& record);
    bool LoadXML(const std::string& path);
    bool LoadBinary(const std::string& path);
    bool SaveXML(const std::string& path);
    bool SaveBinary(const std::string& path);

    ServerServices services_;
    std::recursive_mutex lock_;
    // Shared: a slot being stopped is joined outside the lock, since the
    // thread it waits for may need the lock (an arrival that sends results).
    std::vector<std::shared_ptr<Slot>> slots_;
    int listener_ = 0;
};

}  // namespace ws
