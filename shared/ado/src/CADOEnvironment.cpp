/*
 * Keeps the process-wide hooks for logging and reconnecting behind one mutex. LoggingOn, WriteLog
 * and Reconnect copy their hook under the lock and call it after the lock is released, so a hook
 * may call back into these functions without a deadlock. With no hook set, logging counts as off,
 * texts are dropped and Reconnect gives null.
 */
#include "ado/CADOEnvironment.h"

#include <mutex>

namespace ado {

namespace {
std::mutex g_mutex;
LogSink g_log;
std::function<bool()> g_loggingOn;
Reconnector g_reconnector;
} // namespace

void SetLogSink(LogSink sink, std::function<bool()> loggingOn) {
    std::lock_guard lock(g_mutex);
    g_log = std::move(sink);
    g_loggingOn = std::move(loggingOn);
}

bool LoggingOn() {
    std::function<bool()> query;
    {
        std::lock_guard lock(g_mutex);
        query = g_loggingOn;
    }
    return query && query();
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
