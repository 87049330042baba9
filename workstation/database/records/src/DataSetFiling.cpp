#include "ws/records/DataSetFiling.h"

#include "platform/InsideFolder.h"
#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/foundation/FileHelpers.h"
#include "ws/records/DICOMRecord.h"

#include <string>

namespace ws {
namespace {

// Subfolder names are the record's description in file-name form.
constexpr int kDescriptionSize = 65;
constexpr std::size_t kFileNameSize = 120;

}  // namespace

bool SaveToFolder(DICOMObject& dataSet, const char* folder, bool keepSource, DICOMRecord* record, bool noWrite) {
    if (!folder || !*folder) return false;
    DICOMRecord temporary;
    DICOMRecord& r = record ? *record : temporary;
    r.LoadFromObject(dataSet, nullptr);
    std::string description = r.GetDescription(kDescriptionSize, true);
    char name[kFileNameSize];
    dataSet.MakeFileName(name, sizeof name);
    std::filesystem::path subfolder = std::filesystem::path(folder) / description;
    std::filesystem::path path = subfolder / name;
    // Names come from the object: the path is checked to stay in the folder
    // before anything is made or written (for every arrival: the cheap way
    // when its two names are plain and neither is a link).
    if (!platform::IsEntryPathInsideFolder(folder, {description, name})) return false;
    if (!CreateFolder(subfolder.c_str())) return false;
    r.SetField(rec::Filename, path.string());
    if (noWrite) return true;
    return dataSet.SaveFile(path.c_str(), keepSource, nullptr, 2);
}

bool AppendStudyReport(DICOMObject& dataSet, std::FILE* file) {
    DICOMRecord r;
    r.LoadFromObject(dataSet, "");
    return r.AppendReport(file);
}

void UseStudyReports() { SetDataSetReporter(&AppendStudyReport); }

}  // namespace ws
