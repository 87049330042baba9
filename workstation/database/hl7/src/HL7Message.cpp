/*
 * Turns framed HL7 text into a tree of segments with numbered fields and back again, and builds
 * acknowledgements and study results from such trees. ParseFramed walks the text and hands each
 * segment to ParseSegment, which stores the fields through SetField; ToFramed goes the other way,
 * with GetFieldCount and Field telling it what to write. Values are held as they stand on the
 * wire, escapes included. So fields taken from another message are copied unchanged, while text
 * from a study record must pass EscapeHL7 before it is stored.
 */
#include "ws/hl7/HL7Message.h"

#include "ws/foundation/DateTime.h"
#include "ws/foundation/TextHelpers.h"
#include "ws/records/DICOMRecord.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ws {
namespace {

// Fixed in both directions: the separator a received MSH uses is not looked up, and a header
// starting "MSH^" is refused by ParseSegment.
constexpr char kFieldSeparator = '|';
constexpr const char* kEncodingCharacters = "^~\\&";
// The window around an order's date in which its study may lie, seconds.
constexpr double kOrderWindowSeconds = 604800.0;

// A segment ID is three capital letters or digits; anything else is no
// segment (and would not be a node name of the list file).
bool IsSegmentName(const char* text, const char* end) {
    // The length is checked first because the text is not necessarily null-terminated.
    if (end - text < 3) return false;
    for (int i = 0; i < 3; ++i)
        if (!std::isupper(static_cast<unsigned char>(text[i])) && !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

bool IsFieldName(const char* name, int& index) {
    if (!name || !*name) return false;
    char* end = nullptr;
    const long n = std::strtol(name, &end, 10);
    // The whole name has to be a number: "12" gives 12, "12a" and "-1" are refused and leave
    // `index` as it was.
    if (*end || n < 0 || n > 100000) return false;
    index = static_cast<int>(n);
    return true;
}

// A record's text as a value: "*" and other wildcards only are no value.
std::string RecordValue(const DICOMRecord& record, int field, bool components) {
    const char* text = record.GetField(field);
    return HasNonWildcard(text) ? EscapeHL7(text, components) : std::string();
}

}  // namespace

std::string EscapeHL7(const char* text, bool components) {
    std::string out;
    for (const char* c = text ? text : ""; *c; ++c) {
        switch (*c) {
            case '|': out += "\\F\\"; break;
            case '~': out += "\\R\\"; break;
            case '&': out += "\\T\\"; break;
            case '\\': out += "\\E\\"; break;
            // A person name "DOE^JOHN" stays two components; in other text the same "^" becomes
            // "\S\".
            case '^':
                if (components) out.push_back('^');
                else out += "\\S\\";
                break;
            // A carriage return left in a value would end the segment early: "CHEST\rOBX|1" comes
            // out as "CHEST OBX\F\1". The cast keeps bytes from 0x80 up, negative where char is
            // signed, from being taken for control characters.
            default: out.push_back(static_cast<unsigned char>(*c) < 0x20 ? ' ' : *c);
        }
    }
    return out;
}

const char* HL7Message::Field(const char* segment, int field) {
    const char* value = GetListItem(segment, field);
    return value && *value ? value : nullptr;
}

void HL7Message::SetField(const char* segment, int field, const std::string& value) {
    if (value.empty() || field < 0) return;
    // The segment's node is made on its first field, which also fixes its place in the written
    // order.
    if (!Root().FindChild(segment)) SetValue(segment, "0");
    SetListItem(segment, value.c_str(), field, static_cast<long>(value.size()));
}

bool HL7Message::HasSegment(const char* segment) { return Root().FindChild(segment) != nullptr; }

// This is the highest number, not how many fields are filled: "PID|1||123" gives 3 although PID-2
// is absent. ToFramed relies on that to write the empty fields in between.
int HL7Message::GetFieldCount(const char* segment) {
    XMLNode* node = Root().FindChild(segment);
    int highest = 0;
    if (!node) return 0;
    for (auto* child = node->First(); child; child = child->next) {
        int index = 0;
        const char* value = child->element->Value();
        if (IsFieldName(child->element->Name(), index) && value && *value && index > highest) highest = index;
    }
    return highest;
}

// A segment counts only once it has ended: one cut short adds nothing.
const char* HL7Message::ParseSegment(const char* text, const char* end) {
    if (!IsSegmentName(text, end)) return nullptr;
    const std::string name(text, 3);
    // MSH's first field is the separator that follows its name.
    const bool header = name == "MSH";
    // The index is the HL7 field number, so entry 0 stays unused. "PID|1||123" ends as {"", "1",
    // "", "123"}; for MSH entry 1 is preset to the separator, and the first "|" read then opens
    // entry 2 for the encoding characters.
    std::vector<std::string> fields(header ? 2 : 1);
    if (header) fields[1] = std::string(1, kFieldSeparator);
    bool first = true;
    for (const char* p = text + 3; p < end; ++p) {
        if (*p == kEndBlock) return nullptr;
        if (*p == kSegmentEnd) {
            // A segment without a single field, such as "PV1" alone, still gets its node, so
            // HasSegment finds it.
            if (!HasSegment(name.c_str())) SetValue(name.c_str(), "0");
            for (std::size_t f = 1; f < fields.size(); ++f) SetField(name.c_str(), static_cast<int>(f), fields[f]);
            return p + 1;
        }
        if (*p == kFieldSeparator) {
            first = false;
            fields.emplace_back();  // the next field (MSH's second after its separator)
            continue;
        }
        // Refuses longer names such as "PIDX|1", whose first three characters alone would pass.
        if (first) return nullptr;  // the name is followed by a separator or the end
        fields.back().push_back(*p);
    }
    return nullptr;
}

bool HL7Message::ParseFramed(const char* text, std::size_t length) {
    // Past this check the result is true even when a later segment is malformed, so a caller who
    // needs a certain segment must ask HasSegment. The message is not cleared first: what is read
    // adds to the fields it already holds.
    if (!text || length == 0 || text[0] != kStartBlock) return false;
    const char* end = text + length;
    const char* p = text + 1;
    while (p < end) {
        if (*p == kEndBlock) break;
        // Senders that end segments with CR LF leave a line feed before the next.
        if (*p == '\n' || *p == kSegmentEnd) {
            ++p;
            continue;
        }
        p = ParseSegment(p, end);
        if (!p) break;
    }
    return true;
}

std::string HL7Message::ToFramed() {
    std::string frame(1, kStartBlock);
    bool any = false;
    for (auto* node = Root().First(); node; node = node->next) {
        const char* name = node->element->Name();
        // Children of the root that are not segments are left out of the frame.
        if (!name || !IsSegmentName(name, name + std::strlen(name))) continue;
        any = true;
        frame += name;
        const int count = GetFieldCount(name);
        // MSH starts at 2 because the separator pushed before that field is itself MSH-1; starting
        // at 1 would write it twice more. Fields are written unescaped, since they are stored in
        // wire form.
        for (int f = std::strcmp(name, "MSH") == 0 ? 2 : 1; f <= count; ++f) {
            frame.push_back(kFieldSeparator);
            if (const char* value = Field(name, f)) frame += value;
        }
        frame.push_back(kSegmentEnd);
    }
    if (!any) return {};
    frame.push_back(kEndBlock);
    frame.push_back(kSegmentEnd);
    return frame;
}

void HL7Message::SetHeader() {
    SetValue("MSH", "0");
    SetField("MSH", 1, std::string(1, kFieldSeparator));
    // Stored directly, as EscapeHL7 would turn these very characters into escapes.
    SetField("MSH", 2, kEncodingCharacters);
    SetField("MSH", 3, "Kestrum");
    SetField("MSH", 5, "TOUCHWORKS");
    std::string now;
    DateTime t;
    t.SetNow();
    t.Format(now, "%Y%m%d%H%M%S");
    SetField("MSH", 7, now);
    SetField("MSH", 12, "2.3");
}

std::string HL7Message::MakeAck(const char* code) {
    HL7Message ack;
    ack.SetHeader();
    // Without a control ID both MSH-10 and MSA-2 stay absent, and the acknowledgement is still
    // built.
    const char* control = Field("MSH", 10);
    if (control) ack.SetField("MSH", 10, control);
    ack.SetField("MSH", 9, "ACK");
    ack.SetField("MSA", 1, code ? code : kReject);
    if (control) ack.SetField("MSA", 2, control);
    return ack.ToFramed();
}

// Merges rather than replaces: fields that `from` lacks keep the value they have here.
void HL7Message::CopySegment(HL7Message& from, const char* segment) {
    const int count = from.GetFieldCount(segment);
    for (int f = 1; f <= count; ++f)
        if (const char* value = from.Field(segment, f)) SetField(segment, f, value);
}

void HL7Message::MakeResult(const DICOMRecord& record, HL7Message& result) {
    result.SetHeader();
    result.SetField("MSH", 9, "ORU^001");

    // The nodes are made in the order MSH, PID, PV1, ORC, OBR, OBX, and ToFramed writes them so,
    // whatever order the received message had. PID and OBR are made even if the order has neither,
    // as when a result is built from an empty order.
    result.SetValue("PID", "0");
    result.CopySegment(*this, "PID");
    // The study's patient ID wins over the order's, unlike name, birth date and sex below, which
    // only fill gaps. A study without an ID yields an empty value, and SetField then leaves the
    // order's ID in place.
    result.SetField("PID", 3, RecordValue(record, rec::PatID, false));
    if (!Field("PID", 5)) result.SetField("PID", 5, RecordValue(record, rec::PatName, true));
    std::string birth;
    if (!Field("PID", 7) && record.FormatBirthDate(birth, true)) result.SetField("PID", 7, birth);
    if (!Field("PID", 8)) result.SetField("PID", 8, RecordValue(record, rec::PatSex, false));

    for (const char* copied : {"PV1", "ORC"})
        if (HasSegment(copied)) {
            result.SetValue(copied, "0");
            result.CopySegment(*this, copied);
        }

    result.SetValue("OBR", "0");
    result.CopySegment(*this, "OBR");
    const std::string modality = RecordValue(record, rec::SerModality, false);
    // Set after the copy, so the modality replaces the order's OBR-4: "CR" gives "^^^CR". Without
    // a modality the order's own value stays.
    if (!modality.empty()) result.SetField("OBR", 4, "^^^" + modality);
    std::string when;
    if (record.FormatStudyDateTime(when, true) && !when.empty()) {
        result.SetField("OBR", 7, when);
        result.SetField("OBR", 14, when);
    }
    result.SetField("OBR", 13, RecordValue(record, rec::StBodyParts, false));
    result.SetField("OBR", 16, RecordValue(record, rec::StRefPhName, true));
    result.SetField("OBR", 21, RecordValue(record, rec::StInstUID, false) + "^" +
                                   RecordValue(record, rec::StDescr, false));
    result.SetField("OBR", 25, "F");

    if (HasSegment("OBX")) {
        result.SetValue("OBX", "0");
        result.CopySegment(*this, "OBX");
    }
}

bool HL7Message::MatchesStudy(const DICOMRecord& record) {
    if (!DICOMRecord::MatchPattern(record.GetField(rec::PatName), Field("PID", 5))) return false;
    std::string birth;
    record.FormatBirthDate(birth, true);
    if (!DICOMRecord::MatchPattern(birth.c_str(), Field("PID", 7))) return false;
    // The first date present decides, from OBR-7 down to the message's own time. One that is
    // present but cannot be parsed makes the match fail; the next is not tried.
    const char* ordered = Field("OBR", 7);
    if (!ordered) ordered = Field("ORC", 9);
    if (!ordered) ordered = Field("PV1", 44);
    if (!ordered) ordered = Field("MSH", 7);
    if (!ordered) return false;
    DateTime at;
    if (!at.Parse(ordered, 0)) return false;
    DateTimeSegment window;
    // An order of 2024-03-10 09:00 gives a window from 2024-03-03 09:00 to 2024-03-17 09:00, so a
    // study of March 16 fits and one of March 18 does not.
    window.Start() = at;
    window.Start().AddSeconds(-kOrderWindowSeconds);
    window.End() = at;
    window.End().AddSeconds(kOrderWindowSeconds);
    return window.Overlaps(record.studyDate);
}

}  // namespace ws
