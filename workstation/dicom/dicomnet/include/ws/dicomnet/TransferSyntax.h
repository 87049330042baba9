#pragma once
// Transfer syntax item (0x40) of the upper layer; what its UID means comes
// from dicomdata/TransferSyntaxUID.h.

#include "ws/dicomdata/TransferSyntaxUID.h"
#include "ws/dicomdata/UIDText.h"

#include <cstdint>

namespace ws {

class Buffer;

class TransferSyntax {
public:
    static constexpr std::uint8_t kItemType = 0x40;

    TransferSyntax() { name.Set(uid::kImplicitLittle); }
    explicit TransferSyntax(const char* text) { name.Set(text); }

    // After the item type byte; bytesRead is what was taken from the stream.
    bool Read(Buffer& in, std::uint32_t& bytesRead);
    void Write(Buffer& out) const;
    std::uint32_t WireSize() const { return 4 + static_cast<std::uint32_t>(name.Length()); }

    int GetEncodingCode() const;
    // Codec number and quality; codec -1 and quality 0 when none.
    void GetCodec(int& codec, int& quality) const;
    void SetForCodec(int codec, int quality);
    int GetCoding() const;

    std::uint8_t itemType = kItemType;
    std::uint8_t reserved = 0;
    std::uint16_t length = 0;
    UIDText name;
};

}  // namespace ws
