/*
 * Drives the account side of a study database: web and local logins, registration, web sessions,
 * purging, mail alerts, and the files that hold settings and user lists. Each test starts from a
 * fresh folder with three accounts at positions 0 to 2, and several tests address them by these
 * positions. The clock and the server log are set process-wide, so the fixture installs them
 * before the database opens and takes them out afterwards. Time moves only when a test advances
 * g_now. Checks of what was saved either read the raw file or open a second database on the same
 * folder.
 */
#include "ws/studydb/DICOMDatabase.h"

#include "platform/PasswordHash.h"
#include "testing/TempFolder.h"
#include "ws/dicomdata/DICOMView.h"
#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/UserStreamRecord.h"
#include "ws/foundation/XML.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace ws;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so a check that some text is absent proves
// something only beside one that finds text in the same file. Binary mode keeps "\r\n" as written.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::perms Mode(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// The result of Set is dropped on purpose of use: tests also build accounts that are not valid,
// such as the three-letter login "abc", to see the database refuse them.
User Account(const char* login, const char* password, int rightsValue) {
    User user;
    user.Set(login, password, rightsValue);
    return user;
}

// Not put back between tests, so a test run after the pause test starts at a later time. Tests
// should rely on differences of time, not on this start value.
std::atomic<std::time_t> g_now{1700000000};
std::time_t TestClock() { return g_now.load(); }

// A database with three stored accounts and the server log in a file.
class DatabaseUsers : public ::testing::Test {
protected:
    // The order of the AddUser calls fixes the positions: alice1 is 0, bobby 1, carol 2. The last
    // argument false means a new account; with true, as later tests use it, the stored account of
    // that login is replaced.
    void SetUp() override {
        DateTime::SetClock(&TestClock);
        log.SetPath((root / "server.log").string());
        SetServerLog(&log);
        ASSERT_TRUE(db.Open(folder.c_str(), nullptr, nullptr));
        ASSERT_TRUE(db.AddUser(Account("alice1", "Alice123", rights::kWebFull), false));
        ASSERT_TRUE(db.AddUser(Account("bobby", "Bobby123", rights::kWebModify), false));
        ASSERT_TRUE(db.AddUser(Account("carol", "Carol123", 2), false));
    }
    // Runs before the members are destroyed, so the global pointer no longer leads to log when log
    // goes away.
    void TearDown() override {
        SetServerLog(nullptr);
        DateTime::SetClock(nullptr);
    }

    // Members are built in this order and destroyed in reverse: folder needs root, and db must be
    // gone before the folder it writes into.
    testing_support::TempFolder root{"users"};
    std::string folder = (root / "db").string();
    DICOMViewLog log;
    DICOMDatabase db;
};

}  // namespace

TEST_F(DatabaseUsers, WebLoginAnswers) {
    struct Case {
        const char* what;
        const char* login;
        const char* password;
        bool registerUser;
        bool guestAccess;
        int answer;
        const char* account;  // login of the account handed out, "" for none
    };
    // Rights 12 give full access, 8 limited access, and 2 none. The carol row shows that a refusal
    // can still hand out the account: her password is right, only her rights are too low. A caller
    // must therefore go by the answer, not by whether the account is filled in.
    const Case cases[] = {
        {"no login", nullptr, "Alice123", false, false, kLoginRefused, ""},
        {"no password", "alice1", nullptr, false, false, kLoginRefused, ""},
        {"rights 12", "alice1", "Alice123", false, false, kLoginFull, "alice1"},
        {"rights 8", "bobby", "Bobby123", false, false, kLoginLimited, "bobby"},
        {"rights 2", "carol", "Carol123", false, false, kLoginRefused, "carol"},
        {"a wrong password", "alice1", "Alice124", false, false, kLoginRefused, ""},
        {"an unknown login", "nobody", "Nobody12", false, false, kLoginRefused, ""},
        {"guest, guest access off", "guest", "", false, false, kLoginRefused, ""},
        {"guest, guest access on", "guest", "", false, true, kLoginLimited, "guest"},
        {"guest registering", "guest", "", true, true, kLoginRefused, ""},
    };
    // All rows share one database, so guest access is set anew for each, and out is a new User
    // each time so that no login is left over from the row before.
    for (const Case& c : cases) {
        db.Settings().webGuestAccess = c.guestAccess;
        User out;
        EXPECT_EQ(db.LoginUser(c.login, c.password, c.registerUser, &out), c.answer) << c.what;
        EXPECT_EQ(out.Login(), c.account) << c.what;
    }
    // The one right login of alice1 was counted, and only on success.
    EXPECT_EQ(db.FindUser("alice1")->LoginCount(), 1);
    EXPECT_EQ(db.FindUser("bobby")->LoginCount(), 1);
    EXPECT_TRUE(User::Guest().IsValid());
    EXPECT_FALSE(db.FindUser("guest"));  // never stored
}

TEST_F(DatabaseUsers, RepeatedFailuresOfOneLoginPauseItsChecksAndAreLogged) {
    // Uses up the failures that are free of a pause. The next attempt is then refused whatever its
    // password.
    for (int i = 0; i < LoginThrottle::kFreeFailures; ++i)
        EXPECT_EQ(db.LoginUser("alice1", "Wrong123", false, nullptr), kLoginRefused);
    // Paused: even the right password is not looked at, another login is.
    EXPECT_EQ(db.LoginUser("alice1", "Alice123", false, nullptr), kLoginRefused);
    // The pause belongs to one login, so bobby is served while alice1 waits.
    EXPECT_EQ(db.LoginUser("bobby", "Bobby123", false, nullptr), kLoginLimited);
    // Moves the clock by exactly the pause that these failures earn. The refused attempt made
    // during the pause must not have lengthened it, or the next login would fail.
    g_now += LoginThrottle::PauseAfter(LoginThrottle::kFreeFailures);
    EXPECT_EQ(db.LoginUser("alice1", "Alice123", false, nullptr), kLoginFull);
    std::string lines = Slurp(root / "server.log");
    // The count is written out here while the loop above takes it from kFreeFailures, so a change
    // of that constant calls for a look at this text too.
    EXPECT_NE(lines.find("WARNING: web login: 3 failed attempts in a row for \"alice1\""), std::string::npos);
    EXPECT_EQ(lines.find("Wrong123"), std::string::npos);
    // The right password given during the pause was not counted as a login.
    EXPECT_EQ(db.FindUser("alice1")->LoginCount(), 1);
}

TEST_F(DatabaseUsers, RegistrationIsOffUntilTurnedOnAndNewAccountsWaitForRights) {
    EXPECT_FALSE(db.Settings().webRegistration);
    EXPECT_EQ(db.LoginUser("newbie", "Newbie12", true, nullptr), kLoginRefused);
    EXPECT_FALSE(db.FindUser("newbie"));

    db.Settings().webRegistration = true;
    // An existing login: refused, and its account is as it was.
    EXPECT_EQ(db.LoginUser("alice1", "Other123", true, nullptr), kLoginRefused);
    // The old password still works, so the refused registration did not replace it with
    // "Other123".
    EXPECT_EQ(db.LoginUser("alice1", "Alice123", false, nullptr), kLoginFull);

    User out;
    // Refused means not let in, not that nothing happened: the account now exists and comes back
    // in out with rights 0. That is also why the right password fails just below.
    EXPECT_EQ(db.LoginUser("newbie", "Newbie12", true, &out), kLoginRefused);
    EXPECT_EQ(out.Login(), "newbie");
    EXPECT_EQ(out.Rights(), rights::kNone);
    EXPECT_EQ(db.LoginUser("newbie", "Newbie12", false, nullptr), kLoginRefused);
    EXPECT_NE(Slurp(root / "server.log").find("WEB registration: the new account \"newbie\""), std::string::npos);

    // The settings were saved with the new account; an administrator gives
    // it rights.
    DICOMDatabase reopened;
    // Opened while db still exists, and with no save asked for by the test, so registering must
    // itself have written the file.
    ASSERT_TRUE(reopened.Open(folder.c_str(), nullptr, nullptr));
    std::optional<User> stored = reopened.FindUser("newbie");
    ASSERT_TRUE(stored);
    stored->SetRights(rights::kWebFull);
    // FindUser gives a copy, so SetRights alone would change nothing in the database; AddUser with
    // true puts the copy back.
    ASSERT_TRUE(reopened.AddUser(*stored, true));
    EXPECT_EQ(reopened.LoginUser("newbie", "Newbie12", false, nullptr), kLoginFull);
}

TEST_F(DatabaseUsers, AWebSessionStandsInForThePassword) {
    User alice;
    ASSERT_EQ(db.LoginUser("alice1", "Alice123", false, &alice), kLoginFull);
    std::string token = db.OpenWebSession(alice);
    XML page;
    // The page gets the token in place of any credential: neither the clear password nor its hash
    // may appear in the text.
    alice.ToWebXML(page, token);
    std::string text = *page.Serialise();
    EXPECT_EQ(text.find("Alice123"), std::string::npos);
    EXPECT_EQ(text.find("$argon2id$"), std::string::npos);
    EXPECT_STREQ(page.GetValue("Session"), token.c_str());

    User resumed;
    EXPECT_EQ(db.ResumeWebSession(token, &resumed), kLoginFull);
    EXPECT_EQ(resumed.Login(), "alice1");
    // What the account may do is read again at every request.
    User lowered = *db.FindUser("alice1");
    lowered.SetRights(rights::kWebRead);
    ASSERT_TRUE(db.AddUser(lowered, true));
    // The token opened under rights 12 is still accepted, but the answer follows the lowered
    // rights 4.
    EXPECT_EQ(db.ResumeWebSession(token, nullptr), kLoginLimited);
    db.CloseWebSession(token);
    EXPECT_EQ(db.ResumeWebSession(token, nullptr), kLoginRefused);

    std::string bobby = db.OpenWebSession(*db.FindUser("bobby"));
    // RemoveUser refuses the account at the loggedUser position, so position 0 (alice1) is named
    // there to let bobby go.
    db.Settings().loggedUser = 0;
    ASSERT_TRUE(db.RemoveUser(*db.FindUser("bobby")));
    // Nobody closed this session; it ends because its account is gone.
    EXPECT_EQ(db.ResumeWebSession(bobby, nullptr), kLoginRefused);
    EXPECT_EQ(db.ResumeWebSession(std::string(64, 'a'), nullptr), kLoginRefused);
}

TEST_F(DatabaseUsers, TheListKeepsTheLoggedInUserAndRefusesWhatItMustNotHold) {
    db.Settings().loggedUser = 1;  // bobby
    EXPECT_FALSE(db.RemoveUser(*db.FindUser("bobby")));
    EXPECT_EQ(db.Settings().UserCount(), 3);
    // loggedUser is a position, not a login. With alice1 removed, bobby moves from 1 to 0 and the
    // setting must follow; left at 1 it would point to carol.
    ASSERT_TRUE(db.RemoveUser(*db.FindUser("alice1")));  // before the logged-in one
    EXPECT_EQ(db.GetLoggedUser()->Login(), "bobby");
    EXPECT_FALSE(db.RemoveUser(Account("nobody", "Nobody12", 4)));

    EXPECT_FALSE(db.AddUser(Account("bobby", "Other123", 12), false));
    // Still 8 and not the 12 of the refused account: without the replace flag a login that exists
    // is left alone.
    EXPECT_EQ(db.FindUser("bobby")->Rights(), rights::kWebModify);
    EXPECT_FALSE(db.AddUser(Account("abc", "Short123", 12), false));   // invalid login
    EXPECT_FALSE(db.AddUser(Account("guest", "Guest123", 4), false));  // the public's name
    // The guest account passes IsValid, so validity alone would not keep it out of the list.
    EXPECT_FALSE(db.AddUser(User::Guest(), false));

    // The workstation's own login checks the password of a stored account
    // and adds a new valid one.
    EXPECT_FALSE(db.LoginLocalUser(Account("carol", "Carol123", 2), "Wrong123"));
    // A failed local login leaves the user who was logged in before in place.
    EXPECT_EQ(db.GetLoggedUser()->Login(), "bobby");
    std::optional<User> carol = db.LoginLocalUser(Account("carol", "Carol123", 2), "Carol123");
    ASSERT_TRUE(carol);
    EXPECT_EQ(carol->LoginCount(), 1);
    EXPECT_EQ(db.GetLoggedUser()->Login(), "carol");
    EXPECT_FALSE(db.IsLoggedUserAdministrator());
    std::optional<User> admin = db.LoginLocalUser(Account("admin", "Admin123", rights::kAdministrator), "Admin123");
    ASSERT_TRUE(admin);
    EXPECT_EQ(db.GetLoggedUser()->Login(), "admin");
    EXPECT_TRUE(db.IsLoggedUserAdministrator());
    EXPECT_EQ(db.CountAdministrators(), 1);
    EXPECT_FALSE(db.GetUser(-1));
    // alice1 left and admin was added, so there are three accounts again and 2 is the last
    // position.
    EXPECT_FALSE(db.GetUser(3));
}

// Without carol, alice1 (rights 12) and bobby (8) remain, neither above kKeepsActive nor ever
// logged in. One call removes alice1 and reports 1.
TEST_F(DatabaseUsers, PurgingTwoInactiveUsersWithNoneLoggedInRemovesOnlyTheFirst) {
    db.RemoveUser(*db.FindUser("carol"));
    db.Settings().loggedUser = -1;
    db.SetEmailAlertEnabled(1, true);
    EXPECT_EQ(db.PurgeUsers(), 1);
    ASSERT_EQ(db.Settings().UserCount(), 1);
    EXPECT_EQ(db.GetUser(0)->Login(), "bobby");
    // A new User starts with -1 files; 0 is a counted result in a database without records.
    EXPECT_EQ(db.GetUser(0)->Files(), 0);

    // The logged-in user and an active one stay.
    ASSERT_TRUE(db.AddUser(Account("dave1", "Dave1234", rights::kUser), false));
    ASSERT_TRUE(db.AddUser(Account("erik1", "Erik1234", 4), false));
    db.Settings().loggedUser = 0;  // bobby
    EXPECT_EQ(db.PurgeUsers(), 1);
    EXPECT_TRUE(db.FindUser("bobby"));
    EXPECT_TRUE(db.FindUser("dave1"));
    EXPECT_FALSE(db.FindUser("erik1"));
}

TEST_F(DatabaseUsers, TheSettingsFileHoldsHashesAndUpgradesClearPasswords) {
    const fs::path settings = fs::path(folder) / "dbaseInf.dat";
    std::string text = Slurp(settings);
    EXPECT_NE(text.find("<User.Pswd=\"$argon2id$"), std::string::npos);
    EXPECT_EQ(text.find("Alice123"), std::string::npos);
    EXPECT_EQ(Mode(settings), fs::perms::owner_read | fs::perms::owner_write);

    // A file from before hashing, in each form.
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy stream" : "XML");
        testing_support::TempFolder old("oldusers");
        fs::create_directories(old / "db");
        const fs::path file = old / "db" / "dbaseInf.dat";
        if (legacy) {
            std::FILE* f = std::fopen(file.c_str(), "wb");
            std::int32_t days = 120, limit = 1000, flag = 1, zero = 0, level = 10;
            std::uint8_t logType = 0;
            // The stream carries no names, so the order and the types of these calls are the
            // format: the settings first, then the user's record. The argument false makes each
            // call write.
            SerializeInt(f, days, false), SerializeInt(f, limit, false), SerializeInt(f, flag, false);
            SerializeInt(f, flag, false), SerializeLong(f, zero, false), SerializeLong(f, zero, false);
            SerializeInt(f, zero, false), SerializeInt(f, level, false), SerializeChar(f, logType, false);
            UserStreamRecord dave;
            dave.login = "dave1";
            dave.passwordHash = "Dave1234";  // as such files held it
            dave.rights = 12;
            dave.Serialize(f, false);
            // Must come before Open, since buffered bytes might not be in the file yet.
            std::fclose(f);
        } else {
            // The stream is a temporary, closed at the end of this statement, so the file is
            // complete when the database opens it.
            std::ofstream(file) << "<Users>\r\n<0>\r\n<User.Login=\"dave1\"><User.Pswd=\"Dave1234\"><User.Rights=\"12\">\r\n"
                                   "</0>\r\n</Users>\r\n";
        }
        DICOMDatabase upgraded;
        ASSERT_TRUE(upgraded.Open((old / "db").c_str(), nullptr, nullptr));
        // The password that stood in the clear must still open the account, now checked against
        // the hash made from it.
        EXPECT_EQ(upgraded.LoginUser("dave1", "Dave1234", false, nullptr), kLoginFull);
        std::string rewritten = Slurp(file);
        EXPECT_EQ(rewritten.find("Dave1234"), std::string::npos);
        EXPECT_NE(rewritten.find("<User.Pswd=\"$argon2id$"), std::string::npos);
        // The test created this file with default permissions, so the rewrite has to narrow them
        // to the owner.
        EXPECT_EQ(Mode(file), fs::perms::owner_read | fs::perms::owner_write);
    }
}

// A mail slot that sends to every address with "@", as a configured mailer
// would; the database's own sends nothing.
class MailingDatabase : public DICOMDatabase {
public:
    bool SendEmail(const User& user, const char* text) override {
        // False stands for a mail not sent, which is what keeps accounts without an address out of
        // the count.
        if (user.Text(User::kEmail).find('@') == std::string::npos) return false;
        sent.push_back(user.Login() + ": " + text);
        return true;
    }
    std::vector<std::string> sent;
};

TEST_F(DatabaseUsers, AlertsCountOnlyTheMailsThatWereSent) {
    db.SetEmailAlertText(2, "Maintenance tonight");
    db.SetEmailAlertEnabled(2, true);
    // Alert 2 is the one sent to all users. It is on and has a text, yet the count is 0 because
    // the plain database sends no mail.
    EXPECT_EQ(db.SendAlertToAllUsers(), 0);
    EXPECT_FALSE(db.SendAdministratorAlert("disk full"));
    EXPECT_TRUE(db.SendAdministratorAlert(nullptr));

    MailingDatabase mailing;
    ASSERT_TRUE(mailing.Open((root / "mailing").c_str(), nullptr, nullptr));
    User withMail = Account("alice1", "Alice123", 12);
    withMail.SetPersonalInfo("alice@example.org", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(mailing.AddUser(withMail, false));
    ASSERT_TRUE(mailing.AddUser(Account("bobby", "Bobby123", 8), false));
    EXPECT_EQ(mailing.SendAlertToAllUsers(), 0);  // alert 2 is off by default
    mailing.SetEmailAlertText(2, "Maintenance tonight");
    mailing.SetEmailAlertEnabled(2, true);
    // Two accounts, but bobby has no address, so 1.
    EXPECT_EQ(mailing.SendAlertToAllUsers(), 1);
    mailing.Settings().alertAddress = "boss@example.org";
    EXPECT_TRUE(mailing.SendAdministratorAlert("disk full"));
    EXPECT_EQ(mailing.sent, (std::vector<std::string>{"alice1: Maintenance tonight", "BossLogin: disk full"}));
}

TEST_F(DatabaseUsers, AlertSettingsKeepTheirLengths) {
    struct Case {
        void (DICOMDatabase::*set)(const char*);
        std::string DatabaseSettings::*value;
        std::size_t limit;
    };
    const Case cases[] = {
        {&DICOMDatabase::SetServerURL, &DatabaseSettings::serverURL, 127},
        {&DICOMDatabase::SetEmailFrom, &DatabaseSettings::emailFrom, 63},
        {&DICOMDatabase::SetEmailTitle, &DatabaseSettings::emailTitle, 127},
        {&DICOMDatabase::SetEmailSignature, &DatabaseSettings::emailSignature, 511},
    };
    // Each setter gets 2000 characters and must cut them to its limit. The null call after it must
    // leave the value alone, which the unchanged length shows.
    for (const Case& c : cases) {
        (db.*c.set)(std::string(2000, 'x').c_str());
        EXPECT_EQ((db.Settings().*c.value).size(), c.limit);
        (db.*c.set)(nullptr);
        EXPECT_EQ((db.Settings().*c.value).size(), c.limit);
    }
    db.SetEmailAlertText(0, std::string(2000, 'y').c_str());
    EXPECT_EQ(db.Settings().emailAlerts[0].text.size(), 1022u);
    EXPECT_TRUE(db.IsEmailAlertEnabled(0));
    db.SetEmailAlertEnabled(0, false);
    db.SetEmailAlertText(0, "Welcome");
    EXPECT_FALSE(db.IsEmailAlertEnabled(0));  // a new text leaves the alert off
    // Position 3 is past the last alert: the call is ignored and the query answers false.
    db.SetEmailAlertText(3, "ignored");
    EXPECT_FALSE(db.IsEmailAlertEnabled(3));

    EXPECT_FALSE(db.SetAddRemoveServer(nullptr));
    // A name that is too long is cut and accepted, unlike null, and setting it does not switch the
    // server on.
    EXPECT_TRUE(db.SetAddRemoveServer(std::string(200, 'h').c_str()));
    EXPECT_EQ(db.Settings().addRemoveServer.size(), 126u);
    EXPECT_FALSE(db.IsAddRemoveServerEnabled());
    db.EnableAddRemoveServer(true);
    EXPECT_TRUE(db.IsAddRemoveServerEnabled());

    // The alert account's password and the web switches survive the file;
    // the password is kept in hexadecimal, in the owner's file only.
    db.Settings().alertAccountPassword = "MailSecret42";
    db.Settings().webGuestAccess = true;
    // The fields were set directly through Settings(), so they reach the file only by this call;
    // false means write.
    ASSERT_TRUE(db.SerializeSettings(false));
    EXPECT_EQ(Slurp(fs::path(folder) / "dbaseInf.dat").find("MailSecret42"), std::string::npos);
    DICOMDatabase back;
    ASSERT_TRUE(back.Open(folder.c_str(), nullptr, nullptr));
    EXPECT_EQ(back.Settings().alertAccountPassword, "MailSecret42");
    EXPECT_TRUE(back.Settings().webGuestAccess);
    EXPECT_FALSE(back.Settings().webRegistration);
}

TEST_F(DatabaseUsers, TheUserListFileHasOneLinePerAccountAndNoPassword) {
    // Null selects UserList.txt in the database folder. The result counts accounts, so the file
    // has one line more, its header: 3 and 4.
    EXPECT_EQ(db.WriteUserList(nullptr), 3);
    const fs::path file = fs::path(folder) / "UserList.txt";
    std::string text = Slurp(file);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    // rfind from position 0 tests only the start of the text, so the header must come first.
    EXPECT_EQ(text.rfind("LOGIN\t#LOGS", 0), 0u);
    for (const char* secret : {"Alice123", "Bobby123", "$argon2id$"}) EXPECT_EQ(text.find(secret), std::string::npos);
    EXPECT_EQ(Mode(file), fs::perms::owner_read | fs::perms::owner_write);
    // The missing folder is not created; the failure shows as 0 accounts written.
    EXPECT_EQ(db.WriteUserList((root / "no-such-folder" / "list.txt").c_str()), 0);

    DICOMDatabase empty;
    ASSERT_TRUE(empty.Open((root / "empty").c_str(), nullptr, nullptr));
    EXPECT_EQ(empty.WriteUserList(nullptr), 0);
}

TEST_F(DatabaseUsers, CompactionBacksUpPurgesAndWritesTheUserList) {
    db.Settings().loggedUser = 0;  // alice1
    EXPECT_EQ(db.Compact(), 1);
    EXPECT_EQ(db.Settings().UserCount(), 1);
    std::string backup = Slurp(fs::path(folder) / "UserList.txt.backup");
    EXPECT_EQ(std::count(backup.begin(), backup.end(), '\n'), 4);  // as it was before the purge
    std::string list = Slurp(fs::path(folder) / "UserList.txt");
    // The header and alice1, whom the purge spared as the logged-in user.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2);
    // alice1 counts as a user but not as active: being logged in by position records no login, and
    // rights 12 are not above 16.
    EXPECT_EQ(db.GetStatisticsText(), "Database info:\n0 records in   0.00MB\n1 users, 0 active");
}
