/*
 * Builds, parses and writes the application context and the proposed and accepted presentation
 * contexts of an association, and picks a transfer syntax from a proposal. The Read methods start
 * after the item's type byte, which the caller has consumed, and report the item's size in
 * bytesRead. An enclosing item adds up these sizes to find its end, as PresentationContext::Read
 * does with its sub-items. On the way out, the length is worked out from the contents before the
 * header is written.
 */
#include "ws/dicomnet/PresentationContext.h"

#include "ItemIO.h"
#include "ws/dicomdata/Buffer.h"
#include "ws/dicomdata/SOPClass.h"
#include "ws/dicomnet/NegotiationSettings.h"

namespace ws {

bool ApplicationContext::Read(Buffer& in, std::uint32_t& bytesRead) {
    bytesRead = 0;
    if (!itemio::ReadItemHeader(in, reserved, length)) return false;
    bool ok = itemio::ReadText(in, length, name);
    // The 4 is the item header including the type byte read by the caller: a name of 21 bytes
    // gives 25.
    bytesRead = 4u + length;
    return ok && !in.InputFailed();
}

void ApplicationContext::Write(Buffer& out) const { itemio::WriteTextItem(out, itemType, name); }

bool AbstractSyntax::Read(Buffer& in, std::uint32_t& bytesRead) {
    bytesRead = 0;
    if (!itemio::ReadItemHeader(in, reserved, length)) return false;
    bool ok = itemio::ReadText(in, length, name);
    bytesRead = 4u + length;
    return ok && !in.InputFailed();
}

void AbstractSyntax::Write(Buffer& out) const { itemio::WriteTextItem(out, itemType, name); }

PresentationContext& PresentationContext::operator=(const PresentationContext& other) {
    // Without this check, clearing the list below would also empty the source of the copy.
    if (this == &other) return *this;
    presentationContextID = other.presentationContextID;
    itemType = other.itemType;
    reserved1 = other.reserved1, reserved2 = other.reserved2;
    reserved3 = other.reserved3, reserved4 = other.reserved4;
    itemLength = other.itemLength;
    abstractSyntax = other.abstractSyntax;
    ClearTransferSyntaxes();
    for (auto* node = other.transferSyntaxes.First(); node; node = node->next) {
        transferSyntaxes.Add(node->element);
    }
    return *this;
}

void PresentationContext::ClearTransferSyntaxes() { transferSyntaxes.RemoveAll(); }

// Counts what follows the length field: the context ID and three reserved bytes, then the
// sub-items. The item's own 4-byte header is left out.
std::uint16_t PresentationContext::ComputeItemLength() const {
    std::uint32_t n = 4 + abstractSyntax.WireSize();
    for (auto* node = transferSyntaxes.First(); node; node = node->next) n += node->element.WireSize();
    return static_cast<std::uint16_t>(n);
}

// Implicit little endian is offered whatever the limit is; compressed syntaxes are added only for
// storage classes and only up to the limit. Each call takes a new context ID, so a context set
// again does not keep its old one.
void PresentationContext::Set(const char* abstractSyntaxUID, int limit) {
    itemType = kItemType;
    reserved1 = reserved2 = reserved3 = reserved4 = 0;
    abstractSyntax.name.Set(abstractSyntaxUID);
    ClearTransferSyntaxes();
    transferSyntaxes.Add(TransferSyntax(uid::kImplicitLittle));
    if (IsStorageSOPClass(abstractSyntaxUID)) {
        for (const char* compressed : kProposedCompressedSyntaxes) {
            TransferSyntax syntax(compressed);
            if (syntax.GetEncodingCode() <= limit) transferSyntaxes.Add(syntax);
        }
    }
    presentationContextID = NextPresentationContextID();
    itemLength = ComputeItemLength();
}

// A syntax already in the list gives false and leaves the context unchanged.
bool PresentationContext::AddTransferSyntax(const TransferSyntax& syntax) {
    for (auto* node = transferSyntaxes.First(); node; node = node->next) {
        if (node->element.name.Equals(syntax.name.text)) return false;
    }
    transferSyntaxes.Add(syntax);
    itemLength = ComputeItemLength();
    return true;
}

// The highest code within the limit; between equal codes (the JPEG family)
// a lossless syntax wins over a lossy one, wherever it was proposed.
bool PresentationContext::ChooseTransferSyntax(int limit, TransferSyntax& chosen,
                                               bool (*usable)(const char* uid)) const {
    int best = -1;
    bool bestLossless = false;
    for (auto* node = transferSyntaxes.First(); node; node = node->next) {
        if (usable && !usable(node->element.name.text)) continue;
        int code = node->element.GetEncodingCode();
        bool lossless = IsLosslessSyntax(node->element.name.text);
        // Take two syntaxes of code 4 within the limit, the lossy one first: it is chosen, then
        // the lossless one replaces it, and a later lossy one of code 4 is passed over. Between
        // equals of the same kind the first proposed stays.
        if (code > limit || code < best || (code == best && (bestLossless || !lossless))) continue;
        best = code;
        bestLossless = lossless;
        chosen = node->element;
        // Nothing later can beat a lossless syntax at the limit itself.
        if (code == limit && lossless) break;
    }
    return best >= 0;
}

bool PresentationContext::Read(Buffer& in, std::uint32_t& bytesRead) {
    bytesRead = 0;
    ClearTransferSyntaxes();
    if (!itemio::ReadItemHeader(in, reserved1, itemLength)) return false;
    std::uint8_t subType = 0;
    in.ReadByte(presentationContextID).ReadByte(reserved2).ReadByte(reserved3).ReadByte(reserved4);
    in.ReadByte(subType);
    if (in.InputFailed() || itemLength < 4) return false;
    // Position decides what is read (the stream stays in step); a sub-item
    // of another type than its place asks for makes the context malformed.
    abstractSyntax.itemType = subType;
    // used counts the bytes after the item header and starts with the ID and reserved bytes. For
    // an itemLength of 50, an abstract syntax of 25 bytes brings it to 29 and a transfer syntax of
    // 21 to 50, which fits. One of 25 would end at 54, past the item, and the final comparison
    // fails.
    std::uint32_t used = 4, part = 0;
    bool ok = abstractSyntax.Read(in, part);
    bool typesOk = subType == AbstractSyntax::kItemType;
    used += part;
    while (ok && used < itemLength) {
        TransferSyntax syntax;
        in.ReadByte(syntax.itemType);
        if (in.InputFailed() || !syntax.Read(in, part)) {
            ok = false;
            break;
        }
        typesOk = typesOk && syntax.itemType == TransferSyntax::kItemType;
        used += part;
        transferSyntaxes.Add(syntax);
    }
    bytesRead = 4u + used;
    return ok && typesOk && used == itemLength;
}

void PresentationContext::Write(Buffer& out) {
    // Worked out anew, so the length sent matches the list even if itemLength still holds a value
    // from Read.
    itemLength = ComputeItemLength();
    out.WriteByte(itemType).WriteByte(0).WriteUInt16(itemLength);
    out.WriteByte(presentationContextID).WriteByte(0).WriteByte(0).WriteByte(0);
    abstractSyntax.Write(out);
    for (auto* node = transferSyntaxes.First(); node; node = node->next) node->element.Write(out);
}

bool PresentationContextAccept::Read(Buffer& in, std::uint32_t& bytesRead) {
    bytesRead = 0;
    if (!itemio::ReadItemHeader(in, reserved1, itemLength)) return false;
    std::uint8_t subType = 0;
    in.ReadByte(presentationContextID).ReadByte(reserved2).ReadByte(result).ReadByte(reserved3);
    in.ReadByte(subType);
    // The least possible is 8: the ID, result and two reserved bytes, then the 4-byte header of
    // the transfer syntax.
    if (in.InputFailed() || itemLength < 8) return false;
    transferSyntax.itemType = subType;
    std::uint32_t part = 0;
    bool ok = transferSyntax.Read(in, part);
    bytesRead = 4u + 4u + part;
    // A longer item is skipped to its end so that the next item is found.
    if (ok && 4u + part < itemLength) {
        // With an itemLength of 30 and a sub-item of 21, 5 bytes are skipped and bytesRead is 34.
        // The item still counts as malformed.
        in.Skip(itemLength - 4u - part);
        bytesRead = 4u + itemLength;
        return false;
    }
    return ok && itemLength == 4u + part;
}

void PresentationContextAccept::Write(Buffer& out) {
    itemLength = static_cast<std::uint16_t>(4 + transferSyntax.WireSize());
    out.WriteByte(itemType).WriteByte(0).WriteUInt16(itemLength);
    out.WriteByte(presentationContextID).WriteByte(0).WriteByte(result).WriteByte(0);
    transferSyntax.Write(out);
}

}  // namespace ws
