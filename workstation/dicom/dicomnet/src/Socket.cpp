/*
 * Wraps IPv4 TCP sockets: one object can hold a connected handle, a listening handle, or both.
 * Open, Accept and AttachConnectedHandle fill the connected side, and Send and Receive then work
 * on it with poll(2) supplying the time-outs. A server calls Listen, then either blocks in Accept
 * or collects handles with TakePendingConnection, and can hand a connection to another Socket
 * through TakeConnectedHandle and AttachConnectedHandle. Interrupt and StopListening only shut a
 * handle down, so that a thread waiting on it wakes; closing is a separate step. SendMessage and
 * ReceiveMessage add a length header, and SendTextToHost does a whole exchange with a socket of
 * its own.
 */
#include "ws/dicomnet/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace ws {

namespace {

// Counts constructed Socket objects, whether or not they hold a handle.
std::atomic<int> g_liveSockets{0};
// Kept per thread, so LastSocketError has to be asked on the thread whose call failed.
thread_local int t_lastError = 0;

// Pause between the two tries of a one-shot text send.
constexpr auto kRetryPause = std::chrono::milliseconds(100);
// Longest text a one-shot send carries.
constexpr std::size_t kMaxOneShotText = 10000;
// Pending connections a listener keeps: as many as the system allows, so
// that a burst of peers (or strangers holding connections open) does not
// make the kernel refuse the next one before the server has seen it.
constexpr int kListenBacklog = SOMAXCONN;
// Pause before retrying an accept that failed for want of descriptors or
// memory, so that the listener does not spin.
constexpr int kAcceptBackoffMs = 100;
constexpr std::size_t kHostTextMax = 127;

// Writing to a connection the peer has closed raises SIGPIPE, which ends the process by default.
// The setting is process-wide, so once is enough.
void IgnoreSigpipeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// Saves errno and returns the 0 that callers pass on as failure. It has to run before any other
// call that may overwrite errno.
int Fail() {
    t_lastError = errno;
    return 0;
}

// Zero or negative seconds become 0, which makes poll(2) look once without waiting. Send does not
// want that and replaces it with -1.
int TimeoutMs(int seconds) { return seconds > 0 ? seconds * 1000 : 0; }

bool ResolveHost(const char* host, in_addr& out) {
    if (!host) return false;
    // The zeroed spare byte keeps the copy terminated even when the host text fills all 127
    // characters.
    char text[kHostTextMax + 1] = {};
    std::strncpy(text, host, kHostTextMax);
    if (std::atoi(text) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(text, nullptr, &hints, &found) == 0 && found) {
            out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
            freeaddrinfo(found);
            return true;
        }
    }
    return inet_pton(AF_INET, text, &out) == 1;
}

// A number, or else a service name. "0" is port 0: an ephemeral listener.
bool ResolvePort(const char* port, std::uint16_t& out) {
    if (!port || !*port) return false;
    auto number = static_cast<std::uint16_t>(std::atoi(port));
    // atoi gives 0 both for "0" and for a name, so the text itself decides: "104" and "0" are
    // taken as numbers, "https" goes on to the service lookup. The result is in network byte
    // order.
    if (number != 0 || std::strcmp(port, "0") == 0) {
        out = htons(number);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(nullptr, port, &hints, &found) != 0 || !found) return false;
    out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_port;
    freeaddrinfo(found);
    return true;
}

// accept(2) errors after which the listener is still good: the pending
// connection went away, the call was interrupted, or resources ran short.
bool IsTransientAcceptError(int error) {
    switch (error) {
        case EINTR: case EAGAIN: case ECONNABORTED: case EPROTO: case ENETDOWN:
        case ENOPROTOOPT: case EHOSTDOWN: case ENONET: case EHOSTUNREACH:
        case EOPNOTSUPP: case ENETUNREACH: case EMFILE: case ENFILE: case ENOBUFS:
        case ENOMEM: case EPERM:
            return true;
        default:
            return false;
    }
}

// Every write is a whole PDU or message: waiting to coalesce small writes
// (Nagle) only stalls the peer's next step behind its delayed ACK.
void SendAtOnce(int handle) {
    int on = 1;
    ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// These errors do not clear by themselves at once, and the pending connection stays queued, so an
// immediate retry would fail again in a tight loop.
bool NeedsBackoff(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

Socket::Socket() {
    IgnoreSigpipeOnce();
    ++g_liveSockets;
}

Socket::~Socket() {
    CloseConnected();
    CloseListening();
    --g_liveSockets;
}

int Socket::LiveSockets() { return g_liveSockets.load(); }

void Socket::CloseConnected() {
    // Closing and forgetting the handle happen under one lock, so that Interrupt on another thread
    // cannot shut down a number the system has already given to something else.
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (connectedHandle_ != kNoHandle) ::close(connectedHandle_);
    connectedHandle_ = kNoHandle;
    connected_ = 0;
}

// Wakes a thread blocked in a send or receive on this connection. The handle stays open and owned
// by the object until CloseConnected, so that thread never works on a reused number.
void Socket::Interrupt() {
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (connectedHandle_ != kNoHandle) ::shutdown(connectedHandle_, SHUT_RDWR);
}

// Closes the sending half only: the peer sees the end of the stream, while its remaining data can
// still be received.
void Socket::FinishSending() {
    if (IsConnected()) ::shutdown(connectedHandle_, SHUT_WR);
}

// Also true when the peer has closed or the connection failed, since poll(2) reports those too;
// the following Receive then returns -1.
bool Socket::Readable(int timeoutMs) {
    return IsConnected() && WaitFor(connectedHandle_, POLLIN, timeoutMs);
}

void Socket::CloseListening() {
    // The exchange lets just one of two concurrent callers get the handle, so it is closed once.
    int handle = listenHandle_.exchange(kNoHandle);
    if (handle != kNoHandle) ::close(handle);
    listening_ = 0;
}

int Socket::Close() {
    CloseConnected();
    CloseListening();
    return 1;
}

// A time-out of 0 only looks and -1 waits without limit. True means the handle has something to
// report, which may be an error, so callers must still check the operation that follows.
bool Socket::WaitFor(int handle, short events, int timeoutMs) {
    pollfd p{handle, events, 0};
    for (;;) {
        int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) t_lastError = errno;
        return ready == 1;
    }
}

int Socket::Open(const char* host, int port) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", port);
    return Open(host, text);
}

// Drops the present connection first, even if the new one then fails. Host and port are resolved
// before a socket is made, so that failure has nothing to close.
int Socket::Open(const char* host, const char* port) {
    CloseConnected();
    lastResult_ = 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (!ResolveHost(host, address.sin_addr) || !ResolvePort(port, address.sin_port)) return 0;
    int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle < 0) return Fail();
    // A blocking connect could hang far longer than the time-out. The handle is non-blocking just
    // for the connect and is set back to blocking below.
    int flags = ::fcntl(handle, F_GETFL);
    ::fcntl(handle, F_SETFL, flags | O_NONBLOCK);
    bool connected = ::connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!connected && errno == EINPROGRESS && WaitFor(handle, POLLOUT, TimeoutMs(timeout_))) {
        // A handle becomes writable when a connect fails as well as when it succeeds; SO_ERROR
        // tells which. The error is put into errno for the failure branch below.
        int error = 0;
        socklen_t size = sizeof error;
        connected = ::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        if (!connected) errno = error;
    }
    if (!connected) {
        lastResult_ = errno;
        t_lastError = errno;
        ::close(handle);
        return 0;
    }
    ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
    SendAtOnce(handle);
    // The deadline and the full-buffer hint belong to the former connection and must not affect
    // the first receive on this one.
    hasDeadline_ = false;
    lastFilled_ = false;
    peer_ = address;
    connectedHandle_ = handle;
    connected_ = 1;
    return 1;
}

// Returns 1 only when the whole block was handed to the system. After a failure part of it may
// already be on its way.
int Socket::Send(const void* block, std::size_t length) {
    if (!IsConnected()) return 0;
    auto* bytes = static_cast<const std::uint8_t*>(block);
    // Without a time-out the wait is unlimited. With one, it bounds each stall and not the whole
    // block: a slow peer that keeps taking bytes is not cut off.
    int waitMs = timeout_ > 0 ? TimeoutMs(timeout_) : -1;
    while (length > 0) {
        // MSG_DONTWAIT makes a full send buffer return EAGAIN, so that the waiting is done in
        // WaitFor under the time-out. If 600 of 1000 bytes are taken, the loop goes on with the
        // other 400.
        ssize_t sent = ::send(connectedHandle_, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes += sent;
            length -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            WaitFor(connectedHandle_, POLLOUT, waitMs))
            continue;
        return Fail();
    }
    return 1;
}

// Caps a series of receives as a whole, where the time-out alone would start afresh with each one.
// It has no effect while the time-out is 0; Open and AttachConnectedHandle clear it.
void Socket::SetDeadline(std::chrono::steady_clock::time_point when) {
    deadline_ = when;
    hasDeadline_ = true;
}

// Returns the number of bytes read, which may be fewer than size, or -1 on error, time-out or a
// closed peer. Zero means there is no connection, or that the time-out is 0 and nothing was
// waiting.
long Socket::Receive(void* buffer, std::size_t size) {
    if (!IsConnected()) return 0;
    int waitMs = TimeoutMs(timeout_);
    if (hasDeadline_ && timeout_ != 0) {
        // Rounding up keeps a last fraction of a millisecond from counting as expired. With a 30
        // second time-out and 2500 ms left to the deadline, the wait is 2500 ms.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) return -1;
        if (left.count() < waitMs) waitMs = static_cast<int>(left.count());
    }
    // A receive that filled its buffer most likely left more behind (the
    // rest of a large PDU): the next one takes it without a poll(2) first,
    // and waits only when nothing is there after all.
    if (lastFilled_) {
        for (;;) {
            ssize_t got = ::recv(connectedHandle_, buffer, size, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (got < 0) t_lastError = errno;
            lastFilled_ = got > 0 && static_cast<std::size_t>(got) == size;
            return got > 0 ? static_cast<long>(got) : -1;
        }
    }
    lastFilled_ = false;
    if (!WaitFor(connectedHandle_, POLLIN, waitMs)) return timeout_ != 0 ? -1 : 0;
    for (;;) {
        ssize_t got = ::recv(connectedHandle_, buffer, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) t_lastError = errno;
        lastFilled_ = got > 0 && static_cast<std::size_t>(got) == size;
        return got > 0 ? static_cast<long>(got) : -1;
    }
}

// Anything short of n bytes is a failure, and the bytes read until then are already gone from the
// stream.
int Socket::ReceiveExactly(void* buffer, std::size_t n) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (n > 0) {
        long got = Receive(bytes, n);
        if (got <= 0) return 0;
        bytes += got;
        n -= static_cast<std::size_t>(got);
    }
    return 1;
}

int Socket::Listen(int port, const char* bindAddress) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", port);
    return Listen(text, bindAddress);
}

// Closes both handles before binding. Without a bind address it listens on every interface; one
// that is given must be in dotted form, as no name lookup is done for it.
int Socket::Listen(const char* port, const char* bindAddress) {
    CloseConnected();
    CloseListening();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!ResolvePort(port, address.sin_port)) return 0;
    if (bindAddress && *bindAddress && inet_pton(AF_INET, bindAddress, &address.sin_addr) != 1)
        return 0;
    int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle < 0) return Fail();
    // A restarted server must get its port back while old connections are
    // still in TIME_WAIT.
    int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        lastResult_ = errno;
        t_lastError = errno;
        ::close(handle);
        return 0;
    }
    if (::listen(handle, kListenBacklog) != 0) {
        t_lastError = errno;
        ::close(handle);
        return 0;
    }
    listenHandle_ = handle;
    listening_ = 1;
    return 1;
}

// Blocks until a connection arrives and keeps it as the connected handle. On a lasting error or
// after StopListening it closes the listener itself and returns 0.
int Socket::Accept() {
    for (;;) {
        int listener = listenHandle_.load();
        if (!listening_ || listener == kNoHandle) return 0;
        int handle = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (handle >= 0) {
            CloseConnected();  // one the listener did not take out
            SendAtOnce(handle);
            connectedHandle_ = handle;
            connected_ = 1;
            return 1;
        }
        int error = errno;
        t_lastError = error;
        // The flag is checked again because StopListening clears it before shutting the handle
        // down: the accept woken that way must end, whatever error it reports.
        if (!listening_ || !IsTransientAcceptError(error)) break;
        if (NeedsBackoff(error)) std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptBackoffMs));
    }
    CloseListening();
    return 0;
}

// Returns a waiting connection or kNoHandle, without blocking for one. The handle is not stored in
// this object, so the caller owns it and must close or attach it.
int Socket::TakePendingConnection() {
    int listener = listenHandle_.load();
    if (!listening_ || listener == kNoHandle) return kNoHandle;
    int flags = ::fcntl(listener, F_GETFL);
    // A connection can vanish between the readiness report and the accept; on a blocking listener
    // the call would then hang until the next peer comes.
    if (!(flags & O_NONBLOCK)) ::fcntl(listener, F_SETFL, flags | O_NONBLOCK);
    for (;;) {
        int handle = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (handle >= 0) {
            SendAtOnce(handle);
            return handle;
        }
        t_lastError = errno;
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (NeedsBackoff(errno)) std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptBackoffMs));
        return kNoHandle;
    }
}

// Does not close the handle: a thread in Accept may still be using it and closes it on the way
// out. The flag goes down first, so that this thread finds it cleared when the shutdown wakes it.
void Socket::StopListening() {
    listening_ = 0;
    int handle = listenHandle_.load();
    if (handle != kNoHandle) ::shutdown(handle, SHUT_RDWR);
}

std::uint16_t Socket::LocalPort() const {
    int handle = listenHandle_.load();
    // The listener takes precedence. After Listen on port "0" this is how to learn the port the
    // system picked.
    if (handle == kNoHandle) handle = connectedHandle_;
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (handle == kNoHandle || ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// Ownership passes to the caller: the object forgets the handle, and its destructor will not close
// it.
int Socket::TakeConnectedHandle() {
    std::lock_guard<std::mutex> lock(handleMutex_);
    int handle = connectedHandle_;
    connectedHandle_ = kNoHandle;
    connected_ = 0;
    return handle;
}

void Socket::AttachConnectedHandle(int handle) {
    // Has to come before the lock, because CloseConnected takes the same non-recursive mutex.
    CloseConnected();
    std::lock_guard<std::mutex> lock(handleMutex_);
    connectedHandle_ = handle;
    connected_ = handle != kNoHandle ? 1 : 0;
    hasDeadline_ = false;
    lastFilled_ = false;
    // Receives wait in poll(2): a handle taken without waiting
    // (TakePendingConnection) must block again, or a read that finds
    // nothing would count as a failure.
    if (handle != kNoHandle) {
        int flags = ::fcntl(handle, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK)) ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
    }
    // The peer's address goes with the connection: the acceptor's policy
    // may bind a node to its host.
    peer_ = sockaddr_in{};
    socklen_t size = sizeof peer_;
    if (handle != kNoHandle && getpeername(handle, reinterpret_cast<sockaddr*>(&peer_), &size) != 0) peer_ = sockaddr_in{};
}

bool Socket::SendMessage(const void* data, std::size_t length) {
    if (!data) return false;
    // Length 0 means a zero-terminated string, sent without its zero byte. Binary data therefore
    // needs its real length.
    if (length == 0) length = std::strlen(static_cast<const char*>(data));
    if (length > kMaxMessageBody) return false;
    // The length goes first in three bytes, lowest first: 70000 is 0x011170 and is sent as 70 11
    // 01.
    const std::uint8_t header[3] = {static_cast<std::uint8_t>(length & 0xFF),
                                    static_cast<std::uint8_t>((length >> 8) & 0xFF),
                                    static_cast<std::uint8_t>((length >> 16) & 0xFF)};
    if (!Send(header, sizeof header)) return false;
    return length == 0 || Send(data, length);
}

// Header and body are each read until complete: a message split across TCP
// segments arrives in several pieces.
long Socket::ReceiveMessage(void* buffer, std::size_t size) {
    if (!buffer || size == 0) return -1;
    std::uint8_t header[3];
    if (!ReceiveExactly(header, sizeof header)) return -1;
    std::size_t n = header[0] | (header[1] << 8) | (std::size_t{header[2]} << 16);
    // One byte stays free for the closing zero, so a buffer of 100 takes a body of up to 99. A
    // longer body is refused unread, which leaves the stream in the middle of a message.
    if (n == 0 || n > size - 1) return -1;
    auto* body = static_cast<std::uint8_t*>(buffer);
    if (!ReceiveExactly(body, n)) return -1;
    body[n] = 0;
    return static_cast<long>(n);
}

namespace {

bool ConnectWithRetry(Socket& socket, const char* host, int port) {
    if (socket.Open(host, port)) return true;
    std::this_thread::sleep_for(kRetryPause);
    return socket.Open(host, port) == 1;
}

bool SendWithRetry(Socket& socket, const char* text, std::size_t n) {
    if (socket.Send(text, n)) return true;
    std::this_thread::sleep_for(kRetryPause);
    return socket.Send(text, n) == 1;
}

// Reads until at least `want` bytes arrived (or limit), the peer closed or
// the time-out passed.
std::size_t ReceiveAtLeast(Socket& socket, char* buffer, std::size_t want, std::size_t limit) {
    std::size_t got = 0;
    while (got < want) {
        // May deliver more than want, up to limit, so the buffer has to hold limit bytes.
        long n = socket.Receive(buffer + got, limit - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace

bool SendTextToHost(const char* host, int port, const char* text, bool waitForEcho) {
    if (!host || !text) return false;
    std::size_t length = std::strlen(text);
    if (length == 0 || length > kMaxOneShotText) return true;
    Socket socket;
    if (!ConnectWithRetry(socket, host, port)) return false;
    // The closing zero byte is sent along, to mark the end of the text for the peer.
    if (!SendWithRetry(socket, text, length + 1)) {
        socket.Close();
        return false;
    }
    if (!waitForEcho) {
        socket.Close();
        return true;
    }
    // The zeroed spare bytes keep the echo terminated even if the peer leaves the zero out. For
    // "PING" five bytes are sent, and an echo of four or five bytes matches.
    std::vector<char> echo(length + 5, 0);
    std::size_t got = ReceiveAtLeast(socket, echo.data(), length, length + 1);
    socket.Close();
    return got >= length && std::strcmp(echo.data(), text) == 0;
}

int LastSocketError() { return t_lastError; }

}  // namespace ws
