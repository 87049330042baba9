// Helpers that shape a record into a query before it runs.

#include "ws/records/DICOMRecord.h"

#include "ws/foundation/TextHelpers.h"
#include "ws/foundation/UID.h"

#include <cstring>

namespace ws {
namespace {

// Seconds before now at which the "last 2 days" preset starts.
constexpr double kLast2DaysSeconds = 86410.0;

bool IsLooseSeparator(char c) { return c == ' ' || c == ',' || c == ';' || c == '^'; }

// SMITH^JOHN becomes SMITH*: separators become stars, and the text ends at
// the first separator that follows a regular character.
std::string LoosePattern(const std::string& text) {
    std::string out;
    bool regularSeen = false;
    for (char c : text) {
        if (IsLooseSeparator(c)) {
            out.push_back('*');
            if (regularSeen) break;
            continue;
        }
        out.push_back(c);
        if (c != '*' && c != '?' && c != '\\') regularSeen = true;
    }
    return out;
}

bool IsBlankText(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

}  // namespace

void DICOMRecord::ClearCounts() {
    for (int i : {rec::StModalities, rec::StBodyParts, rec::StNumImages, rec::SerNumImages}) field[i].clear();
}

void DICOMRecord::PrepareQuery() {
    for (int i : {rec::StModalities, rec::StBodyParts})
        if (!HasNonWildcard(field[i].c_str())) field[i].clear();
    field[rec::StNumImages].clear();
    field[rec::SerNumImages].clear();
    // "OT" asks for every modality.
    if (field[rec::SerModality] == "OT") {
        field[rec::SerModality].clear();
        field[rec::StModalities].clear();
    }
}

// Open ends reach the first and the last instant that a value can take: an
// end without a time is the end of its day (23:59:59.999999), so a range
// ending on a date includes the whole of that day.
void DICOMRecord::NormalizeDates() {
    for (DateTimeSegment* range : {&birthTime, &birthDate, &studyTime, &studyDate}) *range = range->FullRange();
}

void DICOMRecord::MakeLooseQuery() {
    bool patientKnown = IsDefinite(field[rec::PatID].c_str());
    DateTime s = studyDate.GetStart(), e = studyDate.GetEnd();
    bool studyDateUnset = s.IsEmpty() && e.IsEmpty();
    for (int i : {rec::StNumImages, rec::StModalities, rec::StBodyParts, rec::SerModality, rec::SerNumImages,
                  rec::ImgNumber})
        field[i] = "*";
    for (int i = 1; i < rec::kFieldCount; ++i) {
        if (i == rec::StNumImages || i == rec::StModalities || i == rec::StBodyParts || i == rec::SerModality ||
            i == rec::SerNumImages || i == rec::ImgNumber)
            continue;
        std::string& f = field[i];
        if (f.empty() || IsBlankText(f) || (patientKnown && i >= rec::StInstUID)) {
            f = "*";
        } else if (IsKeyField(i)) {
            if (studyDateUnset) UIDToLoosePattern(f);
            else f = "*";
        } else {
            f = LoosePattern(f);
        }
    }
}

void DICOMRecord::RefreshQueryPreset() {
    const std::string& name = field[rec::Filename];
    if (name == QueryPresetLast2DaysName()) {
        Clear();
        field[rec::Filename] = QueryPresetLast2DaysName();
        DateTime start;
        start.SetNow();
        start.AddSeconds(-kLast2DaysSeconds);
        start.SetTime(0, 0, 0.0);
        studyDate.Reset();
        studyDate.Start() = start;
        return;
    }
    if (name.empty() || IsBlankText(name) || name == "*") field[rec::Filename] = "New Query";
}

}  // namespace ws
