/*
 * Turns a message into one byte frame and back: a 12-byte header, then values that each start with
 * a type byte. Encode and the readers must agree on this layout, with every integer stored low
 * byte first whatever the machine's own order. Decode checks the header through DecodeHeader, then
 * hands the rest to DecodeValues; a refusal at either step yields nullopt, never a partial
 * message.
 */
#include "acq/imageserver/Protocol.h"

#include <cstring>

namespace imageserver {

namespace {

constexpr std::uint8_t kMagic[4] = {'T', 'N', 'E', 'T'};
enum Type : std::uint8_t { kShort = 1, kLong = 2, kText = 3, kBytes = 4 };

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t Get32(const std::uint8_t* p) {
    // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more moved up
    // 24 bits would not fit a signed int.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

template <typename Bytes>
void PutBlock(std::vector<std::uint8_t>& out, Type type, const Bytes& bytes) {
    out.push_back(type);
    Put32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<std::uint8_t> Encode(const Message& message) {
    std::vector<std::uint8_t> out(kMagic, kMagic + 4);
    // Holds the place of the body length, which is known only once the values are written.
    Put32(out, 0);
    out.push_back(static_cast<std::uint8_t>(message.kind));
    // Reserved byte: DecodeHeader refuses a frame where it is not zero.
    out.push_back(0);
    Put16(out, message.number);
    for (const Value& value : message.values) {
        if (const auto* s = std::get_if<std::int16_t>(&value)) {
            out.push_back(kShort);
            // The sign survives as two's complement: -2 goes out as FE FF, and DecodeValues casts
            // 65534 back to -2.
            Put16(out, static_cast<std::uint16_t>(*s));
        } else if (const auto* l = std::get_if<std::int32_t>(&value)) {
            out.push_back(kLong);
            Put32(out, static_cast<std::uint32_t>(*l));
        } else if (const auto* t = std::get_if<std::string>(&value)) {
            PutBlock(out, kText, *t);
        } else {
            PutBlock(out, kBytes, std::get<std::vector<std::uint8_t>>(value));
        }
    }
    // Counts the body only: a single 16-bit value gives 3, stored as 03 00 00 00.
    const auto length = static_cast<std::uint32_t>(out.size() - kHeaderSize);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    return out;
}

// Needs only the header bytes, so a reader can refuse an oversized body before receiving it.
std::optional<Header> DecodeHeader(std::span<const std::uint8_t> header) {
    if (header.size() < kHeaderSize || std::memcmp(header.data(), kMagic, 4) != 0 || header[9] != 0)
        return std::nullopt;
    const std::uint32_t length = Get32(header.data() + 4);
    const std::uint8_t kind = header[8];
    if (length > kMaxBody || kind < 1 || kind > 3) return std::nullopt;
    return Header{static_cast<Kind>(kind), Get16(header.data() + 10), length};
}

// An empty body gives an empty list, which is distinct from nullopt.
std::optional<std::vector<Value>> DecodeValues(std::span<const std::uint8_t> body) {
    std::vector<Value> values;
    std::size_t at = 0;
    while (at < body.size()) {
        // Tested before the next type byte is read, so exactly kMaxValues values pass and one more
        // fails.
        if (values.size() == kMaxValues) return std::nullopt;
        const std::uint8_t type = body[at++];
        const std::size_t left = body.size() - at;
        switch (type) {
        case kShort:
            if (left < 2) return std::nullopt;
            values.emplace_back(static_cast<std::int16_t>(Get16(body.data() + at)));
            at += 2;
            break;
        case kLong:
            if (left < 4) return std::nullopt;
            values.emplace_back(static_cast<std::int32_t>(Get32(body.data() + at)));
            at += 4;
            break;
        case kText:
        case kBytes: {
            if (left < 4) return std::nullopt;
            const std::uint32_t length = Get32(body.data() + at);
            at += 4;
            // Comparing with what is left, not adding to the position, cannot overflow: with 6
            // bytes left, a length of 2147483647 is refused against 2.
            if (length > left - 4 || (type == kText && length > kMaxText)) return std::nullopt;
            const auto* first = body.data() + at;
            if (type == kText) {
                std::string text(reinterpret_cast<const char*>(first), length);
                // A text is one C string on the other side: no zero inside.
                if (text.find('\0') != std::string::npos) return std::nullopt;
                values.emplace_back(std::move(text));
            } else {
                values.emplace_back(std::vector<std::uint8_t>(first, first + length));
            }
            at += length;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return values;
}

std::optional<Message> Decode(std::span<const std::uint8_t> frame) {
    const auto header = DecodeHeader(frame);
    // A frame shorter than a header has already failed, so the subtraction cannot wrap; missing
    // and trailing bytes are both refused.
    if (!header || frame.size() - kHeaderSize != header->length) return std::nullopt;
    auto values = DecodeValues(frame.subspan(kHeaderSize));
    if (!values) return std::nullopt;
    return Message{header->kind, header->number, std::move(*values)};
}

}  // namespace imageserver
