#pragma once
// P-DATA-TF (0x04): a DIMSE message cut into presentation data values.
// Reading gathers the fragments of one message (possibly over many PDUs)
// into `data`; writing cuts the message queued in `data` into PDUs of at most
// 4,096 data bytes, and never longer than the peer announced.
//
// A PDU longer than the maximum this side announced is refused at its
// header, before any of its bytes is held, and so is a command set that
// grows past kMaxCommandBytes: what a peer declares never decides what is
// allocated beyond what this side agreed to. With a spool folder, a data set
// that grows past kSpoolThreshold goes on in a file there (unnamed, gone
// with its descriptor) instead of memory, and is decoded from it.

#include "ws/dicomdata/Buffer.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace ws {

class PDataTF {
public:
    static constexpr std::uint8_t kPDUType = 0x04;
    // Largest fragment this toolkit sends.
    static constexpr std::uint32_t kMaxFragment = 4096;
    // PDU bytes around a fragment: PDV length (4), context ID, control header.
    static constexpr std::uint32_t kFragmentOverhead = 6;
    // Message control header bits.
    static constexpr std::uint8_t kCommandBit = 0x01;
    static constexpr std::uint8_t kLastFragmentBit = 0x02;
    // A command set holds a few short elements; no peer needs more.
    static constexpr std::size_t kMaxCommandBytes = 64 * 1024;
    // Data-set bytes held in memory before the rest goes to the spool.
    static constexpr std::size_t kSpoolThreshold = 4 << 20;

    PDataTF() = default;
    ~PDataTF() { DropSpool(); }
    PDataTF(const PDataTF&) = delete;
    PDataTF& operator=(const PDataTF&) = delete;

    // After the PDU type byte, or in the middle of a PDU whose remaining
    // length is not 0. False for a malformed PDU (a PDV that does not fit in
    // its PDU), one over the maximum length (`oversize`, nothing of it
    // read), a command set over its limit, or a stream that ended;
    // `complete` tells whether a whole message is now in `data`.
    bool Read(Buffer& in);
    // Sends the message queued in data's output; 1 when every PDU left (a
    // message of 0 bytes sends nothing).
    int Write(Buffer& out, std::uint32_t peerMaximumLength);
    // Fragment size for a peer's announced maximum length (0: no limit).
    static std::uint32_t FragmentSize(std::uint32_t peerMaximumLength);
    // The message's bytes in the spool file (positioned at its start), or
    // null when they are all in `data`; dropped with DropSpool.
    std::FILE* Spool();
    std::uint64_t SpooledBytes() const { return spooled_; }
    void DropSpool();

    std::uint8_t messageContextID = 0;
    std::uint8_t messageControl = 0;
    int complete = 0;
    std::uint32_t remainingLength = 0;
    // The longest PDU accepted (this side's announced maximum length); 0:
    // any.
    std::uint32_t maximumLength = 0;
    bool oversize = false;
    // Where large data sets are spooled ("": they stay in memory).
    std::string spoolFolder;
    LinkedBuffer data;
    std::uint8_t pduType = kPDUType;
    std::uint8_t reserved = 0;
    std::uint32_t pduLength = 0;
    std::uint32_t pdvLength = 0;
    std::uint8_t pdvContextID = 0;
    std::uint8_t pdvControl = 0;

private:
    bool ReadPDV(Buffer& in);
    bool StartSpool();
    bool CopyToSpool(Buffer& from, std::uint64_t n);

    std::FILE* spool_ = nullptr;
    std::uint64_t spooled_ = 0;
};

}  // namespace ws
