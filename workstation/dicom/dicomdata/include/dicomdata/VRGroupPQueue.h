#pragma once
// The elements of one group, kept as a heap in element order, with the
// running count of bytes they take when coded with 8-byte element headers.

#include "dicomdata/VR.h"
#include "foundation/PQueue.h"

#include <cstdint>

namespace ws {

class VRGroupPQueue : public PQueueOfPtr<VR*> {
public:
    explicit VRGroupPQueue(std::uint16_t groupNumber) : group(groupNumber) {}
    // Elements still queued are freed (a data set normally pops them first).
    ~VRGroupPQueue() override;

    bool operator<(const VRGroupPQueue& other) const { return group < other.group; }

    // 0 when the element belongs to another group.
    int Push(VR* element);
    // The queued element with this element number, or null. Elements arrive
    // in ascending order from a stream, so the scan runs only for a number
    // not above the highest one queued.
    VR* FindElement(std::uint16_t element);
    // Puts `element` in the place of the queued `old` (same tag, so the heap
    // order holds) and takes old's share off groupLength; old is the
    // caller's afterwards.
    void Replace(VR* old, VR* element, std::uint32_t oldShare);
    // The smallest element, or null.
    VR* PopElement();
    // A new (group, 0000) UL element holding groupLength.
    VR* MakeGroupLength();

    std::uint16_t group;
    std::uint32_t groupLength = 0;
    VR* lengthElement = nullptr;
    std::uint16_t highestElement = 0;
};

// 8 + length, one more for an odd length: an element's share of the counts.
inline std::uint32_t CodedSize(const VR& element) {
    return 8u + element.length + (element.length & 1u);
}

}  // namespace ws
