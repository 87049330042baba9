// A URL server's request: a tagged query string read into a query record,
// which is then shaped into the local search and its loose form.

#include <cstdint>
#include <string>

#include "ws/records/DICOMRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The server reads one receive of at most 2050 bytes and ends it with a zero.
    const std::string text(reinterpret_cast<const char*>(data), size < 2050 ? size : 2050);
    ws::DICOMRecord query;
    if (!query.FromURLQuery(text.c_str())) return 0;
    ws::DICOMRecord loose(query);
    loose.MakeLooseQuery();
    query.NormalizeDates();
    query.PrepareQuery();
    ws::DICOMRecord stored;
    stored.SetField(ws::rec::PatID, "P1");
    stored.studyDate.Parse("20240102", ws::DateTime::kDate);
    stored.Compare(query, true);
    stored.Compare(loose, true);
    return 0;
}
