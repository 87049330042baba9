#pragma once
// "Create User Account": shown instead of the login while the database has
// no active administrator. OK ends it only with a user name and the same
// password twice; the caller then creates the administrator
// (acqdata::CreateAdministrator stores the password's hash).

#include <QDialog>

#include <string>

class QLineEdit;

namespace admin {

class CCreatePassword : public QDialog {
    Q_OBJECT
public:
    explicit CCreatePassword(QWidget* parent = nullptr);

    std::string UserName() const;
    std::string Password() const;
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

}  // namespace admin
