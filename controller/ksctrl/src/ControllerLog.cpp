#include "ControllerLog.h"

namespace ksctrl {

logger::CLogger& Logger() {
    // Made on first use: the switch and paths are read once per process.
    static logger::CLogger log;
    return log;
}

}  // namespace ksctrl
