#pragma once
// The study browser's windows by name, as ws-snap builds them: each builder
// makes its window over a private folder (a SQLite study database, a file
// tree) in a state worth looking at, and keeps it alive while the window
// is grabbed.
//
// Names: browser-database, browser-file-archive, browser-ftp-archive (the
// FTP archive's listing as the browser shows it, taken from the local
// fixture tree: no server is reached), browser-group-result,
// browser-group-dialog, browser-search-progress.

#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace ws::browsersnap {

struct SnapScene {
    QWidget* widget = nullptr;                // what to grab
    std::vector<std::shared_ptr<void>> keep;  // what must live while it is grabbed
};

struct BrowserSnap {
    const char* name;
    QSize size;  // empty: the window's own size
    std::function<SnapScene()> build;
};

const std::vector<BrowserSnap>& BrowserSnaps();
const BrowserSnap* FindSnap(std::string_view name);

}  // namespace ws::browsersnap
