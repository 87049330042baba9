// The order list's file: the stored orders (each an HL7 message as XML),
// the ordering system's address and the result setting; the list read is
// matched against a study and written back.

#include <cstdint>

#include "TempInput.h"
#include "ws/records/DICOMRecord.h"
#include "ws/hl7/OrderList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = fuzzsupport::WriteInput(data, size, "orders.xml");
    ws::OrderList orders;
    if (!orders.SerializeFile(path, true)) return 0;
    ws::DICOMRecord study;
    study.SetField(ws::rec::PatName, "DOE^JOHN");
    study.studyDate.Parse("20240312", ws::DateTime::kDate);
    ws::HL7Message order;
    orders.FindOrder(study, order);
    std::string host;
    int port = 0;
    ws::OrderList::SplitAddress(orders.RemoteAddress(), host, port);
    orders.SerializeFile(fuzzsupport::InputFolder() / "orders-out.xml", false);
    return 0;
}
