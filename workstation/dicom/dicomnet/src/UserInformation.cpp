/*
 * Parses, builds and serialises the user information item of an association request or answer,
 * which is a list of typed sub-items. Read clears the lists, then walks the sub-items and hands
 * each one to ReadSubItem, which loads the whole body into memory and decodes it through Body, so
 * a malformed body cannot shift the reading of the next. WireSize counts what Write would send,
 * and otherReceivedBytes gathers received bytes that WireSize leaves out. SetDefaults, AddRole and
 * Write derive itemLength from WireSize.
 */
#include "ws/dicomnet/UserInformation.h"

#include "ItemIO.h"
#include "ws/dicomdata/Buffer.h"

#include <cstring>
#include <vector>

namespace ws {

namespace {

// A sub-item body held in memory: bounded reads, big-endian fields.
class Body {
public:
    explicit Body(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool U8(std::uint8_t& v) {
        if (at_ + 1 > bytes_.size()) return false;
        v = bytes_[at_++];
        return true;
    }
    bool U16(std::uint16_t& v) {
        if (at_ + 2 > bytes_.size()) return false;
        v = static_cast<std::uint16_t>((bytes_[at_] << 8) | bytes_[at_ + 1]);
        at_ += 2;
        return true;
    }
    bool U32(std::uint32_t& v) {
        std::uint16_t high = 0, low = 0;
        // A body that ends after the first half fails here with v untouched, though the cursor has
        // already moved past that half.
        if (!U16(high) || !U16(low)) return false;
        v = (std::uint32_t{high} << 16) | low;
        return true;
    }
    // A text of n bytes, cut to 64 characters; false when it is not all there
    // or had to be cut.
    bool Text(std::size_t n, UIDText& out) {
        out.Set(nullptr);
        if (at_ + n > bytes_.size()) return false;
        // The cursor moves by the full n even when the text is cut, so fields after it still line
        // up: with n = 70, 64 characters are kept, at_ advances by 70 and the result is false.
        std::size_t keep = n < kMaxUIDText ? n : kMaxUIDText;
        if (keep) std::memcpy(out.text, bytes_.data() + at_, keep);
        at_ += n;
        return n <= kMaxUIDText;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    std::vector<std::uint8_t>& bytes_;
    std::size_t at_ = 0;
};

}  // namespace

void UserInformation::SetDefaults() {
    itemType = kItemType;
    reserved = 0;
    maximumLength = MaximumLengthSubItem{};
    implementationClass.Set(kImplementationClassUID);
    implementationVersion.Set(kImplementationVersionName);
    asyncWindow = AsyncOperationsWindow{};
    roleSelections.RemoveAll();
    extended.RemoveAll();
    otherReceivedBytes = 0;
    unknownSubItems = 0;
    // The length field does not count the item's own four header bytes, hence the 4 taken off.
    itemLength = static_cast<std::uint16_t>(WireSize() - 4);
}

const RoleSelection* UserInformation::FindRole(const char* sopClass) const {
    for (auto* node = roleSelections.First(); node; node = node->next) {
        if (node->element.sopClass.Equals(sopClass)) return &node->element;
    }
    return nullptr;
}

void UserInformation::AddRole(const char* sopClass, std::uint8_t scuRole, std::uint8_t scpRole) {
    // The first entry for a class wins; a second call with other roles changes nothing.
    if (FindRole(sopClass)) return;
    RoleSelection role;
    role.sopClass.Set(sopClass);
    role.scuRole = scuRole;
    role.scpRole = scpRole;
    roleSelections.Add(role);
    itemLength = static_cast<std::uint16_t>(WireSize() - 4);
}

std::uint32_t UserInformation::WireSize() const {
    // Item header, maximum length sub-item (4 + 4), then a header and text for each name. With a
    // 20-character class UID and a 10-character version this is 4 + 8 + 24 + 14 = 50, so
    // itemLength becomes 46.
    std::uint32_t n = 4 + (4 + 4) + (4 + static_cast<std::uint32_t>(implementationClass.Length())) +
                      (4 + static_cast<std::uint32_t>(implementationVersion.Length()));
    for (auto* node = roleSelections.First(); node; node = node->next) n += node->element.WireSize();
    return n;
}

bool UserInformation::ReadSubItem(Buffer& in, std::uint8_t type, std::uint16_t length) {
    std::vector<std::uint8_t> bytes(length);
    // Takes the whole body off the stream before decoding, so a false result from the cases below
    // still leaves the stream at the next sub-item.
    if (!in.Read(bytes.data(), length)) return false;
    Body body(bytes);
    switch (type) {
        case MaximumLengthSubItem::kItemType:
            maximumLength.length = length;
            return body.U32(maximumLength.maximumLength) && body.AtEnd();
        case kImplementationClassType:
            return body.Text(length, implementationClass);
        case kImplementationVersionType:
            return body.Text(length, implementationVersion);
        case AsyncOperationsWindow::kItemType:
            // Write does not send this sub-item and WireSize does not count it, so its bytes are
            // recorded here.
            otherReceivedBytes += 4u + length;
            asyncWindow.present = true;
            return body.U16(asyncWindow.maximumInvoked) &&
                   body.U16(asyncWindow.maximumPerformed) && body.AtEnd();
        case RoleSelection::kItemType: {
            std::uint16_t n = 0;
            RoleSelection role;
            // A 25-character UID needs a body of 2 + 25 + 1 + 1 = 29 bytes; AtEnd rejects anything
            // longer.
            bool ok = body.U16(n) && body.Text(n, role.sopClass) && body.U8(role.scuRole) &&
                      body.U8(role.scpRole) && body.AtEnd();
            // A repeated class keeps its first roles. The duplicate still counts as well formed,
            // so the result stays true.
            if (ok && !FindRole(role.sopClass.text)) roleSelections.Add(role);
            else otherReceivedBytes += 4u + length;  // not counted by WireSize
            return ok;
        }
        case ExtendedNegotiation::kItemType: {
            otherReceivedBytes += 4u + length;
            ExtendedNegotiation e;
            e.itemLength = length;
            std::uint16_t n = 0;
            bool ok = body.U16(n) && body.Text(n, e.sopClass) && body.U8(e.applicationInformation);
            extended.Add(e);
            return ok;  // further application bytes are not kept
        }
        default:
            // Unknown sub-items (user identity, common extended negotiation)
            // are ignored, as the standard asks of an acceptor.
            otherReceivedBytes += 4u + length;
            ++unknownSubItems;
            return true;
    }
}

bool UserInformation::Read(Buffer& in, std::uint32_t& bytesRead) {
    bytesRead = 0;
    extended.RemoveAll();
    asyncWindow = AsyncOperationsWindow{};
    roleSelections.RemoveAll();
    otherReceivedBytes = 0;
    unknownSubItems = 0;
    if (!itemio::ReadItemHeader(in, reserved, itemLength)) return false;
    std::uint32_t used = 0;
    bool ok = true;
    // The last sub-item may claim more than the item has left. With itemLength 12, two sub-items
    // of length 4 bring used to 16, and the final comparison returns false.
    while (used < itemLength) {
        std::uint8_t type = 0, subReserved = 0;
        std::uint16_t length = 0;
        in.ReadByte(type);
        if (in.InputFailed() || !itemio::ReadItemHeader(in, subReserved, length)) {
            bytesRead = 4 + used;
            return false;
        }
        // A malformed sub-item fails the result but does not stop the walk, so the rest of the
        // item is still consumed.
        if (!ReadSubItem(in, type, length)) ok = false;
        if (in.InputFailed()) {
            bytesRead = 4 + used;
            return false;
        }
        used += 4u + length;
    }
    bytesRead = 4 + used;
    return ok && used == itemLength;
}

void UserInformation::Write(Buffer& out) {
    // After Read, itemLength holds the peer's value, which may include sub-items not sent here, so
    // it is computed afresh.
    itemLength = static_cast<std::uint16_t>(WireSize() - 4);
    out.WriteByte(itemType).WriteByte(0).WriteUInt16(itemLength);
    out.WriteByte(MaximumLengthSubItem::kItemType).WriteByte(0).WriteUInt16(4);
    out.WriteUInt32(maximumLength.maximumLength);
    itemio::WriteTextItem(out, kImplementationClassType, implementationClass);
    itemio::WriteTextItem(out, kImplementationVersionType, implementationVersion);
    for (auto* node = roleSelections.First(); node; node = node->next) {
        const RoleSelection& role = node->element;
        auto n = static_cast<std::uint16_t>(role.sopClass.Length());
        // The extra 4 covers the two-byte UID length and the two role bytes.
        out.WriteByte(RoleSelection::kItemType).WriteByte(0).WriteUInt16(static_cast<std::uint16_t>(n + 4));
        out.WriteUInt16(n);
        out.Write(role.sopClass.text, n);
        out.WriteByte(role.scuRole).WriteByte(role.scpRole);
    }
}

}  // namespace ws
