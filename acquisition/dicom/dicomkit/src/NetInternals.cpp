/*
 * Receives and sends DIMSE messages on an association and translates between the toolkit's
 * structures and the kit's. Receive reads a command, asks HasDataSet whether more follows, gathers
 * the raw bytes in memory through MemoryOutputStream, and parses them only after AcceptedXfer has
 * told their transfer syntax. Send takes the opposite way with a data set already in memory, and
 * ReadNegotiation copies the outcome of a negotiation into the associate's contexts. No state is
 * kept here between calls.
 */
#include "NetInternals.h"

#include <limits>
#include <new>
#include <vector>

#include <dcmtk/dcmdata/dcostrma.h>

#include "DatasetImpl.h"

namespace dicomkit::net {

namespace {

// Collects a received data set's bytes as they come, unparsed: the nesting
// check reads them before the toolkit's parser does.
class MemoryConsumer final : public DcmConsumer {
public:
    // Keeps a reference only, so the vector must outlive the consumer; bytes are appended to what
    // it already holds.
    explicit MemoryConsumer(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    OFBool good() const override { return ok_; }
    OFCondition status() const override { return ok_ ? EC_Normal : EC_MemoryExhausted; }
    OFBool isFlushed() const override { return OFTrue; }
    // The vector grows on demand, so a large constant stands for the free space; 0 after a failure
    // tells the stream that nothing more is taken.
    offile_off_t avail() const override { return ok_ ? std::numeric_limits<std::int32_t>::max() : 0; }
    offile_off_t write(const void* buffer, offile_off_t length) override {
        if (!ok_ || length <= 0) return 0;
        try {
            const auto* bytes = static_cast<const std::uint8_t*>(buffer);
            bytes_.insert(bytes_.end(), bytes, bytes + length);
        } catch (const std::bad_alloc&) {
            // The exception ends here and becomes a lasting state: good() turns false, status()
            // reports EC_MemoryExhausted, and later writes take 0 bytes.
            ok_ = false;
            return 0;
        }
        return length;
    }
    void flush() override {}

private:
    std::vector<std::uint8_t>& bytes_;
    bool ok_ = true;
};

// The consumer lives before the stream that writes into it.
struct ConsumerHolder {
    explicit ConsumerHolder(std::vector<std::uint8_t>& bytes) : consumer(bytes) {}
    MemoryConsumer consumer;
};

// The order of the bases matters: C++ constructs them left to right and destroys them in reverse,
// so DcmOutputStream gets the address of a living consumer. A plain member would be constructed
// only after both bases.
class MemoryOutputStream final : private ConsumerHolder, public DcmOutputStream {
public:
    explicit MemoryOutputStream(std::vector<std::uint8_t>& bytes)
        : ConsumerHolder(bytes), DcmOutputStream(&consumer) {}
};

}  // namespace

// Each command has its own structure in the message, so CommandField must pick the one whose
// DataSetType is read. A command not listed counts as having no data set, and Receive then reads
// nothing after it.
bool HasDataSet(const T_DIMSE_Message& message) {
    const T_DIMSE_Message& m = message;
    switch (m.CommandField) {
    case DIMSE_C_ECHO_RQ: return m.msg.CEchoRQ.DataSetType != DIMSE_DATASET_NULL;
    case DIMSE_C_ECHO_RSP: return m.msg.CEchoRSP.DataSetType != DIMSE_DATASET_NULL;
    case DIMSE_C_STORE_RQ: return m.msg.CStoreRQ.DataSetType != DIMSE_DATASET_NULL;
    case DIMSE_C_STORE_RSP: return m.msg.CStoreRSP.DataSetType != DIMSE_DATASET_NULL;
    case DIMSE_C_FIND_RQ: return m.msg.CFindRQ.DataSetType != DIMSE_DATASET_NULL;
    case DIMSE_C_FIND_RSP: return m.msg.CFindRSP.DataSetType != DIMSE_DATASET_NULL;
    case DIMSE_N_EVENT_REPORT_RQ: return m.msg.NEventReportRQ.DataSetType != DIMSE_DATASET_NULL;
    case DIMSE_N_EVENT_REPORT_RSP: return m.msg.NEventReportRSP.DataSetType != DIMSE_DATASET_NULL;
    case DIMSE_N_ACTION_RQ: return m.msg.NActionRQ.DataSetType != DIMSE_DATASET_NULL;
    case DIMSE_N_ACTION_RSP: return m.msg.NActionRSP.DataSetType != DIMSE_DATASET_NULL;
    case DIMSE_N_CREATE_RQ: return m.msg.NCreateRQ.DataSetType != DIMSE_DATASET_NULL;
    case DIMSE_N_CREATE_RSP: return m.msg.NCreateRSP.DataSetType != DIMSE_DATASET_NULL;
    case DIMSE_N_SET_RQ: return m.msg.NSetRQ.DataSetType != DIMSE_DATASET_NULL;
    case DIMSE_N_SET_RSP: return m.msg.NSetRSP.DataSetType != DIMSE_DATASET_NULL;
    default: return false;
    }
}

E_TransferSyntax AcceptedXfer(T_ASC_Association* association, T_ASC_PresentationContextID presentationId) {
    T_ASC_PresentationContext context;
    if (ASC_findAcceptedPresentationContext(association->params, presentationId, &context).bad())
        return EXS_Unknown;
    return DcmXfer(context.acceptedTransferSyntax).getXfer();
}

OFCondition Receive(T_ASC_Association* association, Received& received, int timeout) {
    // Cleared first, so an early return cannot leave the data set of an earlier message; dataSet
    // stays null until parsing has succeeded.
    received = Received{};
    const T_DIMSE_BlockingMode mode = timeout > 0 ? DIMSE_NONBLOCKING : DIMSE_BLOCKING;
    DcmDataset* statusDetail = nullptr;
    OFCondition status = DIMSE_receiveCommand(association, mode, timeout, &received.presentationId,
                                              &received.message, &statusDetail);
    // The status detail is allocated by the toolkit and owned by the caller; nothing here uses it,
    // and deleting null is harmless.
    delete statusDetail;
    if (status.bad() || !HasDataSet(received.message)) return status;
    std::vector<std::uint8_t> bytes;
    T_ASC_PresentationContextID dataId = 0;
    {
        // The inner scope ends the stream before its bytes are parsed.
        MemoryOutputStream stream(bytes);
        status = DIMSE_receiveDataSetInFile(association, mode, timeout, &dataId, &stream, nullptr, nullptr);
    }
    if (status.bad()) return status;
    auto dataSet = std::make_shared<LDicomDS>();
    // The bytes do not name their own coding; it follows from the presentation context the data
    // set came in on, hence dataId rather than the command's context.
    const E_TransferSyntax xfer = AcceptedXfer(association, dataId);
    if (xfer == EXS_Unknown || dataSet->LoadDataSet(bytes, DcmXfer(xfer).getXferID()) != kSuccess)
        return DIMSE_RECEIVEFAILED;
    received.dataSet = std::move(dataSet);
    return status;
}

OFCondition Send(T_ASC_Association* association, T_ASC_PresentationContextID presentationId,
                 T_DIMSE_Message& message, LDicomDS* dataSet) {
    // A null data set sends the command alone.
    DcmDataset* data = dataSet != nullptr ? &dataSet->impl().dataset() : nullptr;
    return DIMSE_sendMessageUsingMemoryData(association, presentationId, &message, nullptr, data, nullptr, nullptr);
}

void ReadNegotiation(T_ASC_Parameters* parameters, LDicomAssociate& associate) {
    for (PresentationContext& context : associate.Presentations()) {
        T_ASC_PresentationContext negotiated;
        // Contexts are matched by ID, not by position, so one without a counterpart in the
        // parameters keeps this reset: no reason given and no transfer syntax.
        context.result = kPresentationNoReason;
        context.acceptedTransferSyntax.clear();
        const int count = ASC_countPresentationContexts(parameters);
        for (int i = 0; i < count; ++i) {
            if (ASC_getPresentationContext(parameters, i, &negotiated).bad()) continue;
            if (negotiated.presentationContextID != context.id) continue;
            switch (negotiated.resultReason) {
            case ASC_P_ACCEPTANCE: context.result = kPresentationAccepted; break;
            case ASC_P_USERREJECTION: context.result = kPresentationUserRejection; break;
            case ASC_P_ABSTRACTSYNTAXNOTSUPPORTED: context.result = kPresentationAbstractNotSupported; break;
            case ASC_P_TRANSFERSYNTAXESNOTSUPPORTED: context.result = kPresentationTransferNotSupported; break;
            default: context.result = kPresentationNoReason; break;
            }
            if (context.result == kPresentationAccepted) context.acceptedTransferSyntax = negotiated.acceptedTransferSyntax;
        }
    }
}

}  // namespace dicomkit::net
