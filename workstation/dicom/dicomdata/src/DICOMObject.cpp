/*
 * Holds a data set as element queues kept in a map by group number, together with a running count
 * of its coded length. Push files an element and AddSequenceItem hangs items on the element pushed
 * last. Pop empties the set in ascending group order, and from its first call until it returns
 * null the set refuses new elements. Copying, visiting and key removal go through WalkAndRestore,
 * whose callback answers whether an element stays. Elements are owned by the set once pushed and
 * by the caller once popped.
 */
#include "ws/dicomdata/DICOMObject.h"

#include "ws/foundation/DateTimeSegment.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace ws {

namespace {
// Coded overhead of a sequence and of each of its items (item tag and
// length, delimiter), counted so that group lengths cover them.
constexpr std::uint32_t kSequenceOverhead = 16;
constexpr std::uint32_t kItemOverhead = 16;
// Overhead of one group in the running count: its group-length element.
constexpr std::uint32_t kGroupOverhead = 12;
}  // namespace

DICOMObject::DICOMObject(DICOMObject& other) { Copy(other); }

DICOMObject::~DICOMObject() {
    Reset();
    for (auto& [number, group] : groups) delete group;
    for (auto& [number, group] : readQueue) delete group;
    delete readGroup;
}

// Tries the group of the last push first, as elements tend to arrive group by group, then the map.
// A group made here adds its group-length element to length, which StartNextGroup takes off again.
VRGroupPQueue* DICOMObject::GroupFor(std::uint16_t group) {
    if (pushGroup && pushGroup->group == group) return pushGroup;
    auto at = groups.lower_bound(group);
    if (at != groups.end() && at->first == group) return at->second;
    auto* made = new (std::nothrow) VRGroupPQueue(group);
    if (!made) return nullptr;
    length += kGroupOverhead;
    // lower_bound stopped at the first higher group, which is just where the new one belongs, so
    // the insertion needs no second search.
    groups.emplace_hint(at, group, made);
    return made;
}

// A result of 1 means the set has taken the element, which may already be deleted; on 0 it still
// belongs to the caller, who must free it.
int DICOMObject::Push(VR* element) {
    if (readOut || !element) return 0;
    // The undefined-length marker is not a byte count, so the element is held with length 0.
    if (element->length == kUndefinedLength) element->length = 0;
    if (element->element == 0x0000) {
        delete element;  // group lengths are made anew on read-out
        return 1;
    }
    VRGroupPQueue* group = GroupFor(element->group);
    if (!group) return 0;
    // A tag occurs once per group: a second element with the same tag replaces the first. Pushing
    // the very same pointer again changes only where later items attach.
    if (VR* old = group->FindElement(element->element)) {
        if (old != element) ReplaceElement(*group, old, element);
        lastPushed = element;
        pushGroup = group;
        return 1;
    }
    lastPushed = element;
    pushGroup = group;
    length += CodedSize(*element);
    group->Push(element);
    return 1;
}

// An element's share of the running counts: its coded size, and for a
// sequence the overheads AddSequenceItem counted with its items.
static std::uint32_t ShareOf(const VR& element) {
    // Two items of length 100 and 50 add 16 + 116 + 66 = 198 to the coded size of their sequence.
    std::uint32_t share = CodedSize(element);
    if (!element.sequence) return share;
    share += kSequenceOverhead;
    for (auto* node = element.sequence->First(); node; node = node->next) {
        share += node->element->Length() + kItemOverhead;
    }
    return share;
}

void DICOMObject::ReplaceElement(VRGroupPQueue& group, VR* old, VR* element) {
    // Must be worked out while the old element and its items still exist, as they are deleted
    // below.
    std::uint32_t share = ShareOf(*old);
    group.Replace(old, element, share);
    length += CodedSize(*element);
    // The counts are unsigned, so the subtraction stops at 0 instead of wrapping. With length 100,
    // a new size of 20 and an old share of 50, the result is 120 - 50 = 70.
    length = length > share ? length - share : 0;
    delete old;
}

// Moves all groups to readQueue. Find searches groups, so it finds nothing until the read-out is
// over and elements are pushed again.
bool DICOMObject::PrepareReadOut() {
    if (groups.empty()) return false;
    readQueue.swap(groups);
    groups.clear();
    readGroup = nullptr;
    readOut = true;
    return true;
}

VR* DICOMObject::StartNextGroup() {
    // The end of the read-out: clearing readOut lets Push work again, and the push pointers are
    // dropped because what they named has been handed out or deleted.
    if (readQueue.empty()) {
        readOut = false;
        pushGroup = nullptr;
        lastPushed = nullptr;
        return nullptr;
    }
    readGroup = readQueue.begin()->second;
    // Out of the map, the group is held by readGroup alone, and Pop deletes it once it is empty.
    readQueue.erase(readQueue.begin());
    length -= kGroupOverhead;
    return readGroup->MakeGroupLength();
}

// Each call gives one element, which the caller then owns. Every group opens with its group-length
// element, followed by its own elements. Null marks the end, and an empty set returns it without
// entering the read-out.
VR* DICOMObject::Pop() {
    if (!readOut && !PrepareReadOut()) return nullptr;
    for (;;) {
        if (!readGroup) return StartNextGroup();
        if (VR* element = readGroup->PopElement()) {
            std::uint32_t size = CodedSize(*element);
            readGroup->groupLength -= size;
            length -= size;
            return element;
        }
        delete readGroup;
        readGroup = nullptr;
    }
}

// Also works in the middle of a read-out: the loop finishes it, and the last Pop clears readOut.
int DICOMObject::Reset() {
    while (VR* element = Pop()) delete element;
    readGroup = nullptr;
    pushGroup = nullptr;
    lastPushed = nullptr;
    // Pop takes off only each element's coded size, so what sequences added for their items is
    // cleared here.
    length = 0;
    return 1;
}

// On success the sequence owns the item. On refusal it is deleted only if freeOnFailure is set,
// otherwise the caller keeps it.
int DICOMObject::AddSequenceItem(DICOMObject* item, bool freeOnFailure) {
    auto refuse = [&] {
        if (freeOnFailure) delete item;
        return 0;
    };
    if (readOut || !lastPushed || !item || !pushGroup) return refuse();
    if (!lastPushed->sequence) {
        lastPushed->sequence = new (std::nothrow) Array<DICOMObject*>();
        if (!lastPushed->sequence) return refuse();
        pushGroup->groupLength += kSequenceOverhead;
        length += kSequenceOverhead;
    }
    lastPushed->sequence->Add(item);
    // The item's length is read now, so the item should be complete before it is added. A first
    // item of length 100 adds 16 + 116 = 132 in all, a second one of the same length 116.
    std::uint32_t grown = item->length + kItemOverhead;
    pushGroup->groupLength += grown;
    length += grown;
    return 1;
}

// The element stays owned by the set; the pointer dies when the element is replaced, popped or
// reset.
VR* DICOMObject::Find(std::uint16_t group, std::uint16_t element) {
    auto at = groups.find(group);
    return at == groups.end() ? nullptr : at->second->FindElement(element);
}

// The buffer is zeroed first, so it ends in a zero even on failure or when the value is cut. With
// size 65 a value of 70 bytes yields its first 64.
bool DICOMObject::GetString(char* buffer, std::size_t size, std::uint16_t group,
                            std::uint16_t element) {
    if (!buffer || size == 0) return false;
    std::memset(buffer, 0, size);
    VR* found = Find(group, element);
    if (!found || !found->data || found->length == 0) return false;
    std::size_t n = found->length < size - 1 ? found->length : size - 1;
    std::memcpy(buffer, found->data, n);
    return true;
}

// Gives 0 both for a missing element and for a value of 0; use Find to tell them apart.
std::uint16_t DICOMObject::GetUShort(std::uint16_t group, std::uint16_t element) {
    VR* found = Find(group, element);
    std::uint16_t value = 0;
    if (found) found->GetUShort(value, 1);
    return value;
}

bool DICOMObject::GetDateRange(DateTimeSegment& range, std::uint16_t group,
                               std::uint16_t element, int kind) {
    range.Reset();
    char text[64];
    // A missing or empty element is no error: the range stays reset and the result is true.
    if (!GetString(text, sizeof text, group, element)) return true;
    return range.Parse(text, kind);
}

bool DICOMObject::GetUID(char* buffer, std::uint16_t group, std::uint16_t element) {
    // The buffer must hold 65 bytes, the 64 characters a UID may have and the closing zero.
    return GetString(buffer, 65, group, element);
}

bool DICOMObject::GetSOPInstanceUID(char* buffer) { return GetUID(buffer, 0x0008, 0x0018); }
bool DICOMObject::GetStudyInstanceUID(char* buffer) { return GetUID(buffer, 0x0020, 0x000D); }
bool DICOMObject::GetSeriesInstanceUID(char* buffer) { return GetUID(buffer, 0x0020, 0x000E); }

// Moves the elements rather than copying them, so scratch ends up empty. It must be another
// object, because this one is reset first.
void DICOMObject::RestoreFrom(DICOMObject& scratch) {
    Reset();
    while (VR* element = scratch.Pop()) Push(element);
}

bool DICOMObject::Copy(DICOMObject& source) {
    // Without this test the Reset below would destroy the source.
    if (&source == this) return true;
    Reset();
    transferSyntax = source.transferSyntax;
    bool ok = true;
    // The callback returns true even when a copy fails, so the source keeps all its elements and
    // the copy goes on with the rest.
    source.WalkAndRestore([&](VR* element) {
        auto* copy = new VR();
        if (copy->Copy(*element) && Push(copy)) return true;
        delete copy;
        ok = false;
        return true;
    });
    return ok;
}

// The template decides which elements exist and values supplies their contents. A template element
// missing from values keeps the template's own value; one that only values has is left out.
bool DICOMObject::CopyTemplate(DICOMObject& values, DICOMObject* templateSet) {
    if (!templateSet) return Copy(values);
    if (templateSet == this || &values == this) return false;
    Reset();
    bool ok = true;
    templateSet->WalkAndRestore([&](VR* element) {
        VR* from = values.Find(element->group, element->element);
        auto* copy = new VR();
        if (copy->Copy(from ? *from : *element) && Push(copy)) return true;
        delete copy;
        ok = false;
        return true;
    });
    return ok;
}

// Visits leaves depth first: a sequence with items is not passed to the function itself, only the
// elements inside it are.
void DICOMObject::ForEachElement(ElementFunction function, void* argument) {
    if (!function) return;
    WalkAndRestore([&](VR* element) {
        if (!element->HasItems()) {
            function(element, argument);
            return true;
        }
        for (auto* node = element->sequence->First(); node; node = node->next) {
            node->element->ForEachElement(function, argument);
        }
        return true;
    });
}

// Counts afresh instead of using the running length: 8 bytes of header plus the value, so a value
// of 10 bytes adds 18. Items add their own totals without sequence or item overhead.
std::uint32_t DICOMObject::ComputeLength() {
    std::uint32_t total = 0;
    WalkAndRestore([&](VR* element) {
        if (element->HasItems()) {
            for (auto* node = element->sequence->First(); node; node = node->next) {
                total += node->element->ComputeLength();
            }
        } else {
            total += 8u + (element->data ? element->length : 0u);
        }
        return true;
    });
    // One group-length element per group: count the groups after the walk.
    total += kGroupOverhead * static_cast<std::uint32_t>(groups.size());
    return total;
}

namespace {

// Wildcards, and the backslash that separates multiple values, make a key indefinite.
bool IsDefiniteKey(const char* text) { return text && *text && !std::strpbrk(text, "*?\\"); }

}  // namespace

bool DICOMObject::AddHiddenKeys(const char* patientID, const char* patientName, const char* studyDate) {
    // Earlier hidden keys go first; otherwise the test below would take them for the caller's own
    // and leave them off the new list.
    RemoveHiddenKeys();
    unsigned added[3] = {0, 0, 0};  // patient name, patient ID, study date
    auto addKey = [this](std::uint16_t group, std::uint16_t element, const char* text, unsigned& slot) {
        // A key already present belongs to the caller, so it is neither changed nor listed for
        // removal.
        if (Find(group, element)) return;
        std::string value(text);
        if (value.size() % 2) value.push_back(' ');  // texts are padded with a blank
        auto* key = new VR(group, element, static_cast<std::uint32_t>(value.size()), value.data(), true);
        if (!Push(key)) {
            delete key;
            return;
        }
        slot = (static_cast<unsigned>(group) << 16) | element;
    };
    if (IsDefiniteKey(patientID)) addKey(0x0010, 0x0020, patientID, added[1]);
    if (IsDefiniteKey(patientName)) addKey(0x0010, 0x0010, patientName, added[0]);
    if (studyDate && *studyDate) addKey(0x0008, 0x0020, studyDate, added[2]);
    if (!added[0] && !added[1] && !added[2]) return false;
    char text[64] = {};
    // If only the patient ID was added, its tag 0x00100020 gives the text "0,1048608,0,0,0".
    int n = std::snprintf(text, sizeof text, "%u,%u,%u,0,0", added[0], added[1], added[2]);
    // Two zero bytes end the list, so that a reader finds its terminator.
    auto* marker = new VR(kHiddenKeysGroup, kHiddenKeysElement, static_cast<std::uint32_t>(n + 2), text, true);
    if (!Push(marker)) {
        delete marker;
        return false;
    }
    return true;
}

// Reads the marker back into tags; the text of AddHiddenKeys with only a patient ID yields the
// single tag 1048608. An absent or unreadable marker yields an empty list.
std::vector<std::uint32_t> DICOMObject::HiddenKeyTags() {
    VR* marker = Find(kHiddenKeysGroup, kHiddenKeysElement);
    if (!marker) return {};
    unsigned listed[5] = {0, 0, 0, 0, 0};
    int count = 0;
    const std::uint8_t* d = marker->data;
    std::uint32_t n = marker->length;
    // Read only a text that ends within the value.
    if (d && n > 8 && (d[n - 1] == 0 || d[n - 2] == 0 || d[n - 3] == 0)) {
        count = std::sscanf(reinterpret_cast<const char*>(d), "%u,%u,%u,%u,%u", &listed[0],
                            &listed[1], &listed[2], &listed[3], &listed[4]);
    }
    // Four numbers are enough for a valid list; with fewer, none of them is used.
    if (count < 4) return {};
    std::vector<std::uint32_t> tags;
    for (int i = 0; i < count; ++i)
        if (listed[i] != 0) tags.push_back(listed[i]);
    return tags;
}

void DICOMObject::RemoveHiddenKeys() {
    if (!Find(kHiddenKeysGroup, kHiddenKeysElement)) return;
    // The list must be read before the walk, which drops the marker it comes from.
    const std::vector<std::uint32_t> listed = HiddenKeyTags();
    WalkAndRestore([&](VR* element) {
        // Returning false removes the element from the set, here the marker and below each listed
        // key.
        if (element->group == kHiddenKeysGroup && element->element == kHiddenKeysElement) return false;
        const std::uint32_t tag = (static_cast<std::uint32_t>(element->group) << 16) | element->element;
        return std::find(listed.begin(), listed.end(), tag) == listed.end();
    });
}

}  // namespace ws
