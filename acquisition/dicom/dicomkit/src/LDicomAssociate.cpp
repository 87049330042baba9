/*
 * Keeps the presentation contexts of an association in a list and answers questions about them by
 * searching it from the front. Lookups by id share one search, and an unknown id becomes a neutral
 * answer in the getters. Lookups by abstract syntax give the id of the first match, or 0, which is
 * no valid id since DICOM uses odd numbers from 1 to 255.
 */
#include "acq/dicomkit/LDicomAssociate.h"

#include <algorithm>

namespace dicomkit {

// Adding an id again replaces the whole context in its place, so a result stored there before is
// lost.
void LDicomAssociate::AddPresentation(std::uint8_t id, std::string abstractSyntax,
                                      std::vector<std::string> transferSyntaxes, bool proposeScpRole) {
    PresentationContext context;
    context.id = id;
    context.abstractSyntax = std::move(abstractSyntax);
    context.transferSyntaxes = std::move(transferSyntaxes);
    context.proposeScpRole = proposeScpRole;
    auto existing = std::find_if(contexts_.begin(), contexts_.end(), [id](const auto& c) { return c.id == id; });
    if (existing != contexts_.end())
        *existing = std::move(context);
    else
        contexts_.push_back(std::move(context));
}

// The pointer leads into the vector and may dangle once a context is added.
const PresentationContext* LDicomAssociate::Find(std::uint8_t id) const {
    auto found = std::find_if(contexts_.begin(), contexts_.end(), [id](const auto& c) { return c.id == id; });
    return found != contexts_.end() ? &*found : nullptr;
}

std::uint8_t LDicomAssociate::FindAbstract(std::string_view abstractSyntax) const {
    for (const auto& context : contexts_)
        if (context.abstractSyntax == abstractSyntax) return context.id;
    return 0;
}

std::uint8_t LDicomAssociate::FindAccepted(std::string_view abstractSyntax) const {
    for (const auto& context : contexts_)
        if (context.abstractSyntax == abstractSyntax && context.result == kPresentationAccepted) return context.id;
    return 0;
}

int LDicomAssociate::GetResult(std::uint8_t id) const {
    const PresentationContext* context = Find(id);
    return context != nullptr ? context->result : kPresentationNotNegotiated;
}

std::string LDicomAssociate::GetAbstract(std::uint8_t id) const {
    const PresentationContext* context = Find(id);
    return context != nullptr ? context->abstractSyntax : std::string();
}

std::string LDicomAssociate::GetTransfer(std::uint8_t id, int index) const {
    const PresentationContext* context = Find(id);
    if (context == nullptr || index < 0) return {};
    // Once a result is known, index 0 alone has an answer; before that the index runs through the
    // proposed syntaxes in their order.
    if (context->result != kPresentationNotNegotiated) return index == 0 ? context->acceptedTransferSyntax : "";
    return static_cast<std::size_t>(index) < context->transferSyntaxes.size() ? context->transferSyntaxes[index] : "";
}

}  // namespace dicomkit
