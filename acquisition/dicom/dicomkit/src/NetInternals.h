#pragma once
// Pieces of DIMSE work that the requestor and the acceptor share. Internal
// to the kit.

#include <cstring>
#include <memory>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include "acq/dicomkit/LDicomAssociate.h"
#include "acq/dicomkit/LDicomDS.h"

namespace dicomkit::net {

// One DIMSE message as received: the command and, when it carries one, its
// data set.
struct Received {
    T_ASC_PresentationContextID presentationId = 0;
    T_DIMSE_Message message{};
    std::shared_ptr<LDicomDS> dataSet;  // null when the message has none
};

bool HasDataSet(const T_DIMSE_Message& message);

// Reads the next message: blocking, or with `timeout` seconds for each
// read when it is above 0. Errors come back as the toolkit's condition
// (DUL_PEERREQUESTEDRELEASE, DUL_PEERABORTEDASSOCIATION, DIMSE_NODATAAVAILABLE).
OFCondition Receive(T_ASC_Association* association, Received& received, int timeout = 0);

// Sends a command with an optional data set.
OFCondition Send(T_ASC_Association* association, T_ASC_PresentationContextID presentationId,
                 T_DIMSE_Message& message, LDicomDS* dataSet);

// The accepted transfer syntax of a context of an established association.
E_TransferSyntax AcceptedXfer(T_ASC_Association* association, T_ASC_PresentationContextID presentationId);

// Fills results and accepted transfer syntaxes from the negotiated
// parameters.
void ReadNegotiation(T_ASC_Parameters* parameters, LDicomAssociate& associate);

inline void CopyUid(char (&target)[DIC_UI_LEN + 1], const std::string& value) {
    OFStandard::strlcpy(target, value.c_str(), sizeof target);
}

}  // namespace dicomkit::net
