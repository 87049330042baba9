#pragma once
// The messages between Tessaro and the image-receiving server, a program of
// its own reached over a private local socket. Each of the server's methods
// is one request (its number and arguments) answered by one reply (the
// method's result code, then its out values); the server's events come as
// messages of their own at any time.
//
// A frame is a 12-byte header — the text "TNET", the body's length
// (32-bit), the kind (8-bit), a zero byte and the method or event number
// (16-bit), all little-endian — followed by the body: a sequence of typed
// values, each a type byte and its value (16- or 32-bit integer; text or
// byte array as a 32-bit length and the bytes). Every length is bounded, so
// a peer can never make the reader take more memory than a full image.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace imageserver {

enum class Kind : std::uint8_t { Request = 1, Reply = 2, Event = 3 };

using Value = std::variant<std::int16_t, std::int32_t, std::string, std::vector<std::uint8_t>>;

struct Message {
    Kind kind = Kind::Request;
    std::uint16_t number = 0;  // the method (requests, replies) or the event
    std::vector<Value> values;
};

inline constexpr std::size_t kHeaderSize = 12;
// A body holds at most one processed image (a 14 × 17 inch plate at 100 µm
// is about 30 MB) with its record: 64 MiB leaves room, and bounds a peer.
inline constexpr std::uint32_t kMaxBody = 64u << 20;
inline constexpr std::uint32_t kMaxText = 4096;  // paths, protocol names, status texts
inline constexpr std::size_t kMaxValues = 16;

// The events.
inline constexpr std::uint16_t kOnStatus = 1;    // long type, text
inline constexpr std::uint16_t kOnNewImage = 2;  // long, long

struct Header {
    Kind kind;
    std::uint16_t number;
    std::uint32_t length;
};

std::vector<std::uint8_t> Encode(const Message& message);
// Nothing for a header that is not ours, of an unknown kind or announcing a
// body longer than kMaxBody.
std::optional<Header> DecodeHeader(std::span<const std::uint8_t> header);
// Nothing unless the body is exactly a sequence of well-formed values.
std::optional<std::vector<Value>> DecodeValues(std::span<const std::uint8_t> body);
// A whole frame (header and body, nothing after).
std::optional<Message> Decode(std::span<const std::uint8_t> frame);

// The value at `index` when it has type T.
template <typename T>
const T* ValueAt(const Message& message, std::size_t index) {
    return index < message.values.size() ? std::get_if<T>(&message.values[index]) : nullptr;
}

}  // namespace imageserver
