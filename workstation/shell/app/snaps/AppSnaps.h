#pragma once
// The application's windows by name, as ws-snap and the screenshot tests
// build them: each builder makes its window over a fixture folder of
// studies and files, in a state worth looking at, and keeps the folder
// alive while the window is grabbed.
//
// Names: filedialog-open, filedialog-export, saveas.

#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace ws::appsnap {

struct SnapScene {
    QWidget* widget = nullptr;                 // what to grab
    std::vector<std::shared_ptr<void>> keep;   // what must live while it is grabbed
};

struct AppSnap {
    const char* name;
    QSize size;  // empty: the window's own size
    std::function<SnapScene()> build;
};

const std::vector<AppSnap>& AppSnaps();
const AppSnap* FindSnap(std::string_view name);

}  // namespace ws::appsnap
