/*
 * Checks the account value from its naming rules to its stored, web and mail forms. The helpers
 * build an account with a valid default password, a study with a given access list, and the lists
 * left in an array of studies. Most tests change an account and compare the exact text or values
 * that come out, so a change of a format shows up here. Mail goes to a slot that only records it.
 */
#include "ws/users/User.h"

#include "platform/PasswordHash.h"
#include "ws/foundation/UserStreamRecord.h"
#include "ws/foundation/XML.h"
#include "ws/records/DICOMRecord.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

using namespace ws;

namespace {

// Does not check the result of Set. The nine null texts leave the personal data empty, so the
// second call only sets the physician type.
User Made(const char* login, int rights, int physicianType = 0, const char* password = "secret42") {
    User user;
    user.Set(login, password, rights);
    user.SetPersonalInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         physicianType);
    return user;
}

// Fills only the field that holds the access list, which is all that FilterRecords reads.
DICOMRecord StudyListed(const char* list) {
    DICOMRecord study;
    study.SetField(rec::StAdmin, list);
    return study;
}

// Returns the remaining lists in array order, so a comparison also notices studies that changed
// places.
std::vector<std::string> Lists(Array<DICOMRecord>& records) {
    std::vector<std::string> out;
    for (auto* node = records.First(); node; node = node->next) out.emplace_back(node->element.GetField(rec::StAdmin));
    return out;
}

}  // namespace

TEST(User, LoginAndPasswordAreFiveToTwentyLettersOrDigits) {
    struct Case {
        const char* login;
        const char* password;
        bool valid;
    };
    // Each refused pair breaks a single rule: "ab-cd" has the required five characters and fails
    // for its hyphen alone. The literal with the accented letter is split because the following b
    // would otherwise be read as part of the hexadecimal escape.
    const Case cases[] = {
        {"abcd", "secret42", false},          // login of 4 characters
        {"ab-cd", "secret42", false},         // a hyphen
        {"abcde", "secret42", true},
        {"Bobby2024", "Passw0rd", true},
        {"bobby", "1234", false},             // password of 4 characters
        {"bobby", "pass word", false},        // a blank
        {"bobby", "", false},                 // no password
        {"b\xC3\xA9""bby", "secret42", false},  // letters outside ASCII
    };
    for (const Case& c : cases) {
        // A new account for each case, so nothing taken earlier can make a later pair valid.
        User user;
        EXPECT_EQ(user.Set(c.login, c.password, 12), c.valid) << c.login << " / " << c.password;
    }

    // 20 characters or more are not taken: the old login stays.
    User user = Made("bobby", 12);
    // True although the login was refused: the result speaks of the account, which is still a
    // valid bobby.
    EXPECT_TRUE(user.Set("abcdefghijklmnopqrst", nullptr, 12));
    EXPECT_EQ(user.Login(), "bobby");
    // Rights above 28 are not taken either.
    user.Set(nullptr, nullptr, 29);
    EXPECT_EQ(user.Rights(), 12);

    // The shortest address accepted: three characters, one of them an @. The next two fail, one
    // for its length and both for the missing @.
    EXPECT_TRUE(User::IsValidEmail("a@b"));
    EXPECT_FALSE(User::IsValidEmail("ab"));
    EXPECT_FALSE(User::IsValidEmail("alice.example.org"));
}

// The account keeps no clear password, so each check goes through the hash. Login and password are
// both case-sensitive.
TEST(User, CredentialsAreVerifiedAgainstTheHash) {
    User bobby = Made("bobby", 12, 0, "Secret42");
    EXPECT_TRUE(bobby.SameCredentials("bobby", "Secret42"));
    EXPECT_FALSE(bobby.SameCredentials("bobby", "secret42"));
    EXPECT_FALSE(bobby.SameCredentials("Bobby", "Secret42"));
    EXPECT_FALSE(bobby.SameCredentials("bobby", ""));
    User guest = User::Guest();
    // Valid without a password, yet the last check shows that no password logs the guest in.
    EXPECT_TRUE(guest.IsValid());
    EXPECT_EQ(guest.Rights(), 4);
    EXPECT_FALSE(guest.SameCredentials("guest", "guest"));
}

TEST(User, AccessEntriesArePatternsAndTwoDigitRights) {
    User bobby = Made("bobby", 12);
    std::string list = "(alice,04)";
    // Bobby is not in the list yet, so an entry is appended and alice's stays as it is.
    ASSERT_TRUE(bobby.WriteAccessEntry(list, 2048, kAccessEntry));
    EXPECT_EQ(list, "(alice,04)(bobby,12)");
    bobby.SetRights(8);
    ASSERT_TRUE(bobby.WriteAccessEntry(list, 2048, kAccessEntry));
    // The second write finds the entry and replaces its two digits; a second entry for bobby would
    // be an error.
    EXPECT_EQ(list, "(alice,04)(bobby,08)");
    int rights = 0;
    // 10 is the length of "(alice,04)", which stands before the entry.
    EXPECT_EQ(bobby.FindInAccessList(list.c_str(), rights), 10);
    EXPECT_EQ(rights, 8);

    std::string pattern;
    ASSERT_TRUE(bobby.WriteAccessEntry(pattern, 2048, kAccessAnyRights));
    EXPECT_EQ(pattern, "*(bobby,*");
    // The pattern still holds the text of the call before; this mode overwrites it and does not
    // append.
    ASSERT_TRUE(bobby.WriteAccessEntry(pattern, 2048, kAccessSameRights));
    EXPECT_EQ(pattern, "*(bobby,08)*");

    // "(bob," is no entry of "(bobby,..)".
    User bob = Made("bobxy", 4);
    // The text is long enough to be searched, so the refusal comes from the missing comma after
    // "bobxy".
    EXPECT_EQ(bob.FindInAccessList("(bobxyz,12)", rights), -1);

    // A list without room for the entry is left as it is.
    std::string full = "(alice,04)";
    // List and entry take 10 characters each and the terminating null one more: 20 is one too few,
    // 21 just enough.
    EXPECT_FALSE(bobby.WriteAccessEntry(full, full.size() + 10, kAccessEntry));
    EXPECT_EQ(full, "(alice,04)");
    EXPECT_TRUE(bobby.WriteAccessEntry(full, full.size() + 11, kAccessEntry));

    ASSERT_TRUE(bobby.RemoveAccessEntry(list));
    EXPECT_EQ(list, "(alice,04)");
    // The entry is already gone, so there is nothing to remove and the list stays.
    EXPECT_FALSE(bobby.RemoveAccessEntry(list));
    // A damaged entry goes alone.
    std::string damaged = "(bobby,8)(carol,12)";
    // Only one digit stands before the bracket. The removal looks for the bracket instead of
    // counting digits, so it takes 9 characters and leaves carol's entry whole.
    ASSERT_TRUE(bobby.RemoveAccessEntry(damaged));
    EXPECT_EQ(damaged, "(carol,12)");

    User invalid;
    // A default account has neither login nor password, and an invalid account is refused before
    // the list is looked at.
    EXPECT_FALSE(invalid.WriteAccessEntry(list, 2048, kAccessEntry));
}

TEST(User, SetUserAccessLowersTheRightsAndStartsAListWhereNoneIs) {
    DICOMRecord study;  // field 17 is "*": not a list
    // Alice's 24 is lowered to the given maximum of 12 before the entry is written.
    ASSERT_TRUE(SetUserAccess(study, Made("alice", 24), kAccessEntry, 12));
    EXPECT_STREQ(study.GetField(rec::StAdmin), "(alice,12)");
    // The field now starts with a bracket, so the guest is appended. Its rights of 4 lie below the
    // maximum and are kept.
    ASSERT_TRUE(SetUserAccess(study, User::Guest(), kAccessEntry, 12));
    EXPECT_STREQ(study.GetField(rec::StAdmin), "(alice,12)(guest,04)");
    // A pattern mode does not read the old field, so the whole list gives way to the pattern.
    ASSERT_TRUE(SetUserAccess(study, Made("alice", 24), kAccessAnyRights, 12));
    EXPECT_STREQ(study.GetField(rec::StAdmin), "*(alice,*");
    // An invalid account fails before the record is written, so the pattern from above must still
    // be there.
    EXPECT_FALSE(SetUserAccess(study, User(), kAccessEntry, 12));
    EXPECT_STREQ(study.GetField(rec::StAdmin), "*(alice,*");
}

TEST(User, WhatAUserSeesOfAStudyList) {
    // One public study, one of alice alone, and one shared by carol and bobby, where bobby's entry
    // comes second and must be found all the same.
    const char* lists[] = {"(guest,04)", "(alice,04)", "(carol,12)(bobby,04)"};
    struct Case {
        const char* what;
        User user;
        std::vector<std::string> seen;
    };
    // Rights of 12 do not open every study, so for the first three cases the entries and the
    // physician type decide. The fourth differs from the third only in its type, and the fifth
    // sees everything through its rights of 24.
    const Case cases[] = {
        {"physician type 1 sees public studies", Made("carol", 12, 1), {"(guest,04)", "(carol,12)(bobby,04)"}},
        {"physician type 0 sees only its own", Made("bobby", 12, 0), {"(carol,12)(bobby,04)"}},
        {"a stranger of type 0 sees nothing", Made("dave1", 12, 0), {}},
        {"type 2, set by an administrator, sees all", Made("dave1", 12, 2), {"(guest,04)", "(alice,04)", "(carol,12)(bobby,04)"}},
        {"an administrator sees all", Made("admin", 24, 0), {"(guest,04)", "(alice,04)", "(carol,12)(bobby,04)"}},
    };
    for (const Case& c : cases) {
        // Filled anew for each case, because FilterRecords removes from the array it is given.
        Array<DICOMRecord> records;
        for (const char* list : lists) records.Add(StudyListed(list));
        User::FilterRecords(c.user, records);
        EXPECT_EQ(Lists(records), c.seen) << c.what;
    }
}

TEST(User, ActiveByRightsFilesOrALoginWithin180Days) {
    // At noon, so that a change of summer time on the way keeps the date.
    auto lastLoginDaysAgo = [](int days) {
        DateTime when;
        when.SetNow();
        when.SetTime(12, 0, 0);
        // The factor is a double, so the product is not computed in int.
        when.AddSeconds(-days * 86400.0);
        return when;
    };
    struct Case {
        int rights;
        int files;
        int daysAgo;  // -1: never logged in
        bool active;
    };
    // Covers both sides of each limit: 180 days against 181, and rights of 20 against 16. In the
    // other rows a file count of 3 or -1 is enough by itself, while no files and no login mean
    // inactive.
    const Case cases[] = {
        {4, 0, 181, false}, {4, 0, 180, true}, {20, 0, 181, true}, {16, 0, 400, false},
        {4, 3, 400, true},  {4, -1, -1, true},  // sizes never computed
        {4, 0, -1, false},
    };
    for (const Case& c : cases) {
        User user = Made("alice", c.rights);
        user.SetUsage(c.files, 0);
        // For -1 the date is left unset, which IsActive must take as no login at all.
        if (c.daysAgo >= 0) user.SetLastLogin(lastLoginDaysAgo(c.daysAgo));
        EXPECT_EQ(user.IsActive(), c.active) << c.rights << " rights, " << c.files << " files, " << c.daysAgo;
    }
}

TEST(User, AStatisticsLineNeverHoldsThePassword) {
    User alice = Made("alice", 12, 1, "Secret42");
    // The tab and the line break are there on purpose: in the export each must turn into a blank,
    // or the row would break.
    alice.SetPersonalInfo("alice@example.org", "Alice\tA.", "Smith\nJones", "NO", nullptr, nullptr, nullptr, nullptr,
                          nullptr);
    alice.SetUsage(3, 1.5);
    alice.RecordLogin();
    std::string line = alice.StatisticsLine(false);
    EXPECT_EQ(line.find("Secret42"), std::string::npos);
    // The hash must not leak either, so the prefix of its text form is searched for as well.
    EXPECT_EQ(line.find("$argon2id$"), std::string::npos);
    std::string today;
    // Taken from the account and not from the clock, so a run across midnight compares the same
    // day.
    alice.LastLogin().Format(today, "%d.%m.%Y");
    EXPECT_EQ(line, "alice\t1\t" + today + "\t" + today + "\t3\t1.500000\talice@example.org\tAlice A.\tSmith Jones\tNO\t\t1\t12\n");
    // An account that was never used: a blank for each date, -1 files, and empty cells for the
    // four personal texts and the password.
    EXPECT_EQ(Made("bobby", 4).StatisticsLine(false), "bobby\t0\t \t \t-1\t0.000000\t\t\t\t\t\t0\t4\n");
    EXPECT_EQ(alice.StatisticsLine(true),
              "LOGIN\t#LOGS\tFIRSTLOG\tLASTLOG\t        #FILES\tDISK\tEMAIL\tFNAME\tLNAME\tCOUNTRY\tPASSWORD\tPHYSTYPE\t"
              "RIGHTS\n");
}

TEST(User, TheSettingsFormKeepsTheHashAndReadsAnOldClearPassword) {
    // The type, the archives and the login are all set to something other than the defaults, so a
    // value lost on the way would be noticed.
    User alice = Made("alice", 12, 1, "Secret42");
    alice.SetPersonalInfo("alice@example.org", "Alice", "Smith", "NO", "Viken", "Oslo", "Gate 1", "123",
                          "Clinic");
    alice.AddArchive("PACS1");
    alice.AddArchive("PACS2");
    alice.RecordLogin();
    XML xml;
    ASSERT_TRUE(alice.SerializeXML(xml, false));
    std::string text = *xml.Serialise();
    // The file holds the hash, recognised by its prefix, and the next line makes sure that the
    // clear password is absent.
    EXPECT_NE(text.find("<User.Pswd=\"$argon2id$"), std::string::npos);
    EXPECT_EQ(text.find("Secret42"), std::string::npos);

    XML read;
    // Reads the written text into a second tree, so the test covers the text form and not just the
    // tree in memory.
    ASSERT_TRUE(read.Parse(text.c_str()));
    User back;
    ASSERT_TRUE(back.SerializeXML(read, true));
    EXPECT_FALSE(back.PasswordUpgraded());
    EXPECT_TRUE(back.SameCredentials("alice", "Secret42"));
    // One comparison for login, count, dates, email, names, country, type and rights. File count
    // and disk use are not stored, but they match because both accounts have the defaults.
    EXPECT_EQ(back.StatisticsLine(false), alice.StatisticsLine(false));
    // Institution and archives do not appear in the statistics line and need checks of their own.
    EXPECT_EQ(back.Text(User::kInstitution), "Clinic");
    EXPECT_EQ(back.Archives(), (std::vector<std::string>{"PACS1", "PACS2"}));

    XML old;
    // "Carol123" does not have the form of a hash, so loading must hash it and report the upgrade.
    ASSERT_TRUE(old.Parse("<User.Login=\"carol\"><User.Pswd=\"Carol123\"><User.Rights=\"8\">"));
    User carol;
    ASSERT_TRUE(carol.SerializeXML(old, true));
    EXPECT_TRUE(carol.PasswordUpgraded());
    EXPECT_TRUE(carol.SameCredentials("carol", "Carol123"));
    EXPECT_EQ(carol.Rights(), 8);

    // Leaves out login, password and rights in turn; each of them is required.
    for (const char* missing : {"<User.Pswd=\"x\"><User.Rights=\"8\">", "<User.Login=\"carol\"><User.Rights=\"8\">",
                                "<User.Login=\"carol\"><User.Pswd=\"x\">"}) {
        XML partial;
        ASSERT_TRUE(partial.Parse(missing));
        User none;
        EXPECT_FALSE(none.SerializeXML(partial, true)) << missing;
    }
    XML tooMuch;
    // Bad values do not make loading fail: rights of 40 and type 7 fall back to 4 and 0, and the
    // empty password leaves an account that loads but is not valid.
    ASSERT_TRUE(tooMuch.Parse("<User.Login=\"carol\"><User.Pswd=\"\"><User.Rights=\"40\"><User.PhysicianType=\"7\">"));
    User limited;
    ASSERT_TRUE(limited.SerializeXML(tooMuch, true));
    EXPECT_EQ(limited.Rights(), 4);
    EXPECT_EQ(limited.PhysicianType(), 0);
    EXPECT_FALSE(limited.IsValid());  // no password
}

TEST(User, TheLegacyStreamRecordKeepsItsValues) {
    UserStreamRecord record;
    record.login = "dave1";
    // Each hashing uses a new random salt, so the check further down compares with this stored
    // text and not with a second hash of the password.
    record.passwordHash = platform::HashPassword("Dave1234");
    record.rights = 20;
    record.loginCount = 5;
    record.personal[UserStreamRecord::kEmail] = "dave@example.org";
    record.physicianType = 1;
    // The repeated name and the empty one must both be dropped on loading, which leaves one
    // archive.
    record.archives = {"PACS1", "PACS1", ""};
    User dave;
    dave.FromStreamRecord(record);
    EXPECT_TRUE(dave.SameCredentials("dave1", "Dave1234"));
    EXPECT_EQ(dave.Rights(), 20);
    EXPECT_EQ(dave.Archives(), (std::vector<std::string>{"PACS1"}));
    UserStreamRecord out = dave.ToStreamRecord();
    EXPECT_EQ(out.login, "dave1");
    // The hash has to come through both conversions unchanged, or the password would stop working.
    EXPECT_EQ(out.passwordHash, record.passwordHash);
    EXPECT_EQ(out.loginCount, 5u);
    EXPECT_EQ(out.personal[UserStreamRecord::kEmail], "dave@example.org");
}

TEST(User, TheWebFormHoldsNoCredentialsAndSetsNoVisibility) {
    User alice = Made("alice", 12, 0, "Secret42");
    alice.SetPersonalInfo("alice@example.org", "Alice", "Smith", nullptr, nullptr, "Oslo", nullptr, nullptr,
                          nullptr);
    XML web;
    // ToWebXML does not check the token, so any non-empty text will do here.
    alice.ToWebXML(web, "0123abcd");
    std::string text = *web.Serialise();
    // Searches the whole text for key names as well as values, so a credential under another key
    // would also be found.
    for (const char* absent : {"Password", "init", "Pswd", "Secret42", "$argon2id$"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    EXPECT_STREQ(web.GetValue("Session"), "0123abcd");
    EXPECT_STREQ(web.GetValue("user"), "alice");
    EXPECT_STREQ(web.GetValue("City"), "Oslo");
    // The type is written even when 0, whereas the country below was never set and must have no
    // key at all.
    EXPECT_STREQ(web.GetValue("PhysicianType"), "0");
    EXPECT_EQ(web.GetValue("Country"), nullptr);

    XML page;
    // The page asks for type 2, which would show it every study; the account must stay at 0.
    ASSERT_TRUE(page.Parse("<PhysicianType=\"2\"><Province=\"Viken\"><Email=\"new@example.org\">"));
    alice.FromWebXML(page);
    EXPECT_EQ(alice.PhysicianType(), 0);
    EXPECT_EQ(alice.Text(User::kStateProvince), "Viken");
    EXPECT_EQ(alice.Text(User::kEmail), "new@example.org");
    EXPECT_EQ(alice.Text(User::kFirstName), "Alice");  // absent: unchanged
    XML both;
    // Both keys at once: "State" has to win over "Province".
    ASSERT_TRUE(both.Parse("<State=\"Akershus\"><Province=\"Viken\">"));
    alice.FromWebXML(both);
    EXPECT_EQ(alice.Text(User::kStateProvince), "Akershus");
}

TEST(User, TheAdministratorAlertGoesThroughTheMailSlot) {
    std::vector<std::string> sent;
    User::MailSlot slot = [&sent](const User& to, const char* text) {
        sent.push_back(to.Login() + " " + std::to_string(to.Rights()) + " " + to.Text(User::kEmail) + " " +
                       to.Text(User::kFirstName) + ": " + text);
        // A refusal, so that the checks below can tell that the slot's own result is passed on.
        return false;  // nothing left the station
    };
    // The configured address has no @, so the first alert must go to the default one.
    AlertAccount account{"nobody", "admin@example.org", "Alertpass123"};
    // Without a message the call succeeds and the slot is not called, as the empty list shows.
    EXPECT_TRUE(User::SendAdministratorAlert(account, slot, nullptr));
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(User::SendAdministratorAlert(account, slot, "disk full"));
    account.configuredAddress = "boss@example.org";
    EXPECT_FALSE(User::SendAdministratorAlert(account, slot, "disk full"));
    // The first alert went to the default address and the second to the configured one. The 4
    // shows that the too large rights asked for were refused and those of a new account kept.
    EXPECT_EQ(sent, (std::vector<std::string>{"BossLogin 4 admin@example.org Boss: disk full",
                                              "BossLogin 4 boss@example.org Boss: disk full"}));
}
