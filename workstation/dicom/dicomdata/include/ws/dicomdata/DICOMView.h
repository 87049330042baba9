#pragma once
// Sinks that show data sets as text lines. DICOMView is the base of every
// such view (the header dialog derives from it too); DICOMViewLog appends
// its lines to a log file.
//
// Process-wide: the toolkit log type (0 errors only, 1 summaries, 2
// everything), the client and the server log sinks, and the count of lines
// appended since the log files were last trimmed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace ws {

class DICOMObject;
class RTC;
class VR;
class XML;

// Log types.
inline constexpr std::uint8_t kLogErrorsOnly = 0;
inline constexpr std::uint8_t kLogSummaries = 1;
inline constexpr std::uint8_t kLogEverything = 2;

class DICOMView {
public:
    DICOMView() = default;
    virtual ~DICOMView() = default;
    DICOMView(const DICOMView&) = delete;
    DICOMView& operator=(const DICOMView&) = delete;

    // One line per element, sequence items indented; the data set keeps its
    // elements but loses its group lengths.
    virtual void ShowObject(DICOMObject& dataSet);
    virtual void ShowLine(const char* text) = 0;
    // Reading Part-10 files comes with the file coder; until then false.
    virtual bool ShowFile(const char* path);
    virtual bool SkipElement(const VR& element) const;

    void ShowElement(VR& element);
    void ShowTimeStamp();
    void SetDictionary(const RTC* dictionary) {
        if (dictionary) dictionary_ = dictionary;
    }
    int LineCount() const { return lineCount_; }
    int NestingLevel() const { return nestingLevel_; }

protected:
    char indentation_ = '>';
    int nestingLevel_ = 0;
    int lineCount_ = 0;
    const RTC* dictionary_ = nullptr;  // not owned
};

class DICOMViewLog : public DICOMView {
public:
    // Lines counted over every log before the files are trimmed.
    static constexpr int kTrimAfterLines = 1561;
    // Buffer size of the trim: files this long or longer keep size / 8 bytes.
    static constexpr long kTrimBuffer = 50000;
    // Nesting beyond this is not shown.
    static constexpr int kMaxNesting = 256;

    DICOMViewLog() = default;
    ~DICOMViewLog() override = default;

    void SetPath(const std::string& path);
    std::string Path() const;

    void ShowObject(DICOMObject& dataSet) override;
    void ShowLine(const char* text) override;
    bool SkipElement(const VR&) const override { return nestingLevel_ > kMaxNesting; }
    // Reads the end of the log into buffer (size bytes), trimming a long log
    // to its last size / 8 bytes; size 0 or less empties the log.
    bool ReadTail(char* buffer, long size);

private:
    mutable std::mutex mutex_;
    std::string path_;
};

// True when the log type is not 0, or the text is an error, warning,
// rejection, abort or web-link line.
bool ShouldLogMessage(const char* text);

std::uint8_t LogType();
void SetLogType(std::uint8_t type);
int LogLinesSinceTrim();
void ResetLogLineCount();

// The application's two sinks (null: that channel writes nothing).
void SetClientLog(DICOMViewLog* sink);
void SetServerLog(DICOMViewLog* sink);
DICOMViewLog* ClientLog();
DICOMViewLog* ServerLog();
// Channel 0 the client log, 1 the server log, anything else nothing.
DICOMViewLog* LogForChannel(int channel);
// Server-log text written only when everything is logged.
void LogVerboseServerMessage(const char* text);

// The log type under "DICOMViewLog.LogType", in the XML settings or (older
// files) as a char record of the tagged settings stream; a loaded value above
// 1 becomes 2.
bool SerializeLogType(XML& settings, bool load);
bool SerializeLogType(std::FILE* stream, bool load);

}  // namespace ws
