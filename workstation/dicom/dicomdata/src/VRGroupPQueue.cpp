#include "dicomdata/VRGroupPQueue.h"

#include <cstring>

namespace ws {

VRGroupPQueue::~VRGroupPQueue() {
    while (VR* element = PopElement()) delete element;
}

int VRGroupPQueue::Push(VR* element) {
    if (!element || element->group != group) return 0;
    groupLength += CodedSize(*element);
    if (Count() == 0 || element->element > highestElement) highestElement = element->element;
    PQueueOfPtr<VR*>::Push(element);
    return 1;
}

VR* VRGroupPQueue::FindElement(std::uint16_t number) {
    if (Count() == 0 || number > highestElement) return nullptr;
    for (auto* node = First(); node; node = node->next) {
        if (node->element->element == number) return node->element;
    }
    return nullptr;
}

void VRGroupPQueue::Replace(VR* old, VR* element, std::uint32_t oldShare) {
    for (auto* node = First(); node; node = node->next) {
        if (node->element != old) continue;
        node->element = element;
        groupLength += CodedSize(*element);
        groupLength = groupLength > oldShare ? groupLength - oldShare : 0;
        return;
    }
}

VR* VRGroupPQueue::PopElement() {
    if (Count() == 0) return nullptr;
    return PQueueOfPtr<VR*>::Pop();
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
