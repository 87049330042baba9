#pragma once
// The four small PDUs: A-ASSOCIATE-RJ (0x03), A-RELEASE-RQ (0x05),
// A-RELEASE-RP (0x06) and A-ABORT (0x07), each of PDU length 4. Readers
// start after the type byte; writers flush and report whether the bytes left.

#include <cstdint>

namespace ws {

class Buffer;

// Shared layout: type, reserved, length 4, then four one-byte fields.
class FourBytePDU {
public:
    explicit FourBytePDU(std::uint8_t type) : pduType(type) {}
    virtual ~FourBytePDU() = default;
    bool Read(Buffer& in);
    int Write(Buffer& out);

    std::uint8_t pduType;
    std::uint8_t reserved1 = 0;
    std::uint32_t length = 4;
    std::uint8_t field[4] = {};
};

class AAssociateRJ : public FourBytePDU {
public:
    static constexpr std::uint8_t kPDUType = 0x03;
    AAssociateRJ() : FourBytePDU(kPDUType) { Set(1, 3, 1); }
    void Set(std::uint8_t result, std::uint8_t source, std::uint8_t reason) {
        field[1] = result, field[2] = source, field[3] = reason;
    }
    std::uint8_t Result() const { return field[1]; }
    std::uint8_t Source() const { return field[2]; }
    std::uint8_t Reason() const { return field[3]; }
};

// Results, sources and reasons of an A-ASSOCIATE-RJ that this toolkit
// sends. A cap on associations is "transient, local limit exceeded": the
// presentation-related provider (source 3) with its reason 2.
inline constexpr std::uint8_t kRejectPermanent = 1, kRejectTransient = 2;
inline constexpr std::uint8_t kRejectByUser = 1, kRejectByACSE = 2, kRejectByPresentation = 3;
inline constexpr std::uint8_t kRejectLocalLimitExceeded = 2;

// The standard's name of an A-ASSOCIATE-RJ reason, which depends on the
// source ("calling-AE-title-not-recognized", "local-limit-exceeded", ...);
// "reserved" for a value it does not define.
const char* RejectionReasonText(std::uint8_t source, std::uint8_t reason);

class AReleaseRQ : public FourBytePDU {
public:
    static constexpr std::uint8_t kPDUType = 0x05;
    AReleaseRQ() : FourBytePDU(kPDUType) {}
};

class AReleaseRP : public FourBytePDU {
public:
    static constexpr std::uint8_t kPDUType = 0x06;
    AReleaseRP() : FourBytePDU(kPDUType) {}
};

class AAbortRQ : public FourBytePDU {
public:
    static constexpr std::uint8_t kPDUType = 0x07;
    AAbortRQ() : FourBytePDU(kPDUType) { Set(2, 0); }
    void Set(std::uint8_t source, std::uint8_t reason) { field[2] = source, field[3] = reason; }
    std::uint8_t Source() const { return field[2]; }
    std::uint8_t Reason() const { return field[3]; }
};

}  // namespace ws
