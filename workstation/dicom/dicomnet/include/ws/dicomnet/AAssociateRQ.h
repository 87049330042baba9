#pragma once
// A-ASSOCIATE-RQ (0x01) and A-ASSOCIATE-AC (0x02): the fixed header, the
// application context, the presentation contexts and the user information.
// PDU length = 68 + the items.
//
// AE titles go out padded with spaces to 16 bytes, as the standard asks;
// titles read from a peer lose their padding, whether spaces or zero bytes.
//
// Reading is strict, because what a stranger declares must not decide what
// this side allocates or negotiates: a PDU longer than
// kMaxAssociatePDULength is not read past its fixed part, and an item of a
// type the PDU may not hold, an item that does not add up, a UID over 64
// characters or (in a request) a presentation context ID that is even or
// repeated fails the read, naming the fault.

#include "ws/dicomnet/PresentationContext.h"
#include "ws/dicomnet/UserInformation.h"
#include "ws/foundation/Array.h"

#include <bitset>
#include <cstdint>

namespace ws {

class Buffer;

inline constexpr std::size_t kAETitleLength = 16;
// Bytes of an association PDU after its length field, before the items.
inline constexpr std::uint32_t kAssociateFixedPart = 68;
// The longest association PDU (its PDU length) that is read: 128
// presentation contexts of several transfer syntaxes each, role selections
// for all of them and a user identity fit in it several times over.
inline constexpr std::uint32_t kMaxAssociatePDULength = 64 * 1024;
// Presentation context IDs are the odd numbers 1 to 255.
inline constexpr std::size_t kMaxPresentationContexts = 128;

// Fields shared by the request and the accept.
class AssociateHeader {
public:
    void SetCalledTitle(const char* title) { SetTitle(calledTitle, title); }
    void SetCallingTitle(const char* title) { SetTitle(callingTitle, title); }

    std::uint8_t pduType = 0;
    std::uint8_t reserved1 = 0;
    std::uint32_t pduLength = 0;
    std::uint16_t protocolVersion = 1;
    std::uint16_t reserved2 = 0;
    char calledTitle[kAETitleLength + 1] = {};
    char callingTitle[kAETitleLength + 1] = {};
    std::uint8_t reserved3[32] = {};
    ApplicationContext applicationContext;
    UserInformation userInformation;
    // Why the last read failed (a short phrase), or null; whether that was
    // an item of a type the PDU may not hold.
    const char* fault = nullptr;
    bool unrecognizedItem = false;

    // After the PDU type byte: the length, the protocol version, the titles
    // and the reserved bytes, no item. False when the stream ended.
    bool ReadFixedPart(Buffer& in);

protected:
    static void SetTitle(char* field, const char* title);
    void WriteFixedPart(Buffer& out, std::uint32_t itemBytes);
    // Walks the items after the fixed part; contextType is 0x20 or 0x21.
    bool ReadItems(Buffer& in, std::uint8_t contextType);
    virtual bool ReadContext(Buffer& in, std::uint32_t& bytesRead) = 0;
    virtual void ClearContexts() = 0;
    virtual ~AssociateHeader() = default;
};

class AAssociateRQ : public AssociateHeader {
public:
    static constexpr std::uint8_t kPDUType = 0x01;
    AAssociateRQ() { pduType = kPDUType; }
    ~AAssociateRQ() override = default;

    // From a list of abstract syntax UIDs: one proposed context each, the
    // default application context and user information. False when empty.
    bool Build(const Array<AbstractSyntax>& abstractSyntaxes);
    // ID of the n-th (1-based) proposed context with that abstract syntax, or 0.
    std::uint8_t FindProposedContextID(const char* abstractSyntax, int n) const;
    bool ProposesGetModel(int index) const;
    bool ProposesAnyGetModel() const;

    // After the PDU type byte: ReadFixedPart, then ReadItems.
    bool Read(Buffer& in);
    // The items after the fixed part, as the PDU length counts them.
    bool ReadItems(Buffer& in) { return AssociateHeader::ReadItems(in, PresentationContext::kItemType); }
    // 1 when written and flushed.
    int Write(Buffer& out);

    Array<PresentationContext> presentationContexts;

protected:
    bool ReadContext(Buffer& in, std::uint32_t& bytesRead) override;
    void ClearContexts() override {
        presentationContexts.RemoveAll();
        seenIDs_.reset();
    }

private:
    std::bitset<256> seenIDs_;
};

class AAssociateAC : public AssociateHeader {
public:
    static constexpr std::uint8_t kPDUType = 0x02;
    AAssociateAC() { pduType = kPDUType; }
    ~AAssociateAC() override = default;

    // Answers a request: copies its titles, context name and reserved bytes
    // and negotiates every proposed context. preferredRoot is the query root
    // of the local entity. False when no context is accepted.
    bool BuildFrom(const AAssociateRQ& request, int preferredRoot);
    // Every accepted context (result 0); false when there is none.
    bool GetAcceptedContexts(Array<PresentationContextAccept>& out) const;

    bool Read(Buffer& in);
    int Write(Buffer& out);

    Array<PresentationContextAccept> acceptedContexts;

protected:
    bool ReadContext(Buffer& in, std::uint32_t& bytesRead) override;
    void ClearContexts() override { acceptedContexts.RemoveAll(); }

private:
    void FilterQueryRoots(const AAssociateRQ& request, int preferredRoot);
};

}  // namespace ws
