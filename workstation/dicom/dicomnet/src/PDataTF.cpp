#include "ws/dicomnet/PDataTF.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ws {

namespace {
// PDV header inside the PDU: PDV length (4), context ID, control header.
constexpr std::uint32_t kPDVHeader = 6;
// A PDV length counts the context ID and the control header.
constexpr std::uint32_t kPDVLengthOverhead = 2;
}  // namespace

std::uint32_t PDataTF::FragmentSize(std::uint32_t peerMaximumLength) {
    std::uint32_t size = kMaxFragment;
    if (peerMaximumLength != 0 && peerMaximumLength - std::min(peerMaximumLength, kFragmentOverhead) < size) {
        // A maximum too small to carry data still gets one byte per PDU
        // rather than a fragment of 0 that would never finish.
        size = peerMaximumLength > kFragmentOverhead ? peerMaximumLength - kFragmentOverhead : 1;
    }
    return size;
}

// A PDV that claims more bytes than its PDU holds would take the next PDU's
// bytes as message data; the rest of the PDU is skipped and the read fails.
bool PDataTF::ReadPDV(Buffer& in) {
    if (remainingLength < kPDVHeader) {
        in.Skip(remainingLength);
        remainingLength = 0;
        return false;
    }
    in.ReadUInt32(pdvLength).ReadByte(pdvContextID).ReadByte(pdvControl);
    if (in.InputFailed()) return false;
    if (pdvLength < kPDVLengthOverhead || pdvLength > remainingLength - 4) {
        in.Skip(remainingLength - kPDVHeader);
        remainingLength = 0;
        return false;
    }
    if ((pdvControl & kCommandBit) && data.BytesIn() + (pdvLength - kPDVLengthOverhead) > kMaxCommandBytes) {
        remainingLength = 0;
        return false;
    }
    const std::uint32_t n = pdvLength - kPDVLengthOverhead;
    const bool spooling = !(pdvControl & kCommandBit) && !spoolFolder.empty() &&
                          (spool_ || data.BytesIn() + n > kSpoolThreshold);
    if (spooling) {
        if (!spool_ && !StartSpool()) return false;
        if (!CopyToSpool(in, n)) return false;
    } else if (!data.Prefetch(n)) {
        return false;
    }
    remainingLength -= pdvLength + 4;
    return true;
}

bool PDataTF::Read(Buffer& in) {
    in.ClearInputFailure();
    data.Link(&in);
    bool ok = true;
    oversize = false;
    if (remainingLength == 0) {
        in.ReadByte(reserved).ReadUInt32(pduLength);
        ok = !in.InputFailed();
        if (ok && maximumLength != 0 && pduLength > maximumLength) oversize = true, ok = false;
        if (ok) remainingLength = pduLength;
    }
    complete = 0;
    while (ok && remainingLength != 0) {
        ok = ReadPDV(in);
        if (ok && (pdvControl & kLastFragmentBit)) {
            complete = 1;
            messageContextID = pdvContextID;
            messageControl = pdvControl;
            break;
        }
    }
    // Unlinked, the decoder can never read past the message into the socket.
    data.Link(nullptr);
    return ok;
}

// An unnamed file in the spool folder (O_TMPFILE), or one unlinked at once
// where the file system has no unnamed files: nothing of a message is left
// behind whatever ends the association. What is already in memory moves
// there first.
bool PDataTF::StartSpool() {
    int fd = ::open(spoolFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string name = spoolFolder + "/.spool-XXXXXX";
        std::vector<char> path(name.begin(), name.end());
        path.push_back(0);
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(path.data());
    }
    if (fd < 0) return false;
    spool_ = ::fdopen(fd, "w+b");
    if (!spool_) {
        ::close(fd);
        return false;
    }
    spooled_ = 0;
    return CopyToSpool(data, data.BytesIn());
}

bool PDataTF::CopyToSpool(Buffer& from, std::uint64_t n) {
    std::uint8_t piece[Buffer::kReadPiece];
    while (n > 0) {
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof piece));
        if (!from.Read(piece, k) || std::fwrite(piece, 1, k, spool_) != k) return false;
        spooled_ += k;
        n -= k;
    }
    return true;
}

std::FILE* PDataTF::Spool() {
    if (!spool_) return nullptr;
    if (std::fflush(spool_) != 0) return nullptr;
    std::rewind(spool_);
    return spool_;
}

void PDataTF::DropSpool() {
    if (spool_) std::fclose(spool_);
    spool_ = nullptr;
    spooled_ = 0;
}

int PDataTF::Write(Buffer& out, std::uint32_t peerMaximumLength) {
    std::uint8_t* message = nullptr;
    long total = data.TakeOutput(&message);
    if (total == 0) return 1;
    if (total < 0) return 0;
    const std::uint32_t fragment = FragmentSize(peerMaximumLength);
    int ok = 1;
    out.ClearOutputFailure();
    for (std::size_t at = 0; ok && at < static_cast<std::size_t>(total);) {
        auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(fragment, total - at));
        bool last = at + piece == static_cast<std::size_t>(total);
        pdvControl = static_cast<std::uint8_t>((messageControl & ~kLastFragmentBit) |
                                               (last ? kLastFragmentBit : 0));
        out.WriteByte(kPDUType).WriteByte(0).WriteUInt32(piece + kFragmentOverhead);
        out.WriteUInt32(piece + kPDVLengthOverhead).WriteByte(messageContextID).WriteByte(pdvControl);
        out.Write(message + at, piece);
        ok = out.Flush() && !out.OutputFailed();
        at += piece;
    }
    std::free(message);
    return ok;
}

}  // namespace ws
