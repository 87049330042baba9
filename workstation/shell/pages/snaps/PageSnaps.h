#pragma once
// The shell's pages and dialogs by name, for ws-snap and the screenshot
// tests. Names: logview-file (a server log, mode 0), logview-access (the
// local access log, mode 1).

#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace ws::pagesnap {

struct SnapScene {
    QWidget* widget = nullptr;
    std::vector<std::shared_ptr<void>> keep;
};

struct PageSnap {
    const char* name;
    QSize size;
    std::function<SnapScene()> build;
};

const std::vector<PageSnap>& PageSnaps();
const PageSnap* FindSnap(std::string_view name);

}  // namespace ws::pagesnap
