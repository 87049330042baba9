// DICOM wildcard matching, the key-level tests and the orderings of records.

#include "ws/records/DICOMRecord.h"

#include "ws/foundation/TextHelpers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace ws {
namespace {

// Decides whether stored text satisfies a DICOM query pattern, and builds the record tests and
// orderings on that answer. MatchPattern trims, tries plain equality and "\" alternatives, and
// leaves wildcards to Walk. The record comparisons feed it field by field, with this record as the
// text and the other as the pattern, so swapping the two records can change the result. The level
// and key tests judge one record on its own fields. SortCompare and CompareFileName use no
// patterns at all: they order by plain values.
bool SameChar(char a, char b, bool caseSensitive) {
    if (caseSensitive) return a == b;
    // tolower is undefined for negative values, which bytes from 0x80 up become where char is
    // signed; hence the casts.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool SameText(std::string_view a, std::string_view b, bool caseSensitive) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SameChar(a[i], b[i], caseSensitive)) return false;
    return true;
}

// True for an empty view too, which Walk needs when the pattern is used up together with the text.
bool OnlyStars(std::string_view p) { return p.find_first_not_of('*') == std::string_view::npos; }

// The pattern walk: "*" any run, "?" one character, anything else itself.
// A mismatch goes back only to
// the last '*', letting it take one character more: what came before that
// star is matched for good, so the time stays within text × pattern length
// (a peer's pattern of many stars once took exponential time).
bool Walk(std::string_view t, std::string_view p, bool caseSensitive) {
    constexpr std::size_t kNone = std::string_view::npos;
    // star is the place of the last '*' in the pattern, starText the text position where its run
    // ends for now.
    std::size_t ti = 0, pi = 0, star = kNone, starText = 0;
    while (ti < t.size()) {
        // The star is tested before the literal comparison; otherwise a '*' in the text would use
        // it up as one ordinary character.
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            starText = ti;
        } else if (pi < p.size() && (p[pi] == '?' || SameChar(t[ti], p[pi], caseSensitive))) {
            ++ti;
            ++pi;
        } else if (star != kNone) {
            // "AAB" against "*AB": the first A matches, the second fails against B, so the star
            // takes one A and the walk resumes at text position 1, where "AB" fits.
            pi = star + 1;
            ti = ++starText;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern must be able to match nothing: "*" can,
    // "?" cannot.
    return OnlyStars(p.substr(pi));
}

// Strips spaces only, no tabs or NULs. The result points into the caller's text and must not
// outlive it.
std::string_view TrimBlanks(std::string_view s) {
    std::size_t begin = s.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    return s.substr(begin, s.find_last_not_of(' ') + 1 - begin);
}

// strcmp promises only the sign of its result, so callers get exactly -1, 0 or 1.
int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

bool IsStar(const char* text) { return text[0] == '*' && text[1] == '\0'; }

// A list matches when one of its values does. A "," in the pattern
// separates values too, as in the lists the database keeps: no CS value
// holds one.
bool MatchesListValue(const char* list, const char* pattern) {
    std::string alternatives(pattern);
    std::replace(alternatives.begin(), alternatives.end(), ',', '\\');
    std::vector<std::string> values = DICOMRecord::ListValues(list);
    // An empty list still gets one test, so that an empty pattern accepts it while "CR" does not.
    if (values.empty()) return DICOMRecord::MatchPattern(list, alternatives.c_str());
    for (const std::string& value : values)
        if (DICOMRecord::MatchPattern(value.c_str(), alternatives.c_str())) return true;
    return false;
}

}  // namespace

// Without trim, blanks and "\" are ordinary characters and an empty pattern matches only empty
// text. A null pattern accepts anything, even null text, because it is tested first.
bool DICOMRecord::MatchPattern(const char* text, const char* pattern, bool caseSensitive, bool trim) {
    if (!pattern) return true;
    if (!text) return false;
    std::string_view t(text), p(pattern);
    if (trim) {
        p = TrimBlanks(p);
        t = TrimBlanks(t);
        if (p.empty() || p == "*") return true;
    }
    if (SameText(t, p, caseSensitive)) return true;
    if (trim && p.find('\\') != std::string_view::npos) {
        // Alternatives: the text matches when it matches one of them. An
        // empty alternative matches nothing: only a whole value that is
        // empty is universal (a list cut after a "\\" must not match
        // everything).
        for (std::string_view rest = p;;) {
            const std::size_t d = rest.find('\\');
            // At the last alternative d is npos, and substr then takes the whole rest.
            const std::string_view alternative = TrimBlanks(rest.substr(0, d));
            if (!alternative.empty() && (OnlyStars(alternative) || SameText(t, alternative, caseSensitive) ||
                                         Walk(t, alternative, caseSensitive)))
                return true;
            if (d == std::string_view::npos) return false;
            rest.remove_prefix(d + 1);
        }
    }
    return Walk(t, p, caseSensitive);
}

// Returns the deepest level reached by an unbroken run of definite keys from the patient down.
// With patient and series keys known but no study key, the result is 1; without a patient key it
// is 0.
int DICOMRecord::DetectKeyLevel() const {
    int found = 0;
    for (int l = kLevelPatient; l <= kLevelImage; ++l) {
        if (!IsDefinite(field[KeyFieldOfLevel(l)].c_str())) break;
        found = l;
    }
    return found;
}

// Searches from the image level upwards, so the deepest level with any constraint wins, whatever
// the levels above it hold. A date or time range counts like a field of its level; 0 means nothing
// was asked.
int DICOMRecord::GetQueryLevel() const {
    for (int l = kLevelImage; l >= kLevelPatient; --l) {
        for (int i = GetFirstField(l); i <= GetLastField(l); ++i)
            if (HasNonWildcard(field[i].c_str())) return l;
        if (l == kLevelStudy && (!studyDate.IsEmpty() || !studyTime.IsEmpty())) return l;
        if (l == kLevelPatient && (!birthDate.IsEmpty() || !birthTime.IsEmpty())) return l;
    }
    return 0;
}

bool DICOMRecord::HasAllKeys(bool withFile) const {
    for (int key : {rec::PatID, rec::StInstUID, rec::SerInstUID, rec::ImgSOPInstUID}) {
        const std::string& k = field[key];
        if (!IsDefinite(k.c_str()) || k.find_first_not_of(' ') == std::string::npos) return false;
    }
    if (!withFile) return true;
    const std::string& f = field[rec::Filename];
    return !f.empty() && f.find_first_of("*?") == std::string::npos;
}

bool DICOMRecord::HasQueryDetails() const {
    for (int i : {rec::PatSex, rec::StAccessionNum, rec::StID, rec::SerModality, rec::SerBodyPart})
        if (HasNonWildcard(field[i].c_str())) return true;
    return !birthDate.IsEmpty() || !studyTime.IsEmpty() || !birthTime.IsEmpty();
}

// Returns 0 for a match, otherwise the sign for the first field that fails. A lone "*" on either
// side skips the field.
int DICOMRecord::Compare(const DICOMRecord& other, bool ignoreFile) const {
    for (int i = 0; i < rec::Filename; ++i) {
        if (i == rec::StNumImages || i == rec::SerNumImages) continue;
        const char* a = field[i].c_str();
        const char* b = other.field[i].c_str();
        if (IsStar(a) || IsStar(b)) continue;
        if (i == rec::StModalities ? MatchesListValue(a, b) : MatchPattern(a, b)) continue;
        return Sign(std::strcmp(a, b));
    }
    if (!ignoreFile) {
        const char* a = field[rec::Filename].c_str();
        const char* b = other.field[rec::Filename].c_str();
        if (!IsStar(a) && !IsStar(b)) {
            if (int c = Sign(std::strcmp(a, b))) return c;
        }
    }
    bool overlap = birthDate.Overlaps(other.birthDate) && birthTime.TimesOverlap(other.birthTime) &&
                   studyDate.Overlaps(other.studyDate) && studyTime.TimesOverlap(other.studyTime);
    // Ranges that do not overlap give 1 in both directions, so this result tells match from
    // mismatch but is no sort order.
    return overlap ? 0 : 1;
}

int DICOMRecord::CompareKeys(const DICOMRecord& other, int levels) const {
    // Any level count outside 1 to 4 means that the four keys are compared.
    if (levels <= 0 || levels > 4) levels = 4;
    for (int l = kLevelPatient; l <= levels; ++l) {
        int k = KeyFieldOfLevel(l);
        if (MatchPattern(field[k].c_str(), other.field[k].c_str())) continue;
        return Sign(std::strcmp(field[k].c_str(), other.field[k].c_str()));
    }
    return 0;
}

bool DICOMRecord::MatchesKeys(const DICOMRecord& other) const {
    for (int k : {rec::ImgSOPInstUID, rec::SerInstUID, rec::StInstUID, rec::PatID})
        if (!MatchPattern(field[k].c_str(), other.field[k].c_str())) return false;
    return true;
}

// The study UID is not consulted: date, patient ID, accession number and study ID decide. An empty
// or "*" field in the other record accepts anything.
bool DICOMRecord::MatchesStudy(const DICOMRecord& other) const {
    if (!studyDate.Overlaps(other.studyDate)) return false;
    for (int k : {rec::PatID, rec::StAccessionNum, rec::StID})
        if (!MatchPattern(field[k].c_str(), other.field[k].c_str())) return false;
    return true;
}

// A record without a modality of its own fails even against "*". The second pattern is optional,
// the first is not.
bool DICOMRecord::MatchesModality(const char* pattern, const char* pattern2) const {
    const char* modality = field[rec::SerModality].c_str();
    if (!pattern || !HasNonWildcard(modality)) return false;
    return MatchPattern(modality, pattern) || (pattern2 && MatchPattern(modality, pattern2));
}

std::vector<std::string> DICOMRecord::ListValues(const char* list) {
    std::vector<std::string> values;
    std::string_view rest(list ? list : "");
    while (!rest.empty()) {
        std::size_t end = rest.find_first_of(",\\");
        std::string_view value = TrimBlanks(rest.substr(0, end));
        if (!value.empty()) values.emplace_back(value);
        if (end == std::string_view::npos) break;
        // A trailing separator leaves rest empty, which ends the loop without adding a value.
        rest.remove_prefix(end + 1);
    }
    return values;
}

int DICOMRecord::SortCompare(const DICOMRecord& other) const {
    if (int c = Sign(std::strcmp(field[rec::PatName].c_str(), other.field[rec::PatName].c_str())))
        return c;
    DateTime a = studyDate.GetStart(), b = other.studyDate.GetStart();
    if (a.IsBefore(b)) return -1;
    if (a.IsAfter(b)) return 1;
    if (int c = Sign(std::strcmp(field[rec::SerModality].c_str(), other.field[rec::SerModality].c_str())))
        return c;
    // Compared as numbers, so image 10 follows image 9.
    int x = std::atoi(field[rec::ImgNumber].c_str());
    int y = std::atoi(other.field[rec::ImgNumber].c_str());
    if (x != y) return x < y ? -1 : 1;
    // Equal numbers tie even when spelled "7" and "07"; text decides only when both read as 0, as
    // "*" does.
    if (x != 0) return 0;
    return Sign(std::strcmp(field[rec::ImgNumber].c_str(), other.field[rec::ImgNumber].c_str()));
}

int DICOMRecord::CompareFileName(const DICOMRecord& other) const {
    return Sign(std::strcmp(field[rec::Filename].c_str(), other.field[rec::Filename].c_str()));
}

}  // namespace ws
