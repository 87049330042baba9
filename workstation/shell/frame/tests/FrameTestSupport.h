#pragma once
// What the frame tests share: a clean process-wide state per test.

#include "ws/frame/CMainFrame.h"
#include "ws/frame/MonitorLayout.h"

#include "screenshots/Screenshot.h"

#include <QMenuBar>

#include <gtest/gtest.h>

namespace ws::test {

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        screenshots::EnsureApplication();
        SavedRect().SetEmpty();
        MonitorCount() = 1;
    }
    void TearDown() override { SavedRect().SetEmpty(); }
};

inline bool MenusEnabled(CMainFrame& frame) {
    for (QAction* menu : frame.menuBar()->actions())
        if (!menu->isEnabled()) return false;
    return true;
}

}  // namespace ws::test

namespace ws::test {
// The frame's screenshot under build/screenshots.
inline bool SaveFrame(QWidget& frame, const char* name) {
    return !screenshots::Save(frame, QString::fromLatin1(name)).isEmpty();
}
}  // namespace ws::test
