/*
 * Keeps the elements of one group ordered by element number, with a running sum of their coded
 * sizes for the group length element. Queued elements belong to the queue until popped.
 */
#include "ws/dicomdata/VRGroupPQueue.h"

#include <cstring>

namespace ws {

VRGroupPQueue::~VRGroupPQueue() {
    for (auto& [number, element] : elements_) delete element;
}

// On 0 the element stays with the caller: it is null, of another group, or its number is already
// taken by a different element.
int VRGroupPQueue::Push(VR* element) {
    if (!element || element->group != group) return 0;
    // Streams bring elements in ascending order: try the end first.
    auto at = elements_.empty() || elements_.rbegin()->first < element->element
                  ? elements_.emplace_hint(elements_.end(), element->element, element)
                  : elements_.emplace(element->element, element).first;
    if (at->second != element) return 0;
    groupLength += CodedSize(*element);
    return 1;
}

VR* VRGroupPQueue::FindElement(std::uint16_t number) const {
    auto at = elements_.find(number);
    return at == elements_.end() ? nullptr : at->second;
}

// The old element is not deleted here. With a groupLength of 100, a new size of 20 and an oldShare
// of 30, the sum becomes 90.
void VRGroupPQueue::Replace(VR* old, VR* element, std::uint32_t oldShare) {
    auto at = elements_.find(old->element);
    if (at == elements_.end() || at->second != old) return;
    at->second = element;
    groupLength += CodedSize(*element);
    groupLength = groupLength > oldShare ? groupLength - oldShare : 0;
}

VR* VRGroupPQueue::PopElement() {
    if (elements_.empty()) return nullptr;
    VR* element = elements_.begin()->second;
    elements_.erase(elements_.begin());
    return element;
}

VR* VRGroupPQueue::MakeGroupLength() {
    auto* element = new VR(group, 0x0000, 4, true);
    element->vr = vr::UL;
    if (element->data) {
        std::uint32_t value = groupLength;
        std::memcpy(element->data, &value, 4);
    }
    lengthElement = element;
    return element;
}

}  // namespace ws
