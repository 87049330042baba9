#pragma once
// "Create User Account": the first administrator of a new installation.
// User name and password (and its confirmation) as long as the login takes
// them (acqdata::kUserNameLength, acqdata::kPasswordLength). OK
// needs a user name ("Please enter username."), a password ("Password cannot
// be empty. Please enter your password.") and an equal confirmation ("The
// passwords you entered do not match. Please re-enter your passwords.", both
// boxes emptied).

#include <QDialog>

class QLineEdit;

namespace app {

class CCreatePassword : public QDialog {
    Q_OBJECT
public:
    explicit CCreatePassword(QWidget* parent = nullptr);
    QString UserName() const;
    QString Password() const;
    QLineEdit* UserNameEdit() const { return userName_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QLineEdit* ConfirmEdit() const { return confirm_; }

public slots:
    void accept() override;

private:
    QLineEdit* userName_;
    QLineEdit* password_;
    QLineEdit* confirm_;
};

}  // namespace app
