/*
 * Exercises the secrets functions end to end: values are written through the registry, read back
 * and compared. The fixture points the machine hive's folder variable at a temporary folder before
 * each test and clears it afterwards, so the tests need no installed settings.
 */
#include "secrets/StationSecrets.h"

#include "platform/PasswordHash.h"
#include "platform/Registry.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace secrets {
namespace {

namespace reg = platform::registry;

class StationSecretsTest : public ::testing::Test {
protected:
    void SetUp() override { setenv(reg::kLocalMachineFolderVariable, folder.Path().c_str(), 1); }
    void TearDown() override { unsetenv(reg::kLocalMachineFolderVariable); }

    // As a member it is built before SetUp and destroyed after TearDown, so the folder object
    // outlives the variable that names its path.
    testing_support::TempFolder folder{"station-secrets"};
};

// A fresh installation has no maintenance password: nothing opens the
// calibration, not the value that once was built in, not an empty text.
TEST_F(StationSecretsTest, WithoutASettingTheMaintenancePasswordOpensNothing) {
    EXPECT_FALSE(MaintenancePasswordSet());
    // These checks must come before the password is set below, as they depend on the hash value
    // being absent.
    for (const char* typed : {"quenbrim", "", " "}) EXPECT_FALSE(CheckMaintenancePassword(typed)) << typed;
    EXPECT_EQ(SetMaintenancePassword("Lab-7 calibr"), reg::kSuccess);
    EXPECT_TRUE(MaintenancePasswordSet());
    EXPECT_TRUE(CheckMaintenancePassword("Lab-7 calibr"));
    EXPECT_FALSE(CheckMaintenancePassword("lab-7 calibr"));
    const auto stored = ReadSecret(kControllerKey, kMaintenancePasswordHashValue);
    ASSERT_TRUE(stored);
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(stored->rfind("$argon2id$", 0), 0u) << "only the hash is kept";
}

TEST_F(StationSecretsTest, PlainTextInTheHashSettingIsNeverComparedAsAPassword) {
    ASSERT_EQ(WriteSecret(kControllerKey, kMaintenancePasswordHashValue, "plain"), reg::kSuccess);
    // The setting only has to be present and not empty to count as set; whether it is a usable
    // hash shows up in the check.
    EXPECT_TRUE(MaintenancePasswordSet());
    EXPECT_FALSE(CheckMaintenancePassword("plain"));
}

TEST_F(StationSecretsTest, HashesAreSaltedAndVerifyCaseSensitively) {
    const std::string a = platform::HashPassword("secret");
    // Each call draws a new salt, so equal passwords give different strings and hashes can't be
    // compared with each other.
    EXPECT_NE(a, platform::HashPassword("secret"));
    EXPECT_TRUE(platform::VerifyPassword(a, "secret"));
    EXPECT_FALSE(platform::VerifyPassword(a, "Secret"));
    EXPECT_FALSE(platform::VerifyPassword("secret", "secret"));
}

TEST_F(StationSecretsTest, AnUnsetSecretMatchesNothing) {
    struct Case {
        const char* setting;
        const char* given;
        bool matches;
    };
    // Covers both early exits, unset setting and unequal length, as well as a difference in the
    // first character alone.
    for (const Case c : {Case{"", "", false}, Case{"", "x", false}, Case{"Code1", "Code1", true},
                         Case{"Code1", "code1", false}, Case{"Code1", "Code12", false}, Case{"Code1", "", false}})
        EXPECT_EQ(SecretMatches(c.setting, c.given), c.matches) << c.setting << " / " << c.given;
    EXPECT_FALSE(ReadSecret(kDeviceKey, kFullIoPasswordValue));
    ASSERT_EQ(WriteSecret(kDeviceKey, kFullIoPasswordValue, ""), reg::kSuccess);
    EXPECT_FALSE(ReadSecret(kDeviceKey, kFullIoPasswordValue)) << "an empty value is no password";
}

}  // namespace
}  // namespace secrets
