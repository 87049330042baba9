// C-FIND and C-MOVE identifiers built from a record, and the stepping of
// the query level through an archive's information model.

#include "ws/records/DICOMRecord.h"

#include "ws/dicomdata/DICOMObject.h"
#include "ws/foundation/TextHelpers.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace ws {
namespace {

// Query information models of an archive.
constexpr int kStudyRoot = 1;
// This model ends at the study, so ChangeLevel refuses the step from study to series under it.
constexpr int kPatientStudyOnly = 2;

// Dates and times live in the record's range members, not in its field array, so they are added
// and checked by these explicit tags.
constexpr std::uint16_t kStudyGroup = 0x0008, kStudyDateElement = 0x0020, kStudyTimeElement = 0x0030;
constexpr std::uint16_t kPatientGroup = 0x0010, kBirthDateElement = 0x0030, kBirthTimeElement = 0x0032;
constexpr std::uint16_t kMediaGroup = 0x0088, kMediaElement = 0x0130;

}  // namespace

namespace {

// The whole value of an element without its padding; false when absent.
bool WholeValue(DICOMObject& identifier, std::uint16_t group, std::uint16_t element, std::string& value) {
    // An element that is present without data yields true and an empty value, which callers can
    // tell from an absent one. Only trailing spaces and zero bytes are removed; leading blanks
    // stay.
    VR* found = identifier.Find(group, element);
    if (!found) return false;
    value.assign(found->data ? reinterpret_cast<const char*>(found->data) : "", found->data ? found->length : 0);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
    return true;
}

std::string TagText(std::uint16_t group, std::uint16_t element) {
    char text[16];
    std::snprintf(text, sizeof text, "(%04X,%04X)", group, element);
    return text;
}

}  // namespace

// Stops at the first problem, and checks text lengths before ranges, so an identifier with both
// faults reports TooLong. `why` may be null and is written only when the result is not Fits.
IdentifierCheck DICOMRecord::CheckIdentifier(DICOMObject& identifier, std::string* why) {
    std::string value;
    for (int i = 0; i < rec::Filename; ++i) {
        std::uint16_t group, element;
        if (!IsDataSetField(i) || !GetTag(i, group, element) || !WholeValue(identifier, group, element, value)) continue;
        // Measured after the padding is gone, so a value at the limit is not refused for its
        // trailing pad character.
        if (value.size() <= rec::kMaxFieldText) continue;
        if (why) *why = TagText(group, element) + " key of " + std::to_string(value.size()) + " characters";
        return IdentifierCheck::TooLong;
    }
    struct RangeKey {
        std::uint16_t group, element;
        int kind;
    };
    static constexpr RangeKey kRanges[] = {{kStudyGroup, kStudyDateElement, DateTime::kDate},
                                           {kStudyGroup, kStudyTimeElement, DateTime::kTime},
                                           {kPatientGroup, kBirthDateElement, DateTime::kDate},
                                           {kPatientGroup, kBirthTimeElement, DateTime::kTime}};
    // A range is read from 63 characters at most; no date or time range
    // comes near that.
    constexpr std::size_t kMaxRangeText = 63;
    for (const RangeKey& key : kRanges) {
        // An absent or empty range key sets no condition and is passed over.
        if (!WholeValue(identifier, key.group, key.element, value) || value.empty()) continue;
        DateTimeSegment range;
        // The length test comes first, so an overlong value is reported as Invalid without being
        // parsed. The message quotes at most 64 of its characters.
        if (value.size() <= kMaxRangeText && range.Parse(value.c_str(), key.kind)) continue;
        if (why) *why = TagText(key.group, key.element) + " key \"" + value.substr(0, 64) + "\" is no date or time";
        return IdentifierCheck::Invalid;
    }
    return IdentifierCheck::Fits;
}

// Adds the attributes wanted back at one level, not that level's unique key, which BuildQuery adds
// itself. The ranges need separate AddRange calls, whose flag is true for times and false for
// dates. A level outside the four adds nothing.
void DICOMRecord::AddReturnKeys(DICOMObject& dataSet, int queryLevel) const {
    auto fields = [&](std::initializer_list<int> list) {
        for (int i : list) AddField(dataSet, i, 2);
    };
    switch (queryLevel) {
        case kLevelImage:
            fields({rec::ImgNumber, rec::ImgType, rec::ImgInstit, rec::ImgComment});
            break;
        case kLevelSeries:
            fields({rec::SerModality, rec::SerNumber, rec::SerBodyPart, rec::SerDescr, rec::SerNumImages});
            break;
        case kLevelStudy:
            AddRange(dataSet, studyDate, kStudyGroup, kStudyDateElement, false, 2);
            AddRange(dataSet, studyTime, kStudyGroup, kStudyTimeElement, true, 2);
            // Body parts (a private field) stay in the database: AddField skips them.
            fields({rec::StAccessionNum, rec::StID, rec::StNumImages, rec::StRefPhName, rec::StReadPhName,
                    rec::StDescr, rec::StBodyParts, rec::StModalities, rec::StRetrieveAE, rec::StStatus});
            AddElement(dataSet, kMediaGroup, kMediaElement, "*", 2);
            break;
        case kLevelPatient:
            AddField(dataSet, rec::PatName, 2);
            AddRange(dataSet, birthDate, kPatientGroup, kBirthDateElement, false, 2);
            AddRange(dataSet, birthTime, kPatientGroup, kBirthTimeElement, true, 2);
            fields({rec::PatSex, rec::PatComments, rec::PatOtherIDs});
            break;
        default: break;
    }
}

// With return keys this builds a query, without them just the unique keys that pick out objects.
// An unusable level returns false before `dataSet` is reset; a key refused later returns false
// with the keys added so far still in it.
bool DICOMRecord::BuildQuery(DICOMObject& dataSet, bool withReturnKeys, int root) {
    int m = withReturnKeys ? 2 : 0;
    // A level of 0 means not chosen yet and is derived from the filled-in keys. A query looks one
    // level below them, so a record with a study key asks for series, while a build without return
    // keys stays at the key's own level. The choice is stored in the record.
    if (level == 0) level = static_cast<std::uint8_t>(std::min(DetectKeyLevel() + (withReturnKeys ? 1 : 0), 4));
    if (level < kLevelPatient || level > kLevelImage) return false;
    dataSet.Reset();
    AddQueryLevel(dataSet);
    bool studyRoot = root == kStudyRoot;
    // Walks from the query level up to the patient, since a request below the top must also name
    // its parents. A series query under the study root adds the series key, then the study key,
    // and skips the patient. Return keys go in for the query level alone.
    for (int l = level; l >= kLevelPatient; --l) {
        bool queryLevel = l == level;
        if (l == kLevelPatient && studyRoot) {
            // Study root has no patient level: a study query with return keys
            // asks for the patient's attributes at the study level instead.
            if (level == kLevelStudy && withReturnKeys) {
                AddField(dataSet, rec::PatID, 2);
                AddReturnKeys(dataSet, kLevelPatient);
            }
            continue;
        }
        if (!AddField(dataSet, KeyFieldOfLevel(l), queryLevel ? m : 0)) return false;
        if (withReturnKeys && queryLevel) AddReturnKeys(dataSet, l);
    }
    if (!withReturnKeys) {
        std::string date;
        bool anyRange = !birthTime.GetStart().IsEmpty() || !birthDate.GetStart().IsEmpty() ||
                        !studyTime.GetStart().IsEmpty() || !studyDate.GetStart().IsEmpty();
        // The date stays empty unless at least one of the four ranges has a start; it is cut to 63
        // characters before it is handed over with the patient's ID and name.
        if (anyRange) FormatStudyDate(date, true);
        if (date.size() > 63) date.resize(63);
        dataSet.AddHiddenKeys(field[rec::PatID].c_str(), field[rec::PatName].c_str(), date.c_str());
        return true;
    }
    // Matching keys of deeper levels that the user filled in.
    for (int i = rec::Filename - 1; i > GetLastField(level); --i)
        if (HasNonWildcard(field[i].c_str())) AddField(dataSet, i, 2);
    // The study ranges are not in the field array, so the loop above cannot pick them up. At study
    // level AddReturnKeys has already added them; at patient level they are added here when the
    // formatted text is longer than two characters.
    if (level == kLevelPatient) {
        std::string text;
        if (studyDate.FormatDate(text, true) && text.size() > 2)
            AddElement(dataSet, kStudyGroup, kStudyDateElement, text.c_str(), 2);
        if (studyTime.FormatTime(text, true) && text.size() > 2)
            AddElement(dataSet, kStudyGroup, kStudyTimeElement, text.c_str(), 2);
    }
    return true;
}

// Moves one level and returns false, with the record unchanged, when the model has no such step.
// Under the study root a study can go deeper to series but not up to patient. A level outside the
// four never moves.
bool DICOMRecord::ChangeLevel(bool deeper, int root) {
    int next = 0;
    switch (level) {
        case kLevelPatient: next = deeper ? kLevelStudy : 0; break;
        case kLevelStudy:
            next = deeper ? (root == kPatientStudyOnly ? 0 : kLevelSeries) : (root == kStudyRoot ? 0 : kLevelPatient);
            break;
        case kLevelSeries: next = deeper ? kLevelImage : kLevelStudy; break;
        case kLevelImage: next = deeper ? 0 : kLevelSeries; break;
        default: break;
    }
    if (next == 0) return false;
    // The new level must be set before ResetFromLevel, which takes no argument and works from the
    // record's current level.
    level = static_cast<std::uint8_t>(next);
    ResetFromLevel();
    return true;
}

// A nonzero `levelValue` takes precedence over the record's own level. Returns the level finally
// used, which is also stored in the record.
int DICOMRecord::PrepareLevel(bool limitByKeys, int levelValue) {
    int l = levelValue ? levelValue : std::max<int>(level, kLevelPatient);
    // Allows at most one level below the deepest filled-in key: if DetectKeyLevel gives 2, a
    // request for 4 becomes 3.
    if (limitByKeys) l = std::min(l, std::min(DetectKeyLevel() + 1, 4));
    l = std::clamp(l, 1, 4);
    level = static_cast<std::uint8_t>(l);
    // Opens the first field of this level and of those below it down to series; at image level the
    // loop does nothing.
    for (int k = l; k <= kLevelSeries; ++k) field[GetFirstField(k)].assign(1, '*');
    if (limitByKeys && l <= kLevelSeries) {
        // The level is raised only for the call, so that the reset starts below the chosen level
        // and spares its fields, then it is put back. Image level has nothing beneath it to reset.
        level = static_cast<std::uint8_t>(l + 1);
        ResetFromLevel();
        level = static_cast<std::uint8_t>(l);
    }
    return l;
}

}  // namespace ws
