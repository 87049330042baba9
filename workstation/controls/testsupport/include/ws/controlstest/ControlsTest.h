#pragma once
// The fixture of the controls' tests: the offscreen application with its
// fixed font, a private user hive, and the fixture host installed.

#include "screenshots/Screenshot.h"
#include "testing/TempFolder.h"
#include "ws/controlstest/ControlSnaps.h"
#include "ws/controlstest/FixtureHost.h"

#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace ws::test {

class ControlsTest : public ::testing::Test {
protected:
    // Before the derived fixtures make their widgets.
    ControlsTest() { screenshots::EnsureApplication(); }

    void SetUp() override {
        ::setenv(platform::registry::kCurrentUserFolderVariable, (folder / "user").c_str(), 1);
        InstallControlHost(&host);
    }
    void TearDown() override { InstallControlHost(nullptr); }

    platform::registry::Registry UserHive() const {
        return platform::registry::Registry::Open(platform::registry::Hive::CurrentUser);
    }

    // Builds the named snapshot and saves build/screenshots/<name>.png.
    static QString SaveSnap(std::string_view name) {
        const ControlSnap* snap = FindSnap(name);
        if (snap == nullptr) return {};
        SnapScene scene = snap->build();
        if (scene.widget == nullptr) return {};
        return screenshots::Save(*scene.widget, QString::fromLatin1(snap->name), snap->size);
    }

    testing_support::TempFolder folder{"controls"};
    FixtureHost host;
};

}  // namespace ws::test
