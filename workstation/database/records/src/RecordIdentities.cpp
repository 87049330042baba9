// New identities for objects the workstation makes or re-keys, and query
// records from the web interface.

#include "ws/records/DICOMRecord.h"

#include "ws/dicomdata/DICOMObject.h"
#include "ws/foundation/TaggedStringParser.h"
#include "ws/foundation/UID.h"
#include "ws/foundation/XML.h"

#include <cctype>
#include <cstring>
#include <random>

namespace ws {
namespace {

// Length of the UIDs of made-up identities.
constexpr std::size_t kNewUIDLength = 40;
// DICOM allows 64 characters in a UID, so this length still fits. The shorter one above leaves
// room for the suffixes that AssignNewUIDs appends.
constexpr std::size_t kNewInstanceUIDLength = 60;
// Made-up patient numbers stay below this.
constexpr int kSyntheticPatientLimit = 98998;

// Yields 0 to limit - 1, as the distribution includes both bounds; `limit` must be at least 1.
// Each thread has its own generator, so calls need no lock.
int RandomBelow(int limit) {
    static thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, limit - 1)(generator);
}

// The test for zero is needed because strchr also finds the terminating zero of the list and would
// report it as a separator.
bool IsKeySeparator(char c) { return c && std::strchr(" !\"'*,-./:;?\\^_", c) != nullptr; }

// Only the ends are trimmed: "-12-34-" becomes "12-34".
std::string TrimSeparators(std::string text) {
    std::size_t begin = 0;
    while (begin < text.size() && IsKeySeparator(text[begin])) ++begin;
    text.erase(0, begin);
    while (!text.empty() && IsKeySeparator(text.back())) text.pop_back();
    return text;
}

}  // namespace

// Replaces the keys from `fromLevel` down and leaves the levels above alone. Each deeper UID is
// the one above it plus a suffix, so the new keys share one generated stem. A level out of range
// changes nothing.
void DICOMRecord::AssignNewUIDs(int fromLevel) {
    if (fromLevel < kLevelPatient || fromLevel > kLevelImage) return;
    std::string uid = GenerateUID(kNewUIDLength);
    for (int l = fromLevel; l <= kLevelImage; ++l) {
        if (l > fromLevel) AppendUIDSuffix(uid, 1);
        field[KeyFieldOfLevel(l)] = uid;
    }
}

// Builds the new patient ID from the old ID, the name and a month. ID "12-34567", name
// "Smith^John" and a birth date in May 1960 give "12-345", "Smith" and "196005", which end up as
// "120345.SMITH.196005".
bool DICOMRecord::MakeNewKeys(DICOMObject* dataSet) {
    std::string id = TrimSeparators(field[rec::PatID]);
    // Trimmed again because the cut can leave a separator at the end: "12345-7" is cut to "12345-"
    // and becomes "12345".
    if (id.size() > 6) id = TrimSeparators(id.substr(0, 6));
    if (id.empty()) id = "PID";
    std::string name = field[rec::PatName];
    std::size_t begin = 0;
    while (begin < name.size() && IsKeySeparator(name[begin])) ++begin;
    name.erase(0, begin);
    // Names of up to three characters stay whole; longer ones keep half their length, at most five
    // characters, so "Doe^J" leaves "Do".
    if (name.size() > 3) name = name.substr(0, std::min<std::size_t>(name.size() / 2, 5));
    while (!name.empty() && IsKeySeparator(name.back())) name.pop_back();
    id += "." + (name.empty() ? std::string("N") : name);
    // The study date stands in when there is no birth date; with neither, the month part is left
    // out.
    DateTime when = birthDate.GetStart().HasDate() ? birthDate.GetStart() : studyDate.GetStart();
    std::string month;
    if (when.HasDate() && when.Format(month, "%Y%m")) id += "." + month;
    for (char& c : id) {
        if (c != '.' && IsKeySeparator(c)) c = '0';
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    field[rec::PatID] = id;
    // Study and series UIDs are derived from the old ones and the finished ID, so this must follow
    // its assignment. The instance UID is generated anew.
    for (int key : {rec::StInstUID, rec::SerInstUID}) {
        std::string uid = field[key];
        PrependUIDComponent(uid, id.c_str());
        field[key] = uid;
    }
    field[rec::ImgSOPInstUID] = GenerateUID(kNewInstanceUIDLength);
    // Comes last so that the data set receives the complete set of new keys; a null `dataSet`
    // changes the record alone.
    if (dataSet) ApplyToObject(*dataSet);
    return true;
}

// Made-up identities take house UIDs, unique across machines and restarts,
// and leave clinical values nobody gave (sex, accession number) empty.
void DICOMRecord::FillNewIdentity(int mode, const DICOMRecord* source) {
    field[rec::StNumImages] = "1";
    field[rec::SerModality] = "OT";
    field[rec::ImgSOPInstUID] = GenerateUID(kNewUIDLength);
    // Mode 1 starts a new study, mode 2 adds a new series to the source's study, and mode 3 adds a
    // new instance to the source's series. A missing source is treated as mode 1, so the later
    // branches can rely on the pointer.
    if (mode == 1 || !source) {
        field[rec::StAccessionNum].clear();
        field[rec::StID].clear();
        field[rec::StInstUID] = GenerateUID(kNewUIDLength);
        field[rec::SerInstUID] = GenerateUID(kNewUIDLength);
    } else if (mode == 2) {
        for (int i : {rec::StAccessionNum, rec::StID, rec::StInstUID}) field[i] = source->field[i];
        field[rec::SerInstUID] = GenerateUID(kNewUIDLength);
    } else if (mode == 3) {
        for (int i : {rec::StAccessionNum, rec::StID, rec::StInstUID, rec::SerInstUID}) field[i] = source->field[i];
    }
}

// One random number serves both ID and name, so 1234 gives "1234" and "Patient1234". Numbers can
// repeat; the generated UIDs tell such records apart.
void DICOMRecord::FillSynthetic() {
    int n = RandomBelow(kSyntheticPatientLimit);
    DateTime now;
    now.SetNow();
    for (DateTimeSegment* range : {&birthTime, &birthDate, &studyTime, &studyDate}) {
        range->Start() = now;
        range->End() = now;
    }
    field[rec::PatID] = std::to_string(n);
    field[rec::PatName] = "Patient" + std::to_string(n);
    field[rec::PatSex].clear();
    FillNewIdentity(1, nullptr);
}

// Mode 0 ignores the source. Otherwise the patient and the four ranges are copied and
// FillNewIdentity settles the rest; fields that neither step touches keep their present values.
void DICOMRecord::DeriveFrom(const DICOMRecord& source, int mode) {
    if (mode == 0) {
        FillSynthetic();
        return;
    }
    birthTime = source.birthTime;
    birthDate = source.birthDate;
    studyTime = source.studyTime;
    studyDate = source.studyDate;
    for (int i : {rec::PatID, rec::PatName, rec::PatSex}) field[i] = source.field[i];
    FillNewIdentity(mode, &source);
}

void DICOMRecord::FromWebParameters(XML& xml) {
    struct Parameter {
        const char* name;
        int field;
        std::uint8_t level;
    };
    static constexpr Parameter kParameters[] = {
        {"pi", rec::PatID, kLevelStudy},     {"su", rec::StInstUID, kLevelSeries},
        {"pr1", 7, kLevelSeries},            {"sa", rec::StAccessionNum, kLevelSeries},
    };
    // The level is set one below the key given, and later entries override earlier ones: "pi"
    // alone asks for studies, "pi" with "su" for series. The record is not cleared, so absent
    // parameters keep their fields.
    for (const Parameter& p : kParameters) {
        if (const char* v = xml.GetValue(p.name)) {
            SetField(p.field, v);
            level = p.level;
        }
    }
    if (const char* v = xml.GetValue("sd")) {
        studyDate.Parse(v, 0);
        level = kLevelSeries;
    }
}

// Returns whether at least one tag was taken over. A null text leaves the record as it was, but a
// text without known tags still clears it before returning false.
bool DICOMRecord::FromURLQuery(const char* text) {
    if (!text) return false;
    TaggedStringParser parser;
    // A tag must be listed here as well as being looked up below, so a new one needs both places.
    parser.SetTags(text, {"pi", "pn", "pd", "su", "sa", "sd", "si"});
    parser.Parse();
    Clear();
    bool taken = false;
    struct Tag {
        const char* name;
        int field;
    };
    static constexpr Tag kFields[] = {{"pi", rec::PatID},          {"pn", rec::PatName}, {"su", rec::StInstUID},
                                      {"sa", rec::StAccessionNum}, {"si", rec::StID}};
    for (const Tag& t : kFields) {
        if (const char* v = parser.GetTag(t.name)) {
            SetField(t.field, v);
            taken = true;
        }
    }
    // A date counts as taken only if it parses, unlike the text tags above, for which being
    // present is enough.
    if (const char* v = parser.GetTag("pd")) taken |= birthDate.Parse(v, DateTime::kDate);
    if (const char* v = parser.GetTag("sd")) taken |= studyDate.Parse(v, DateTime::kDate);
    return taken;
}

}  // namespace ws
