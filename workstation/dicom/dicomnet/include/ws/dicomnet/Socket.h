#pragma once
// The toolkit's TCP endpoint: connect with a time-out, listen and accept,
// send blocks, receive with a time-out, and length-framed messages (a 3-byte
// little-endian body length, then the body) for the web link, which reaches
// it through MessageChannel.
//
// Sends never raise SIGPIPE (MSG_NOSIGNAL, and SIGPIPE is ignored once per
// process). Every failure is a return value. One thread uses a Socket at a
// time; StopListening may be called from another thread to end an Accept.

#include "ws/foundation/MessageChannel.h"

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace ws {

class Socket : public MessageChannel {
public:
    // Largest body of a framed message: the 3-byte length field.
    static constexpr std::size_t kMaxMessageBody = 0xFFFFFF;
    static constexpr int kDefaultTimeout = 60;
    static constexpr int kNoHandle = -1;

    Socket();
    ~Socket() override;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // 1 connected, 0 failed.
    virtual int Open(const char* host, const char* port);
    int Open(const char* host, int port);
    // Sends the whole block (looping on partial sends); 1 sent, 0 not
    // connected, peer gone or time-out.
    virtual int Send(const void* block, std::size_t length);
    // Bytes received; -1 on time-out, error or closed peer; 0 when not
    // connected, or when nothing is ready and the time-out is 0.
    virtual long Receive(void* buffer, std::size_t size);
    // Receives exactly n bytes, waiting up to the time-out for each piece;
    // 1, or 0 on time-out, error or a peer that closed before all arrived.
    int ReceiveExactly(void* buffer, std::size_t n);
    // A point in time after which every receive fails at once, however
    // long the time-out: the bound on a whole exchange (an association
    // request that must be complete within seconds of the connection, sent
    // however slowly). Until cleared.
    void SetDeadline(std::chrono::steady_clock::time_point when);
    void ClearDeadline() { hasDeadline_ = false; }

    // bindAddress: null or "" for every local address. Port "0" takes an
    // ephemeral port (LocalPort tells which).
    int Listen(const char* port, const char* bindAddress = nullptr);
    int Listen(int port, const char* bindAddress = nullptr);
    // 1 when a connection was accepted. Transient failures (a connection
    // reset before it was taken, an interrupted call, a full descriptor
    // table) are retried; the listener stays open.
    int Accept();
    // Ends a blocked Accept from another thread; the listener then closes.
    void StopListening();
    // For a listener driven by poll(2) (ListenHandle readable): takes one
    // pending connection without waiting, as a non-blocking handle that
    // the caller owns; kNoHandle when none is pending. It puts the listener
    // in non-blocking mode: do not mix it with Accept on the same socket.
    int TakePendingConnection();
    int ListenHandle() const { return listenHandle_.load(); }
    int Close();
    // Ends the connection's sends and receives from another thread (a
    // server that stops); the owner still closes it.
    void Interrupt();
    // Sends the end of the stream (the peer reads end of file) while bytes
    // can still be received: an answer is sure to arrive before the close.
    void FinishSending();
    // Whether bytes (or the peer's end) are waiting, after at most timeoutMs.
    bool Readable(int timeoutMs = 0);

    // MessageChannel: length 0 means the text length of data.
    bool SendMessage(const void* data, std::size_t length) override;
    long ReceiveMessage(void* buffer, std::size_t size) override;

    int Timeout() const { return timeout_; }
    void SetTimeout(int seconds) { timeout_ = seconds < 0 ? 0 : seconds; }
    bool IsConnected() const { return connected_ && connectedHandle_ != kNoHandle; }
    bool IsListening() const { return listening_ && listenHandle_ != kNoHandle; }
    // The error number of the last failed Open (0 when its host or port
    // could not be resolved) or Listen.
    int LastResult() const { return lastResult_; }
    std::uint16_t LocalPort() const;
    const sockaddr_in& PeerAddress() const { return peer_; }

    // The listener hands the accepted connection to the association.
    int TakeConnectedHandle();
    void AttachConnectedHandle(int handle);

    static int LiveSockets();

private:
    void CloseConnected();
    void CloseListening();
    bool WaitFor(int handle, short events, int timeoutMs);

    std::atomic<int> connected_{0};
    std::atomic<int> listening_{0};
    int connectedHandle_ = kNoHandle;
    std::mutex handleMutex_;  // the connected handle against Interrupt
    std::atomic<int> listenHandle_{kNoHandle};
    int lastResult_ = 0;
    int timeout_ = kDefaultTimeout;
    bool hasDeadline_ = false;
    bool lastFilled_ = false;  // the last receive filled its whole buffer
    std::chrono::steady_clock::time_point deadline_{};
    sockaddr_in peer_{};
};

// Sends text and its terminating zero byte to a text-interface peer; with
// waitForEcho the peer must send the same text back.
bool SendTextToHost(const char* host, int port, const char* text, bool waitForEcho);
// The calling thread's error number of its last failed socket call.
int LastSocketError();

}  // namespace ws
