/*
 * Turns logs into text for display with CR LF line ends: XML entries become one line of pairs
 * each, a plain log the tail that ReadTail delivers. Also checks a typed period, and passes a
 * message to the server log if the filter accepts it and a log is set.
 */
#include "ws/servers/LogFile.h"

#include <cctype>
#include <vector>

namespace ws {

std::string XMLLog::EntriesText() {
    std::string text;
    for (int index = 0;; ++index) {
        // Entries are found by name, "0", "1" and so on, so a gap in the numbering ends the text
        // there.
        XMLNode* item = Root().FindChild(std::to_string(index).c_str());
        if (!item) break;
        std::string line;
        for (std::uint32_t i = 0; i < item->Count(); ++i) {
            XMLNode* child = item->Child(i);
            if (!child || !child->Name() || !child->Value() || !*child->Value()) continue;
            line += child->Name();
            line += ": ";
            line += child->Value();
            line += "; ";
        }
        // The final blank becomes the line end (an entry with nothing to
        // show still ends its line).
        if (!line.empty()) line.pop_back();
        text += line + "\r\n";
    }
    return text;
}

std::string LogFile::ViewText(int* lineEnds) {
    if (lineEnds) *lineEnds = 0;
    std::vector<char> buffer(static_cast<std::size_t>(kTrimBuffer));
    if (!ReadTail(buffer.data(), kTrimBuffer)) return {};
    std::string text;
    text.reserve(buffer.size());
    // Stops at the first zero byte, so a log holding one is shown only up to it.
    for (const char* c = buffer.data(); *c; ++c) {
        if (*c == '\n') {
            text += "\r\n";
            if (lineEnds) ++*lineEnds;
        } else {
            text += *c;
        }
    }
    return text;
}

const char* CheckLogPeriod(const std::string& period) {
    if (period.size() != 6) return kPeriodLengthMessage;
    for (char c : period)
        if (!std::isdigit(static_cast<unsigned char>(c))) return kPeriodValueMessage;
    // Six digits are certain here, so stoi cannot throw: "202413" gives 2024 and 13, refused for
    // its month.
    const int year = std::stoi(period.substr(0, 4));
    const int month = std::stoi(period.substr(4, 2));
    if (year < 1990 || year > 2050 || month < 1 || month > 12) return kPeriodValueMessage;
    return nullptr;
}

void LogImportantMessage(const char* text) {
    if (!ShouldLogMessage(text)) return;
    if (DICOMViewLog* log = ServerLog()) log->ShowLine(text);
}

}  // namespace ws
