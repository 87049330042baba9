#pragma once
// A private machine hive and log for each test of the application's core.

#include "acq/appcore/AppLog.h"

#include "platform/Registry.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace appcore::test {

// For its lifetime the registry's hives and the application's log live in
// a temporary folder.
class PrivateHive {
public:
    PrivateHive() {
        ::setenv(platform::registry::kLocalMachineFolderVariable, (folder / "machine").c_str(), 1);
        ::setenv(platform::registry::kCurrentUserFolderVariable, (folder / "user").c_str(), 1);
        UseLogger(std::make_unique<logger::CLogger>(LogPath()));
    }
    ~PrivateHive() { UseLogger(nullptr); }

    std::filesystem::path LogPath() const { return folder / "Tessaro.log"; }
    std::string LogText() const {
        std::ifstream in(LogPath());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    platform::registry::Registry Machine() const {
        return platform::registry::Registry::Open(platform::registry::Hive::LocalMachine);
    }

    testing_support::TempFolder folder{"appcore"};
};

class PrivateHiveTest : public ::testing::Test, public PrivateHive {};

}  // namespace appcore::test
