#pragma once
// The windows ws-snap can build, by name, gathered from the lists the
// modules keep for their own screenshot tests.

#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wssnap {

struct Scene {
    QWidget* widget = nullptr;
    std::shared_ptr<void> keep;  // the window and its fixtures, while grabbed
};

struct Snap {
    std::string name;
    QSize size;  // empty: the window's own size
    std::function<Scene()> build;
    const char* screens = nullptr;  // the offscreen platform's screens (JSON), or none
};

// Every named window, in the order of the lists.
const std::vector<Snap>& AllSnaps();
const Snap* FindSnap(const std::string& name);

}  // namespace wssnap
