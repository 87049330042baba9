// An N-EVENT-REPORT a printer sends during a print job: its event
// information read as the association delivers it, and taken as a printer
// or a print job report.
//
// Input: the first byte picks the syntax (bit 0: implicit or explicit VR
// little endian, the two the print client proposes) and the reporting class
// (bit 1: Printer or Print Job SOP Class); the second byte is the event
// type; the rest is the event information.

#include <cstdint>
#include <span>

#include "acq/dicomkit/LDicomDS.h"
#include "acq/dicomkit/LDicomPrintSCU.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    constexpr const char* kSyntaxes[] = {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1"};
    dicomkit::LDicomDS information;
    if (information.LoadDataSet(std::span<const std::uint8_t>(data + 2, size - 2), kSyntaxes[data[0] & 1]) !=
        dicomkit::kSuccess)
        return 0;
    const bool printer = (data[0] & 2) != 0;
    const dicomkit::PrintEventReport report = dicomkit::ReadPrintEventReport(
        printer ? dicomkit::kPrinterSopClass : dicomkit::kPrintJobSopClass,
        printer ? dicomkit::kPrinterSopInstance : "1.2.3.4", data[1], &information);
    (void)report;
    return 0;
}
