/*
 * Queues the elements of one group and adds up their coded size on each push, for the group-length
 * element made from that total.
 */
#include "dicom/VRGroupPQueue.h"

#include <cstring>

namespace ws {

VRGroupPQueue::~VRGroupPQueue() {
    while (VR* element = PopElement()) delete element;
}

int VRGroupPQueue::Push(VR* element) {
    if (!element || element->group != group) return 0;
    // A 5-byte value adds 8 + 5 + 1 = 14. Popping subtracts nothing, so the total still covers
    // elements already taken out.
    groupLength += CodedSize(*element);
    PQueueOfPtr<VR*>::Push(element);
    return 1;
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
