// Records and DICOM data sets: filling a record from an object, writing a
// record into one, query identifiers and the stepping of the query level.

#include "ws/records/DICOMRecord.h"

#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/VR.h"
#include "ws/foundation/TextHelpers.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ws {
namespace {

// Moves values between records and data sets in both directions. Loading settles the character set
// first, then reads the four levels from patient to image, and last decides the query level.
// Writing sends each text through AddElement, whose mode decides what goes in: 0 takes definite
// texts only, 1 takes texts that are not empty, and 2 takes everything. Updating a stored file
// combines both: the record's definite values are written into a temporary set, merged into the
// loaded object and saved under the same path.
constexpr std::uint16_t kQueryLevelGroup = 0x0008, kQueryLevelElement = 0x0052;
constexpr std::uint16_t kCharacterSetGroup = 0x0008, kCharacterSetElement = 0x0005;
constexpr std::uint16_t kStudyDateElement = 0x0020, kStudyTimeElement = 0x0030;
constexpr std::uint16_t kBirthDateElement = 0x0030, kBirthTimeElement = 0x0032;
constexpr std::uint16_t kPatientGroup = 0x0010, kStudyGroup = 0x0008;
// Storage Media File-Set ID, asked for with every study-level query.
constexpr std::uint16_t kMediaGroup = 0x0088, kMediaElement = 0x0130;
// Specific Character Set of Cyrillic objects.
constexpr const char* kCyrillicCharacterSet = "ISO_IR 144";
// A Part-10 stream shorter than preamble, prefix and one element is no file.
constexpr std::size_t kMinPart10Length = 132;

// The buffer starts zeroed and has room for the longest field text and its terminator, so an
// element that yields no text gives an empty string.
std::string ReadText(DICOMObject& dataSet, std::uint16_t group, std::uint16_t element, bool& present) {
    std::string buffer(rec::kMaxFieldText + 1, '\0');
    present = dataSet.GetString(buffer.data(), buffer.size(), group, element);
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

// Indexed by level; entry 0 is null, so callers check for 1 to 4 first.
const char* const kLevelNames[] = {nullptr, "PATIENT", "STUDY", "SERIES", "IMAGE"};

// A list field as one multi-valued element ("CR\PR"), whichever separator
// the database kept it with. Where only definite values go (mode 0), a list
// goes when each of its values is definite.
void AddListElement(DICOMObject& dataSet, std::uint16_t group, std::uint16_t element, const char* list, int mode) {
    std::vector<std::string> values = DICOMRecord::ListValues(list);
    std::string joined;
    // An empty list does not count as definite. "CR,PR" becomes "CR\PR" and is definite because
    // each of its two values is.
    bool definite = !values.empty();
    for (const std::string& value : values) {
        if (!joined.empty()) joined += '\\';
        joined += value;
        definite = definite && IsDefinite(value.c_str());
    }
    if (mode == 0 && !definite) return;
    // Mode 0 is passed on as 2 because the joined text holds a backslash, which AddElement would
    // refuse as not definite. The check on the single values has already been made above.
    DICOMRecord::AddElement(dataSet, group, element, values.empty() ? list : joined.c_str(), mode == 0 ? 2 : mode);
}

}  // namespace

// The modes differ for wildcards: "*" is refused in mode 0, but in modes 1 and 2 it becomes an
// element with no value. An empty text is added in mode 2 only.
bool DICOMRecord::AddElement(DICOMObject& dataSet, std::uint16_t group, std::uint16_t element,
                             const char* text, int mode) {
    if (!text) text = "";
    if (mode == 0 && !IsDefinite(text)) return false;
    if (mode == 1 && !*text) return false;
    // In a DICOM query an element without a value matches everything, which is what a text of
    // wildcards alone means. A pattern with content, such as "A*", is kept as it is.
    std::string value = HasNonWildcard(text) ? text : "";
    auto created = std::make_unique<VR>(group, element, 0u, false);
    // DICOM values have an even length: "1.2.3" with 5 characters gets a zero byte as a UID, other
    // texts get a blank. The element is created first because it tells which applies.
    if (value.size() % 2) value.push_back(created->IsUID() ? '\0' : ' ');
    // The extra byte keeps the request above zero for an empty value; malloc(0) may return null,
    // which would look like a failure here.
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(value.size() + 1));
    if (!bytes) return false;
    std::memcpy(bytes, value.data(), value.size());
    created->SetData(bytes, static_cast<std::uint32_t>(value.size()), 1);
    // Until Push succeeds the element belongs to this function and is deleted on return; after
    // that the data set owns it, so release must follow at once.
    if (!dataSet.Push(created.get())) return false;
    created.release();
    return true;
}

// Adds the text as stored, without the joining that WriteToObject does for the modalities.
bool DICOMRecord::AddField(DICOMObject& dataSet, int index, int mode) const {
    std::uint16_t group, element;
    if (!IsDataSetField(index) || !GetTag(index, group, element)) return false;
    return AddElement(dataSet, group, element, field[index].c_str(), mode);
}

// An invalid level is set to 0 as well as refused, which is why the method is not const.
bool DICOMRecord::AddQueryLevel(DICOMObject& dataSet) {
    if (level < 1 || level > 4) {
        level = 0;
        return false;
    }
    return AddElement(dataSet, kQueryLevelGroup, kQueryLevelElement, kLevelNames[level], 2);
}

void DICOMRecord::ReadRange(DICOMObject& dataSet, DateTimeSegment& range, std::uint16_t group,
                            std::uint16_t element, int kind, bool onlyWhenBound) {
    DateTimeSegment read;
    dataSet.GetDateRange(read, group, element, kind);
    // With onlyWhenBound an empty range in the data set leaves the old one alone; otherwise it
    // replaces it.
    if (!onlyWhenBound || !read.IsEmpty()) range = read;
}

// Fills the fields of the current level and leaves all deeper ones as "*". At series level 23 to
// 31 are read and 32 to 41 are wildcards. With withUpper, 0 to 22 are also taken, but only where
// the object has a definite value, so keys already known survive an incomplete answer.
bool DICOMRecord::ReadLevel(DICOMObject& dataSet, bool withUpper) {
    if (level < 1 || level > 4) return false;
    ResetFromLevel();
    int first = GetFirstField(level);
    bool present = false;
    if (withUpper && level >= kLevelStudy) {
        for (int i = 0; i < first; ++i) {
            std::uint16_t group, element;
            if (!IsDataSetField(i) || !GetTag(i, group, element)) continue;
            std::string value = ReadText(dataSet, group, element, present);
            if (IsDefinite(value.c_str())) SetField(i, value);
        }
    }
    // The second bound keeps the file name out at image level, as it has no tag to read.
    for (int i = first; i <= GetLastField(level) && i < rec::Filename; ++i) {
        std::uint16_t group, element;
        // Fields that live in the database only are never taken from objects.
        if (!IsDataSetField(i) || !GetTag(i, group, element)) {
            // Empty and not "*", since a loaded object simply has no value for these.
            field[i].clear();
            continue;
        }
        SetField(i, ReadText(dataSet, group, element, present));
    }
    if (withUpper && level >= kLevelStudy) {
        // The reset has emptied the study ranges only when the level is study; at series and image
        // level all four ranges keep their old bounds unless the object brings new ones.
        ReadRange(dataSet, birthTime, kPatientGroup, kBirthTimeElement, DateTime::kTime, true);
        ReadRange(dataSet, birthDate, kPatientGroup, kBirthDateElement, DateTime::kDate, true);
        ReadRange(dataSet, studyTime, kStudyGroup, kStudyTimeElement, DateTime::kTime, true);
        ReadRange(dataSet, studyDate, kStudyGroup, kStudyDateElement, DateTime::kDate, true);
    } else if (level == kLevelPatient) {
        ReadRange(dataSet, birthTime, kPatientGroup, kBirthTimeElement, DateTime::kTime, false);
        ReadRange(dataSet, birthDate, kPatientGroup, kBirthDateElement, DateTime::kDate, false);
    } else if (level == kLevelStudy) {
        ReadRange(dataSet, studyTime, kStudyGroup, kStudyTimeElement, DateTime::kTime, false);
        ReadRange(dataSet, studyDate, kStudyGroup, kStudyDateElement, DateTime::kDate, false);
    }
    return true;
}

// Succeeds even when the data set has none of the elements; the fields are then empty.
bool DICOMRecord::LoadFromObject(DICOMObject& dataSet, const char* fileName) {
    bool present = false;
    // Must come before any field is read, because SetField converts by this flag.
    cyrillic = ReadText(dataSet, kCharacterSetGroup, kCharacterSetElement, present) == kCyrillicCharacterSet;
    // The order matters: each ReadLevel first resets its own and all deeper levels, so going
    // upwards would wipe what was just read.
    for (int l = kLevelPatient; l <= kLevelImage; ++l) {
        level = static_cast<std::uint8_t>(l);
        ReadLevel(dataSet, false);
    }
    char queryLevel[13] = {};
    level = 0;
    if (dataSet.GetString(queryLevel, sizeof queryLevel, kQueryLevelGroup, kQueryLevelElement)) {
        // Three letters are compared ("PAT", "STU", "SER", "IMA"), so padding such as "STUDY "
        // does no harm. If several occur, the deepest wins.
        for (int l = kLevelPatient; l <= kLevelImage; ++l)
            if (std::strstr(queryLevel, std::string(kLevelNames[l], 3).c_str())) level = static_cast<std::uint8_t>(l);
    }
    // Without a recognised query level, the level is derived from the record's keys.
    if (level == 0) level = static_cast<std::uint8_t>(DetectKeyLevel());
    // The file name is a path, not a DICOM text: it is kept as it is.
    field[rec::Filename] = fileName ? fileName : "";
    return true;
}

bool DICOMRecord::LoadFromFile(const char* path) {
    if (!path) return false;
    DICOMDataObject dataSet;
    if (!dataSet.LoadFile(path, true)) return false;
    return LoadFromObject(dataSet, path);
}

bool DICOMRecord::LoadFromMemory(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes || length < kMinPart10Length) return false;
    DICOMDataObject dataSet;
    if (!dataSet.LoadFromMemory(bytes, length, true)) return false;
    // The data came from memory, so the file name stays a wildcard.
    return LoadFromObject(dataSet, "*");
}

void DICOMRecord::AddRange(DICOMObject& dataSet, const DateTimeSegment& range, std::uint16_t group,
                           std::uint16_t element, bool time, int mode) const {
    std::string text;
    // A range that cannot be formatted counts as empty, so modes 0 and 1 add nothing and mode 2
    // adds an element without a value.
    if (!(time ? range.FormatTime(text, true) : range.FormatDate(text, true))) text.clear();
    if (text.size() > 63) text.resize(63);
    AddElement(dataSet, group, element, text.c_str(), mode);
}

// With a template, only elements it holds are written; without one, all are. The template must not
// be dataSet itself, which is reset before the template is read.
void DICOMRecord::WriteToObject(DICOMObject& dataSet, DICOMObject* templateSet, int mode) const {
    dataSet.Reset();
    auto wanted = [templateSet](std::uint16_t group, std::uint16_t element) {
        return !templateSet || templateSet->Find(group, element) != nullptr;
    };
    // The query level is repeated from the template and not taken from the record's own level.
    if (templateSet && templateSet->Find(kQueryLevelGroup, kQueryLevelElement)) {
        char text[64] = {};
        templateSet->GetString(text, sizeof text, kQueryLevelGroup, kQueryLevelElement);
        AddElement(dataSet, kQueryLevelGroup, kQueryLevelElement, text, 2);
    }
    for (int i = 0; i < rec::Filename; ++i) {
        std::uint16_t group, element;
        if (!IsDataSetField(i) || !GetTag(i, group, element) || !wanted(group, element)) continue;
        if (i == rec::StModalities) AddListElement(dataSet, group, element, field[i].c_str(), mode);
        else AddElement(dataSet, group, element, field[i].c_str(), mode);
    }
    // The four ranges have no entry in the field table, so the loop above cannot reach them.
    if (wanted(kPatientGroup, kBirthTimeElement))
        AddRange(dataSet, birthTime, kPatientGroup, kBirthTimeElement, true, mode);
    if (wanted(kStudyGroup, kStudyTimeElement)) AddRange(dataSet, studyTime, kStudyGroup, kStudyTimeElement, true, mode);
    if (wanted(kPatientGroup, kBirthDateElement))
        AddRange(dataSet, birthDate, kPatientGroup, kBirthDateElement, false, mode);
    if (wanted(kStudyGroup, kStudyDateElement)) AddRange(dataSet, studyDate, kStudyGroup, kStudyDateElement, false, mode);
}

void DICOMRecord::ApplyToObject(DICOMObject& dataSet) const {
    DICOMDataObject values;
    // Mode 0 leaves out wildcards and empty texts, so these never erase what the object already
    // holds.
    WriteToObject(values, nullptr, 0);
    dataSet.WalkAndRestore([&values](VR* element) { return values.Find(element->group, element->element) == nullptr; });
    // Pop hands over ownership, so an element that is not passed on has to be deleted here. Group
    // lengths (element 0000) are dropped, as they describe the temporary set and not the merged
    // one.
    while (VR* element = values.Pop()) {
        if (element->element == 0x0000 || !dataSet.Push(element)) delete element;
    }
}

bool DICOMRecord::UpdateFile() const {
    const char* path = field[rec::Filename].c_str();
    if (!*path) return false;
    DICOMDataObject dataSet;
    if (!dataSet.LoadFile(path, false)) return false;
    ApplyToObject(dataSet);
    // Explicit VR, as the database stores objects: private elements keep
    // their VR.
    return dataSet.SaveFile(path, false, nullptr, 3);
}

void DICOMRecord::UpdateFrom(const DICOMRecord& other, bool writeFile) {
    // Key fields never change, so the record keeps its identity. Fields kept only in the database
    // are taken too, while a text like "CR\PR" is not definite and is passed over.
    for (int i = 0; i < rec::Filename; ++i)
        if (!IsKeyField(i) && IsDefinite(other.field[i].c_str())) field[i] = other.field[i];
    DateTimeSegment DICOMRecord::*ranges[] = {&DICOMRecord::birthTime, &DICOMRecord::birthDate,
                                              &DICOMRecord::studyTime, &DICOMRecord::studyDate};
    for (auto range : ranges)
        if (!(other.*range).IsEmpty()) this->*range = other.*range;
    // The file written is the one named by this record; the loop above stops before the file name,
    // so the other record's path is not taken over.
    if (writeFile) UpdateFile();
}

}  // namespace ws
