#pragma once
// The study view's tools by name, for ws-snap: each tool's overlay in the
// view after a drag, and its context menu as prepared for that state.
// Names: view-tool-wl, view-tool-roi (with the region's statistics in its
// menu, view-tool-roi-menu), view-tool-lens, view-tool-zoom, view-tool-cine,
// each with its "-menu".

#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace ws::toolsnap {

struct SnapScene {
    QWidget* widget = nullptr;
    std::vector<std::shared_ptr<void>> keep;
};

struct ToolSnap {
    const char* name;
    QSize size;
    std::function<SnapScene()> build;
};

const std::vector<ToolSnap>& ToolSnaps();
const ToolSnap* FindSnap(std::string_view name);

}  // namespace ws::toolsnap
