#pragma once
// A DICOM data set: a heap of group heaps. Elements are pushed in any order
// and read out, destructively, in ascending (group, element) order, each group
// led by a freshly made group-length element. An operation that only looks at
// every element pops them into a scratch data set and pushes them back.
//
// Ownership: a pushed element belongs to the data set; Pop hands it (and each
// group-length element) to the caller. Item data sets belong to their element.
// No locks: one thread at a time.

#include "dicom/VR.h"
#include "dicom/VRGroupPQueue.h"
#include "foundation/Array.h"
#include "foundation/PQueue.h"

#include <cstddef>
#include <cstdint>

namespace ws {

class DateTimeSegment;

// Element holding the tags of query keys added on the user's behalf, as the
// text "%u,%u,%u,%u,%u" of group * 65536 + element values.
inline constexpr std::uint16_t kHiddenKeysGroup = 0x7777;
inline constexpr std::uint16_t kHiddenKeysElement = 0x7777;

class DICOMObject : public PQueueOfPtr<VRGroupPQueue*> {
public:
    using ElementFunction = void (*)(VR* element, void* argument);

    DICOMObject() = default;
    // Deep copy; the source is walked and restored, so it cannot be const.
    explicit DICOMObject(DICOMObject& other);
    ~DICOMObject() override;
    DICOMObject& operator=(const DICOMObject&) = delete;

    virtual bool IsCommand() const { return false; }
    // 0 when refused; the item is then deleted when freeOnFailure is set.
    virtual int AddSequenceItem(DICOMObject* item, bool freeOnFailure);
    // 1 accepted (the data set owns it), 0 refused (still the caller's).
    virtual int Push(VR* element);
    virtual int Reset();
    // The next element in (group, element) order, or null when empty.
    virtual VR* Pop();

    bool PrepareReadOut();
    VR* Find(std::uint16_t group, std::uint16_t element);
    bool GetString(char* buffer, std::size_t size, std::uint16_t group, std::uint16_t element);
    std::uint16_t GetUShort(std::uint16_t group, std::uint16_t element);
    bool GetDateRange(DateTimeSegment& range, std::uint16_t group, std::uint16_t element, int kind);
    // Into a 65-byte buffer: at most 64 characters, zero-filled.
    bool GetSOPInstanceUID(char* buffer);
    bool GetStudyInstanceUID(char* buffer);
    bool GetSeriesInstanceUID(char* buffer);

    bool Copy(DICOMObject& source);
    bool CopyTemplate(DICOMObject& values, DICOMObject* templateSet);
    void ForEachElement(ElementFunction function, void* argument);
    std::uint32_t ComputeLength();
    void RemoveHiddenKeys();

    bool IsReadingOut() const { return readOut; }
    std::uint32_t Length() const { return length; }

    // Pops every element, lets `visit` decide whether to keep it (true) and
    // pushes the kept ones back; group lengths are dropped on the way.
    template <typename Visit>
    void WalkAndRestore(Visit visit);

protected:
    bool readOut = false;
    std::uint32_t length = 0;
    VR* lastPushed = nullptr;
    VRGroupPQueue* readGroup = nullptr;
    VRGroupPQueue* pushGroup = nullptr;
    Array<VRGroupPQueue*> groups;  // order of first appearance; the groups are ours

private:
    VRGroupPQueue* GroupFor(std::uint16_t group);
    VR* StartNextGroup();
    void RestoreFrom(DICOMObject& scratch);
    bool GetUID(char* buffer, std::uint16_t group, std::uint16_t element);
};

class DICOMDataObject : public DICOMObject {
public:
    DICOMDataObject() = default;
};

class DICOMCommandObject : public DICOMObject {
public:
    DICOMCommandObject() = default;
    bool IsCommand() const override { return true; }
};

template <typename Visit>
void DICOMObject::WalkAndRestore(Visit visit) {
    DICOMObject scratch;
    while (VR* element = Pop()) {
        if (element->element == 0x0000 || !visit(element)) {
            delete element;
            continue;
        }
        scratch.Push(element);
    }
    RestoreFrom(scratch);
}

}  // namespace ws
