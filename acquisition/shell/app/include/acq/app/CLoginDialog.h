#pragma once
// "Login": the greeting "Welcome to Tessaro", the user name (letters and
// digits only) and the password, as long as the user dialogs let them be
// (acqdata::kUserNameLength, acqdata::kPasswordLength). OK with an empty
// user name says "Please enter user name." and stays open. The login may
// hold OK back for a while after failed attempts (HoldOkFor).

#include <QDialog>
#include <QTimer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace widgets {
class CParsedEdit;
}

namespace app {

class CLoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit CLoginDialog(QWidget* parent = nullptr);

    void SetInitialUserName(const QString& name);
    QString UserName() const;
    QString Password() const;
    widgets::CParsedEdit* UserNameEdit() const { return userName_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QPushButton* OkButton() const { return ok_; }
    // Disables OK for `ms` milliseconds, showing the wait on the dialog.
    void HoldOkFor(int ms);

public slots:
    void accept() override;

private:
    void Tick();

    widgets::CParsedEdit* userName_;
    QLineEdit* password_;
    QPushButton* ok_;
    QLabel* wait_;
    QTimer hold_;
    int holdLeftMs_ = 0;
};

}  // namespace app
