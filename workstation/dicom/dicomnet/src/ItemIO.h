#pragma once
// Reading and writing the common pieces of upper-layer items.

#include "ws/dicomdata/Buffer.h"
#include "ws/dicomdata/UIDText.h"

#include <cstdint>

namespace ws::itemio {

// Reads a text body of `length` bytes; a text longer than 64 characters is
// cut (the excess skipped, the stream kept in step) and gives false.
inline bool ReadText(Buffer& in, std::uint16_t length, UIDText& out) {
    out.Set(nullptr);
    std::uint16_t keep = length < kMaxUIDText ? length : static_cast<std::uint16_t>(kMaxUIDText);
    if (!in.Read(out.text, keep)) return false;
    out.text[keep] = 0;
    if (length > keep && !in.Skip(length - keep)) return false;
    return length <= kMaxUIDText;
}

// Item header after its type byte: reserved, 16-bit length.
inline bool ReadItemHeader(Buffer& in, std::uint8_t& reserved, std::uint16_t& length) {
    in.ClearInputFailure();
    in.ReadByte(reserved).ReadUInt16(length);
    return !in.InputFailed();
}

inline void WriteTextItem(Buffer& out, std::uint8_t type, const UIDText& text) {
    auto n = static_cast<std::uint16_t>(text.Length());
    out.WriteByte(type).WriteByte(0).WriteUInt16(n);
    out.Write(text.text, n);
}

}  // namespace ws::itemio
