// Data sets from outside as the workstation takes them in: a Part-10 memory
// image or a ZIP archive of them (LoadDataSets), each then normalised,
// named, labelled and de-identified.

#include <cstdint>

#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/dicomdata/DICOMObject.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    ws::Array<ws::DICOMDataObject> list;
    ws::LoadDataSets(data, size, list, 4);
    for (auto* node = list.First(); node; node = node->next) {
        ws::DICOMDataObject& set = node->element;
        char name[120];
        set.MakeFileName(name, sizeof name);
        char labels[4][4];
        set.GetOrientationLabels(labels);
        set.GetModality();
        set.Anonymize();
        set.CompleteIdentity();
    }
    return 0;
}
