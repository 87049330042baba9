#pragma once
// The program's tests: one offscreen QApplication, and per test a private
// registry, log and runtime folder.

#include "appcore/AppLog.h"

#include "platform/Registry.h"
#include "screenshots/Screenshot.h"
#include "testing/TempFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace app::test {

// Runs the GUI thread's events until `done` or the time limit; returns `done()`.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        screenshots::EnsureApplication();
        ::setenv(platform::registry::kLocalMachineFolderVariable, (folder / "machine").c_str(), 1);
        ::setenv(platform::registry::kCurrentUserFolderVariable, (folder / "user").c_str(), 1);
        appcore::UseLogger(std::make_unique<logger::CLogger>(LogPath()));
    }
    void TearDown() override { appcore::UseLogger(nullptr); }

    std::filesystem::path LogPath() const { return folder / "Tessaro.log"; }
    std::string LogText() const { return ReadText(LogPath()); }
    platform::registry::Registry Machine() const {
        return platform::registry::Registry::Open(platform::registry::Hive::LocalMachine);
    }

    testing_support::TempFolder folder{"tessaro"};
};

}  // namespace app::test
