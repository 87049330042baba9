// HL7 v2.3 messages: the frame read and written with HL7's own field
// numbers, the acknowledgement, the result of a study and the match of an
// order to a study.

#include "ws/hl7/HL7Message.h"

#include "ws/records/DICOMRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace ws;

namespace {

std::string Frame(const std::string& segments) { return "\x0b" + segments + "\x1c\x0d"; }

// An order: ORM of patient 123 "DOE^JOHN", born 1970-01-01, ordered on 2024-03-10.
const std::string kOrder = Frame(
    "MSH|^~\\&|ORDERS|HOSP|Kestrum|WS|20240310083000||ORM^O01|CTRL42|P|2.3\r"
    "PID|1||123||DOE^JOHN||19700101|M\r"
    "PV1|1|O\r"
    "ORC|NW|ORD1||||||||20240310083000\r"
    "OBR|1|ORD1||CHEST^Chest two views|||20240310090000\r");

std::unique_ptr<HL7Message> Parsed(const std::string& frame) {
    auto message = std::make_unique<HL7Message>();
    EXPECT_TRUE(message->ParseFramed(frame.data(), frame.size()));
    return message;
}

DICOMRecord Study(const char* name = "DOE^JOHN", const char* birth = "19700101", const char* date = "20240312") {
    DICOMRecord r;
    r.SetField(rec::PatID, "123");
    r.SetField(rec::PatName, name);
    r.SetField(rec::PatSex, "M");
    r.SetField(rec::StInstUID, "1.2.3.4");
    r.SetField(rec::StDescr, "Chest|two views");
    r.SetField(rec::SerModality, "CR");
    r.birthDate.Parse(birth, DateTime::kDate);
    r.studyDate.Parse(date, DateTime::kDate);
    return r;
}

}  // namespace

// Fields keep HL7's numbers: MSH-1 is the separator, MSH-2 the encoding
// characters, PID-3 the third field after the name; an empty field is no
// item.
TEST(HL7Message, FieldsAreNumberedAsHL7NumbersThem) {
    auto m = Parsed(Frame("MSH|^~\\&|A|B\rPID|1||123\r"));
    EXPECT_STREQ(m->Field("MSH", 1), "|");
    EXPECT_STREQ(m->Field("MSH", 2), "^~\\&");
    EXPECT_STREQ(m->Field("MSH", 3), "A");
    EXPECT_STREQ(m->Field("MSH", 4), "B");
    EXPECT_STREQ(m->Field("PID", 1), "1");
    EXPECT_EQ(m->Field("PID", 2), nullptr);
    EXPECT_STREQ(m->Field("PID", 3), "123");
    EXPECT_EQ(m->GetFieldCount("PID"), 3);
}

// The frame read and written back: the header starts with the encoding
// characters right after its separator, nothing is lost or cut, however
// long the message is.
TEST(HL7Message, FramesRoundTripWholeAtAnyLength) {
    HL7Message header;
    header.SetHeader();
    const std::string framed = header.ToFramed();
    EXPECT_EQ(framed.rfind("\x0bMSH|^~\\&|Kestrum||TOUCHWORKS|", 0), 0u) << framed;
    EXPECT_NE(framed.find("|2.3\x0d\x1c\x0d"), std::string::npos);

    const std::string text(5000, 'x');
    auto big = Parsed(Frame("MSH|^~\\&|A\rOBX|1|TX|||" + text + "\r"));
    const std::string again = big->ToFramed();
    EXPECT_GT(again.size(), 5000u);
    EXPECT_EQ(Parsed(again)->Field("OBX", 5), text);
}

// What is not a frame is refused; a segment that never ends stops the
// reading, what came before it stays; a segment name that is no HL7 ID
// stops it as well.
TEST(HL7Message, MalformedFrames) {
    struct Case {
        std::string text;
        bool read;
        bool pid;
    } cases[] = {
        {"MSH|^~\\&|A\r", false, false},
        {"", false, false},
        {"\x0bMSH|^~\\&|A\rPID|1||123", true, false},
        {"\x0bMSH|^~\\&|A\r<x>|1\rPID|1\r\x1c\x0d", true, false},
        {"\x0bMSH|^~\\&|A\r\nPID|1\r\n\x1c\x0d", true, true},
    };
    for (const Case& c : cases) {
        HL7Message m;
        EXPECT_EQ(m.ParseFramed(c.text.data(), c.text.size()), c.read) << c.text;
        EXPECT_EQ(m.HasSegment("PID"), c.pid) << c.text;
    }
}

// The acknowledgement answers the order's control ID (MSH-10) in MSA-2 and
// its own MSH-10.
TEST(HL7Message, AcknowledgementNamesTheControlID) {
    auto order = Parsed(kOrder);
    auto ack = Parsed(order->MakeAck(HL7Message::kAccept));
    EXPECT_STREQ(ack->Field("MSA", 1), "AA");
    EXPECT_STREQ(ack->Field("MSA", 2), "CTRL42");
    EXPECT_STREQ(ack->Field("MSH", 10), "CTRL42");
    EXPECT_STREQ(ack->Field("MSH", 9), "ACK");
}

// The result: the order's patient with the study's ID, name, birth date and
// sex where the order lacks them, the order with the study's modality,
// times and status "F"; a study's text cannot add fields or segments.
TEST(HL7Message, ResultOfAStudy) {
    auto order = Parsed(Frame("MSH|^~\\&|A\rPID|1||999\rOBR|1|ORD1\r"));
    HL7Message result;
    DICOMRecord study = Study();
    study.SetField(rec::StBodyParts, "CHEST\rOBX|1|TX|||injected");
    order->MakeResult(study, result);
    auto sent = Parsed(result.ToFramed());
    EXPECT_STREQ(sent->Field("MSH", 9), "ORU^001");
    EXPECT_STREQ(sent->Field("PID", 1), "1");
    EXPECT_STREQ(sent->Field("PID", 3), "123");
    EXPECT_STREQ(sent->Field("PID", 5), "DOE^JOHN");
    EXPECT_STREQ(sent->Field("PID", 7), "19700101");
    EXPECT_STREQ(sent->Field("PID", 8), "M");
    EXPECT_STREQ(sent->Field("OBR", 2), "ORD1");
    EXPECT_STREQ(sent->Field("OBR", 4), "^^^CR");
    EXPECT_STREQ(sent->Field("OBR", 21), "1.2.3.4^Chest\\F\\two views");
    EXPECT_STREQ(sent->Field("OBR", 25), "F");
    EXPECT_FALSE(sent->HasSegment("OBX"));
}

// An order is a study's when the name and birth date match and its date
// lies within a week of the study's date.
TEST(HL7Message, OrderMatchesStudy) {
    auto order = Parsed(kOrder);
    struct Case {
        const char* name;
        const char* birth;
        const char* date;
        bool matches;
    } cases[] = {
        {"DOE^JOHN", "19700101", "20240312", true},  {"DOE^JOHN", "19700101", "20240316", true},
        {"DOE^JOHN", "19700101", "20240318", false}, {"DOE^JOHN", "19700101", "20240302", false},
        {"DOE^JANE", "19700101", "20240312", false}, {"DOE^JOHN", "19710101", "20240312", false},
    };
    for (const Case& c : cases) EXPECT_EQ(order->MatchesStudy(Study(c.name, c.birth, c.date)), c.matches) << c.date;
    auto undated = Parsed(Frame("PID|1||123||DOE^JOHN||19700101\r"));
    EXPECT_FALSE(undated->MatchesStudy(Study()));
}
