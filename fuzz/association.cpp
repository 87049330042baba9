// The acceptor's side of an association, fed what a peer sends: the request
// is negotiated (every peer accepted), then each request is read and served
// by the DIMSE acceptor (with no services behind it, so every request is
// read whole and answered), data sets decoded with the transfer syntax of
// their context, deflated ones included, until the stream ends or a
// protocol error aborts.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "ws/dicomdata/RTC.h"
#include "ws/dicomnet/NegotiationSettings.h"
#include "ws/dicomnet/PDU_Service.h"
#include "ws/dicomnet/SCProvider.h"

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
        association.GetSocket().SetTimeout(1);
        if (association.Accept(ends[0], nullptr)) {
            ws::SCProvider provider(2, ws::RequestHandlers{});
            ws::CancelSlot cancelSlot;
            for (int message = 0; message < 32; ++message) {
                ws::DICOMCommandObject request;
                if (!association.ReceiveObject(&request)) break;
                if (!provider.Dispatch(association, request, &cancelSlot)) break;
            }
        }
        association.Abort(ws::kAbortFromServiceProvider, 0);
    }
    peer.join();
    close(ends[1]);
    return 0;
}
