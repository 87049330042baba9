// A C-FIND or retrieve identifier from a peer, as the study database's
// providers take it: decoded (implicit VR little endian, as on most
// contexts), checked whole (CheckIdentifier), and, when it fits, made the
// query it asks and matched against a stored row (alternatives, wildcards,
// ranges).

#include <cstdint>

#include "DataSetInput.h"
#include "ws/records/DICOMRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ws::DICOMDataObject identifier;
    if (!fuzzsupport::ReadImplicitDataSet(data, size, identifier)) return 0;
    std::string why;
    if (ws::DICOMRecord::CheckIdentifier(identifier, &why) != ws::IdentifierCheck::Fits) return 0;
    ws::DICOMRecord query;
    query.LoadFromObject(identifier, "*");
    query.NormalizeDates();
    query.PrepareQuery();
    ws::DICOMRecord stored;
    stored.SetField(ws::rec::PatID, "P1");
    stored.SetField(ws::rec::PatName, "DOE^JOHN");
    stored.SetField(ws::rec::StInstUID, "1.2.3.4");
    stored.SetField(ws::rec::StModalities, "CR,PR");
    stored.SetField(ws::rec::SerModality, "CR");
    stored.SetField(ws::rec::ImgSOPInstUID, "1.2.3.4.5.6");
    stored.studyDate.Parse("20240102", ws::DateTime::kDate);
    stored.Compare(query, true);
    stored.MatchesKeys(query);
    return 0;
}
