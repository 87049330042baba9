// The messages of the image-receiving server's socket, as the client reads
// them: the bytes arrive on a real socket and are read frame by frame until
// the reader stops (a refused frame, the peer's close), then the same bytes
// go to the one-frame decoder.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>

#include "acq/imageserver/Channel.h"
#include "acq/imageserver/Protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace imageserver;
    (void)Decode(std::span(data, size));
    if (size > 60000) return 0;  // one socket buffer: the writer never blocks
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
    if (size > 0 && ::write(ends[1], data, size) != static_cast<ssize_t>(size)) {
        ::close(ends[0]);
        ::close(ends[1]);
        return 0;
    }
    ::close(ends[1]);
    Channel channel(ends[0]);
    Message message;
    std::string why;
    std::size_t values = 0;
    while (channel.Receive(message, 10, why) == Received::Message) {
        for (const Value& v : message.values)
            if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&v)) values += bytes->size();
        if (message.kind == Kind::Reply) (void)ValueAt<std::int32_t>(message, 0);
    }
    return values == static_cast<std::size_t>(-1);
}
