// DIMSE messages on an established association: which presentation context a
// message travels on, how it is coded for that context, and reading whole
// messages out of P-DATA-TF PDUs.

#include "Deflate.h"
#include "ws/dicomnet/PDU_Service.h"

#include "ws/dicomdata/DICOMView.h"
#include "ws/dicomdata/PixelTranscoder.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ws {

namespace {

constexpr std::uint16_t kPixelGroup = 0x7FE0, kPixelData = 0x0010;

// Fits of a transfer syntax to an object (0: it cannot carry it).
constexpr int kFitsAsStored = 10;
constexpr int kFitsRecoded = 2;

// Native syntaxes by preference: explicit VR little endian keeps every VR.
int NativeRank(const TransferSyntax& syntax) {
    if (syntax.name.Equals(uid::kExplicitLittle)) return 8;
    if (syntax.name.Equals(uid::kImplicitLittle)) return 7;
    if (syntax.name.Equals(uid::kDeflate)) return 6;
    if (syntax.name.Equals(uid::kExplicitBig)) return 5;
    return 0;
}

// How well a context's transfer syntax carries an object: compressed frames
// best as they are, native pixel data best in a native syntax. With the
// pixel codecs installed (dicomdata/PixelTranscoder.h) compressed frames can
// also be decoded for a native syntax, and pixel data coded into another
// lossless syntax; never into a lossy one.
int Fit(const TransferSyntax& syntax, DICOMObject* object) {
    if (!object || object->IsCommand() || !object->Find(kPixelGroup, kPixelData)) return 1;
    const bool compressed = object->HasCompressedFrames();
    const char* frames = compressed ? DICOMCoder::SyntaxOfCompressedFrames(*object) : nullptr;
    if (frames && syntax.name.Equals(frames)) return kFitsAsStored;
    IPixelTranscoder* codecs = InstalledPixelTranscoder();
    const bool decodable = !compressed || (codecs && frames && codecs->CanDecode(frames));
    if (!decodable) return 0;
    if (int native = NativeRank(syntax)) return native;
    return codecs && codecs->CanEncodeLossless(syntax.name.text) ? kFitsRecoded : 0;
}

}  // namespace

// --- contexts ---

const char* PDU_Service::AbstractSyntaxOf(std::uint8_t contextID) const {
    for (auto* node = request_.presentationContexts.First(); node; node = node->next) {
        if (node->element.presentationContextID == contextID) return node->element.abstractSyntax.name.text;
    }
    return nullptr;
}

int PDU_Service::GetAcceptedTransferSyntax(std::uint8_t contextID, TransferSyntax& syntax) const {
    for (auto* node = accepted_.First(); node; node = node->next) {
        if (node->element.presentationContextID == contextID && node->element.result == kContextAccepted) {
            syntax = node->element.transferSyntax;
            return 1;
        }
    }
    return 0;
}

// Only a context with the message's own abstract syntax may carry it: a
// peer that accepted CT storage has not agreed to receive MR images on it.
std::uint8_t PDU_Service::ContextForAbstractSyntax(const char* uid, TransferSyntax& syntax, DICOMObject* object) {
    std::uint8_t best = 0;
    int bestFit = -1;
    // Each accepted context's abstract syntax from one pass over the
    // proposed ones (the first proposal of an ID, as AbstractSyntaxOf), not
    // one search per accepted context: a peer proposes a hundred or more.
    std::array<const char*, 256> proposed{};
    for (auto* node = request_.presentationContexts.First(); node; node = node->next) {
        const char*& slot = proposed[node->element.presentationContextID];
        if (!slot) slot = node->element.abstractSyntax.name.text;
    }
    for (auto* node = accepted_.First(); node; node = node->next) {
        const PresentationContextAccept& context = node->element;
        const char* abstract = proposed[context.presentationContextID];
        if (!abstract || !uid || std::strcmp(abstract, uid) != 0) continue;
        int fit = Fit(context.transferSyntax, object);
        if (fit > bestFit) {
            best = context.presentationContextID;
            bestFit = fit;
            syntax = context.transferSyntax;
        }
    }
    if (best) return best;
    if (uid && request_.FindProposedContextID(uid, 1) == 0) Log(">>PDU WARNING: Using non-proposed abstract syntax");
    else Log(">>PDU WARNING: Using non-accepted abstract syntax");
    return 0;
}

std::uint8_t PDU_Service::ContextForObject(DICOMObject& dataSet, TransferSyntax& syntax) {
    char sopClass[65] = {};
    bool stored = !dataSet.IsCommand() && dataSet.Find(kPixelGroup, kPixelData);
    if (dataSet.IsCommand() ? dataSet.GetSOPClassUID(sopClass, true) : stored && dataSet.GetSOPClassUID(sopClass, false))
        return ContextForAbstractSyntax(sopClass, syntax, stored ? &dataSet : nullptr);
    // A C-CANCEL, or a data set that follows its command: the last context.
    if (lastContextID_ && GetAcceptedTransferSyntax(lastContextID_, syntax)) return lastContextID_;
    return 0;
}

// --- sending ---

bool PDU_Service::FitDataToContext(DICOMObject& dataSet, std::uint8_t contextID) {
    TransferSyntax syntax;
    if (dataSet.IsCommand() || !GetAcceptedTransferSyntax(contextID, syntax)) return true;
    return FitPixelData(dataSet, syntax);
}

// Pixel data that the context's syntax cannot carry as they are: decoded, or
// coded into that syntax, by the installed codecs.
bool PDU_Service::FitPixelData(DICOMObject& dataSet, const TransferSyntax& syntax) {
    if (dataSet.IsCommand() || !dataSet.Find(kPixelGroup, kPixelData)) return true;
    const int fit = Fit(syntax, &dataSet);
    const bool native = NativeRank(syntax) > 0;
    if (fit == kFitsAsStored || (native && !dataSet.HasCompressedFrames())) return true;
    std::string line;
    if (fit == 0) {
        line = std::string(">>PDU ERROR: Pixel data cannot travel as ") + syntax.name.text;
        Log(line.c_str());
        return false;
    }
    std::string from = dataSet.HasCompressedFrames() && DICOMCoder::SyntaxOfCompressedFrames(dataSet)
                           ? DICOMCoder::SyntaxOfCompressedFrames(dataSet)
                           : "native pixel data";
    std::string error;
    if (!InstalledPixelTranscoder()->Transcode(dataSet, native ? uid::kExplicitLittle : syntax.name.text, error)) {
        line = std::string(">>PDU ERROR: Pixel data could not be coded as ") + syntax.name.text + ": " + error;
        Log(line.c_str());
        return false;
    }
    line = std::string("Pixel data recoded from ") + from + " for " + syntax.name.text;
    Log(line.c_str());
    return true;
}

int PDU_Service::SendCommand(DICOMObject* command, std::uint8_t contextID) {
    return EncodeAndSend(command, contextID, true);
}

int PDU_Service::SendData(DICOMObject* dataSet, std::uint8_t contextID) {
    if (contextID == 0 && dataSet && !dataSet->IsCommand() && lastContextID_) contextID = lastContextID_;
    return EncodeAndSend(dataSet, contextID, false);
}

int PDU_Service::EncodeAndSend(DICOMObject* object, std::uint8_t contextID, bool command) {
    if (!object || !IsConnected()) return 0;
    TransferSyntax syntax;
    if (contextID == 0) contextID = ContextForObject(*object, syntax);
    else if (!GetAcceptedTransferSyntax(contextID, syntax)) contextID = 0;
    if (contextID == 0) {
        Log(">>PDU ERROR: No accepted presentation context for the message");
        object->Reset();
        return 0;
    }
    pdata_.data.ClearFailures();
    bool ok;
    if (command) {
        ok = WriteDataSet(object, pdata_.data, kCodingImplicitLittle);  // commands always are
    } else if (!FitPixelData(*object, syntax)) {
        object->Reset();
        ok = false;
    } else if (syntax.name.Equals(uid::kDeflate)) {
        LinkedBuffer plain;
        ok = WriteDataSet(object, plain, kCodingExplicitLittle);
        std::uint8_t* bytes = nullptr;
        long n = ok ? plain.TakeOutput(&bytes) : -1;
        std::vector<std::uint8_t> packed;
        ok = n >= 0 && deflate::Compress(bytes, static_cast<std::size_t>(n), packed);
        std::free(bytes);
        if (ok) ok = pdata_.data.Write(packed.data(), packed.size()) == 1;
    } else {
        ok = WriteDataSet(object, pdata_.data, syntax.GetCoding());
    }
    if (!ok) {
        std::uint8_t* dropped = nullptr;
        pdata_.data.TakeOutput(&dropped);
        std::free(dropped);
        return 0;
    }
    pdata_.messageContextID = contextID;
    pdata_.messageControl = command ? PDataTF::kCommandBit : 0;
    lastContextID_ = contextID;
    Touch();
    if (pdata_.Write(*this, PeerMaximumLength())) return 1;
    Log(">>PDU ERROR: Failed to send PDataTF block");
    Close();
    return 0;
}

// --- receiving ---

bool PDU_Service::MessageWaiting(int timeoutMs) {
    return pdata_.remainingLength != 0 || BytesIn() > 0 || socket_.Readable(timeoutMs);
}

int PDU_Service::ReceiveObject(DICOMObject* object) {
    if (!object || !IsConnected()) return 0;
    if (ReadMessagePDUs() != 1) return 0;
    return DecodeMessage(object);
}

// Reads PDUs until a message is complete; a PDU that held more than one
// message keeps its remaining PDVs for the next call.
int PDU_Service::ReadMessagePDUs() {
    pdata_.complete = 0;
    for (;;) {
        if (pdata_.remainingLength != 0) {
            Log(">>Loose PDataTF block received");
        } else {
            int type = ReadPDUType();
            if (type != PDataTF::kPDUType) return HandleUnexpected(type, Waiting::Message);
        }
        if (!pdata_.Read(*this)) {
            std::string line = ">>PDU ERROR: Failed to parse PDataTF block";
            // Refused at its header: none of its bytes is read or kept.
            if (pdata_.oversize)
                line = ">>PDU ERROR: PDataTF of " + std::to_string(pdata_.pduLength) +
                       " bytes, longer than the maximum length " + std::to_string(pdata_.maximumLength);
            Log(line.c_str());
            Abort(kAbortFromServiceProvider, kAbortInvalidParameter);
            return 0;
        }
        if (pdata_.complete) return 1;
    }
}

// Command sets are implicit VR little endian on every context; a data set is
// coded as its context's transfer syntax says.
int PDU_Service::DecodeMessage(DICOMObject* object) {
    const std::uint8_t id = pdata_.messageContextID;
    const bool command = (pdata_.messageControl & PDataTF::kCommandBit) != 0;
    TransferSyntax syntax;
    bool ok = GetAcceptedTransferSyntax(id, syntax) == 1;
    if (!ok) Log(">>PDU ERROR: PDataTF on a presentation context that was not accepted");
    if (ok && command != object->IsCommand()) {
        Log(command ? ">>PDU ERROR: Command received when expecting a data set"
                    : ">>PDU ERROR: Data set received when expecting a command");
        ok = false;
    }
    // A data set that outgrew memory is read back from its spool file.
    std::FILE* spool = pdata_.Spool();
    if (ok && pdata_.SpooledBytes() && !spool) {
        Log(">>PDU ERROR: The spooled data set cannot be read back");
        ok = false;
    }
    std::unique_ptr<FileBuffer> spooled = spool ? std::make_unique<FileBuffer>(spool) : nullptr;
    Buffer& message = spooled ? static_cast<Buffer&>(*spooled) : pdata_.data;
    if (ok) {
        object->Reset();
        if (command) {
            ok = ReadDataSet(message, object, kCodingImplicitLittle, false, false);
        } else if (syntax.name.Equals(uid::kDeflate)) {
            std::vector<std::uint8_t> packed(spooled ? pdata_.SpooledBytes() : pdata_.data.BytesIn()), plain;
            ok = message.Read(packed.data(), packed.size()) == 1 &&
                 deflate::Decompress(packed.data(), packed.size(), plain);
            packed = {};
            if (ok) {
                MemoryBuffer bytes(plain.data(), plain.size(), false, kLittleEndian);
                ok = ReadDataSet(bytes, object, kCodingExplicitLittle, false, false);
            }
            if (ok) object->SetTransferSyntaxUID(uid::kExplicitLittle);
        } else {
            ok = ReadDataSet(message, object, syntax.GetCoding(), false, false);
            if (ok) object->SetTransferSyntaxUID(syntax.name.text);
        }
        if (!ok) Log(">>PDU ERROR: Failed to parse PDataTF block");
    }
    spooled.reset();
    pdata_.DropSpool();
    pdata_.data.DiscardInput();
    if (!ok) {
        object->Reset();
        Abort(kAbortFromServiceProvider, kAbortInvalidParameter);
        return 0;
    }
    lastContextID_ = id;
    Touch();
    return 1;
}

}  // namespace ws
