// The log viewer meets outside bytes: a log file as any program (or a
// person) left it, read the way "View Log" shows it; and an access log's
// text, parsed and shown as its entry lines. The first byte picks which.
// What the viewer shows must have only "\r\n" line ends, and reading must
// leave the file as it was.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/TempInput.h"
#include "ws/servers/LogFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t kind = data[0];
    ++data;
    --size;
    if (kind % 2 == 0) {
        const std::filesystem::path path = fuzzsupport::WriteInput(data, size, "view.log");
        ws::LogFile log;
        log.SetPath(path.string());
        int lineEnds = 0;
        const std::string shown = log.ViewText(&lineEnds);
        int counted = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] != '\n') continue;
            if (i == 0 || shown[i - 1] != '\r') std::abort();
            ++counted;
        }
        if (counted != lineEnds) std::abort();
        std::ifstream in(path, std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (after.size() != size || after.compare(0, size, reinterpret_cast<const char*>(data), size) != 0)
            std::abort();
        return 0;
    }
    ws::XMLLog log;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!log.Parse(text.c_str(), static_cast<long>(text.size()))) return 0;
    const std::string lines = log.EntriesText();
    if (!lines.empty() && (lines.size() < 2 || lines.compare(lines.size() - 2, 2, "\r\n") != 0)) std::abort();
    ws::CheckLogPeriod(text.substr(0, 8));
    return 0;
}
