/*
 * Covers the first administrator's account from creation to login and deactivation, and the
 * password hash beneath it. HasNoActiveAdministrator is asked before and after each change, as it
 * must follow the Active flag and not just the presence of a row.
 */
#include "DataTestSupport.h"

#include "acq/acqdata/CUserAccounts.h"
#include "ado/CADORecordset.h"
#include "platform/PasswordHash.h"

namespace {

using UserAccountsTest = AcquisitionDatabaseTest;

TEST_P(UserAccountsTest, FirstAdministratorIsStoredWithAHashAndCanLogIn) {
    EXPECT_TRUE(acqdata::HasNoActiveAdministrator(database_));
    ASSERT_TRUE(acqdata::CreateAdministrator(database_, "admin", "Typed-Pa55"));
    EXPECT_FALSE(acqdata::HasNoActiveAdministrator(database_));

    auto rows = database_.GetActiveConnection()->Execute("SELECT Password, FirstName, Permission, Active FROM Users", {}).rows;
    ASSERT_EQ(rows.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the prefix of the stored
    // hash.
    EXPECT_EQ(rows[0][0].String().rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(rows[0][0].String().find("Typed-Pa55"), std::string::npos);
    EXPECT_EQ(rows[0][1].String(), "admin");

    struct Case { const char* user; const char* password; bool ok; };
    // One valid pair, then a password in the wrong case, an empty password and an unknown user. A
    // refused login must not report administrator rights either.
    for (Case c : {Case{"admin", "Typed-Pa55", true}, Case{"admin", "typed-pa55", false},
                   Case{"admin", "", false}, Case{"nobody", "Typed-Pa55", false}}) {
        auto login = acqdata::Login(database_, c.user, c.password);
        EXPECT_EQ(login.ok, c.ok) << c.user << "/" << c.password;
        EXPECT_EQ(login.administrator, c.ok);
    }
}

TEST_P(UserAccountsTest, DeactivatedUserCannotLogIn) {
    ASSERT_TRUE(acqdata::CreateAdministrator(database_, "admin", "pw"));
    Exec("UPDATE Users SET Active = 0");
    EXPECT_FALSE(acqdata::Login(database_, "admin", "pw").ok);
    // The row still exists, but a deactivated administrator does not count.
    EXPECT_TRUE(acqdata::HasNoActiveAdministrator(database_));
}

TEST(PasswordHash, VerifiesOnlyTheRightPassword) {
    std::string hash = platform::HashPassword("secret");
    EXPECT_TRUE(platform::VerifyPassword(hash, "secret"));
    EXPECT_FALSE(platform::VerifyPassword(hash, "Secret"));
    EXPECT_FALSE(platform::VerifyPassword("secret", "secret")); // a stored plain text never matches
    // Equal passwords give different hashes, so a password is checked with VerifyPassword and not
    // by hashing it again and comparing.
    EXPECT_NE(platform::HashPassword("secret"), hash);          // salted
}

} // namespace

INSTANTIATE_FOR_BOTH_ENGINES(UserAccountsTest);
