/*
 * Checks the maintenance password functions against a registry kept in a private folder. An
 * environment variable leads the machine hive there for the length of each test, so a test starts
 * with no stored hash and sees just what it stores itself.
 */
#include "dialogs/MaintenancePassword.h"
#include "platform/Registry.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ksdialogs {
namespace {

namespace reg = platform::registry;

class MaintenancePasswordTest : public ::testing::Test {
protected:
    // Must come before the first registry access of a test; the folder exists by then because the
    // fixture's members are built before SetUp.
    void SetUp() override { setenv(reg::kLocalMachineFolderVariable, folder.Path().c_str(), 1); }
    void TearDown() override { unsetenv(reg::kLocalMachineFolderVariable); }

    void Store(const std::string& text) {
        reg::Registry::Open(reg::Hive::LocalMachine)
            .SetString(kMaintenancePasswordKey, kMaintenancePasswordHashValue, text);
    }

    testing_support::TempFolder folder{"ksdialogs-pw"};
};

TEST_F(MaintenancePasswordTest, FreshInstallationAcceptsOnlyTheConfiguredDefault) {
    // Near misses: another case, a trailing space, a missing last letter and nothing at all.
    for (const char* typed : {"Quenbrim", "quenbrim ", "quenbri", ""})
        EXPECT_FALSE(VerifyMaintenancePassword(typed)) << typed;
    EXPECT_TRUE(VerifyMaintenancePassword("quenbrim"));
    // rfind with position 0 looks at the start alone, so this is a "starts with" test.
    EXPECT_EQ(DefaultMaintenancePasswordHash().rfind("$argon2id$", 0), 0u);
}

TEST_F(MaintenancePasswordTest, StoredHashReplacesTheDefault) {
    Store(HashMaintenancePassword("Lab-7 calibr"));
    EXPECT_TRUE(VerifyMaintenancePassword("Lab-7 calibr"));
    EXPECT_FALSE(VerifyMaintenancePassword("quenbrim"));
}

TEST_F(MaintenancePasswordTest, PlainTextInTheSettingIsNeverComparedAsAPassword) {
    Store("quenbrim");
    EXPECT_FALSE(VerifyMaintenancePassword("quenbrim"));
    // An empty value still counts as stored: it must not fall back to the default hash, nor match
    // an empty password.
    Store("");
    EXPECT_FALSE(VerifyMaintenancePassword(""));
}

// Each hash gets its own random salt, so equal passwords give different strings. Hashes can
// therefore be checked by verifying, not by comparing them.
TEST_F(MaintenancePasswordTest, HashesDifferEachTimeAndVerify) {
    const std::string a = HashMaintenancePassword("secret");
    const std::string b = HashMaintenancePassword("secret");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find("secret"), std::string::npos);
    EXPECT_TRUE(VerifyMaintenancePassword(a, "secret"));
    EXPECT_FALSE(VerifyMaintenancePassword(a, "Secret"));
}

}  // namespace
}  // namespace ksdialogs
