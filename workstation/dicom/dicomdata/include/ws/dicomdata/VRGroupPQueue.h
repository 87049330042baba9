#pragma once
// The elements of one group, kept in element order, with the running count
// of bytes they take when coded with 8-byte element headers. Insert, find
// and taking the smallest are logarithmic whatever order the elements come
// in: a peer may send a group of 65 535 elements in any order.

#include "ws/dicomdata/VR.h"

#include <cstdint>
#include <map>

namespace ws {

class VRGroupPQueue {
public:
    using Elements = std::map<std::uint16_t, VR*>;

    explicit VRGroupPQueue(std::uint16_t groupNumber) : group(groupNumber) {}
    // Elements still queued are freed (a data set normally pops them first).
    ~VRGroupPQueue();
    VRGroupPQueue(const VRGroupPQueue&) = delete;
    VRGroupPQueue& operator=(const VRGroupPQueue&) = delete;

    bool operator<(const VRGroupPQueue& other) const { return group < other.group; }

    // 0 when the element belongs to another group or its number is queued.
    int Push(VR* element);
    // The queued element with this element number, or null.
    VR* FindElement(std::uint16_t element) const;
    // Puts `element` in the place of the queued `old` (same tag) and takes
    // old's share off groupLength; old is the caller's afterwards.
    void Replace(VR* old, VR* element, std::uint32_t oldShare);
    // The smallest element, or null.
    VR* PopElement();
    // A new (group, 0000) UL element holding groupLength.
    VR* MakeGroupLength();

    std::uint32_t Count() const { return static_cast<std::uint32_t>(elements_.size()); }
    // The queued elements in element order, for walks that must not change
    // the group.
    const Elements& InOrder() const { return elements_; }

    std::uint16_t group;
    std::uint32_t groupLength = 0;
    VR* lengthElement = nullptr;

private:
    Elements elements_;
};

// 8 + length, one more for an odd length: an element's share of the counts.
inline std::uint32_t CodedSize(const VR& element) {
    return 8u + element.length + (element.length & 1u);
}

}  // namespace ws
