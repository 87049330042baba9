#include "SnapRegistry.h"

#include "AppSnaps.h"
#include "BrowserSnaps.h"
#include "FrameSnaps.h"
#include "PageSnaps.h"
#include "PanelSnaps.h"
#include "ToolSnaps.h"

namespace wssnap {
namespace {

// A module's list: entries with a name, a size and a builder whose scene has
// the widget to grab and what keeps it alive.
template <typename Entry>
const char* ScreensOf(const Entry& entry) {
    if constexpr (requires { entry.screens; }) return entry.screens;
    else return nullptr;
}

template <typename List>
void Add(std::vector<Snap>& all, const List& list) {
    for (const auto& entry : list) {
        auto build = entry.build;
        all.push_back({entry.name, entry.size,
                       [build] {
                           auto scene = std::make_shared<decltype(build())>(build());
                           return Scene{scene->widget, scene};
                       },
                       ScreensOf(entry)});
    }
}

std::vector<Snap> Gather() {
    std::vector<Snap> all;
    Add(all, ws::appsnap::AppSnaps());
    Add(all, ws::framesnap::FrameSnaps());
    Add(all, ws::pagesnap::PageSnaps());
    Add(all, ws::panelsnap::PanelSnaps());
    Add(all, ws::toolsnap::ToolSnaps());
    Add(all, ws::browsersnap::BrowserSnaps());
    // Each module with windows adds its list here and links its snapshot
    // library in CMakeLists.txt.
    return all;
}

}  // namespace

const std::vector<Snap>& AllSnaps() {
    static const std::vector<Snap> snaps = Gather();
    return snaps;
}

const Snap* FindSnap(const std::string& name) {
    for (const Snap& snap : AllSnaps())
        if (snap.name == name) return &snap;
    return nullptr;
}

}  // namespace wssnap
