/*
 * Translates typed Key=Value text into fields of a DICOMRecord, and level names into numbers.
 * SetQueryKey tries the four date and time ranges first and hands the other keys to FieldOfKey,
 * which searches the record's columns. Key names are compared without regard to case.
 */
#include "QueryKeys.h"

#include "ws/dicomdata/RTC.h"

#include <cstdio>
#include <strings.h>

using namespace ws;

namespace wsdcm {
namespace {

// Each field is tried by column name, then by its dictionary keyword, and the lowest matching
// index wins. Without a dictionary only column names match.
int FieldOfKey(const std::string& key) {
    RTC* dictionary = GetDictionary();
    for (int i = 0; i <= rec::Filename; ++i) {
        if (strcasecmp(key.c_str(), DICOMRecord::GetColumnName(i)) == 0) return i;
        std::uint16_t group, element;
        if (!dictionary || !DICOMRecord::IsDataSetField(i) || !DICOMRecord::GetTag(i, group, element)) continue;
        // One byte more than the length passed to Lookup, for the terminator.
        char name[65];
        dictionary->Lookup(group, element, name, 64);
        if (strcasecmp(key.c_str(), name) == 0) return i;
    }
    return -1;
}

}  // namespace

bool SetQueryKey(DICOMRecord& record, const std::string& assignment) {
    // Only the first equals sign splits, so a value may contain more of them or be empty; an empty
    // key is refused.
    std::size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) {
        std::fprintf(stderr, "wsdcm: a query key is Key=Value: %s\n", assignment.c_str());
        return false;
    }
    std::string key = assignment.substr(0, equals), value = assignment.substr(equals + 1);
    struct Range {
        const char* key;
        DateTimeSegment DICOMRecord::*range;
        int kind;
    };
    static const Range kRanges[] = {
        {"StudyDate", &DICOMRecord::studyDate, DateTime::kDate},
        {"StudyTime", &DICOMRecord::studyTime, DateTime::kTime},
        {"PatientBirthDate", &DICOMRecord::birthDate, DateTime::kDate},
        {"PatientBirthTime", &DICOMRecord::birthTime, DateTime::kTime},
    };
    for (const Range& r : kRanges) {
        if (strcasecmp(key.c_str(), r.key) != 0) continue;
        if ((record.*r.range).Parse(value.c_str(), r.kind)) return true;
        std::fprintf(stderr, "wsdcm: not a %s range: %s\n", r.key, value.c_str());
        return false;
    }
    int field = FieldOfKey(key);
    if (field < 0) {
        std::fprintf(stderr, "wsdcm: unknown query key %s\n", key.c_str());
        return false;
    }
    record.SetField(field, value);
    return true;
}

int ParseLevel(const std::string& text) {
    static const char* const kLevels[] = {"PATIENT", "STUDY", "SERIES", "IMAGE"};
    for (int i = 0; i < 4; ++i)
        if (strcasecmp(text.c_str(), kLevels[i]) == 0) return i + 1;
    // Levels count from 1 for PATIENT to 4 for IMAGE, which leaves 0 free for failure.
    return 0;
}

}  // namespace wsdcm
