#include "ado/CADOEnvironment.h"

#include <mutex>

namespace ado {

namespace {
std::mutex g_mutex;
LogSink g_log;
Reconnector g_reconnector;
} // namespace

void SetLogSink(LogSink sink) {
    std::lock_guard lock(g_mutex);
    g_log = std::move(sink);
}

void WriteLog(const std::string& text, bool forced) {
    LogSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_log;
    }
    if (sink)
        sink(text, forced);
}

void SetReconnector(Reconnector reconnector) {
    std::lock_guard lock(g_mutex);
    g_reconnector = std::move(reconnector);
}

CADOConnectionPtr Reconnect() {
    Reconnector reconnector;
    {
        std::lock_guard lock(g_mutex);
        reconnector = g_reconnector;
    }
    return reconnector ? reconnector() : nullptr;
}

} // namespace ado
