// The record itself: its field table, value rules, levels and copies.

#include "ws/records/DICOMRecord.h"

#include "ws/foundation/TextHelpers.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace ws {
namespace {

// Keeps one record as 42 indexed texts plus four date and time ranges, with one table tying each
// index up to 40 to a tag and a database column. The levels are consecutive index ranges (0 to 7,
// 8 to 22, 23 to 31, 32 to 40), so a level is reset by a plain loop from its first field down.
// Text from outside enters through SetField, which trims, cuts and converts it; copies between
// records move the stored texts directly, as they have been through that already. The level value
// steers ResetFromLevel, which SetLevel and Clear use by setting a temporary level first.
struct FieldInfo {
    std::uint16_t group;
    std::uint16_t element;
    const char* column;
};

// Fields 0..40: tag (none for the file name) and column of the study database.
constexpr FieldInfo kFields[41] = {
    {0x0010, 0x0020, "PatID"},          {0x0010, 0x0010, "PatName"},
    {0x0010, 0x0040, "PatSex"},         {0x0010, 0x4000, "PatComments"},
    {0x0010, 0x1000, "PatOtherIDs"},    {0x0011, 0x0003, "PatRes3"},
    {0x0011, 0x0002, "PatRes2"},        {0x0011, 0x0001, "PatRes1"},
    {0x0020, 0x000D, "StInstUID"},      {0x0008, 0x0050, "StAccessionNum"},
    {0x0020, 0x0010, "StID"},           {0x0008, 0x0090, "StRefPhName"},
    {0x0008, 0x1060, "StReadPhName"},   {0x0020, 0x1208, "StNumImages"},
    {0x0008, 0x1030, "StDescr"},        {0x0008, 0x0061, "StModalities"},
    {0x0008, 0x0054, "StRetrieveAE"},   {0x0008, 0x1050, "StAdmin"},
    {0x0032, 0x000A, "StStatus"},       {0x0011, 0x0015, "StBodyParts"},
    {0x0011, 0x0013, "StRes3"},         {0x0011, 0x0012, "StRes2"},
    {0x0011, 0x0011, "StRes1"},         {0x0020, 0x000E, "SerInstUID"},
    {0x0008, 0x0060, "SerModality"},    {0x0020, 0x0011, "SerNumber"},
    {0x0018, 0x0015, "SerBodyPart"},    {0x0008, 0x103E, "SerDescr"},
    {0x0020, 0x1209, "SerNumImages"},   {0x0011, 0x0103, "SerRes3"},
    {0x0011, 0x0102, "SerRes2"},        {0x0011, 0x0101, "SerRes1"},
    {0x0008, 0x0018, "ImgSOPInstUID"},  {0x0020, 0x0013, "ImgNumber"},
    {0x0008, 0x0008, "ImgType"},        {0x0008, 0x0080, "ImgInstit"},
    {0x0020, 0x4000, "ImgComment"},     {0x0011, 0x1003, "ImgRes3"},
    {0x0011, 0x1002, "ImgRes2"},        {0x0011, 0x1001, "ImgRes1"},
    {0x0000, 0x0000, "Filename"},
};

// The group of the record's own private fields; no creator is ever written
// for them, so they stay in the database.
constexpr std::uint16_t kPrivateGroup = 0x0011;

std::mutex g_presetMutex;
std::string g_searchName = "? Search";
std::string g_last2DaysName = "? Last 2 days";

}  // namespace

const char* QueryPresetSearchName() {
    std::lock_guard lock(g_presetMutex);
    return g_searchName.c_str();
}

const char* QueryPresetLast2DaysName() {
    std::lock_guard lock(g_presetMutex);
    return g_last2DaysName.c_str();
}

// A null or empty argument leaves that name as it was, so one name can be replaced without the
// other.
void SetQueryPresetNames(const char* search, const char* last2Days) {
    std::lock_guard lock(g_presetMutex);
    if (search && *search) g_searchName = search;
    if (last2Days && *last2Days) g_last2DaysName = last2Days;
}

// "CR" is definite; "C*", "CR\PR", an empty text and null are not.
bool IsDefinite(const char* text) {
    return text && *text && !std::strpbrk(text, "*?\\");
}

DICOMRecord::DICOMRecord() { Clear(); }

DICOMRecord::DICOMRecord(const DICOMRecord& other) { Copy(other); }

DICOMRecord& DICOMRecord::operator=(const DICOMRecord& other) {
    if (this != &other) Copy(other);
    return *this;
}

// The pointer leads into the record's own string and holds only until that field is changed or the
// record is destroyed.
const char* DICOMRecord::GetField(int index) const {
    if (index < 0 || index >= rec::kFieldCount) return nullptr;
    return field[index].c_str();
}

void DICOMRecord::SetField(int index, const char* text) {
    // A null text keeps the old value, whereas an empty or all-blank one clears the field below.
    if (index < 0 || index >= rec::kFieldCount || !text) return;
    std::string_view v(text);
    std::size_t begin = v.find_first_not_of(' ');
    if (begin == std::string_view::npos) {
        field[index].clear();
        return;
    }
    std::size_t end = v.find_last_not_of(' ');
    // For " AB " begin is 1 and end is 2, so 2 + 1 - 1 = 2 characters are kept. The limit is
    // applied before the character set conversion.
    std::string value(v.substr(begin, std::min(end + 1 - begin, rec::kMaxFieldText)));
    // Texts of an ISO_IR 144 object are held in the program's own code page
    // (characters it lacks become blanks; without a converter the text stays).
    if (cyrillic) CyrillicToAnsi(value, 1);
    field[index] = std::move(value);
}

const char* DICOMRecord::GetFieldByTag(std::uint16_t group, std::uint16_t element) const {
    // The loop ends before the file name, whose table row holds tag (0000,0000); otherwise a
    // search for that tag would return the path.
    for (int i = 0; i < rec::Filename; ++i)
        if (kFields[i].group == group && kFields[i].element == element) return field[i].c_str();
    return nullptr;
}

const char* DICOMRecord::FindInField(int index, const char* text) const {
    if (!text || index < 0 || index >= rec::kFieldCount) return nullptr;
    return std::strstr(field[index].c_str(), text);
}

bool DICOMRecord::GetTag(int index, std::uint16_t& group, std::uint16_t& element) {
    // Both outputs are zeroed first, so a refused index, the file name included, leaves
    // (0000,0000) and not old values.
    group = element = 0;
    if (index < 0 || index >= rec::Filename) return false;
    group = kFields[index].group;
    element = kFields[index].element;
    return true;
}

const char* DICOMRecord::GetColumnName(int index) {
    // Unlike GetTag this accepts the file name, which has a column but no tag; the extra key (41)
    // has neither.
    return index >= 0 && index <= rec::Filename ? kFields[index].column : nullptr;
}

const char* DICOMRecord::GetLevelName(int value) {
    static const char* const kNames[] = {nullptr, "Pat", "St", "Ser", "Img"};
    return value >= 1 && value <= 4 ? kNames[value] : nullptr;
}

// The first field of a level is also its key field, which KeyFieldOfLevel relies on. Any value
// outside 1 to 3 gives the image key, so callers check the range themselves.
int DICOMRecord::GetFirstField(int value) {
    switch (value) {
        case kLevelPatient: return 0;
        case kLevelStudy: return rec::StInstUID;
        case kLevelSeries: return rec::SerInstUID;
        default: return rec::ImgSOPInstUID;
    }
}

// Each result is one below the first field of the next level, and the two switches must change
// together. The 255 for an unknown level is no valid index, so a loop up to it needs its own
// bound.
int DICOMRecord::GetLastField(int value) {
    switch (value) {
        case kLevelPatient: return 7;
        case kLevelStudy: return 22;
        case kLevelSeries: return 31;
        case kLevelImage: return rec::Filename;
        default: return 255;
    }
}

bool DICOMRecord::IsKeyField(int index) {
    return index == rec::PatID || index == rec::StInstUID || index == rec::SerInstUID ||
           index == rec::ImgSOPInstUID;
}

int DICOMRecord::KeyFieldOfLevel(int value) {
    return value >= 1 && value <= 4 ? GetFirstField(value) : -1;
}

// The access list has an ordinary tag in group 0008, so the group test would let it through and it
// is excluded by index.
bool DICOMRecord::IsDataSetField(int index) {
    return index >= 0 && index < rec::Filename && index != rec::StAdmin &&
           kFields[index].group != kPrivateGroup;
}

void DICOMRecord::SetLevelValue(int value) {
    level = static_cast<std::uint8_t>(std::clamp(value, 0, 4));
}

// Keeps the levels down to value and makes everything deeper a wildcard. SetLevel(2) resets fields
// 23 to 41 and leaves the level at 2. Image level is refused, since nothing lies below it, and the
// level then stays unchanged.
void DICOMRecord::SetLevel(int value) {
    if (value < 1 || value > 3) return;
    // ResetFromLevel reads the member, so it must point one level deeper during the call.
    level = static_cast<std::uint8_t>(value + 1);
    ResetFromLevel();
    level = static_cast<std::uint8_t>(value);
}

// Birth ranges belong to the patient level and study ranges to the study level, so a reset from
// series or image keeps all four. A level of 0 changes nothing.
void DICOMRecord::ResetFromLevel() {
    if (level < 1 || level > 4) return;
    for (int i = GetFirstField(level); i <= rec::Filename; ++i) field[i] = "*";
    if (level == kLevelPatient) {
        birthTime.Reset();
        birthDate.Reset();
    }
    if (level <= kLevelStudy) {
        studyTime.Reset();
        studyDate.Reset();
    }
    // The loop above stops at field 40, so the extra key is reset by itself, whatever the level.
    field[rec::ExtraKey] = "*";
}

void DICOMRecord::Clear() {
    // The reset does nothing at level 0, so the level is patient while it runs and becomes 0
    // afterwards.
    level = kLevelPatient;
    ResetFromLevel();
    level = 0;
    state = 0;
    cyrillic = false;
}

// The four key fields, the level, the state and the character set flag stay; the file name and the
// extra key are wildcarded too.
void DICOMRecord::WildcardNonKeys() {
    for (int i = 0; i < rec::kFieldCount; ++i)
        if (!IsKeyField(i)) field[i] = "*";
    birthTime.Reset();
    birthDate.Reset();
    studyTime.Reset();
    studyDate.Reset();
}

// The copy constructor and the assignment both rely on this list, so a new member has to be added
// here or copies will lose it.
bool DICOMRecord::Copy(const DICOMRecord& other) {
    if (this == &other) return true;
    for (int i = 0; i < rec::kFieldCount; ++i) field[i] = other.field[i];
    birthTime = other.birthTime;
    birthDate = other.birthDate;
    studyTime = other.studyTime;
    studyDate = other.studyDate;
    level = other.level;
    state = other.state;
    cyrillic = other.cyrillic;
    return true;
}

// Without clear the other fields and the level stay; with it they are reset, and the level ends at
// 0.
void DICOMRecord::CopyKeys(const DICOMRecord& other, bool clear) {
    if (clear) Clear();
    for (int key : {rec::PatID, rec::StInstUID, rec::SerInstUID, rec::ImgSOPInstUID})
        field[key] = other.field[key];
}

// Root 1 starts at the study level, any other value at the patient level. This overrides the level
// copied from source.
void DICOMRecord::SetTopLevel(int root, const DICOMRecord* source) {
    if (source) Copy(*source);
    else Clear();
    level = root == 1 ? kLevelStudy : kLevelPatient;
}

bool DICOMRecord::FormatBirthDate(std::string& out, bool dicomForm) const {
    return birthDate.FormatDate(out, dicomForm);
}

bool DICOMRecord::FormatStudyDate(std::string& out, bool dicomForm) const {
    return studyDate.FormatDate(out, dicomForm);
}

bool DICOMRecord::FormatStudyTime(std::string& out, bool dicomForm) const {
    return studyTime.FormatTime(out, dicomForm);
}

bool DICOMRecord::FormatStudyDateTime(std::string& out, bool dicomForm) const {
    // The DICOM form joins both ranges into one value; the display form shows the date range and
    // only the start of the time range, as in " 09:05".
    if (dicomForm) {
        DateTimeSegment joined;
        joined.SetDatesAndTimes(studyDate, studyTime);
        return joined.FormatDateTime(out, true);
    }
    if (!studyDate.FormatDate(out, false)) return false;
    DateTime start = studyTime.GetStart();
    if (start.HasTime()) {
        char clock[16];
        std::snprintf(clock, sizeof clock, " %02d:%02d", start.Hour(), start.Minute());
        out += clock;
    }
    return true;
}

// A file or folder entry borrows image fields: the path is in the file name, the mark in ImgType
// and the size in ImgNumber, with -1 for a folder.
void DICOMRecord::SetFileEntry(const char* path, const char* key, bool isFolder, long long size) {
    SetField(rec::Filename, path ? path : "");
    SetField(rec::ExtraKey, key ? key : "");
    // Assigned directly because SetField would trim the single blank of a file to an empty text.
    field[rec::ImgType] = isFolder ? "." : " ";
    field[rec::ImgNumber] = std::to_string(isFolder ? -1 : static_cast<int>(size));
}

// Text that is no number, such as the "*" of a new record, reads as size 0. The returned path
// points into the record.
const char* DICOMRecord::GetFileEntry(long long& size, bool& isFolder) const {
    size = std::atoll(field[rec::ImgNumber].c_str());
    isFolder = !field[rec::ImgType].empty() && field[rec::ImgType][0] == '.';
    return field[rec::Filename].c_str();
}

// When no file time can be had, dateTime is set to the present and the result is false, so the
// caller has a usable value either way.
bool DICOMRecord::GetFileTime(DateTime& dateTime, char which) const {
    if (dateTime.SetFromFileTime(field[rec::Filename], which)) return true;
    dateTime.SetNow();
    return false;
}

}  // namespace ws
