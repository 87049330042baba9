#pragma once
// Sinks that show data sets as text lines. DICOMView is the base of every
// such view (the header dialog derives from it too); DICOMViewLog appends
// its lines to a log file.
//
// Process-wide: the toolkit log type (0 errors only, 1 summaries, 2
// everything) and the client and the server log sinks.
//
// A log file is never rewritten: past its rotation size it becomes the
// first of its numbered files ("<path>.1" newest, up to "<path>.<kept>"),
// and the next line starts a new file, so nothing written is lost until it
// is older than the kept files.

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
    // The viewer's buffer: files this long or longer show size / 8 bytes.
    static constexpr long kTrimBuffer = 50000;
    // Nesting beyond this is not shown.
    static constexpr int kMaxNesting = 256;
    // Rotation: a file that would grow past this many bytes is moved to
    // "<path>.1"; this many numbered files are kept.
    static constexpr long long kDefaultRotateBytes = 5LL * 1024 * 1024;
    static constexpr int kDefaultKeptFiles = 4;

    DICOMViewLog() = default;
    ~DICOMViewLog() override = default;

    void SetPath(const std::string& path);
    std::string Path() const;
    // bytes 0 or less, or kept below 1: the defaults.
    void SetRotation(long long bytes, int kept);
    long long RotateBytes() const;
    int KeptFiles() const;
    // "<path>.<n>", n from 1 (the newest) to the kept count.
    std::string NumberedPath(int n) const;

    void ShowObject(DICOMObject& dataSet) override;
    void ShowLine(const char* text) override;
    bool SkipElement(const VR&) const override { return nestingLevel_ > kMaxNesting; }
    // Reads the end of the log into buffer (size bytes, always terminated):
    // the whole file when it is shorter than size, else its last size / 8
    // bytes with the first partial line shown as dots. The file is only
    // read. Size 0 or less (no buffer needed) clears the log: Clear().
    bool ReadTail(char* buffer, long size);
    // Starts a new file holding a single line end; the old one becomes the
    // newest numbered file.
    bool Clear();

private:
    // Under mutex_: moves the file to "<path>.1", shifting the numbered ones.
    void RotateLocked();
    // Under mutex_: rotates when `adding` more bytes would pass the size.
    void RotateIfDueLocked(std::size_t adding);

    mutable std::mutex mutex_;
    std::string path_;
    long long rotateBytes_ = kDefaultRotateBytes;
    int keptFiles_ = kDefaultKeptFiles;
};

// True when the log type is not 0, or the text is an error, warning,
// rejection, abort or web-link line.
bool ShouldLogMessage(const char* text);

std::uint8_t LogType();
void SetLogType(std::uint8_t type);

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
