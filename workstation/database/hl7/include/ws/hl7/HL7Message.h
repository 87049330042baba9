#pragma once
// An HL7 version 2.3 message held as an XML document: one child of the root
// per segment name, whose list items are the segment's fields by their HL7
// numbers (PID-5 is item 5 of "PID"; in MSH item 1 is the field separator
// itself and item 2 the encoding characters). A segment name that comes
// twice shares its node: the later fields replace the earlier ones. The
// root's children keep the order in which the names first came, which is
// the order in which they are written.
//
// On the wire (MLLP): 0x0B, each segment ended by 0x0D, then 0x1C 0x0D. A
// frame is built whole for each message, whatever its length.

#include "ws/foundation/XML.h"

#include <cstddef>
#include <string>

namespace ws {

class DICOMRecord;

class HL7Message : public XML {
public:
    static constexpr char kStartBlock = 0x0B, kEndBlock = 0x1C, kSegmentEnd = 0x0D;
    // The acknowledgement codes.
    static constexpr const char* kAccept = "AA";
    static constexpr const char* kReject = "AR";

    HL7Message() = default;

    // The field of a segment, null when absent (or empty).
    const char* Field(const char* segment, int field);
    // An empty value removes nothing and adds nothing.
    void SetField(const char* segment, int field, const std::string& value);
    // The highest field number present, 0 when none.
    int GetFieldCount(const char* segment);
    bool HasSegment(const char* segment);

    // One segment starting at `text` (before `end`): the position after its
    // 0x0D, or null when it does not end with one.
    const char* ParseSegment(const char* text, const char* end);
    // A framed message: false unless it starts with 0x0B; segments are read
    // until 0x1C 0x0D or one that is not ended.
    bool ParseFramed(const char* text, std::size_t length);
    // The framed form; empty for a message without segments.
    std::string ToFramed();

    // The header of an outgoing message: MSH-2 "^~\&", MSH-3 "Kestrum",
    // MSH-5 "TOUCHWORKS", MSH-7 now, MSH-12 "2.3".
    void SetHeader();
    // The framed acknowledgement of this (received) message: MSA-1 the code,
    // MSA-2 and MSH-10 this message's control ID (MSH-10).
    std::string MakeAck(const char* code);
    // The result of a study for this order: the order's patient, visit and
    // order segments with what the study says filled in.
    void MakeResult(const DICOMRecord& record, HL7Message& result);
    // Whether this order is the study's: the patient's name and birth date,
    // and an order date within a week of the study's date.
    bool MatchesStudy(const DICOMRecord& record);

    void CopyFrom(HL7Message& other) { Assign(other); }
    void CopySegment(HL7Message& from, const char* segment);
};

// A value of ours made safe for a field: the separators and the escape
// character become HL7 escapes, control characters blanks. With
// `components` the component separator "^" is kept (a DICOM person name's
// parts are the HL7 name's components).
std::string EscapeHL7(const char* text, bool components);

}  // namespace ws
