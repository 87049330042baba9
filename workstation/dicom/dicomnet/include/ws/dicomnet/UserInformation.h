#pragma once
// User information item (0x50) and its sub-items: maximum length (0x51),
// implementation class UID (0x52), asynchronous operations window (0x53),
// SCP/SCU role selection (0x54), implementation version name (0x55) and SOP
// class extended negotiation (0x56). This toolkit sends 0x51, 0x52, 0x55 and
// the role selections it proposes or answers (a C-GET requestor must be the
// SCP of its storage classes, or no peer sends it anything); the others are
// read and kept. Sub-items it does not know (user identity and the like) are
// skipped by their length.

#include "ws/dicomdata/UIDText.h"
#include "ws/foundation/Array.h"

#include <cstdint>

namespace ws {

class Buffer;

// What this toolkit announces.
inline constexpr std::uint32_t kOwnMaximumLength = 16384;
inline constexpr const char* kImplementationClassUID = "1.2.10008.1968";
inline constexpr const char* kImplementationVersionName = "ZANDREL1";

struct MaximumLengthSubItem {
    static constexpr std::uint8_t kItemType = 0x51;
    std::uint8_t itemType = kItemType, reserved = 0;
    std::uint16_t length = 4;
    std::uint32_t maximumLength = kOwnMaximumLength;
};

struct AsyncOperationsWindow {
    static constexpr std::uint8_t kItemType = 0x53;
    bool present = false;
    std::uint16_t maximumInvoked = 0, maximumPerformed = 0;
};

struct RoleSelection {
    static constexpr std::uint8_t kItemType = 0x54;
    UIDText sopClass;
    std::uint8_t scuRole = 0, scpRole = 0;
    std::uint32_t WireSize() const { return 4 + 2 + static_cast<std::uint32_t>(sopClass.Length()) + 2; }
};

struct ExtendedNegotiation {
    static constexpr std::uint8_t kItemType = 0x56;
    std::uint8_t itemType = kItemType, reserved = 0;
    std::uint16_t itemLength = 0;
    UIDText sopClass;
    std::uint8_t applicationInformation = 0;
};

class UserInformation {
public:
    static constexpr std::uint8_t kItemType = 0x50;
    static constexpr std::uint8_t kImplementationClassType = 0x52;
    static constexpr std::uint8_t kImplementationVersionType = 0x55;

    UserInformation() { SetDefaults(); }
    UserInformation(const UserInformation&) = delete;
    UserInformation& operator=(const UserInformation&) = delete;


    void SetDefaults();
    // The role selection for a SOP class, or null.
    const RoleSelection* FindRole(const char* sopClass) const;
    void AddRole(const char* sopClass, std::uint8_t scuRole, std::uint8_t scpRole);
    bool Read(Buffer& in, std::uint32_t& bytesRead);
    void Write(Buffer& out);
    std::uint32_t WireSize() const;

    std::uint8_t itemType = kItemType;
    std::uint8_t reserved = 0;
    std::uint16_t itemLength = 0;
    MaximumLengthSubItem maximumLength;
    UIDText implementationClass;
    AsyncOperationsWindow asyncWindow;
    Array<RoleSelection> roleSelections;  // in arrival order; written after 0x55
    UIDText implementationVersion;
    Array<ExtendedNegotiation> extended;  // in arrival order
    std::uint32_t otherReceivedBytes = 0;  // sub-items the writer does not count
    int unknownSubItems = 0;

private:
    bool ReadSubItem(Buffer& in, std::uint8_t type, std::uint16_t length);
};

}  // namespace ws
