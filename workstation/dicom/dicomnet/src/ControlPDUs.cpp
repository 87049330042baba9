#include "dicomnet/ControlPDUs.h"

#include "dicomdata/Buffer.h"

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
    if (length < kFieldBytes) {
        in.Skip(length);
        return false;
    }
    in.Read(field, kFieldBytes);
    if (length > kFieldBytes) in.Skip(length - kFieldBytes);
    return !in.InputFailed() && length == kFieldBytes;
}

int FourBytePDU::Write(Buffer& out) {
    length = kFieldBytes;
    out.ClearOutputFailure();
    out.WriteByte(pduType).WriteByte(0).WriteUInt32(length);
    out.Write(field, kFieldBytes);
    return out.Flush() && !out.OutputFailed() ? 1 : 0;
}

}  // namespace ws
