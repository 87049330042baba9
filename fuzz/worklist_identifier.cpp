// A worklist C-FIND identifier from a modality, as the worklist answers it:
// decoded (implicit VR little endian, by the dictionary), read into a
// search, matched against the entries and answered by writing each entry
// into a copy of the identifier.

#include <cstdint>

#include "DataSetInput.h"
#include "DicomDictionary.h"
#include "ws/foundation/XML.h"
#include "ws/worklist/ModalityWorklist.h"

namespace {

ws::ModalityWorklist& Worklist() {
    static ws::ModalityWorklist* worklist = [] {
        auto* list = new ws::ModalityWorklist;
        ws::XML xml;
        xml.Parse(
            "<nR=\"2\">\r\n<MWLRecord>\r\n<0>\r\n<00100020=\"P1\"><00100010=\"DOE^JOHN\"><00080060=\"CR\">"
            "<00400001=\"STATION1\"><00100030=\"19700101\"><00321060=\"Chest\">\r\n</0>\r\n<1>\r\n"
            "<00100020=\"P2\"><00100010=\"ROE^JANE\"><00080060=\"MR\"><00400001=\"STATION2\">"
            "<00100030=\"19800202\"><00080050=\"A2\">\r\n</1>\r\n</MWLRecord>\r\n");
        ws::ModalityWorklist posted;
        posted.SerializeXML(xml, true);
        list->Merge(posted);
        return list;
    }();
    return *worklist;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::UseBuildDictionary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ws::DICOMDataObject identifier;
    if (!fuzzsupport::ReadImplicitDataSet(data, size, identifier)) return 0;
    ws::ModalityWorklist& worklist = Worklist();
    ws::MWLRecord* search = worklist.StartSearch(identifier);
    ws::DICOMDataObject response;
    for (int answers = 0; answers < 4 && worklist.NextMatch(search, response) == 2; ++answers) {
    }
    worklist.DeleteSearch(search);
    return 0;
}
