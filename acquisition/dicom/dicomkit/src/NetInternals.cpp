#include "NetInternals.h"

#include "DatasetImpl.h"

namespace dicomkit::net {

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

std::shared_ptr<LDicomDS> Adopt(DcmDataset* dataSet, E_TransferSyntax xfer) {
    auto result = std::make_shared<LDicomDS>();
    if (dataSet != nullptr) {
        result->impl().file = std::make_unique<DcmFileFormat>(dataSet, OFFalse);
        result->impl().xfer = xfer == EXS_Unknown ? EXS_LittleEndianImplicit : xfer;
    }
    return result;
}

OFCondition Receive(T_ASC_Association* association, Received& received, int timeout) {
    received = Received{};
    const T_DIMSE_BlockingMode mode = timeout > 0 ? DIMSE_NONBLOCKING : DIMSE_BLOCKING;
    DcmDataset* statusDetail = nullptr;
    OFCondition status = DIMSE_receiveCommand(association, mode, timeout, &received.presentationId,
                                              &received.message, &statusDetail);
    delete statusDetail;
    if (status.bad() || !HasDataSet(received.message)) return status;
    DcmDataset* dataSet = nullptr;
    T_ASC_PresentationContextID dataId = 0;
    status = DIMSE_receiveDataSetInMemory(association, mode, timeout, &dataId, &dataSet, nullptr, nullptr);
    if (status.bad()) return status;
    received.dataSet = Adopt(dataSet, AcceptedXfer(association, dataId));
    return status;
}

OFCondition Send(T_ASC_Association* association, T_ASC_PresentationContextID presentationId,
                 T_DIMSE_Message& message, LDicomDS* dataSet) {
    DcmDataset* data = dataSet != nullptr ? &dataSet->impl().dataset() : nullptr;
    return DIMSE_sendMessageUsingMemoryData(association, presentationId, &message, nullptr, data, nullptr, nullptr);
}

void ReadNegotiation(T_ASC_Parameters* parameters, LDicomAssociate& associate) {
    for (PresentationContext& context : associate.Presentations()) {
        T_ASC_PresentationContext negotiated;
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
