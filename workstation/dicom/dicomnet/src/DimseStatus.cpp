#include "ws/dicomnet/RequestHandlers.h"

namespace ws {

// Status classes as the DIMSE services define them: warnings are 0001,
// 0107, 0116 and Bxxx; failures Axxx, Cxxx and the other 01xx and 02xx.
StatusClass ClassifyStatus(std::uint16_t code) {
    if (code == status::kSuccess) return StatusClass::Success;
    if (code == status::kPending || code == status::kPendingOptionalKeys) return StatusClass::Pending;
    if (code == status::kCancelled) return StatusClass::Cancelled;
    if (code == 0x0001 || code == 0x0107 || code == 0x0116 || (code & 0xF000) == 0xB000) return StatusClass::Warning;
    return StatusClass::Failure;
}

}  // namespace ws
