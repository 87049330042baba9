#pragma once
// "Add user": a new account's type, user name (letters and digits only),
// names and password twice. OK ends the dialog only when every field passes.

#include <QDialog>
#include <QRect>

#include <string>

class QComboBox;
class QLineEdit;

namespace widgets {
class CParsedEdit;
}

namespace admin {

class CAddUserDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAddUserDlg(QWidget* parent = nullptr);

    // Places the dialog over this screen rectangle (the page's "User
    // Information" group): same left and width, 50 pixels higher, 60 taller.
    void PositionOverRect(const QRect& rect);

    int UserType() const;
    std::string UserName() const;
    std::string FirstName() const;
    std::string LastName() const;
    std::string Password() const;

    widgets::CParsedEdit* UserNameEdit() const { return userName_; }
    QLineEdit* FirstNameEdit() const { return firstName_; }
    QLineEdit* LastNameEdit() const { return lastName_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QLineEdit* ConfirmEdit() const { return confirm_; }

public slots:
    void accept() override;

private:
    QComboBox* type_;
    widgets::CParsedEdit* userName_;
    QLineEdit* firstName_;
    QLineEdit* lastName_;
    QLineEdit* password_;
    QLineEdit* confirm_;
};

}  // namespace admin
