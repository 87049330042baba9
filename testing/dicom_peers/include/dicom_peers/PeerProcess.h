#pragma once
// Real DICOM peers for tests: a program started with an argument vector (no
// shell), its output in a log file, stopped and reaped when the object goes.
// Ports are on 127.0.0.1; the suite runs in a network namespace of its own.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace dicom_peers {

// A loopback port below the kernel's ephemeral range that no other test
// process holds: reserved for the rest of this process, free to bind now.
int FreeLoopbackPort();
// True once something accepts TCP connections on 127.0.0.1:port, false
// when `limit` passes first.
bool WaitForPort(int port, std::chrono::milliseconds limit);

struct ToolResult {
    int status = -1;  // exit status; -1 when the program could not run
    std::string output;  // standard output and standard error together
};
// Runs a program to its end and captures what it prints.
ToolResult RunTool(const std::vector<std::string>& args);
// Whether a program of that name is on the search path.
bool HaveTool(const std::string& name);

// A peer that accepts TCP connections on a loopback port and never answers.
class SilentPeer {
public:
    SilentPeer();
    ~SilentPeer();
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;
    int Port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
};

class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess() { Stop(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts the program; its output goes to `logPath`.
    bool Start(const std::vector<std::string>& args, const std::filesystem::path& logPath);
    // SIGTERM, then SIGKILL when it has not ended after a grace time.
    void Stop();
    // SIGKILL at once, as a crash or a power cut would end it.
    void Kill();
    bool Running() const { return pid_ > 0; }
    std::string Log() const;

private:
    pid_t pid_ = -1;
    std::filesystem::path logPath_;
};

}  // namespace dicom_peers
