/*
 * Reads and writes the PDUs whose whole body is one four-byte field, and turns the source and
 * reason codes of a rejection into text for logs and reports. Write puts out the type byte itself,
 * but Read starts at the reserved byte, so the caller must have consumed the type already.
 */
#include "ws/dicomnet/ControlPDUs.h"

#include "ws/dicomdata/Buffer.h"

namespace ws {

namespace {
// The one length these PDUs have.
constexpr std::uint32_t kFieldBytes = 4;
}  // namespace

// A length other than 4 is malformed: the bytes it announces are still
// consumed so that the stream stays on PDU boundaries.
bool FourBytePDU::Read(Buffer& in) {
    in.ClearInputFailure();
    in.ReadByte(reserved1).ReadUInt32(length);
    if (in.InputFailed()) return false;
    // A length of 2 skips two bytes and leaves field untouched; a length of 10 fills field, skips
    // the other 6 and still gives false.
    if (length < kFieldBytes) {
        in.Skip(length);
        return false;
    }
    in.Read(field, kFieldBytes);
    if (length > kFieldBytes) in.Skip(length - kFieldBytes);
    return !in.InputFailed() && length == kFieldBytes;
}

// A reason has meaning only together with its source: 2 is an unsupported context name from the
// user, but an unsupported protocol version from ACSE.
const char* RejectionReasonText(std::uint8_t source, std::uint8_t reason) {
    switch (source) {
        case kRejectByUser:
            switch (reason) {
                case 1: return "no-reason-given";
                case 2: return "application-context-name-not-supported";
                case 3: return "calling-AE-title-not-recognized";
                case 7: return "called-AE-title-not-recognized";
                default: return "reserved";
            }
        case kRejectByACSE:
            return reason == 1 ? "no-reason-given" : reason == 2 ? "protocol-version-not-supported" : "reserved";
        case kRejectByPresentation:
            return reason == 1 ? "temporary-congestion" : reason == 2 ? "local-limit-exceeded" : "reserved";
        default:
            return "reserved";
    }
}

int FourBytePDU::Write(Buffer& out) {
    length = kFieldBytes;
    out.ClearOutputFailure();
    out.WriteByte(pduType).WriteByte(0).WriteUInt32(length);
    out.Write(field, kFieldBytes);
    return out.Flush() && !out.OutputFailed() ? 1 : 0;
}

}  // namespace ws
