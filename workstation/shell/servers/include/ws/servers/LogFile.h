#pragma once
// The workstation's text logs: the two log files (the local one, channel 0
// of the toolkit, and the server one, channel 1) and the two access logs
// held in memory, with what their viewer shows. The "View Log" window
// itself is a widget (ws/pages/LogFileDialog.h); everything it decides is
// here, so that it holds no logic of its own.
//
// Threads: log lines come from the toolkit's worker threads through the
// sink part, which serialises every file access; the viewer reads through
// the same lock and never writes the file. Access logs are used on the
// user-interface thread only.

#include "ws/dicomdata/DICOMView.h"
#include "ws/foundation/XML.h"

#include <cstdint>
#include <string>

namespace ws {

inline constexpr char kViewLogCaption[] = "View Log";
inline constexpr char kLocalAccessLogCaption[] = "Local access log";
inline constexpr char kWebAccessLogCaption[] = "Web access log";
inline constexpr char kLocalAccessLogName[] = "LocLog";
inline constexpr char kWebAccessLogName[] = "WbLog";
inline constexpr char kPeriodLengthMessage[] = "Incorrect period format. Should be yyyymm.";
inline constexpr char kPeriodValueMessage[] = "Please enter valid log period. Format: yyyymm.";

// What the viewer shows.
inline constexpr std::uint8_t kLogModeFile = 0;
inline constexpr std::uint8_t kLogModeLocalAccess = 1;
inline constexpr std::uint8_t kLogModeWebAccess = 2;

// An access log: entries are the list items 0, 1, ... of the document, each
// a list of name/value pairs.
class XMLLog : public XML {
public:
    static constexpr std::size_t kMaxPeriod = 6;

    XMLLog() = default;
    void SetLogName(const std::string& name) { name_ = name; }
    const std::string& LogName() const { return name_; }
    // yyyymm, cut to six characters.
    void SetPeriod(const std::string& period) { period_ = period.substr(0, kMaxPeriod); }
    const std::string& Period() const { return period_; }
    // One line per entry: "name: value; " for each child with a value, the
    // last blank replaced by "\r\n".
    std::string EntriesText();

    int state = -1;

private:
    std::string period_;
    std::string name_;
};

class LogFile : public DICOMViewLog {
public:
    LogFile() = default;

    // Mode 0's text: the end of the file (at most kTrimBuffer bytes read,
    // a long file shows its last kTrimBuffer / 8), every "\n" as "\r\n";
    // lineEnds counts the replaced ends. Empty when the file cannot be read.
    std::string ViewText(int* lineEnds = nullptr);
    // The Clear button: a new file, the old one kept numbered.
    bool OnClear() { return Clear(); }

    std::uint8_t LogMode = kLogModeFile;
    int accessLogRow = 0;  // 0 local, 1 web
    std::string period;
    std::string caption = kViewLogCaption;
};

// Null when the period is a valid yyyymm (year 1990 to 2050, month 1 to
// 12), else the message to show.
const char* CheckLogPeriod(const std::string& period);

// The line goes to the server log file when the toolkit's filter takes it.
void LogImportantMessage(const char* text);

}  // namespace ws
