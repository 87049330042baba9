/*
 * Takes the user from login to logout and back to the login dialog. Login first looks whether
 * there are any users; it then either has the first administrator created or repeats the dialog
 * until a login succeeds or the user cancels. Both ways lead to OnLoggedIn, which sets up the
 * window and starts the first command. Logout, called directly or by the idle timer, clears the
 * session held by the application object and queues the next Login. The throttle and the last user
 * name carry over from one dialog to the next.
 */
#include "acq/app/CLoginFlow.h"

#include "acq/app/CCreatePassword.h"
#include "acq/app/CLoginDialog.h"
#include "acq/app/CMainFrame.h"
#include "acq/app/Commands.h"

#include "acq/acqdata/CUserAccounts.h"
#include "acq/strings/StringIds.h"
#include "ado/CADODatabase.h"
#include "acq/appcore/AppLog.h"
#include "acq/appcore/CIdleClock.h"
#include "acq/appcore/CTessaroApp.h"
#include "acq/appcore/GetResString.h"
#include "acq/widgets/COpenDialogList.h"
#include "acq/widgets/MessageBox.h"

#include <QAction>
#include <QTimer>
#include <QToolBar>

namespace app {

namespace {

namespace ids = strings::id;

// Resets a flag when the scope ends, however it ends.
class FlagGuard {
public:
    // Not made for nesting: an inner guard on the same flag would reset it while the outer one
    // still needs it.
    explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }

private:
    bool& flag_;
};

}  // namespace

CLoginFlow::CLoginFlow(appcore::CTessaroApp& app, CMainFrame& frame) : app_(app), frame_(frame) {
    connect(&frame_.AutoLogoutTimer(), &QTimer::timeout, this, &CLoginFlow::OnAutoLogoutTimer);
}

QString CLoginFlow::DefaultTitle() { return QString::fromUtf8(appcore::GetResString(ids::kProgramTitle)); }

void CLoginFlow::Login() {
    // The dialog runs its own event loop, in which Login could be called again; inLogin_ keeps a
    // second dialog from opening on top of the first.
    if (inLogin_ || app_.IsLoggedIn()) return;
    FlagGuard guard(inLogin_);
    ado::CADODatabase* database = app_.OpenDatabase();
    if (!database) return;
    const bool firstStart = acqdata::HasNoUsers(*database);
    // Closed before any dialog opens, so the connection is not held while the user types.
    // CheckLogin opens it again for each attempt.
    database->Close();
    if (firstStart) {
        if (CreateFirstAdministrator()) OnLoggedIn();
        return;
    }
    for (;;) {
        // Each attempt gets a new dialog, so the password field starts empty while the last name
        // is filled in again.
        CLoginDialog dialog(&frame_);
        dialog.SetInitialUserName(lastUserName_);
        // The scale stretches or shortens the throttle's delay: 2000 ms at a scale of 0.5 hold OK
        // for 1000 ms, and a scale of 0 removes the hold.
        dialog.HoldOkFor(static_cast<int>(static_cast<double>(throttle_.DelayMs()) * holdScale_));
        widgets::OpenDialogs().Add(&dialog);
        if (dialog.exec() != QDialog::Accepted) return;
        lastUserName_ = dialog.UserName();
        if (CheckLogin(dialog.UserName(), dialog.Password())) {
            OnLoggedIn();
            return;
        }
        widgets::MessageBox(ids::kInvalidLogin);
    }
}

bool CLoginFlow::CheckLogin(const QString& userName, const QString& password) {
    // A database that does not open yields false without being counted as a failed attempt, so it
    // adds nothing to the throttle.
    ado::CADODatabase* database = app_.OpenDatabase();
    if (!database) return false;
    const acqdata::LoginResult result = acqdata::Login(*database, userName.toStdString(), password.toStdString());
    database->Close();
    if (!result.ok) {
        // Recorded before the log line is built, so the number logged includes this attempt.
        throttle_.RecordFailure();
        appcore::Log("Login failed for user " + userName.toStdString() + " (" +
                         std::to_string(throttle_.Failures()) + " in a row)",
                     true);
        return false;
    }
    throttle_.RecordSuccess();
    app_.SetSession(true, result.administrator, result.userId, userName.toStdString());
    return true;
}

bool CLoginFlow::CreateFirstAdministrator() {
    CCreatePassword dialog(&frame_);
    widgets::OpenDialogs().Add(&dialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    const std::string name = dialog.UserName().toStdString(), password = dialog.Password().toStdString();
    ado::CADODatabase* database = app_.OpenDatabase();
    if (!database) return false;
    acqdata::LoginResult created;
    // The new account is used for a login straight away. This shows that it was really stored and
    // supplies the user id for the session.
    if (acqdata::CreateAdministrator(*database, name, password)) created = acqdata::Login(*database, name, password);
    // Fetched before Close, while the connection still stands for the two steps above.
    const std::string error = database->GetLastErrorString();
    database->Close();
    if (!created.ok) {
        // Nobody is logged in: an account that was not stored must not open the program.
        appcore::Log("Creating the first administrator " + name + " failed", true);
        std::string text = appcore::GetResString(ids::kCannotCreateAccount);
        if (!error.empty()) text += "\n\n" + error;
        widgets::MessageBox(text, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
        return false;
    }
    lastUserName_ = dialog.UserName();
    app_.SetSession(true, true, created.userId, name);
    return true;
}

void CLoginFlow::OnLoggedIn() {
    const std::string user = app_.GetUserName();
    const QString userLabel = QString::fromUtf8(appcore::GetResString(ids::kUserLabel));
    frame_.setWindowTitle(DefaultTitle() + QLatin1Char(' ') + userLabel + QLatin1Char(' ') +
                          QString::fromStdString(user));
    frame_.MainToolBar()->update();
    appcore::Log(" ", true);
    appcore::Log("User " + user + " logged in", true);
    // Restarts the idle count, so that the time before the login does not count towards the
    // automatic logout.
    appcore::IdleClock().RecordInput();
    if (afterLogin_) afterLogin_();
    const appcore::CSystemConfiguration& config = app_.Config();
    const int list = NextStudyCommand(config);
    // Runs from the event loop, when Login has returned, its dialog is gone and inLogin_ is reset.
    // The commands are updated first because their enabled states may still be those from before
    // the login, and the test below would then skip the command.
    QTimer::singleShot(0, &frame_, [this, list] {
        frame_.UpdateCommandUI();
        if (QAction* action = frame_.Action(list); action && action->isEnabled()) action->trigger();
    });
    if (config.autoLogoutTime > 0) frame_.AutoLogoutTimer().start();
}

void CLoginFlow::Logout() {
    if (!app_.IsLoggedIn()) return;
    // Asked before anything has changed: on false the session, the timer and the open dialogs stay
    // as they were.
    if (logoutGuard_ && logoutGuard_() == false) return;
    frame_.AutoLogoutTimer().stop();
    // The hook and the log line below still need the session's user, so both come before
    // ClearSession.
    if (beforeLogout_) beforeLogout_();
    widgets::OpenDialogs().CloseAll();
    appcore::Log("User " + app_.GetUserName() + " logged out", true);
    app_.ClearSession();
    // The next dialog does not offer the name of the user who has just left.
    lastUserName_.clear();
    ShowLoggedOutTitle();
    // The closed dialogs return from their loops first; then the login opens.
    QTimer::singleShot(0, this, &CLoginFlow::Login);
}

void CLoginFlow::OnAutoLogoutTimer() {
    const int minutes = app_.Config().autoLogoutTime;
    // The timer switches itself off if nobody is logged in or the configured time has been set to
    // zero meanwhile.
    if (!app_.IsLoggedIn() || minutes <= 0) {
        frame_.AutoLogoutTimer().stop();
        return;
    }
    // The limit itself is still allowed: with 5 minutes, 300 idle seconds keep the session and 301
    // end it at the next tick.
    if (appcore::IdleClock().IdleSeconds() <= static_cast<std::int64_t>(minutes) * 60) return;
    // The timer keeps running, so the logout is tried again at later ticks and happens once the
    // scan is over, if there was no input until then.
    if (scanRunning_ && scanRunning_()) return;  // a running scan is not left behind
    appcore::Log("Automatic logout after " + std::to_string(minutes) + " minutes without input", true);
    Logout();
}

void CLoginFlow::ShowLoggedOutTitle() {
    frame_.setWindowTitle(DefaultTitle());
    frame_.MainToolBar()->update();
}

}  // namespace app
