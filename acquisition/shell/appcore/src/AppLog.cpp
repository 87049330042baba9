/*
 * Keeps the process's one logger behind a mutex, made with defaults at first use and replaceable
 * at run time.
 */
#include "acq/appcore/AppLog.h"

#include <mutex>

namespace appcore {

namespace {

std::mutex g_mutex;
std::shared_ptr<logger::CLogger> g_logger;

std::shared_ptr<logger::CLogger> Current() {
    std::lock_guard lock(g_mutex);
    if (!g_logger) g_logger = std::make_shared<logger::CLogger>();
    return g_logger;
}

}  // namespace

logger::CLogger& AppLogger() { return *Current(); }

void UseLogger(std::unique_ptr<logger::CLogger> logger) {
    std::lock_guard lock(g_mutex);
    // Null is accepted: the next Current() then makes a default logger.
    g_logger = std::move(logger);
}

// The temporary shared pointer keeps the logger alive until the write ends, even when UseLogger
// swaps it meanwhile.
void Log(std::string_view text, bool force) { Current()->WriteLog(text, force); }

std::string PatientForLog(const std::string& displayName, const std::string& patientId) {
    return Current()->Enabled() ? displayName : "ID " + patientId;
}

}  // namespace appcore
