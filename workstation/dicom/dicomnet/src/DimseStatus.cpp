/*
 * Sorts DIMSE status codes into classes, and gives each association request handlers of its own.
 * AssociationHandlers starts from a copy of the shared set and replaces the entries for which a
 * factory delivers a handler.
 */
#include "ws/dicomnet/RequestHandlers.h"

namespace ws {

// Status classes as the DIMSE services define them: warnings are 0001,
// 0107, 0116 and Bxxx; failures Axxx, Cxxx and the other 01xx and 02xx.
StatusClass ClassifyStatus(std::uint16_t code) {
    if (code == status::kSuccess) return StatusClass::Success;
    if (code == status::kPending || code == status::kPendingOptionalKeys) return StatusClass::Pending;
    if (code == status::kCancelled) return StatusClass::Cancelled;
    // The mask keeps the top four bits: 0xB007 gives 0xB000, a warning, while 0xA700 falls through
    // to Failure, as does any code not listed.
    if (code == 0x0001 || code == 0x0107 || code == 0x0116 || (code & 0xF000) == 0xB000) return StatusClass::Warning;
    return StatusClass::Failure;
}

AssociationHandlers::AssociationHandlers(const RequestHandlers& shared) : handlers_(shared) {
    // With no factory, or one that delivers nothing, the shared handler stays in the slot. own
    // keeps the new object alive; the slot only points to it.
    auto take = [](auto* factory, auto& own, auto*& slot, auto construct) {
        if (!factory) return;
        own = construct(*factory);
        if (own) slot = own.get();
    };
    take(shared.storeFactory, store_, handlers_.store, [](auto& f) { return f.ConstructStoreRequestHandler(); });
    take(shared.findFactory, find_, handlers_.find, [](auto& f) { return f.ConstructFindRequestHandler(); });
    take(shared.worklistFactory, worklist_, handlers_.worklist,
         [](auto& f) { return f.ConstructWorklistRequestHandler(); });
    take(shared.moveFactory, move_, handlers_.move, [](auto& f) { return f.ConstructMoveRequestHandler(); });
    take(shared.getFactory, get_, handlers_.get, [](auto& f) { return f.ConstructGetRequestHandler(); });
}

}  // namespace ws
