/*
 * Exercises adding, changing, deactivating and resetting user accounts, with Login as the proof
 * that a stored password did or did not change. Refusals come back as UserChange values, and the
 * tests then check that the refused call left the stored data as it was. User ids are written as
 * plain numbers: in a fresh database they count up from 1 in the order of the AddUser calls.
 */
#include "DataTestSupport.h"

#include "acq/acqdata/CUserAccounts.h"
#include "acq/acqdata/CUserAdministration.h"

using namespace acqdata;

namespace {

using UserAdministrationTest = AcquisitionDatabaseTest;

TEST_P(UserAdministrationTest, UsersAreAddedWithHashesAndNamesAreUnique) {
    // Twelve users take the ids into two digits, which tells numeric from text order: sorted as
    // text, boss with id 13 would stand at index 4 (1, 10, 11, 12, 13), not at index 12.
    for (int i = 1; i <= 12; ++i)
        ASSERT_EQ(AddUser(database_, "user" + std::to_string(i), "pw", "First", "Last", kOperator), UserChange::Done);
    // The name alone decides; a different password, real name and type do not make user3
    // acceptable a second time.
    EXPECT_EQ(AddUser(database_, "user3", "other", "A", "B", kAdministrator), UserChange::NameTaken);
    ASSERT_EQ(AddUser(database_, "boss", "it's-m1ne", "Ann", "Lee", kAdministrator), UserChange::Done);

    std::vector<UserRow> users;
    ASSERT_TRUE(ListUsers(database_, users));
    ASSERT_EQ(users.size(), 13u);
    EXPECT_EQ(users[0].userId, 1);
    EXPECT_EQ(users[12].userName, "boss");
    EXPECT_TRUE(users[12].active);
    EXPECT_FALSE(users[12].created.IsNull());

    for (const auto& row : database_.GetActiveConnection()->Execute("SELECT Password FROM Users", {}).rows)
        EXPECT_EQ(row[0].String().rfind("$argon2id$", 0), 0u);
    EXPECT_TRUE(Login(database_, "boss", "it's-m1ne").administrator);
}

TEST_P(UserAdministrationTest, ChangesKeepTheStoredPasswordUnlessANewOneIsGiven) {
    ASSERT_EQ(AddUser(database_, "boss", "old", "Ann", "Lee", kAdministrator), UserChange::Done);
    ASSERT_EQ(AddUser(database_, "op", "pw", "Bo", "Ng", kOperator), UserChange::Done);
    int opId = LoadUser(database_, 2)->userId;
    // The empty password means "keep the stored one", so the renamed user still logs in with pw
    // below.
    ASSERT_EQ(UpdateUser(database_, opId, "op2", "", "Bob", "Ng", kOperator), UserChange::Done);
    EXPECT_EQ(LoadUser(database_, opId)->firstName, "Bob");
    EXPECT_TRUE(Login(database_, "op2", "pw").ok);
    ASSERT_EQ(UpdateUser(database_, opId, "op2", "new", "Bob", "Ng", kAdministrator), UserChange::Done);
    EXPECT_FALSE(Login(database_, "op2", "pw").ok);
    EXPECT_TRUE(Login(database_, "op2", "new").administrator);

    // A change never gives a user the login name of another.
    EXPECT_EQ(UpdateUser(database_, opId, "boss", "", "Bob", "Ng", kOperator), UserChange::NameTaken);
    EXPECT_EQ(LoadUser(database_, opId)->userName, "op2");
    EXPECT_TRUE(Login(database_, "boss", "old").ok);
}

// The command line's way back in: only an active administrator, only a
// password the login can take.
TEST_P(UserAdministrationTest, AForgottenAdministratorPasswordIsReset) {
    ASSERT_EQ(AddUser(database_, "boss", "forgotten", "Ann", "Lee", kAdministrator), UserChange::Done);
    ASSERT_EQ(AddUser(database_, "op", "pw", "Bo", "Ng", kOperator), UserChange::Done);
    ASSERT_EQ(AddUser(database_, "gone", "pw", "Cy", "Ma", kAdministrator), UserChange::Done);
    // Id 3 is gone, the third user added; boss remains as the active administrator, so the
    // deactivation is allowed.
    ASSERT_EQ(DeactivateUsers(database_, {3}), UserChange::Done);
    // Exactly the permitted length, to show that the limit itself is accepted; one character more
    // is refused below.
    const std::string longest(kPasswordLength, 'x');

    EXPECT_EQ(ResetAdministratorPassword(database_, "boss", longest), UserChange::Done);
    EXPECT_FALSE(Login(database_, "boss", "forgotten").ok);
    EXPECT_TRUE(Login(database_, "boss", longest).administrator);
    // An operator, a deactivated administrator, a name that differs only in case and an unknown
    // name all get the same answer.
    for (const char* refused : {"op", "gone", "Boss", "nobody"})
        EXPECT_EQ(ResetAdministratorPassword(database_, refused, "new"), UserChange::NotAdministrator) << refused;
    EXPECT_TRUE(Login(database_, "op", "pw").ok);
    EXPECT_EQ(ResetAdministratorPassword(database_, "boss", longest + "x"), UserChange::Failed);
    EXPECT_EQ(ResetAdministratorPassword(database_, "boss", ""), UserChange::Failed);
    // Neither failed reset, too long or empty, replaced the password set before.
    EXPECT_TRUE(Login(database_, "boss", longest).ok);
}

TEST_P(UserAdministrationTest, TheLastActiveAdministratorCanBeNeitherDemotedNorDeactivated) {
    ASSERT_EQ(AddUser(database_, "boss", "pw", "Ann", "Lee", kAdministrator), UserChange::Done);
    ASSERT_EQ(AddUser(database_, "op", "pw", "Bo", "Ng", kOperator), UserChange::Done);
    // Boss is the only active administrator, so a change of type is refused just like a
    // deactivation.
    EXPECT_EQ(UpdateUser(database_, 1, "boss", "", "Ann", "Lee", kOperator), UserChange::LastAdministrator);
    // Id 1 is the last administrator, so the whole list is refused and the operator with id 2
    // stays active too.
    EXPECT_EQ(DeactivateUsers(database_, {1, 2}), UserChange::LastAdministrator);
    EXPECT_TRUE(LoadUser(database_, 2)->active); // all or none
    EXPECT_EQ(DeactivateUsers(database_, {2}), UserChange::Done);
    EXPECT_FALSE(LoadUser(database_, 2)->active);

    // With deputy (id 3) as a second active administrator, boss can be deactivated. That makes
    // deputy the last one, and the protection passes to that account.
    ASSERT_EQ(AddUser(database_, "deputy", "pw", "Cy", "Ma", kAdministrator), UserChange::Done);
    EXPECT_EQ(DeactivateUsers(database_, {1}), UserChange::Done);
    EXPECT_EQ(UpdateUser(database_, 3, "deputy", "", "Cy", "Ma", kOperator), UserChange::LastAdministrator);
    EXPECT_FALSE(HasNoActiveAdministrator(database_));
}

} // namespace

INSTANTIATE_FOR_BOTH_ENGINES(UserAdministrationTest);
