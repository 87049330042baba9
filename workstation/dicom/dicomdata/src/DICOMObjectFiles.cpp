// The data set's entry points to the coder: files, memory images and the
// meta group. A temporary coder is made when the caller gives none.

#include "CoderTags.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/DICOMCoder.h"

namespace ws {

// The data set's entry points complete the identity of what they read, so
// the workstation never holds an object without its keys; the coder itself
// reads files as they are.
bool DICOMObject::LoadFile(const char* path, bool headerOnly, DICOMCoder* service) {
    if (!path) return false;
    DICOMCoder temporary;
    if (!(service ? *service : temporary).ReadFile(path, this, headerOnly)) return false;
    CompleteIdentity();
    return true;
}

bool DICOMObject::SaveFile(const char* path, bool keepSource, DICOMCoder* service, int format) {
    if (!path) return false;
    DICOMCoder temporary;
    return (service ? *service : temporary).WriteFile(path, format, this, keepSource);
}

bool DICOMObject::LoadFromMemory(const std::uint8_t* bytes, std::size_t byteCount, bool headerOnly,
                                 DICOMCoder* service) {
    if (!bytes || byteCount < 2) return false;
    DICOMCoder temporary;
    if (!(service ? *service : temporary).ReadMemoryFile(bytes, byteCount, this, headerOnly)) return false;
    CompleteIdentity();
    return true;
}

long DICOMObject::SaveToMemory(std::uint8_t** bytes, DICOMCoder* service) {
    if (!bytes) return 0;
    *bytes = nullptr;
    DICOMCoder temporary;
    LinkedBuffer buffer;
    if (!(service ? *service : temporary).EncodeToBuffer(buffer, this)) {
        Reset();
        return -1;
    }
    long n = buffer.TakeOutput(bytes);
    return n > 0 ? n : -1;
}

// The meta group is one group queue: it leaves the data set whole, without
// a walk over the other elements.
void DICOMObject::SplitMetaGroup(DICOMObject* meta) {
    if (readOut || !Find(tag::kMetaGroup, tag::kMetaVersion)) return;
    auto at = groups.find(tag::kMetaGroup);
    VRGroupPQueue* group = at->second;
    groups.erase(at);
    std::uint32_t share = 12 + group->groupLength;
    length = length > share ? length - share : 0;
    if (pushGroup == group) pushGroup = nullptr;
    while (VR* element = group->PopElement()) {
        if (element == lastPushed) lastPushed = nullptr;
        if (!meta || !meta->Push(element)) delete element;
    }
    delete group;
}

bool DICOMObject::HasCompressedFrames() { return Find(tag::kPixelGroup, tag::kFrameOffsets) != nullptr; }

}  // namespace ws
