// The acceptor's side of an association, fed what a peer sends: the request
// is negotiated (every peer accepted), then commands and data sets are read
// and decoded with the transfer syntax of their context, deflated data sets
// included, until the stream ends or a protocol error aborts.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "dicomdata/RTC.h"
#include "dicomnet/NegotiationSettings.h"
#include "dicomnet/PDU_Service.h"

namespace {
ws::RTC* dictionary = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dictionary = new ws::RTC(true, WS_FUZZ_DICTIONARY);
    ws::SetDictionary(dictionary);
    ws::SetTSAcceptLevel(26);  // deflate too
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
    std::thread peer([&] {
        for (std::size_t at = 0; at < size;) {
            ssize_t n = send(ends[1], data + at, size - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        shutdown(ends[1], SHUT_WR);
    });
    {
        ws::PDU_Service association(2);
        if (association.Accept(ends[0], nullptr)) {
            for (int message = 0; message < 32; ++message) {
                ws::DICOMCommandObject command;
                if (!association.ReceiveObject(&command)) break;
                if (command.GetUShort(0x0000, 0x0800) == 0x0101) continue;
                ws::DICOMDataObject dataSet;
                if (!association.ReceiveObject(&dataSet)) break;
            }
        }
        association.Abort(ws::kAbortFromServiceProvider, 0);
    }
    peer.join();
    close(ends[1]);
    return 0;
}
