#pragma once
// What the application tests share: private registry hives and data
// folders, and operating-system stand-ins that record what was asked of
// them.

#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "testing/TempFolder.h"
#include "ws/app/SystemStandIns.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace ws::test {

// Real process starts, with a chosen drive kind and data folders, and a
// recorded service manager.
class TestSystem : public SystemStandIns {
public:
    int DriveType(const std::string&) override { return drive; }
    int Run(const std::string& program, const std::vector<std::string>& args, int) override {
        std::vector<std::string> call{program};
        call.insert(call.end(), args.begin(), args.end());
        runs.push_back(call);
        if (runs.size() <= runAnswers.size()) return runAnswers[runs.size() - 1];
        return 1;
    }
    std::string DefaultDataFolder() override { return defaultData; }
    std::string UserDataFolder() override { return userData; }

    int drive = 3;
    std::string defaultData, userData;
    std::vector<std::vector<std::string>> runs;
    std::vector<int> runAnswers;
};

// The hives live in the test's folder for its lifetime; the prompt form
// answers and records.
class PrivateHives {
public:
    explicit PrivateHives(const testing_support::TempFolder& folder)
        : user_((folder / "hkcu").string()), machine_((folder / "hklm").string()) {
        ::setenv(platform::registry::kCurrentUserFolderVariable, user_.c_str(), 1);
        ::setenv(platform::registry::kLocalMachineFolderVariable, machine_.c_str(), 1);
        platform::SetCurrentPrompt(&prompt);
    }
    ~PrivateHives() {
        platform::SetCurrentPrompt(nullptr);
        ::unsetenv(platform::registry::kCurrentUserFolderVariable);
        ::unsetenv(platform::registry::kLocalMachineFolderVariable);
    }
    static platform::registry::Registry User() {
        return platform::registry::Registry::Open(platform::registry::Hive::CurrentUser);
    }
    static platform::registry::Registry Machine() {
        return platform::registry::Registry::Open(platform::registry::Hive::LocalMachine);
    }

    platform::AnsweringPrompt prompt;

private:
    std::string user_, machine_;
};

inline unsigned ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

}  // namespace ws::test
