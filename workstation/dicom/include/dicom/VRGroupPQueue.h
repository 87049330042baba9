#pragma once
// The elements of one group, kept as a heap in element order, with the
// running count of bytes they take when coded with 8-byte element headers.

#include "dicom/VR.h"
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
    // The smallest element, or null.
    VR* PopElement();
    // A new (group, 0000) UL element holding groupLength.
    VR* MakeGroupLength();

    std::uint16_t group;
    std::uint32_t groupLength = 0;
    VR* lengthElement = nullptr;
};

// 8 + length, one more for an odd length: an element's share of the counts.
inline std::uint32_t CodedSize(const VR& element) {
    return 8u + element.length + (element.length & 1u);
}

}  // namespace ws
