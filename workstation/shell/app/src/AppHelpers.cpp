/*
 * Small services shared by the application: a low-memory check, event pumping for long loops,
 * progress reports and length-limited text settings. The memory reader and the progress sink are
 * replaceable globals, each behind its own mutex, and both the prompt and the sink are called with
 * no lock held. ShowStatusProgress can pump events after reporting, so its caller may be
 * re-entered.
 */
#include "ws/app/AppHelpers.h"

#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"
#include "platform/Prompt.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace ws {
namespace {

// Guards the reader and the warned flag together.
std::mutex g_memoryMutex;
MemoryInfoReader g_memoryReader;
bool g_memoryWarned = false;

std::mutex g_sinkMutex;
StatusProgressSink g_sink;

std::optional<std::string> ReadProcMeminfo() {
    std::ifstream in("/proc/meminfo");
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value in kB of one meminfo line ("MemTotal:  16318200 kB"); -1 when absent.
long long MeminfoValue(const std::string& meminfo, const char* name) {
    // The colon in the prefix keeps a name from matching a longer one that starts alike. stoll
    // skips the blanks and stops before "kB".
    std::istringstream lines(meminfo);
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(lines, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        try {
            return std::stoll(line.substr(prefix.size()));
        } catch (...) {
            return -1;
        }
    }
    return -1;
}

// Percent in use of one kind of memory, or -1 when it does not count.
double PercentInUse(long long total, long long available) {
    // With 16000000 kB in total and 4000000 available the result is 75.
    if (total <= 0 || available <= 0 || available >= total) return -1;
    return 100.0 - static_cast<double>(available) * 100.0 / static_cast<double>(total);
}

}  // namespace

void SetMemoryInfoReader(MemoryInfoReader reader) {
    std::lock_guard lock(g_memoryMutex);
    g_memoryReader = std::move(reader);
}

int MemoryLoadFromMeminfo(const std::string& meminfo) {
    // Starting from 0 drops a kind that answered -1. The fuller of memory and swap decides, and
    // the cast cuts the fraction: 90.9 gives 90.
    double level = 0;
    level = std::max(level, PercentInUse(MeminfoValue(meminfo, "MemTotal"), MeminfoValue(meminfo, "MemAvailable")));
    level = std::max(level, PercentInUse(MeminfoValue(meminfo, "SwapTotal"), MeminfoValue(meminfo, "SwapFree")));
    return static_cast<int>(level);
}

bool CheckSystemMemory(bool warn) {
    // The reader runs under this lock, so it must not call back into this function or
    // SetMemoryInfoReader. An unreadable meminfo counts as load 0, that is, enough memory.
    std::unique_lock lock(g_memoryMutex);
    std::optional<std::string> meminfo = g_memoryReader ? g_memoryReader() : ReadProcMeminfo();
    const int level = meminfo ? MemoryLoadFromMeminfo(*meminfo) : 0;
    if (level <= kLowMemoryLoad) {
        // Memory has recovered, so the next shortage may warn again.
        g_memoryWarned = false;
        return true;
    }
    const bool tell = warn && !g_memoryWarned;
    g_memoryWarned = true;
    // Released before the prompt: the operator may take long to answer, and other threads checking
    // memory would wait all that time.
    lock.unlock();
    if (tell) {
        platform::PromptRequest request;
        request.text = kLowMemoryMessage;
        request.icon = platform::PromptIcon::Exclamation;
        platform::CurrentPrompt().Ask(request);
    }
    return false;
}

void PumpPendingMessages(int n) {
    if (n > 1) {
        // Only thins out the pumping of long loops: no secret, no seed worth keeping.
        thread_local std::minstd_rand draw(std::random_device{}());
        // Pumps in about one call of n: with n = 10, when the draw is divisible by ten.
        if (draw() % static_cast<unsigned>(n) != 0) return;
    }
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void SetStatusProgressSink(StatusProgressSink sink) {
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

void ShowStatusProgress(int percent, const char* text, int flags) {
    percent = std::clamp(percent, 0, 100);
    // The copy lets the sink itself report progress or be replaced without a deadlock; a sink just
    // replaced may still get one last call.
    StatusProgressSink sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink) sink(percent, text ? text : "");
    if (flags & 1) PumpPendingMessages(1);
}

bool SerializeCString(std::FILE* stream, std::string& text, bool load) {
    if (!stream) return false;
    if (!load) {
        // The cut is made on a copy, so saving leaves the caller's text whole.
        std::string first = text.substr(0, kMaxSettingsText);
        return SerializeText(stream, first, false, false);
    }
    // Read into a local first: a failed read leaves the caller's text as it was.
    std::string read;
    if (!SerializeText(stream, read, true)) return false;
    read.resize(std::min(read.size(), kMaxSettingsText));
    text = read;
    return true;
}

bool SerializeCStringXML(XML& document, const char* key, std::string& text, bool load) {
    std::string buffer = load ? std::string() : text;
    if (load) {
        if (!document.GetValue(key)) return true;  // a missing key leaves the text
        const int result = document.ExchangeString(key, buffer, true, true);
        if (result == 0) return false;
        buffer.resize(std::min(buffer.size(), kMaxSettingsText));
        text = buffer;
        return true;
    }
    return document.ExchangeString(key, buffer, false, true) != 0;
}

}  // namespace ws
