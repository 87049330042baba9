#include "ControllerLog.h"

#include "ado/CADOEnvironment.h"

#include <mutex>

namespace ksctrl {

logger::CLogger& Logger() {
    // Made on first use: the switch and paths are read once per process.
    static logger::CLogger log;
    return log;
}

void RouteDataLayerLog() {
    static std::once_flag routed;
    std::call_once(routed, [] {
        ado::SetLogSink([](const std::string& text, bool forced) { Logger().WriteLog(text, forced); },
                        [] { return Logger().Enabled(); });
    });
}

}  // namespace ksctrl
