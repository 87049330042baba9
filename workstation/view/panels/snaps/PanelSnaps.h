#pragma once
// The view's dialogs by name, for ws-snap and the screenshot tests.
// Names: dicom-tags (the header dialog over a CT slice's file),
// graph-curves (the curve plot with two labelled curves, error bars and its
// markers, embedded in a dialog over its placeholder).

#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace ws::panelsnap {

struct SnapScene {
    QWidget* widget = nullptr;
    std::vector<std::shared_ptr<void>> keep;
};

struct PanelSnap {
    const char* name;
    QSize size;
    std::function<SnapScene()> build;
};

const std::vector<PanelSnap>& PanelSnaps();
const PanelSnap* FindSnap(std::string_view name);

}  // namespace ws::panelsnap
