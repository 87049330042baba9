/*
 * Carries whole messages over a Unix-domain stream socket, with a connecting side and a listening
 * side. Both check the peer's user before handing out a Channel, so no message is exchanged with a
 * process of another user. A received frame goes through header, bounds check, body and value
 * decoding under a single deadline. Each object owns its descriptor, with -1 meaning none; moving
 * transfers it and destruction closes it. Failures come back as a result plus a reason in why,
 * which is not cleared on success.
 */
#include "acq/imageserver/Channel.h"

#include "platform/LocalPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace imageserver {

namespace {

using Clock = std::chrono::steady_clock;

bool Address(const std::filesystem::path& socket, sockaddr_un& address, std::string& why) {
    const std::string path = socket.string();
    address = {};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too, hence >= and not >. On Linux sun_path has 108 bytes, so a
    // path of 107 characters is the longest accepted.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        why = "The image-receiving server's socket path \"" + path + "\" is empty or too long";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Stops at 0 because poll takes a negative timeout as waiting without end.
int Left(Clock::time_point deadline) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}

// Reads exactly `size` bytes by the deadline.
Received ReadExactly(int fd, std::uint8_t* to, std::size_t size, Clock::time_point deadline, std::string& why) {
    std::size_t got = 0;
    while (got < size) {
        pollfd p{fd, POLLIN, 0};
        // The remaining time is worked out anew on each pass, so neither signals nor a peer
        // sending byte by byte can stretch the deadline. A size of 0 skips the loop and succeeds
        // at once, as for a message without values.
        const int ready = ::poll(&p, 1, Left(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            why = "The image-receiving server did not answer in time";
            return Received::Timeout;
        }
        const ssize_t n = ::recv(fd, to + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A close before the first byte is an orderly end; after it, or on a read error, the
            // message is incomplete.
            why = got == 0 && n == 0 ? "The image-receiving server closed the connection"
                                     : "The image-receiving server's connection broke off mid-message";
            return Received::Closed;
        }
        got += static_cast<std::size_t>(n);
    }
    return Received::Message;
}

}  // namespace

std::filesystem::path RuntimeFolder() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    return folder && *folder ? std::filesystem::path(folder) : std::filesystem::path("/tmp");
}

Channel::~Channel() { Close(); }

Channel::Channel(Channel&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Channel& Channel::operator=(Channel&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, as overwriting it would leak it.
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void Channel::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<Channel> Channel::Connect(const std::filesystem::path& socket, std::string& why, uid_t peerUid) {
    sockaddr_un address;
    if (!Address(socket, address, why)) return std::nullopt;
    // The Channel owns the descriptor from here on, so each early return below closes it.
    // SOCK_CLOEXEC keeps it out of programs started later.
    Channel channel(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!channel.IsOpen()) {
        why = std::string("No socket for the image-receiving server: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (::connect(channel.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        why = "The image-receiving server is not running (" + socket.string() + ": " + std::strerror(errno) + ")";
        return std::nullopt;
    }
    if (!platform::LocalPeerRunsAs(channel.fd_, peerUid)) {
        why = "The process at " + socket.string() + " runs as another user: it is not this station's image-receiving server";
        return std::nullopt;
    }
    return channel;
}

bool Channel::Send(const Message& message, std::string& why) {
    const std::vector<std::uint8_t> frame = Encode(message);
    // The bound applies to the body alone, so a body of exactly kMaxBody still passes. Checking
    // before the first send keeps a partial oversized frame off the stream.
    if (frame.size() - kHeaderSize > kMaxBody) {
        why = "A message to the image-receiving server is too long";
        return false;
    }
    std::size_t sent = 0;
    while (sent < frame.size()) {
        // The kernel may take only part of the frame, hence the loop. MSG_NOSIGNAL turns a
        // vanished peer into an error return; otherwise SIGPIPE would by default end the process.
        const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = std::string("The image-receiving server's connection broke off: ") + std::strerror(errno);
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

Received Channel::Receive(Message& message, int timeoutMs, std::string& why) {
    if (fd_ < 0) {
        why = "The image-receiving server is not connected";
        return Received::Closed;
    }
    // Header and body share this deadline: with 500 ms, a header complete after 400 leaves 100 for
    // the body.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint8_t head[kHeaderSize];
    if (const Received r = ReadExactly(fd_, head, sizeof head, deadline, why); r != Received::Message) return r;
    const auto header = DecodeHeader(head);
    if (!header) {
        why = "The image-receiving server sent a message that is not ours or is too long";
        return Received::Malformed;
    }
    // The length was checked against kMaxBody while decoding the header, so a peer can make this
    // allocate 64 MiB at most.
    std::vector<std::uint8_t> body(header->length);
    if (const Received r = ReadExactly(fd_, body.data(), body.size(), deadline, why); r != Received::Message) {
        // With no body byte read, ReadExactly reports an orderly close, but the header has already
        // arrived, so the reason is corrected here.
        if (r == Received::Closed) why = "The image-receiving server's connection broke off mid-message";
        return r;
    }
    auto values = DecodeValues(body);
    if (!values) {
        why = "The image-receiving server sent a malformed message";
        return Received::Malformed;
    }
    // Assigned only when everything has decoded; on any failure the caller's message is unchanged.
    message = Message{header->kind, header->number, std::move(*values)};
    return Received::Message;
}

bool Channel::Readable(int timeoutMs) const {
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&p, 1, timeoutMs) > 0;
}

Listener::~Listener() { Close(); }

void Listener::Close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    std::error_code ec;
    // The path is set only once listening has succeeded, so a failed Listen does not delete a
    // socket file belonging to a running server. The error code overload keeps the destructor from
    // throwing.
    if (!path_.empty()) std::filesystem::remove(path_, ec);
}

Listener::Listener(Listener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), peerUid_(other.peerUid_), path_(std::move(other.path_)) {}

Listener& Listener::operator=(Listener&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        peerUid_ = other.peerUid_;
        path_ = std::move(other.path_);
    }
    return *this;
}

std::optional<Listener> Listener::Listen(const std::filesystem::path& socket, std::string& why, uid_t peerUid) {
    sockaddr_un address;
    if (!Address(socket, address, why)) return std::nullopt;
    Listener listener;
    listener.peerUid_ = peerUid;
    listener.fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener.fd_ < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    // A socket file nobody listens on is a finished server's: replace it.
    // One somebody listens on is left alone.
    if (std::string ignored; Channel::Connect(socket, ignored, peerUid)) {
        why = "An image-receiving server already listens at " + socket.string();
        return std::nullopt;
    }
    struct stat info {};
    // lstat does not follow a link, and only a socket is removed. An ordinary file at this path
    // stays, and bind then fails.
    if (::lstat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(socket.c_str());
    // The socket is the user's alone from its first moment.
    const mode_t old = ::umask(0177);
    // The mask 0177 leaves 0600 of the 0777 a new socket file would get. It applies to the whole
    // process, so it is put back straight after bind.
    const int bound = ::bind(listener.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(old);
    if (bound != 0 || ::chmod(socket.c_str(), 0600) != 0 || ::listen(listener.fd_, 4) != 0) {
        why = "Cannot listen at " + socket.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    listener.path_ = socket;
    return listener;
}

std::optional<Channel> Listener::Accept(int timeoutMs, std::string& why) {
    // One deadline covers all attempts, so refused clients do not prolong the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool refused = false;
    while (true) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, Left(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            // After a refusal the reason keeps saying so, even though the call ends by timeout.
            if (!refused) why = "No client came";
            return std::nullopt;
        }
        Channel channel(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
        if (!channel.IsOpen()) continue;
        // A peer that fails this check is closed by the Channel's destructor at the end of the
        // pass.
        if (platform::LocalPeerRunsAs(channel.Fd(), peerUid_)) return channel;
        why = "A client of another user was refused";
        refused = true;
    }
}

}  // namespace imageserver
