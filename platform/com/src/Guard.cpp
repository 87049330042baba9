#include "platform/com/Guard.h"

#include <atomic>

namespace platform::com {

namespace {
std::atomic<GuardReport> sink{nullptr};
}

void SetGuardReport(GuardReport report) { sink = report; }

void ReportGuarded(const char* where, const char* what) noexcept {
    if (const GuardReport report = sink.load()) {
        try {
            report(where, what);
        } catch (...) {
            // a report that fails is lost, as a log line would be
        }
    }
}

}  // namespace platform::com
