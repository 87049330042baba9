/*
 * Turns data sets into indented text lines and keeps them in log files that rotate by size.
 * DICOMView walks a data set, formats each element and passes the text to ShowLine, descending
 * into sequence items with a raised nesting level. DICOMViewLog writes to its file under mutex_,
 * opening it anew for each line. A process-wide log type decides which lines pass, and two
 * process-wide pointers name the client and server logs.
 */
#include "ws/dicomdata/DICOMView.h"

#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/RTC.h"
#include "ws/foundation/DateTime.h"
#include "ws/foundation/FileHelpers.h"
#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace ws {

namespace {

std::atomic<std::uint8_t> g_logType{kLogErrorsOnly};
// The pointers are only borrowed: a registered log must outlive its use here, or be replaced with
// null before it is destroyed.
std::atomic<DICOMViewLog*> g_clientLog{nullptr};
std::atomic<DICOMViewLog*> g_serverLog{nullptr};

// Words that make a line pass whatever the log type.
constexpr const char* kAlwaysLogged[] = {"ERROR", "WARNING", "REJECTED", "ABORTED", "WEB"};
// Width of an element's description line.
constexpr std::size_t kLineField = 128;
// Longest element name appended to a line.
constexpr std::size_t kMaxName = 63;
constexpr const char* kLogTypeKey = "DICOMViewLog.LogType";

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
FilePtr Open(const std::string& path, const char* mode) {
    return FilePtr(std::fopen(path.c_str(), mode), &std::fclose);
}

// Log files hold patient names: made owner-only, whatever the umask.
FilePtr OpenPrivate(const std::string& path, int flags) {
    // The mode counts only when this call creates the file, and a umask can clear bits of it but
    // not add any.
    const int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return FilePtr(nullptr, &std::fclose);
    // With "w" fdopen does not truncate; emptying the file depends on O_TRUNC in flags.
    std::FILE* file = ::fdopen(fd, (flags & O_APPEND) ? "a" : "w");
    // When fdopen fails the descriptor still belongs to this function and would leak.
    if (!file) ::close(fd);
    return FilePtr(file, &std::fclose);
}

// Types 0 and 1 stay as they are; any higher value, such as 7 from a settings file, becomes
// kLogEverything.
std::uint8_t NormaliseLogType(std::uint8_t type) { return type > 1 ? kLogEverything : type; }

}  // namespace

// In errors-only mode a line passes if it contains one of the words anywhere, in capitals:
// "WEBSITE" passes through "WEB", "error" does not.
bool ShouldLogMessage(const char* text) {
    if (!text) return false;
    if (g_logType.load() != kLogErrorsOnly) return true;
    for (const char* word : kAlwaysLogged) {
        if (std::strstr(text, word)) return true;
    }
    return false;
}

std::uint8_t LogType() { return g_logType.load(); }
void SetLogType(std::uint8_t type) { g_logType.store(NormaliseLogType(type)); }
void SetClientLog(DICOMViewLog* sink) { g_clientLog.store(sink); }
void SetServerLog(DICOMViewLog* sink) { g_serverLog.store(sink); }
DICOMViewLog* ClientLog() { return g_clientLog.load(); }
DICOMViewLog* ServerLog() { return g_serverLog.load(); }

// Channel 0 is the client log and 1 the server log. The result is null for other channels and
// while no log is set, so callers must test it.
DICOMViewLog* LogForChannel(int channel) {
    if (channel == 0) return ClientLog();
    if (channel == 1) return ServerLog();
    return nullptr;
}

void LogVerboseServerMessage(const char* text) {
    if (g_logType.load() != kLogEverything) return;
    // The pointer is loaded once and then used, so another thread setting it to null cannot slip
    // in between test and call.
    if (DICOMViewLog* log = ServerLog()) log->ShowLine(text);
}

// One function for both directions: value starts as the current type, which is what a save hands
// over. A load goes through SetLogType to be normalised, and a failed one leaves the type alone.
bool SerializeLogType(XML& settings, bool load) {
    std::uint8_t value = g_logType.load();
    if (!settings.ExchangeByte(kLogTypeKey, value, load)) return false;
    if (load) SetLogType(value);
    return true;
}

bool SerializeLogType(std::FILE* stream, bool load) {
    std::uint8_t value = g_logType.load();
    if (!SerializeChar(stream, value, load)) return false;
    if (load) SetLogType(value);
    return true;
}

// --- DICOMView ---

void DICOMView::ShowObject(DICOMObject& dataSet) {
    // Items come back through this method with a raised level, so only the outermost call restarts
    // the count and nested lines add to it.
    if (nestingLevel_ == 0) lineCount_ = 0;
    dataSet.WalkAndRestore([this](VR* element) {
        ShowElement(*element);
        return true;
    });
}

bool DICOMView::ShowFile(const char* path) {
    DICOMDataObject dataSet;
    DICOMCoder coder;
    if (!path || !coder.ReadFile(path, &dataSet, false)) return false;
    ShowObject(dataSet);
    return true;
}

bool DICOMView::SkipElement(const VR&) const { return false; }

void DICOMView::ShowElement(VR& element) {
    if (SkipElement(element)) return;
    std::size_t indent = static_cast<std::size_t>(nestingLevel_) + 2;
    // Room for the description, the indent and the closing zero: at nesting level 3 that is 128 +
    // 5 + 1 = 134 bytes.
    std::vector<char> line(kLineField + indent + 1);
    element.Describe(line.data(), line.size(), indent);
    // Comes after Describe, which writes to the same buffer. It fills one column per level with
    // the indentation character and leaves the other two indent columns alone.
    std::memset(line.data(), indentation_, static_cast<std::size_t>(nestingLevel_));
    std::string text(line.data());
    char name[kMaxName + 1];
    if (dictionary_ && dictionary_->Lookup(element.group, element.element, name, kMaxName) && name[0]) {
        text += " \t[[";
        text += name;
        text += "]]";
    }
    ShowLine(text.c_str());
    ++lineCount_;
    if (!element.HasItems()) return;
    // Raised before the items are shown, so that ShowObject treats them as nested.
    ++nestingLevel_;
    for (auto* node = element.sequence->First(); node; node = node->next) ShowObject(*node->element);
    if (nestingLevel_ > 0) --nestingLevel_;
}

void DICOMView::ShowTimeStamp() { ShowLine(DateTime::FormatNow(false).c_str()); }

// --- DICOMViewLog ---

void DICOMViewLog::SetPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
}

std::string DICOMViewLog::Path() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

void DICOMViewLog::SetRotation(long long bytes, int kept) {
    std::lock_guard<std::mutex> lock(mutex_);
    rotateBytes_ = bytes > 0 ? bytes : kDefaultRotateBytes;
    keptFiles_ = kept > 0 ? kept : kDefaultKeptFiles;
}

long long DICOMViewLog::RotateBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rotateBytes_;
}

int DICOMViewLog::KeptFiles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keptFiles_;
}

// Takes the lock itself, so it must not be called with mutex_ held. That is why RotateLocked
// builds the same names on its own.
std::string DICOMViewLog::NumberedPath(int n) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return path_ + "." + std::to_string(n);
}

void DICOMViewLog::RotateLocked() {
    if (path_.empty()) return;
    const auto numbered = [this](int n) { return path_ + "." + std::to_string(n); };
    std::remove(numbered(keptFiles_).c_str());
    // Runs from the highest number down, so each target name is already free; upwards, each rename
    // would overwrite the next older file.
    for (int n = keptFiles_ - 1; n >= 1; --n) std::rename(numbered(n).c_str(), numbered(n + 1).c_str());
    std::rename(path_.c_str(), numbered(1).c_str());
}

void DICOMViewLog::RotateIfDueLocked(std::size_t adding) {
    const long long length = GetFileLength(path_.c_str());
    // With a limit of 1000 and 990 bytes in the file, adding 10 still fits and adding 11 rotates.
    // An empty or missing file is not rotated, so a line longer than the limit is still written.
    if (length > 0 && length + static_cast<long long>(adding) > rotateBytes_) RotateLocked();
}

void DICOMViewLog::ShowLine(const char* text) {
    // Tested before locking, so a filtered line costs no lock; it also stops a null text before
    // strlen.
    if (!ShouldLogMessage(text)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty()) return;
    // The extra byte is the newline written in front of the text.
    RotateIfDueLocked(std::strlen(text) + 1);
    FilePtr file = OpenPrivate(path_, O_WRONLY | O_APPEND);
    if (!file) return;
    std::fprintf(file.get(), "\n%s", text);
}

// The full log goes line by line through ShowLine, which locks each time, so mutex_ must not be
// held on entry. The summary log appends one dump under a single lock. In errors-only mode nothing
// is written.
void DICOMViewLog::ShowObject(DICOMObject& dataSet) {
    std::uint8_t type = LogType();
    if (type == kLogEverything) {
        DICOMView::ShowObject(dataSet);
    } else if (type == kLogSummaries) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (path_.empty()) return;
        // A dump's length is known only once written: a file past its size
        // rotates before the next one.
        RotateIfDueLocked(1);
        // The handle closes at once: the call is there to create the file with owner-only rights
        // before AppendDump opens it by path.
        OpenPrivate(path_, O_WRONLY | O_APPEND);
        dataSet.AppendDump(path_.c_str());
    }
}

// Fills the buffer with the end of the log as zero-terminated text. A size of 0 or less clears the
// log instead.
bool DICOMViewLog::ReadTail(char* buffer, long size) {
    if (size <= 0) return Clear();
    if (!buffer) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    const long long length = GetFileLength(path_.c_str());
    if (length < 0) return false;
    FilePtr file = Open(path_, "rb");
    if (!file) return false;
    if (length < size) {
        std::fread(buffer, 1, static_cast<std::size_t>(size - 1), file.get());
        return true;
    }
    // A log that does not fit is cut to the last eighth of the buffer: with size 8000 the last
    // 1000 bytes are shown, and the rest of the buffer stays zero.
    const long keep = size / 8;
    if (std::fseek(file.get(), -keep, SEEK_END) != 0) return false;
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(keep), file.get());
    // The tail starts inside a line: that partial line is shown as dots.
    for (std::size_t i = 0; i < got && buffer[i] != '\n'; ++i) buffer[i] = '.';
    return true;
}

bool DICOMViewLog::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty()) return false;
    // The old content is kept as the first numbered file. An empty log is not rotated, which would
    // push out an older file for nothing.
    if (GetFileLength(path_.c_str()) > 0) RotateLocked();
    FilePtr file = OpenPrivate(path_, O_WRONLY | O_TRUNC);
    if (!file) return false;
    std::fputs("\n", file.get());
    // Flushed here because the closing of the file pointer reports no error; a failed write shows
    // in the result.
    return std::fflush(file.get()) == 0;
}

}  // namespace ws
