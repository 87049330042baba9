#pragma once
// Who uses the program: the first administrator of a new installation, the
// login, the work right after it and the logout, including the automatic
// logout after the operator's idle time.
//
// - "Create User Account" is offered only while the Users table is empty
//   (the first start); otherwise the login dialog. A failed database write
//   of the first administrator leaves nobody logged in and says why.
// - A typed password is checked against the active user's Argon2id hash;
//   user names compare exactly. There is no built-in service account.
// - Failed logins in a row are slowed down (CLoginThrottle) and each is
//   logged.
// - A logout first lets the view close the acquisition properly (the scan
//   session ends, the images stay) and closes the open dialogs; the login
//   then opens once they are gone.

#include "acq/appcore/CLoginThrottle.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace appcore {
class CTessaroApp;
}

namespace app {

class CMainFrame;

class CLoginFlow : public QObject {
    Q_OBJECT
public:
    CLoginFlow(appcore::CTessaroApp& app, CMainFrame& frame);

    // The login sequence (the frame's loginRequested and the Login command).
    void Login();
    // The credential check; sets the session on success.
    bool CheckLogin(const QString& userName, const QString& password);
    bool CreateFirstAdministrator();
    void OnLoggedIn();
    // Logs out now and opens the login again from the event loop.
    void Logout();
    // The automatic logout's check, once a second while someone is logged in.
    void OnAutoLogoutTimer();

    // The view's parts: what to close before a logout (the acquisition, the
    // study), what to do after a login (connect the reader), and whether a
    // scan runs (it holds the automatic logout off).
    void SetBeforeLogout(std::function<void()> handler) { beforeLogout_ = std::move(handler); }
    void SetAfterLogin(std::function<void()> handler) { afterLogin_ = std::move(handler); }
    void SetScanRunning(std::function<bool()> running) { scanRunning_ = std::move(running); }
    // Asked before a logout: nothing or true logs out now, false not now
    // (the view logs out later, once its plate is stored).
    void SetLogoutGuard(std::function<std::optional<bool>()> guard) { logoutGuard_ = std::move(guard); }

    appcore::CLoginThrottle& Throttle() { return throttle_; }
    // Tests shorten the waits between failed attempts by this factor.
    void SetHoldScale(double scale) { holdScale_ = scale; }
    bool InLogin() const { return inLogin_; }
    // The caption without a user.
    static QString DefaultTitle();

private:
    void ShowLoggedOutTitle();

    appcore::CTessaroApp& app_;
    CMainFrame& frame_;
    appcore::CLoginThrottle throttle_;
    QString lastUserName_;
    double holdScale_ = 1.0;
    bool inLogin_ = false;
    std::function<void()> beforeLogout_;
    std::function<void()> afterLogin_;
    std::function<bool()> scanRunning_;
    std::function<std::optional<bool>()> logoutGuard_;
};

}  // namespace app
