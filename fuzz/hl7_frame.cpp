// An HL7 frame from the ordering system, as the order list server takes it:
// read, acknowledged, matched against a study and turned into its result,
// and framed again.

#include <cstdint>

#include "ws/records/DICOMRecord.h"
#include "ws/hl7/HL7Message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ws::HL7Message order;
    if (!order.ParseFramed(reinterpret_cast<const char*>(data), size)) return 0;
    order.MakeAck(ws::HL7Message::kAccept);
    ws::DICOMRecord study;
    study.SetField(ws::rec::PatID, "123");
    study.SetField(ws::rec::PatName, "DOE^JOHN");
    study.SetField(ws::rec::SerModality, "CR");
    study.birthDate.Parse("19700101", ws::DateTime::kDate);
    study.studyDate.Parse("20240312", ws::DateTime::kDate);
    order.MatchesStudy(study);
    ws::HL7Message result;
    order.MakeResult(study, result);
    const std::string framed = result.ToFramed();
    ws::HL7Message again;
    again.ParseFramed(framed.data(), framed.size());
    order.ToFramed();
    return 0;
}
