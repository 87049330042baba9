#pragma once
// One end of the private socket between Tessaro and the image-receiving
// server: a Unix-domain stream socket in the user's runtime folder, mode
// 0600, whose peer must run as the expected user (SO_PEERCRED). Frames are
// read whole within a deadline, so a peer that stops mid-message or
// announces more than the bounds allow never hangs or floods the reader.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "acq/imageserver/Protocol.h"

namespace imageserver {

enum class Received { Message, Timeout, Closed, Malformed };

class Channel {
public:
    Channel() = default;
    explicit Channel(int fd) : fd_(fd) {}
    ~Channel();
    Channel(Channel&& other) noexcept;
    Channel& operator=(Channel&& other) noexcept;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Connects to the server's socket; nothing, with the reason, when it is
    // not there, refuses, or its process runs as another user than `peerUid`.
    static std::optional<Channel> Connect(const std::filesystem::path& socket, std::string& why,
                                          uid_t peerUid = ::geteuid());

    bool Send(const Message& message, std::string& why);
    // One whole frame within `timeoutMs` (from its first byte on, the rest
    // must follow within the same time).
    Received Receive(Message& message, int timeoutMs, std::string& why);
    // True when a byte (or the peer's close) waits to be read.
    bool Readable(int timeoutMs = 0) const;

    int Fd() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

private:
    int fd_ = -1;
};

// The server's side: listens on `socket` (made 0600; a stale socket file of
// a finished server is replaced) and accepts only peers of `peerUid`.
class Listener {
public:
    Listener() = default;
    ~Listener();
    Listener(Listener&& other) noexcept;
    Listener& operator=(Listener&& other) noexcept;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    static std::optional<Listener> Listen(const std::filesystem::path& socket, std::string& why,
                                          uid_t peerUid = ::geteuid());
    // The next peer of the expected user; peers of another user are closed
    // unanswered. Nothing on timeout.
    std::optional<Channel> Accept(int timeoutMs, std::string& why);

private:
    void Close();

    int fd_ = -1;
    uid_t peerUid_ = 0;
    std::filesystem::path path_;
};

// The user's runtime folder (XDG_RUNTIME_DIR), else /tmp.
std::filesystem::path RuntimeFolder();

}  // namespace imageserver
