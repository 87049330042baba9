#pragma once
// Items of the association PDUs: application context (0x10), abstract
// syntax (0x30), proposed presentation context (0x20) and accepted
// presentation context (0x21). Readers start after the item type byte and
// report how many bytes they took, so that a malformed item never moves the
// stream off its structure.

#include "ws/dicomnet/TransferSyntax.h"
#include "ws/dicomdata/UIDText.h"
#include "ws/foundation/Array.h"

#include <cstdint>

namespace ws {

class Buffer;

namespace uid {
// The DICOM application context name.
inline constexpr const char* kApplicationContext = "1.2.840.10008.3.1.1.1";
}  // namespace uid

class ApplicationContext {
public:
    static constexpr std::uint8_t kItemType = 0x10;
    ApplicationContext() { name.Set(uid::kApplicationContext); }
    bool Read(Buffer& in, std::uint32_t& bytesRead);
    void Write(Buffer& out) const;
    std::uint32_t WireSize() const { return 4 + static_cast<std::uint32_t>(name.Length()); }

    std::uint8_t itemType = kItemType;
    std::uint8_t reserved = 0;
    std::uint16_t length = 0;
    UIDText name;
};

class AbstractSyntax {
public:
    static constexpr std::uint8_t kItemType = 0x30;
    AbstractSyntax() = default;
    explicit AbstractSyntax(const char* text) { name.Set(text); }
    bool Read(Buffer& in, std::uint32_t& bytesRead);
    void Write(Buffer& out) const;
    std::uint32_t WireSize() const { return 4 + static_cast<std::uint32_t>(name.Length()); }

    UIDText name;
    std::uint8_t itemType = kItemType;
    std::uint8_t reserved = 0;
    std::uint16_t length = 0;
};

// Encoding codes of the compressed syntaxes a storage context proposes, in
// the order they are offered.
inline constexpr const char* kProposedCompressedSyntaxes[] = {
    uid::kRLE, uid::kDeflate, uid::kJPEG2000Lossless, uid::kJPEGLSLossless,
    uid::kJPEGLSNearLossless, uid::kJPEG2000, uid::kJPEGBaseline};

class PresentationContext {
public:
    static constexpr std::uint8_t kItemType = 0x20;
    PresentationContext() = default;
    PresentationContext(const PresentationContext& other) { *this = other; }
    PresentationContext& operator=(const PresentationContext& other);


    // Abstract syntax, implicit little endian first, then (storage only) the
    // compressed syntaxes whose encoding code is not above limit; a new ID.
    void Set(const char* abstractSyntax, int limit);
    bool AddTransferSyntax(const TransferSyntax& syntax);
    // The proposed syntax with the highest encoding code not above limit;
    // with `usable`, only among the syntaxes it takes.
    bool ChooseTransferSyntax(int limit, TransferSyntax& chosen, bool (*usable)(const char* uid) = nullptr) const;
    void ClearTransferSyntaxes();

    bool Read(Buffer& in, std::uint32_t& bytesRead);
    void Write(Buffer& out);
    std::uint16_t ComputeItemLength() const;

    std::uint8_t presentationContextID = 0;
    std::uint8_t itemType = kItemType;
    std::uint8_t reserved1 = 0, reserved2 = 0, reserved3 = 0, reserved4 = 0;
    std::uint16_t itemLength = 0;
    AbstractSyntax abstractSyntax;
    Array<TransferSyntax> transferSyntaxes;
};

// Result codes of an accepted presentation context item.
inline constexpr std::uint8_t kContextAccepted = 0;
inline constexpr std::uint8_t kContextAbstractSyntaxRefused = 3;
inline constexpr std::uint8_t kContextTransferSyntaxesRefused = 4;

class PresentationContextAccept {
public:
    static constexpr std::uint8_t kItemType = 0x21;
    bool Read(Buffer& in, std::uint32_t& bytesRead);
    void Write(Buffer& out);
    std::uint32_t WireSize() const { return 4 + 4 + transferSyntax.WireSize(); }

    std::uint8_t presentationContextID = 0;
    std::uint8_t itemType = kItemType;
    std::uint8_t reserved1 = 0, reserved2 = 0, reserved3 = 0;
    std::uint8_t result = kContextAccepted;
    std::uint16_t itemLength = 0;
    TransferSyntax transferSyntax;
};

}  // namespace ws
