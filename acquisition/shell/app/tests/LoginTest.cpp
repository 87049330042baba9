/*
 * Drives the login end to end against a real Users table: rows are inserted or refused by SQL,
 * CLoginFlow is run, and the results are read back from the session in app, the frame's title, the
 * recorded prompts and the log. Login() blocks in a modal dialog, so a handler has to be armed
 * with WhenModal before the call; it fills in the dialog and closes it from inside. The idle
 * logout is driven by setting the fake clock and calling the timer's handler directly. The
 * dialogs' own input checks run without the flow, on dialogs shown modelessly.
 */
#include "AppTestSupport.h"

#include "acq/app/CCreatePassword.h"
#include "acq/app/CLoginDialog.h"
#include "acq/app/CLoginFlow.h"
#include "acq/app/CMainFrame.h"

#include "acq/acqdata/CUserAccounts.h"
#include "ado/CADORecordset.h"
#include "platform/PasswordHash.h"
#include "acq/widgets/CParsedEdit.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace app {
namespace {

using ado::CADOValue;

// Builds the flow on top of the frame and the base fixture's app, so setup goes base, frame, flow
// and teardown runs in the reverse order. The explicit resets matter because the base TearDown
// would otherwise run while both objects are still alive.
class LoginTest : public test::AppDatabaseTest {
protected:
    void SetUp() override {
        AppDatabaseTest::SetUp();
        frame = std::make_unique<CMainFrame>(new QWidget);
        flow = std::make_unique<CLoginFlow>(app, *frame);
        // Shrinks the hold after a failed login, so that the waits for the OK button fit easily
        // into the ten seconds they are given below.
        flow->SetHoldScale(0.05);
    }
    void TearDown() override {
        flow.reset();
        frame.reset();
        AppDatabaseTest::TearDown();
    }
    // Writes the row directly, past the dialogs and their checks, which also allows users the
    // dialogs would not create, such as an inactive one. The password has to be hashed here
    // because the login compares against a hash. The name also fills the first and last name.
    void AddUser(const std::string& name, const std::string& password, int permission, int active) {
        Exec("INSERT INTO Users (UserName, Password, FirstName, LastName, Permission, Active) VALUES (?, ?, ?, ?, ?, ?)",
             {CADOValue::Text(name), CADOValue::Text(platform::HashPassword(password)), CADOValue::Text(name),
              CADOValue::Text(name), CADOValue::Int16(static_cast<std::int16_t>(permission)),
              CADOValue::Int16(static_cast<std::int16_t>(active))});
    }
    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<CLoginFlow> flow;
};

// The refused cases differ from a good one in a single respect: bert has the right password but an
// inactive row, "carl" and "CARL" differ from "Carl" in case alone, and anna's password is tried
// in capitals and empty.
TEST_P(LoginTest, UsersLogInByExactNameActiveRowAndTheirOwnPassword) {
    AddUser("anna", "anna-pw", 1, 1);
    AddUser("bert", "bert-pw", 0, 0);  // deleted by the administration
    AddUser("Carl", "carl-pw", 0, 1);
    struct Case {
        const char* user;
        const char* password;
        bool ok;
        bool administrator;
    };
    for (const Case& c : {Case{"anna", "anna-pw", true, true}, Case{"bert", "bert-pw", false, false},
                          Case{"carl", "carl-pw", false, false}, Case{"CARL", "carl-pw", false, false},
                          Case{"Carl", "carl-pw", true, false}, Case{"anna", "ANNA-PW", false, false},
                          Case{"anna", "", false, false}}) {
        // Without this, the session of an earlier success, such as anna's in the first case, would
        // still be there when bert's refusal is checked.
        app.ClearSession();
        EXPECT_EQ(flow->CheckLogin(c.user, c.password), c.ok) << c.user << "/" << c.password;
        EXPECT_EQ(app.IsLoggedIn(), c.ok) << c.user;
        EXPECT_EQ(app.IsAdministrator(), c.administrator) << c.user;
        if (c.ok) {
            EXPECT_EQ(app.GetUserName(), c.user);
        }
    }
}

// Three dialogs open in turn inside one Login() call: two get a wrong password, the third the
// right one. The same handler serves them, with round as the index into passwords.
TEST_P(LoginTest, AWrongPasswordSaysSoPromptsAgainAndIsSlowedDown) {
    AddUser("anna", "anna-pw", 1, 1);
    const std::vector<QString> passwords = {"wrong", "wrong", "anna-pw"};
    std::vector<bool> okAtOpen;
    std::vector<QString> shownNames;
    std::size_t round = 0;
    // A std::function rather than auto, because the handler passes itself on by name for the next
    // dialog. It captures locals by reference, which is sound as they outlive the blocking Login()
    // call.
    std::function<void(CLoginDialog*)> answer = [&](CLoginDialog* dialog) {
        // Recorded before anything is typed, so these are the states the flow itself gave the
        // dialog: OK held back or not, and the name carried over from the last attempt.
        okAtOpen.push_back(dialog->OkButton()->isEnabled());
        shownNames.push_back(dialog->UserName());
        if (round == 1) screenshots::Save(*dialog, "CLoginDialog-waiting");
        dialog->UserNameEdit()->setText("anna");
        dialog->PasswordEdit()->setText(passwords[round]);
        // A click on a disabled button does nothing in Qt, so clicking before the hold is over
        // would leave the dialog open and Login() blocked.
        test::PumpUntil([dialog] { return dialog->OkButton()->isEnabled(); }, std::chrono::seconds(10));
        // The next handler is armed before the click, since the click is what leads to the next
        // dialog. After the third round 3 < 3 is false and no handler is left waiting for a dialog
        // that won't come.
        if (++round < passwords.size()) screenshots::WhenModal<CLoginDialog>(answer);
        dialog->OkButton()->click();
    };
    screenshots::WhenModal<CLoginDialog>(answer);
    flow->Login();

    EXPECT_TRUE(app.IsLoggedIn());
    EXPECT_EQ(round, 3u);
    EXPECT_EQ(okAtOpen, std::vector<bool>({true, false, false}));  // held back after each failure
    EXPECT_EQ(shownNames, std::vector<QString>({"", "anna", "anna"}));
    int invalid = 0;
    for (const auto& asked : prompt.Asked())
        invalid += asked.text == "Either the user name or password you entered is invalid. Please try again.";
    EXPECT_EQ(invalid, 2);
    const std::string log = LogText();
    EXPECT_NE(log.find("Login failed for user anna (1 in a row)"), std::string::npos);
    EXPECT_NE(log.find("Login failed for user anna (2 in a row)"), std::string::npos);
    EXPECT_NE(log.find("User anna logged in"), std::string::npos);
    // The success sets the count of failures back from 2 to 0, so a later slip starts again
    // without the accumulated delay.
    EXPECT_EQ(flow->Throttle().Failures(), 0);
    EXPECT_TRUE(frame->windowTitle().endsWith(QStringLiteral(" User: anna")));
}

// Every user dialog takes the same lengths: the longest password "Add
// user" and "Create User Account" take is typed whole into the login and
// logs in.
TEST_P(LoginTest, TheLongestPasswordTheUserDialogsTakeLogsInThroughTheDialog) {
    const QString longest(acqdata::kPasswordLength, QLatin1Char('p'));
    const QString name(acqdata::kUserNameLength, QLatin1Char('n'));
    CCreatePassword create;
    // Typed key by key because setText would pass by a validator. The extra "x" has to be dropped:
    // the field ends at exactly the permitted length.
    QTest::keyClicks(create.UserNameEdit(), name + QStringLiteral("x"));
    QTest::keyClicks(create.PasswordEdit(), longest + QStringLiteral("x"));
    EXPECT_EQ(create.UserName(), name);
    EXPECT_EQ(create.Password(), longest);
    AddUser(name.toStdString(), longest.toStdString(), 1, 1);
    screenshots::WhenModal<CLoginDialog>([&](CLoginDialog* dialog) {
        QTest::keyClicks(dialog->UserNameEdit(), name);
        QTest::keyClicks(dialog->PasswordEdit(), longest);
        // Refused, the login opens again: cancelled then, the test ends.
        screenshots::WhenModal<CLoginDialog>([](CLoginDialog* again) { again->reject(); });
        dialog->OkButton()->click();
    });
    flow->Login();
    EXPECT_TRUE(app.IsLoggedIn());
    EXPECT_EQ(app.GetUserName(), name.toStdString());
}

// The same Login() call chooses between two dialogs by whether Users has any rows. The first half
// starts with none, the second with one inactive row.
TEST_P(LoginTest, AnEmptyUsersTableAsksForTheFirstAdministrator) {
    screenshots::WhenModal<CCreatePassword>([](CCreatePassword* dialog) {
        screenshots::Save(*dialog, "CCreatePassword");
        dialog->UserNameEdit()->setText("root1");
        dialog->PasswordEdit()->setText("first-pw");
        dialog->ConfirmEdit()->setText("first-pw");
        dialog->accept();
    });
    flow->Login();
    EXPECT_TRUE(app.IsLoggedIn());
    EXPECT_TRUE(app.IsAdministrator());
    EXPECT_TRUE(frame->windowTitle().endsWith(QStringLiteral("User: root1")));
    // Reads the row itself rather than the session, to prove that the account was stored. Indexes
    // follow the SELECT list: 1 and 2 are the first and last name, both taken from the user name,
    // 3 is Permission, 4 Active and 5 the password hash.
    auto rows = app.OpenDatabase()->GetActiveConnection()->Execute(
        "SELECT UserName, FirstName, LastName, Permission, Active, Password FROM Users", {});
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0][1].String(), "root1");
    EXPECT_EQ(rows.rows[0][2].String(), "root1");
    EXPECT_EQ(rows.rows[0][3].Integer(), 1);
    EXPECT_EQ(rows.rows[0][4].Integer(), 1);
    EXPECT_TRUE(platform::VerifyPassword(rows.rows[0][5].String(), "first-pw"));
    // The stored text must not contain the password, which a successful verification alone would
    // not rule out.
    EXPECT_EQ(rows.rows[0][5].String().find("first-pw"), std::string::npos);

    // Once there is a user, even without an active administrator, only the login is offered.
    Exec("UPDATE Users SET Active = 0");
    app.ClearSession();
    int created = 0, logins = 0;
    // Both handlers are armed although one dialog is expected. Should the wrong one open, it is
    // counted and rejected, and the test fails instead of blocking.
    screenshots::WhenModal<CCreatePassword>([&](CCreatePassword* d) { ++created, d->reject(); });
    screenshots::WhenModal<CLoginDialog>([&](CLoginDialog* d) { ++logins, d->reject(); });
    flow->Login();
    EXPECT_EQ(created, 0);
    EXPECT_EQ(logins, 1);
    EXPECT_FALSE(app.IsLoggedIn());
}

TEST_P(LoginTest, AFailedWriteOfTheFirstAdministratorLeavesNobodyLoggedIn) {
    // The engines fail in different ways. The SQLite trigger raises an error, while the PostgreSQL
    // rule silently drops the INSERT and reports no error, so the flow also has to notice that no
    // row was written.
    if (IsSQLite())
        Exec("CREATE TRIGGER refuse_users BEFORE INSERT ON Users BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    else
        Exec("CREATE RULE refuse_users AS ON INSERT TO Users DO INSTEAD NOTHING");
    screenshots::WhenModal<CCreatePassword>([](CCreatePassword* dialog) {
        dialog->UserNameEdit()->setText("root1");
        dialog->PasswordEdit()->setText("pw");
        dialog->ConfirmEdit()->setText("pw");
        dialog->accept();
    });
    flow->Login();
    EXPECT_FALSE(app.IsLoggedIn());
    // Must be an ASSERT: back() on an empty list is undefined behaviour.
    ASSERT_FALSE(prompt.Asked().empty());
    EXPECT_NE(prompt.Asked().back().text.find("The administrator account could not be created."), std::string::npos);
    EXPECT_EQ(frame->windowTitle(), CLoginFlow::DefaultTitle());
}

TEST_P(LoginTest, IdleTimeLogsOutAfterTheConfiguredMinutesUnlessAScanRuns) {
    AddUser("anna", "anna-pw", 1, 1);
    app.Config().autoLogoutTime = 5;
    ASSERT_TRUE(flow->CheckLogin("anna", "anna-pw"));
    // The dialog is bypassed here, so this step is called by hand; the idle timer is expected to
    // run after it.
    flow->OnLoggedIn();
    EXPECT_TRUE(frame->AutoLogoutTimer().isActive());
    bool scanning = false;
    int closedForLogout = 0;
    flow->SetScanRunning([&] { return scanning; });
    flow->SetBeforeLogout([&] { ++closedForLogout; });

    // The clock counts milliseconds and the setting minutes: 5 minutes are 300 s, and the limit
    // must be exceeded, so 300 000 keeps the session and 301 000 ends it.
    clock.now = 300 * 1000;
    flow->OnAutoLogoutTimer();
    EXPECT_TRUE(app.IsLoggedIn());  // exactly 300 s: not yet
    clock.now = 301 * 1000;
    scanning = true;
    flow->OnAutoLogoutTimer();
    EXPECT_TRUE(app.IsLoggedIn());  // a scan holds it off
    scanning = false;
    flow->OnAutoLogoutTimer();
    EXPECT_FALSE(app.IsLoggedIn());
    // One call for three timer events: the two that left the session open must not run the
    // callback.
    EXPECT_EQ(closedForLogout, 1);
    EXPECT_FALSE(frame->AutoLogoutTimer().isActive());
    EXPECT_EQ(frame->windowTitle(), CLoginFlow::DefaultTitle());
    EXPECT_NE(LogText().find("User anna logged out"), std::string::npos);
    int reopened = 0;
    // Armed after the logout and still in time, because the login reopens from the event loop,
    // which PumpUntil runs below.
    screenshots::WhenModal<CLoginDialog>([&](CLoginDialog* d) {
        ++reopened;
        EXPECT_TRUE(d->UserName().isEmpty());
        d->reject();
    });
    EXPECT_TRUE(test::PumpUntil([&] { return reopened == 1; }, std::chrono::seconds(5)));  // the login reopens
}

TEST_P(LoginTest, TheDialogsCheckWhatWasTyped) {
    CLoginDialog login;
    login.show();
    // Simulated keys go through the field's input check, which drops the "-" and keeps the rest.
    QTest::keyClicks(login.UserNameEdit(), QStringLiteral("an-na"));
    EXPECT_EQ(login.UserName(), QStringLiteral("anna"));  // letters and digits only
    login.UserNameEdit()->clear();
    login.accept();
    EXPECT_TRUE(login.isVisible());
    EXPECT_EQ(prompt.Asked().back().text, "Please enter user name.");
    login.UserNameEdit()->setText("anna");
    screenshots::Save(login, "CLoginDialog");

    CCreatePassword create;
    create.show();
    create.UserNameEdit()->setText("root1");
    create.PasswordEdit()->setText("a");
    create.ConfirmEdit()->setText("b");
    create.accept();
    EXPECT_TRUE(create.isVisible());
    EXPECT_EQ(prompt.Asked().back().text,
              "The passwords you entered do not match. Please re-enter your passwords.");
    // The mismatch empties both password fields but keeps the name, so the next accept() gets as
    // far as the empty password. With the name cleared as well, the name is reported first.
    EXPECT_TRUE(create.PasswordEdit()->text().isEmpty() && create.ConfirmEdit()->text().isEmpty());
    create.accept();
    EXPECT_EQ(prompt.Asked().back().text, "Password cannot be empty. Please enter your password.");
    create.UserNameEdit()->clear();
    create.accept();
    EXPECT_EQ(prompt.Asked().back().text, "Please enter username.");
}

// TEST_P bodies run only when instantiated; this runs them once per database engine.
INSTANTIATE_FOR_BOTH_ENGINES(LoginTest);

}  // namespace
}  // namespace app
