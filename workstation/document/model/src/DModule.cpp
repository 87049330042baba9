/*
 * Moves a module between its members and a DICOM file. Encode and Decode work through a data set
 * that lives only for the call and leave the content to the module's Write and Read; the remaining
 * helpers remove or add single elements for such a Write.
 */
#include "ws/model/DModule.h"

#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/VR.h"

#include <algorithm>

namespace ws {

void DModule::FromRecord(const DICOMRecord&) {}

bool DModule::Encode(const char* path, DICOMCoder* codec) {
    if (!path) return false;
    DICOMDataObject dataSet;
    if (!Write(dataSet)) return false;
    return dataSet.SaveFile(path, false, codec, kFilePart10Implicit);
}

bool DModule::Decode(const char* path, bool headerOnly, DICOMCoder* codec) {
    if (!path) return false;
    DICOMDataObject dataSet;
    if (!dataSet.LoadFile(path, headerOnly, codec)) return false;
    return Read(dataSet, path, false);
}

// The callback answers true for the elements to keep, that is, those whose tag is not listed.
void DModule::DropElements(DICOMObject& dataSet, std::initializer_list<std::uint32_t> tags) {
    dataSet.WalkAndRestore([&](VR* e) {
        return std::find(tags.begin(), tags.end(), DicomTag(e->group, e->element)) == tags.end();
    });
}

bool DModule::PushText(DICOMObject& dataSet, std::uint16_t group, std::uint16_t element, std::uint16_t vr,
                       std::string_view text) {
    if (text.empty()) return false;
    auto* e = new VR(group, element, static_cast<std::uint32_t>(text.size()), const_cast<char*>(text.data()), true);
    e->vr = vr;
    // Once pushed, the element belongs to the data set; a refused one is still owned here and must
    // be deleted.
    if (dataSet.Push(e)) return true;
    delete e;
    return false;
}

bool DModule::PushUShort(DICOMObject& dataSet, std::uint16_t group, std::uint16_t element, std::uint16_t value) {
    auto* e = new VR(group, element, 2, &value, true);
    e->vr = vr::US;
    if (dataSet.Push(e)) return true;
    delete e;
    return false;
}

}  // namespace ws
