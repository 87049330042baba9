#pragma once
// The controls' windows by name, as the window-snapshot tool and the tests
// build them: each builder makes its window from the fixtures, in a state
// worth looking at. A FixtureHost must be installed first, and the builders
// that touch the registry (the tool bar) expect a private user hive.
//
// Names: toolbar, toolbar-customise, buttons, tabs, combo-flat,
// combo-raised, hyperlink, empty-list, paging, paging-no-data, progress,
// progress-aborting.

#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace ws::test {

struct SnapScene {
    QWidget* widget = nullptr;              // what to grab
    std::vector<std::shared_ptr<void>> keep;  // what must live while it is grabbed
};

struct ControlSnap {
    const char* name;
    QSize size;  // empty: the window's own size
    std::function<SnapScene()> build;
};

const std::vector<ControlSnap>& ControlSnaps();
const ControlSnap* FindSnap(std::string_view name);

}  // namespace ws::test
