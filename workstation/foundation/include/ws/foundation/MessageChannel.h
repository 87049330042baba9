#pragma once
// A connection that carries length-framed messages (the web link's socket).
// XML documents are sent and received through it without knowing the socket.

#include <cstddef>

namespace ws {

class MessageChannel {
public:
    virtual ~MessageChannel() = default;
    // Sends one message; false on failure.
    virtual bool SendMessage(const void* data, std::size_t length) = 0;
    // Receives one message of at most `capacity` bytes into buffer and returns
    // its length; -1 on a receive error or a message that does not fit.
    virtual long ReceiveMessage(void* buffer, std::size_t capacity) = 0;
};

}  // namespace ws
