#pragma once
// The main frame by name, for ws-snap and the screenshot tests: over one
// screen, "All" over two and "Best" over three. A snap that needs several
// screens names them as the offscreen platform's JSON ("screens"); ws-snap
// starts its platform with it.
//
// Names: mainframe, mainframe-all, mainframe-best; tabs-three (three
// studies in their tabs), controldialogs-two (a control dialog on each of
// two screens), study-ct-tab (a CT study in the study view in its tab).

#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace ws {
class CMainFrame;
}

namespace ws::framesnap {

struct SnapScene {
    QWidget* widget = nullptr;
    std::vector<std::shared_ptr<void>> keep;
};

struct FrameSnap {
    const char* name;
    QSize size;           // empty: the frame's own size
    const char* screens;  // the offscreen platform's configuration, or null
    std::function<SnapScene()> build;
};

const std::vector<FrameSnap>& FrameSnaps();
const FrameSnap* FindSnap(std::string_view name);
// A frame as the application shows it, filled with the texts of a running
// station (three studies open, one store arriving).
std::unique_ptr<CMainFrame> MakeShownFrame(int allMonitorDisplay);
// A frame with three studies open in their tabs, the first in front.
std::unique_ptr<CMainFrame> MakeStudyFrame(int allMonitorDisplay);

}  // namespace ws::framesnap
