#pragma once
// The view areas of the monitors the study layout places its panes in, one
// per monitor. The main frame installs the provider that knows the
// monitors; without one there is one area: (0, 0, 800, 600) less 20 at the
// bottom and at the right. Every area comes back normalised: corners
// ordered, the origin of all areas moved to be at least 0, each at least 2
// pixels wide and high. User-interface thread only.

#include "ws/model/Rect.h"

#include <functional>
#include <vector>

namespace ws {

using MonitorAreaProvider = std::function<std::vector<Rect>()>;

std::vector<Rect> GetMonitorAreas();
// Null restores the single default area.
void SetMonitorAreaProvider(MonitorAreaProvider provider);

}  // namespace ws
