/*
 * Turns a general study record into a worklist entry or a search by giving its fields other DICOM
 * attributes through one table. Data comes in from a data set (ReadFrom, LoadQuery) or from XML,
 * and goes out by filling the elements that an answer already holds. Text fields go through the
 * table, while the three date and time ranges are handled beside it under the numbers 1 to 3.
 * Complete fills the gaps of an entry that has the essentials and may be called again, since it
 * keeps the values already set.
 */
#include "ws/worklist/MWLRecord.h"

#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/VR.h"
#include "ws/foundation/TextHelpers.h"
#include "ws/foundation/UID.h"
#include "ws/foundation/XML.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace ws {
namespace {

struct WorklistTag {
    int field;
    std::uint16_t group, element;
};
// The worklist meaning of the fields (it replaces the record's own tags).
constexpr WorklistTag kTags[] = {
    {rec::PatID, 0x0010, 0x0020},          {rec::PatName, 0x0010, 0x0010},   {rec::PatSex, 0x0010, 0x0040},
    {rec::StInstUID, 0x0020, 0x000D},      {rec::StAccessionNum, 0x0008, 0x0050},
    {rec::StID, 0x0040, 0x0009},           // Scheduled Procedure Step ID
    {rec::StRefPhName, 0x0008, 0x0090},    {rec::StReadPhName, 0x0040, 0x0006},  // Scheduled Performing Physician
    {rec::StDescr, 0x0040, 0x0007},        // Scheduled Procedure Step Description
    {rec::StRetrieveAE, 0x0040, 0x0001},   // Scheduled Station AE Title
    {rec::StAdmin, 0x0032, 0x1032},        // Requesting Physician
    {rec::SerInstUID, 0x0040, 0x1001},     // Requested Procedure ID
    {rec::SerModality, 0x0008, 0x0060},    {rec::SerDescr, 0x0032, 0x1060},  // Requested Procedure Description
};
// Ranges: 1 the birth date, 2 the scheduled start date, 3 the start time.
constexpr int kBirthDate = 1, kScheduledDate = 2, kScheduledTime = 3;
// These three stand outside kTags because their values are ranges and not text fields; FieldOfTag
// reports them through `range` and returns -1.
constexpr std::uint16_t kBirthDateTag[2] = {0x0010, 0x0030};
constexpr std::uint16_t kScheduledDateTag[2] = {0x0040, 0x0002};
constexpr std::uint16_t kScheduledTimeTag[2] = {0x0040, 0x0003};
// The longest text an element gives a field.
constexpr std::size_t kMaxElementText = 511;
// The length of a new study UID.
constexpr std::size_t kNewStudyUIDLength = 40;

const char* kDefaultReferring = "ReferringPhysician";
const char* kDefaultPerforming = "PerformingPhysician";
const char* kDefaultRequesting = "RequestingPhysician";

bool HasContent(const char* text) { return HasNonWildcard(text); }

bool RangeIsSet(const DateTimeSegment& r) { return !r.GetStart().IsEmpty() || !r.GetEnd().IsEmpty(); }

// A text value padded to even length as its VR wants (UIDs with a zero).
void PutText(VR& element, const std::string& text) {
    std::string value = text;
    // DICOM values have even length: "ABC" goes out as four bytes, the last one a space.
    if (value.size() % 2) value.push_back(element.IsUID() ? '\0' : ' ');
    // The extra byte keeps the request above zero for an empty value, where malloc(0) may return
    // null and the element would keep its old content.
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(value.size() + 1));
    if (!bytes) return;
    std::memcpy(bytes, value.data(), value.size());
    element.SetData(bytes, static_cast<std::uint32_t>(value.size()), 1);
}

std::string Key(std::uint16_t group, std::uint16_t element) {
    // Eight hex digits and the terminating zero: 0x0010, 0x0020 gives "00100020".
    char key[9];
    std::snprintf(key, sizeof key, "%04x%04x", group, element);
    return key;
}

}  // namespace

MWLRecord::MWLRecord() { Clear(false); }

MWLRecord::MWLRecord(const MWLRecord& other) : DICOMRecord(other) { Copy(other); }

MWLRecord& MWLRecord::operator=(const MWLRecord& other) {
    // The check is needed because Copy drops its own query before it looks at the other's; copying
    // a record onto itself would lose the query.
    if (this != &other) Copy(other);
    return *this;
}

MWLRecord::~MWLRecord() = default;

void MWLRecord::Clear(bool deleteFile) {
    // The file goes first, while the record still holds its name. The query and the answered
    // procedures are not touched here; LoadQuery resets them itself.
    if (deleteFile && HasContent(GetField(rec::Filename))) std::remove(GetField(rec::Filename));
    DICOMRecord::Clear();
    state = 0;
    cyrillic = false;
    searchIndex = -1;
}

void MWLRecord::Copy(const MWLRecord& other) {
    DICOMRecord::Copy(other);
    searchIndex = other.searchIndex;
    answered_ = other.answered_;
    // The query is copied in depth, so each record owns its own and either may be destroyed first.
    query_.reset();
    if (other.query_) {
        query_ = std::make_unique<DICOMDataObject>();
        query_->Copy(*other.query_);
    }
}

bool MWLRecord::GetTag(int field, std::uint16_t& group, std::uint16_t& element) {
    for (const WorklistTag& t : kTags) {
        if (t.field != field) continue;
        group = t.group;
        element = t.element;
        return true;
    }
    return false;
}

int MWLRecord::FieldOfTag(std::uint16_t group, std::uint16_t element, int& range) {
    // Set before the search, so a caller that gets -1 can tell a range (1 to 3) from an unknown
    // attribute (0).
    range = 0;
    for (const WorklistTag& t : kTags)
        if (t.group == group && t.element == element) return t.field;
    if (group == kBirthDateTag[0] && element == kBirthDateTag[1]) range = kBirthDate;
    else if (group == kScheduledDateTag[0] && element == kScheduledDateTag[1]) range = kScheduledDate;
    else if (group == kScheduledTimeTag[0] && element == kScheduledTimeTag[1]) range = kScheduledTime;
    return -1;
}

int MWLRecord::CompareKey(const MWLRecord& other) const {
    // Brings strcasecmp's result to -1, 0 or 1. The accession number decides only between entries
    // of the same patient ID, and 0 is what makes Merge replace an entry.
    if (int c = strcasecmp(GetField(rec::PatID), other.GetField(rec::PatID))) return c < 0 ? -1 : 1;
    const int c = strcasecmp(GetField(rec::StAccessionNum), other.GetField(rec::StAccessionNum));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The least a posted entry needs to be merged: patient ID, name, modality, station and birth date.
// A field holding just wildcards counts as missing.
bool MWLRecord::IsComplete() const {
    return HasContent(GetField(rec::PatID)) && HasContent(GetField(rec::PatName)) &&
           HasContent(GetField(rec::SerModality)) && HasContent(GetField(rec::StRetrieveAE)) && RangeIsSet(birthDate);
}

bool MWLRecord::Complete(const AccessionSource& accessions) {
    // An entry without the essentials is left entirely unchanged, its wildcards included.
    if (!IsComplete()) return false;
    // A value the entry lacks is no value: it must not match what a modality
    // asks for, as the open "*" of a query would.
    for (const WorklistTag& t : kTags)
        if (!HasContent(GetField(t.field))) SetField(t.field, "");
    if (!HasContent(GetField(rec::StAccessionNum)) && accessions) SetField(rec::StAccessionNum, accessions());
    if (!HasContent(GetField(rec::StRefPhName))) SetField(rec::StRefPhName, kDefaultReferring);
    if (!HasContent(GetField(rec::StReadPhName))) SetField(rec::StReadPhName, kDefaultPerforming);
    if (!HasContent(GetField(rec::StAdmin))) SetField(rec::StAdmin, kDefaultRequesting);
    // Date and time are filled separately from one reading of the clock, so a given date stays
    // when just the time is missing. The window is 12 hours: at 08:00 it runs until 20:00.
    if (!RangeIsSet(studyDate) || !RangeIsSet(studyTime)) {
        DateTime now;
        now.SetNow();
        DateTime end = now;
        end.AddSeconds(kDefaultWindowSeconds);
        DateTimeSegment window;
        window.Start() = now;
        window.End() = end;
        if (!RangeIsSet(studyDate)) studyDate = window;
        if (!RangeIsSet(studyTime)) studyTime = window;
    }
    // Made just once: later calls find the UID set, so repeated answers for an entry carry the
    // same study UID.
    if (!HasContent(GetField(rec::StInstUID))) SetField(rec::StInstUID, GenerateUID(kNewStudyUIDLength));
    return true;
}

bool MWLRecord::IsOlderThan(int days) const {
    const DateTime start = studyDate.GetStart();
    // An entry without a date counts as old, so any purge drops it.
    if (!start.HasDate()) return true;
    DateTime limit;
    limit.SetNow();
    // For 2 days the limit lies 172800 seconds before now, counted from the present moment and not
    // from midnight.
    limit.AddSeconds(-86400.0 * days);
    return start.IsBefore(limit);
}

void MWLRecord::ExchangeElement(VR& element, bool read) {
    // Sequences hold items instead of a value, and element 0 is a group length, so neither is read
    // or overwritten.
    if (element.HasItems() || element.element == 0) return;
    int range = 0;
    const int field = FieldOfTag(element.group, element.element, range);
    // Indexed by the range numbers of FieldOfTag; the null at 0 is never reached, as both uses
    // first check that `range` is not 0.
    DateTimeSegment* ranges[] = {nullptr, &birthDate, &studyDate, &studyTime};
    const int kind = range == kScheduledTime ? DateTime::kTime : DateTime::kDate;
    if (read) {
        if (field >= 0) {
            char text[kMaxElementText + 1] = {};
            element.GetString(text, sizeof text);
            SetField(field, text);
        } else if (range) {
            element.GetDateRange(*ranges[range], kind);
        }
        return;
    }
    if (field >= 0) {
        // A field with nothing but wildcards goes out empty, so an open "*" does not reach the
        // modality as a value.
        const char* text = GetField(field);
        PutText(element, HasContent(text) ? text : "");
    } else if (range) {
        if (RangeIsSet(*ranges[range])) element.SetDateRange(*ranges[range], kind);
        else PutText(element, "");
    } else if (!element.IsBlank()) {
        // The answer starts as a copy of the request, so a value the entry has no field for is
        // emptied; otherwise the request's own value would look like the entry's.
        PutText(element, "");
    }
}

namespace {
// ForEachElement hands the entry back as a bare pointer, so these two may be given nothing but an
// MWLRecord.
void ReadOne(VR* element, void* entry) { static_cast<MWLRecord*>(entry)->ExchangeElement(*element, true); }
void WriteOne(VR* element, void* entry) { static_cast<MWLRecord*>(entry)->ExchangeElement(*element, false); }
}  // namespace

void MWLRecord::ReadFrom(DICOMObject& dataSet) { dataSet.ForEachElement(ReadOne, this); }
void MWLRecord::WriteInto(DICOMObject& dataSet) { dataSet.ForEachElement(WriteOne, this); }

// WriteInto fills just the elements it is led to; this adds name, patient ID and study UID where
// the request did not ask for them.
void MWLRecord::WriteKeysTo(DICOMObject& dataSet) const {
    for (int field : {rec::PatName, rec::PatID, rec::StInstUID}) {
        std::uint16_t group = 0, element = 0;
        GetTag(field, group, element);
        if (!dataSet.Find(group, element)) AddElement(dataSet, group, element, GetField(field), 2);
    }
}

bool MWLRecord::TakeAnswer(const MWLRecord& entry) {
    // The separator keeps "12" with "3" apart from "1" with "23": the keys are "12\3" and "1\23".
    std::string key = std::string(entry.GetField(rec::PatID)) + '\\' + entry.GetField(rec::StAccessionNum);
    // Upper case makes the key ignore case, as CompareKey does, so a replaced entry is recognised.
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return answered_.insert(key).second;
}

void MWLRecord::LoadQuery(DICOMObject& identifier) {
    // Everything is opened first, so attributes the identifier lacks put no limit on the search.
    // The dates are normalized and the query prepared after the reading, as both work on the
    // fields just read.
    Clear(false);
    searchIndex = -1;
    answered_.clear();
    ReadFrom(identifier);
    NormalizeDates();
    PrepareQuery();
    query_ = std::make_unique<DICOMDataObject>();
    // A copy of its own, because each answer is built from the request long after this call.
    query_->Copy(identifier);
}

bool MWLRecord::SerializeXML(XML& xml, bool load) {
    struct Range {
        const char* key;
        DateTimeSegment* range;
        int kind;
    } ranges[] = {{"00100030", &birthDate, DateTime::kDate},
                  {"00400003", &studyTime, DateTime::kTime},
                  {"00400002", &studyDate, DateTime::kDate}};
    if (load) {
        Clear(false);
        searchIndex = -1;
        query_.reset();
        // Keys that are missing leave the cleared, open range as it is.
        for (Range& r : ranges)
            if (const char* text = xml.GetValue(r.key)) r.range->Parse(text, r.kind);
    } else {
        for (Range& r : ranges) {
            if (!RangeIsSet(*r.range)) continue;
            std::string text;
            if (r.kind == DateTime::kTime) r.range->FormatTime(text, true);
            else r.range->FormatDate(text, true);
            if (text.size() > 30) text.resize(30);
            xml.SetValue(r.key, text);
        }
    }
    // On saving, fields without content are left out; on loading, a missing key leaves the field
    // cleared, so both ways agree.
    for (const WorklistTag& t : kTags) {
        const std::string key = Key(t.group, t.element);
        if (load) {
            if (const char* text = xml.GetValue(key.c_str())) SetField(t.field, text);
        } else if (HasContent(GetField(t.field))) {
            xml.SetValue(key.c_str(), GetField(t.field));
        }
    }
    return true;
}

}  // namespace ws
