#include "ws/dicomnet/AAssociateRQ.h"

#include "ws/dicomdata/Buffer.h"
#include "ws/dicomdata/PixelTranscoder.h"
#include "ws/dicomdata/SOPClass.h"
#include "ws/dicomdata/TransferSyntaxUID.h"
#include "ws/dicomnet/NegotiationSettings.h"

#include <cstring>

namespace ws {

namespace {

// Called and calling titles travel as 16 bytes; leading and trailing
// spaces (and the zero bytes some peers pad with) are not part of a title.
void ReadTitle(Buffer& in, char* field) {
    char raw[kAETitleLength] = {};
    in.Read(raw, kAETitleLength);
    std::size_t start = 0, end = kAETitleLength;
    while (end > 0 && (raw[end - 1] == ' ' || raw[end - 1] == 0)) --end;
    while (start < end && raw[start] == ' ') ++start;
    std::memset(field, 0, kAETitleLength + 1);
    std::memcpy(field, raw + start, end - start);
    field[std::strlen(field)] = 0;  // a zero inside the title ends it
}

void WriteTitle(Buffer& out, const char* title) {
    char padded[kAETitleLength];
    std::memset(padded, ' ', kAETitleLength);
    std::memcpy(padded, title, std::strlen(title));
    out.Write(padded, kAETitleLength);
}

}  // namespace

// Titles longer than 16 characters are cut: the field has no room for more.
void AssociateHeader::SetTitle(char* field, const char* title) {
    std::memset(field, 0, kAETitleLength + 1);
    if (title) std::strncpy(field, title, kAETitleLength);
}

bool AssociateHeader::ReadFixedPart(Buffer& in) {
    fault = nullptr;
    unrecognizedItem = false;
    in.ClearInputFailure();
    in.ReadByte(reserved1).ReadUInt32(pduLength).ReadUInt16(protocolVersion).ReadUInt16(reserved2);
    ReadTitle(in, calledTitle);
    ReadTitle(in, callingTitle);
    in.Read(reserved3, sizeof reserved3);
    if (in.InputFailed()) fault = "the PDU ended within its fixed part";
    return !in.InputFailed();
}

void AssociateHeader::WriteFixedPart(Buffer& out, std::uint32_t itemBytes) {
    pduLength = kAssociateFixedPart + itemBytes;
    out.WriteByte(pduType).WriteByte(0).WriteUInt32(pduLength);
    out.WriteUInt16(protocolVersion).WriteUInt16(0);
    WriteTitle(out, calledTitle);
    WriteTitle(out, callingTitle);
    out.Write(reserved3, sizeof reserved3);
}

// Items are read only within the PDU length, and that only up to
// kMaxAssociatePDULength: every byte taken has been announced, and no more
// is announced than this side holds in memory.
bool AssociateHeader::ReadItems(Buffer& in, std::uint8_t contextType) {
    ClearContexts();
    fault = nullptr;
    unrecognizedItem = false;
    if (pduLength < kAssociateFixedPart) {
        fault = "a PDU length shorter than the fixed part";
        return false;
    }
    if (pduLength > kMaxAssociatePDULength) {
        fault = "a PDU length over the limit";
        return false;
    }
    std::uint32_t remaining = pduLength - kAssociateFixedPart;
    bool ok = true;
    while (remaining > 0) {
        std::uint8_t type = 0;
        in.ClearInputFailure();
        in.ReadByte(type);
        if (in.InputFailed()) {
            fault = "the PDU ended before its length";
            return false;
        }
        std::uint32_t used = 0;
        bool itemOk;
        if (type == ApplicationContext::kItemType) itemOk = applicationContext.Read(in, used);
        else if (type == contextType) itemOk = ReadContext(in, used);
        else if (type == UserInformation::kItemType) itemOk = userInformation.Read(in, used);
        else {
            in.Skip(remaining - 1);  // an item this PDU may not hold
            fault = "an item of a type the PDU may not hold";
            unrecognizedItem = true;
            return false;
        }
        if (in.InputFailed()) {
            fault = "the PDU ended before its length";
            return false;
        }
        if (used > remaining) {
            fault = "an item longer than the PDU";
            return false;
        }
        remaining -= used;
        if (!itemOk && fault) {
            // A context the request may not hold: nothing after it counts.
            in.Skip(remaining);
            return false;
        }
        if (!itemOk) ok = false;
    }
    // Items that did not read whole were stepped over by their length, so
    // the rest was still read; the request as a whole is not sound.
    if (!ok) fault = "a malformed item";
    return ok;
}

bool AAssociateRQ::Build(const Array<AbstractSyntax>& abstractSyntaxes) {
    if (abstractSyntaxes.Count() == 0) return false;
    int limit = kEncodingUncompressed;
    for (auto* node = abstractSyntaxes.First(); node; node = node->next) {
        // A C-GET requestor receives its images on this association, so it
        // offers for them what it would accept as a storage acceptor.
        if (IsGetModel(node->element.name.text)) limit = TSAcceptLevel();
    }
    applicationContext = ApplicationContext();
    presentationContexts.RemoveAll();
    for (auto* node = abstractSyntaxes.First(); node; node = node->next) {
        presentationContexts.AddNew()->element.Set(node->element.name.text, limit);
    }
    userInformation.SetDefaults();
    return true;
}

std::uint8_t AAssociateRQ::FindProposedContextID(const char* abstractSyntax, int n) const {
    int seen = 0;
    for (auto* node = presentationContexts.First(); node; node = node->next) {
        if (node->element.abstractSyntax.name.Equals(abstractSyntax) && ++seen == n)
            return node->element.presentationContextID;
    }
    return 0;
}

bool AAssociateRQ::ProposesGetModel(int index) const {
    if (index < 0) return false;
    auto* node = const_cast<Array<PresentationContext>&>(presentationContexts)
                     .Get(static_cast<std::uint32_t>(index));
    return node && IsGetModel(node->element.abstractSyntax.name.text);
}

bool AAssociateRQ::ProposesAnyGetModel() const {
    for (auto* node = presentationContexts.First(); node; node = node->next) {
        if (IsGetModel(node->element.abstractSyntax.name.text)) return true;
    }
    return false;
}

// A context ID names one context for the whole association: an even one,
// or one used twice, would make the answer ambiguous, and an acceptor that
// kept them all would hold whatever number of contexts a peer declares.
bool AAssociateRQ::ReadContext(Buffer& in, std::uint32_t& bytesRead) {
    PresentationContext& context = presentationContexts.AddNew()->element;
    bool ok = context.Read(in, bytesRead);
    const std::uint8_t id = context.presentationContextID;
    if (ok && id % 2 == 0) {
        fault = "an even presentation context ID";
        return false;
    }
    if (ok && seenIDs_.test(id)) {
        fault = "a presentation context ID proposed twice";
        return false;
    }
    seenIDs_.set(id);
    return ok;
}

bool AAssociateRQ::Read(Buffer& in) {
    pduType = kPDUType;
    if (!ReadFixedPart(in)) return false;
    return ReadItems(in);
}

int AAssociateRQ::Write(Buffer& out) {
    std::uint32_t items = applicationContext.WireSize() + userInformation.WireSize();
    for (auto* node = presentationContexts.First(); node; node = node->next) {
        items += 4u + node->element.ComputeItemLength();
    }
    out.ClearOutputFailure();
    WriteFixedPart(out, items);
    applicationContext.Write(out);
    for (auto* node = presentationContexts.First(); node; node = node->next) node->element.Write(out);
    userInformation.Write(out);
    return out.Flush() && !out.OutputFailed() ? 1 : 0;
}

// --- A-ASSOCIATE-AC ---

namespace {
// Above every encoding code: a C-GET association's storage contexts are
// bounded by what this side can produce, not by the accept level.
constexpr int kUnlimitedEncoding = 1000000;

// A syntax this side can bring any object into when it sends: a native one
// (the coder writes them), or a lossless one the installed codecs write.
// Never a lossy one: nothing is coded with loss on the way out.
bool CanProduce(const char* uid) {
    for (const char* native : {uid::kImplicitLittle, uid::kExplicitLittle, uid::kDeflate, uid::kExplicitBig})
        if (std::strcmp(uid, native) == 0) return true;
    IPixelTranscoder* codecs = InstalledPixelTranscoder();
    return codecs && IsLosslessSyntax(uid) && codecs->CanEncodeLossless(uid);
}

// On a C-GET association this side sends the objects on the storage
// contexts, whatever syntax each is stored in: the most compressed syntax it
// can produce; only when the peer proposed none of those, its best other one
// (objects stored in it still travel as they are).
bool ChooseForSending(const PresentationContext& proposed, TransferSyntax& chosen) {
    return proposed.ChooseTransferSyntax(kUnlimitedEncoding, chosen, CanProduce) ||
           proposed.ChooseTransferSyntax(kUnlimitedEncoding, chosen);
}
}  // namespace

bool AAssociateAC::BuildFrom(const AAssociateRQ& request, int preferredRoot) {
    std::memcpy(calledTitle, request.calledTitle, sizeof calledTitle);
    std::memcpy(callingTitle, request.callingTitle, sizeof callingTitle);
    applicationContext.name = request.applicationContext.name;
    std::memcpy(reserved3, request.reserved3, sizeof reserved3);
    userInformation.SetDefaults();
    acceptedContexts.RemoveAll();
    if (request.presentationContexts.Count() == 0) return false;
    bool getModel = request.ProposesAnyGetModel();
    int accepted = 0;
    for (auto* node = request.presentationContexts.First(); node; node = node->next) {
        const PresentationContext& proposed = node->element;
        const char* abstract = proposed.abstractSyntax.name.text;
        PresentationContextAccept& answer = acceptedContexts.AddNew()->element;
        answer.presentationContextID = proposed.presentationContextID;
        const bool storage = IsStorageSOPClass(abstract);
        const int limit = storage ? TSAcceptLevel() : kEncodingUncompressed;
        if (!(storage && getModel ? ChooseForSending(proposed, answer.transferSyntax)
                                  : proposed.ChooseTransferSyntax(limit, answer.transferSyntax)))
            answer.result = kContextTransferSyntaxesRefused;
        else if (!IsAcceptableAbstractSyntax(abstract))
            answer.result = kContextAbstractSyntaxRefused;
        else
            answer.result = kContextAccepted, ++accepted;
    }
    if (accepted == 0) return false;
    if (accepted > 1) FilterQueryRoots(request, preferredRoot);
    return true;
}

// When a query kind is accepted in the local entity's root, the same kind in
// other roots is refused, so that the peer queries in the preferred one.
void AAssociateAC::FilterQueryRoots(const AAssociateRQ& request, int preferredRoot) {
    for (int kind : {kSOPFind, kSOPGet, kSOPMove}) {
        bool preferredAccepted = false;
        auto* p = request.presentationContexts.First();
        for (auto* a = acceptedContexts.First(); a && p; a = a->next, p = p->next) {
            int root = 0;
            if (a->element.result == kContextAccepted &&
                ClassifySOPClass(p->element.abstractSyntax.name.text, &root) == kind &&
                root == preferredRoot)
                preferredAccepted = true;
        }
        if (!preferredAccepted) continue;
        p = request.presentationContexts.First();
        for (auto* a = acceptedContexts.First(); a && p; a = a->next, p = p->next) {
            int root = 0;
            if (a->element.result == kContextAccepted &&
                ClassifySOPClass(p->element.abstractSyntax.name.text, &root) == kind &&
                root != preferredRoot)
                a->element.result = kContextAbstractSyntaxRefused;
        }
    }
}

bool AAssociateAC::GetAcceptedContexts(Array<PresentationContextAccept>& out) const {
    bool any = false;
    for (auto* node = acceptedContexts.First(); node; node = node->next) {
        if (node->element.result != kContextAccepted) continue;
        out.Add(node->element);
        any = true;
    }
    return any;
}

bool AAssociateAC::ReadContext(Buffer& in, std::uint32_t& bytesRead) {
    PresentationContextAccept& context = acceptedContexts.AddNew()->element;
    return context.Read(in, bytesRead);
}

bool AAssociateAC::Read(Buffer& in) {
    pduType = kPDUType;
    if (!ReadFixedPart(in)) return false;
    return ReadItems(in, PresentationContextAccept::kItemType);
}

int AAssociateAC::Write(Buffer& out) {
    std::uint32_t items = applicationContext.WireSize() + userInformation.WireSize();
    for (auto* node = acceptedContexts.First(); node; node = node->next) items += node->element.WireSize();
    out.ClearOutputFailure();
    WriteFixedPart(out, items);
    applicationContext.Write(out);
    for (auto* node = acceptedContexts.First(); node; node = node->next) node->element.Write(out);
    userInformation.Write(out);
    return out.Flush() && !out.OutputFailed() ? 1 : 0;
}

}  // namespace ws
