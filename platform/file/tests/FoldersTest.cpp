// Where the programs keep their data and logs, and the rights of what the
// suite makes there.

#include "platform/Folders.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Sets environment variables for the scope, restoring them after.
class Environment {
public:
    // Notes the present value before changing it, with nullopt for a variable that was not set, so
    // that the destructor knows whether to restore or to remove it. A null value unsets the
    // variable. The name is kept as a pointer, not copied, so it must outlive this object.
    void Set(const char* name, const char* value) {
        // Copied into a string because a later setenv may invalidate what getenv returned.
        if (const char* old = std::getenv(name)) saved_.push_back({name, std::string(old)});
        else saved_.push_back({name, std::nullopt});
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~Environment() {
        // Undone backwards because a variable may be set twice: XDG_DATA_HOME is saved first with
        // its original value and then as unset, and the original has to be put back last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            it->second ? setenv(it->first, it->second->c_str(), 1) : unsetenv(it->first);
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

fs::perms Mode(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }

TEST(Folders, DataAndLogsFollowTheAccountAndItsEnvironment) {
    testing_support::TempFolder home("folders-home-");
    // Declared after home and so destroyed before it: the variables no longer name the folder when
    // home goes.
    Environment env;
    env.Set("HOME", home.Path().c_str());
    // Cleared so that the settings of the account running the tests cannot decide the result.
    env.Set("XDG_DATA_HOME", nullptr);
    env.Set("XDG_STATE_HOME", nullptr);
    env.Set(platform::kLogFolderVariable, nullptr);
    // Root ignores HOME and the XDG variables, so the expected paths depend on who runs the test.
    if (geteuid() == 0) {
        EXPECT_EQ(platform::DefaultDataFolder("Tessaro"), fs::path("/var/lib/norvik/Tessaro"));
        EXPECT_EQ(platform::LogFolder(), fs::path("/var/log/norvik"));
    } else {
        EXPECT_EQ(platform::DefaultDataFolder("Tessaro"), home.Path() / ".local/share/norvik/Tessaro");
        EXPECT_EQ(platform::LogFolder(), home.Path() / ".local/state/norvik");
        env.Set("XDG_DATA_HOME", (home / "data").c_str());
        env.Set("XDG_STATE_HOME", (home / "state").c_str());
        EXPECT_EQ(platform::DefaultDataFolder("Tessaro"), home / "data/norvik/Tessaro");
        EXPECT_EQ(platform::LogFolder(), home / "state/norvik");
    }
    // A desk station or a test names its own log folder; a relative one is
    // taken from the current folder.
    env.Set(platform::kLogFolderVariable, (home / "logs").c_str());
    // The log folder variable is looked at before the account, so this holds for root too.
    EXPECT_EQ(platform::LogFolder(), home / "logs");
    env.Set(platform::kLogFolderVariable, "logs");
    EXPECT_EQ(platform::LogFolder(), fs::current_path() / "logs");
}

TEST(Folders, WhatTheSuiteMakesIsPrivate) {
    testing_support::TempFolder root("folders-");
    std::error_code ec;
    ASSERT_TRUE(platform::MakePrivateFolder(root / "a/b/c", ec)) << ec.message();
    // Each level made on the way must be 0700, not just the last one.
    for (const char* made : {"a", "a/b", "a/b/c"}) EXPECT_EQ(Mode(root / made), fs::perms::owner_all) << made;
    fs::create_directory(root / "shared");
    fs::permissions(root / "shared", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    ASSERT_TRUE(platform::MakePrivateFolder(root / "shared", ec));
    // A folder that was there before keeps its rights: 0750 stays 0750.
    EXPECT_EQ(Mode(root / "shared"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    ASSERT_TRUE(platform::MakePrivateFile(root / "a/TessaroDB.sqlite", ec)) << ec.message();
    EXPECT_EQ(Mode(root / "a/TessaroDB.sqlite"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(platform::MakePrivateFile(root / "a/TessaroDB.sqlite", ec));  // there already
    EXPECT_FALSE(platform::MakePrivateFile(root / "a/b", ec));                 // a folder
    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(platform::MakePrivateFolder(root / "file", ec));
    // Here mkdir itself fails, as the parent is a file; in the case above nothing is missing and
    // the final folder check refuses.
    EXPECT_FALSE(platform::MakePrivateFolder(root / "file/below", ec));
}

}  // namespace
