/*
 * Checks sealing and opening of secrets against real key files in a temporary folder. The fixture
 * names the key file through an environment variable and clears it afterwards, so each test works
 * with its own key. No test writes a key itself: the first seal is expected to leave one behind,
 * which later steps inspect, swap for another path or make readable to others.
 */
#include "platform/SecretStore.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace {

class SecretStore : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("NORVIK_SECRET_KEY_FILE", (dir / "conf/secret.key").c_str(), 1); }
    void TearDown() override { ::unsetenv("NORVIK_SECRET_KEY_FILE"); }
    testing_support::TempFolder dir{"secret"};
};

TEST_F(SecretStore, ASealedSecretOpensAndHoldsNoClearText) {
    std::string sealed = platform::SealSecret("hunter2-Pa55");
    ASSERT_TRUE(platform::IsSealedSecret(sealed));
    EXPECT_EQ(sealed.find("hunter2"), std::string::npos);
    EXPECT_NE(sealed, platform::SealSecret("hunter2-Pa55"));  // a fresh nonce each time
    std::string plain;
    bool wasPlain = true;
    ASSERT_TRUE(platform::OpenSecret(sealed, plain, &wasPlain));
    EXPECT_EQ(plain, "hunter2-Pa55");
    EXPECT_FALSE(wasPlain);

    struct stat st {};
    ASSERT_EQ(::stat((dir / "conf/secret.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST_F(SecretStore, PlainValuesOfOlderFilesComeBackAsTheyAre) {
    std::string plain;
    bool wasPlain = false;
    ASSERT_TRUE(platform::OpenSecret("old-clear", plain, &wasPlain));
    EXPECT_EQ(plain, "old-clear");
    EXPECT_TRUE(wasPlain);
    // An empty value opens too, but counts as not plain; the flag was true just before, so this
    // also shows that it gets written.
    ASSERT_TRUE(platform::OpenSecret("", plain, &wasPlain));
    EXPECT_FALSE(wasPlain);
    EXPECT_EQ(platform::SealSecret(""), "");
}

TEST_F(SecretStore, AlteredTruncatedOrForeignSealsDoNotOpen) {
    std::string sealed = platform::SealSecret("secret");
    std::string plain;
    std::string altered = sealed;
    // Choosing between two letters guarantees a real change: an 'A' becomes 'B', anything else
    // becomes 'A'.
    altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(platform::OpenSecret(altered, plain));
    EXPECT_TRUE(plain.empty());
    EXPECT_FALSE(platform::OpenSecret(sealed.substr(0, 20), plain));
    EXPECT_FALSE(platform::OpenSecret("sealed1:!!!", plain));

    // Another user's key (here: a new key file) does not open it.
    ::setenv("NORVIK_SECRET_KEY_FILE", (dir / "other.key").c_str(), 1);
    EXPECT_FALSE(platform::OpenSecret(sealed, plain));
}

TEST_F(SecretStore, AKeyFileOthersCanReadIsNotUsed) {
    // This first seal brings the key file into being, so that the chmod below has something to
    // loosen.
    ASSERT_FALSE(platform::SealSecret("x").empty());
    ::chmod((dir / "conf/secret.key").c_str(), 0644);
    EXPECT_EQ(platform::SealSecret("x"), "");  // nothing sealed rather than under a key others can read
}

}  // namespace
