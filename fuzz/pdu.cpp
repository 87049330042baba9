// The upper-layer PDU readers, fed what a peer sends: a stream of
// A-ASSOCIATE-RQ/AC, A-ASSOCIATE-RJ, release, abort and P-DATA-TF PDUs, with
// P-DATA fragments gathered into a message that is decoded as a data set
// when its last fragment arrives, as the acceptor does (PDUs longer than its
// announced maximum refused at their header).

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "DicomDictionary.h"
#include "ws/dicomdata/Buffer.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomnet/AAssociateRQ.h"
#include "ws/dicomnet/ControlPDUs.h"
#include "ws/dicomnet/PDataTF.h"
#include "ws/dicomnet/UserInformation.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::UseBuildDictionary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto* copy = static_cast<std::uint8_t*>(std::malloc(size + 1));
    if (size) std::memcpy(copy, data, size);
    ws::MemoryBuffer in(copy, size, true, ws::kBigEndian);
    ws::PDataTF pdata;
    pdata.maximumLength = ws::kOwnMaximumLength;
    for (int pdus = 0; pdus < 256; ++pdus) {
        std::uint8_t type = 0;
        in.ClearInputFailure();
        if (pdata.remainingLength == 0) in.ReadByte(type);
        else type = ws::PDataTF::kPDUType;
        if (in.InputFailed()) break;
        bool ok = false;
        if (type == ws::AAssociateRQ::kPDUType) {
            ws::AAssociateRQ rq;
            ok = rq.Read(in);
        } else if (type == ws::AAssociateAC::kPDUType) {
            ws::AAssociateAC ac;
            ok = ac.Read(in);
        } else if (type == ws::PDataTF::kPDUType) {
            ok = pdata.Read(in);
            if (ok && pdata.complete) {
                ws::DICOMCoder coder;
                ws::DICOMDataObject message;
                coder.ReadDataSet(pdata.data, &message, 100, false, false);
                pdata.data.Skip(pdata.data.BytesIn());
            }
        } else if (type == 0x03 || (type >= 0x05 && type <= 0x07)) {
            ws::FourBytePDU pdu(type);
            ok = pdu.Read(in);
        }
        if (!ok || in.InputFailed()) break;
    }
    return 0;
}
