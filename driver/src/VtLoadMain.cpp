// VtLoadC and VtLoad: started by a udev rule when the reader's USB controller
// appears without firmware; loads the program's built-in image into every
// such controller present and exits. Compiled once per program with
// VTLOAD_PROGRAM (its name), VTLOAD_IMAGE (its table), VTLOAD_VENDOR_ID and
// VTLOAD_PRODUCT_ID (the controller's identity before it has firmware).

#include "driver/CFirmwareLoader.h"

#include <syslog.h>

#include <array>
#include <cstring>
#include <iostream>

namespace {

void Usage(std::ostream& out) {
    out << "usage: " << VTLOAD_PROGRAM << " [--version | --help]\n"
        << "  Without arguments: loads the built-in firmware into every reader controller\n"
        << "  present without firmware (started by the udev rule); exit 0 when loaded.\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << VTLOAD_PROGRAM << " " << VTLOAD_VERSION << "\n";
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(std::cout);
        return 0;
    }
    if (argc != 1) {
        std::cerr << VTLOAD_PROGRAM << ": " << argv[1] << ": unknown argument\n";
        Usage(std::cerr);
        return 2;
    }
    // udev keeps a rule program's output to itself: report to the system log too.
    openlog(VTLOAD_PROGRAM, LOG_PID, LOG_DAEMON);
    const vtload::ReportSink report = [](const std::string& line) {
        std::cerr << VTLOAD_PROGRAM << ": " << line << "\n";
        syslog(LOG_ERR, "%s", line.c_str());
    };
    const std::array<platform::usb::MatchEntry, 1> matches{{{VTLOAD_VENDOR_ID, VTLOAD_PRODUCT_ID}}};
    auto kit = platform::usb::CreateLibUsbKit();
    vtload::CFirmwareLoader loader(*kit, vtload::VTLOAD_IMAGE(), report);
    const int code = loader.Run(matches);
    if (code == vtload::kExitLoaded) syslog(LOG_INFO, "firmware loaded");
    closelog();
    return code;
}
