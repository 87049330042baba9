#pragma once
// "User Accounts": the Users rows of the acquisition database. The list
// (sorted by the text of its first cell, so 1, 10, 11, 12, 2 ...), the
// selected user's fields, and Add..., Save and Deactivate.... Passwords are
// never read back: the password boxes start empty, and a save with both
// empty keeps the stored password. The last active administrator can be
// neither deactivated nor made an operator. Names are as long as "Add
// user" takes them, and a user name names one user.

#include "acq/admin/CPropertyPage.h"

#include <string>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace admin {

class IAdminHost;

class CAdminUser : public CPropertyPage {
    Q_OBJECT
public:
    explicit CAdminUser(IAdminHost& host, QWidget* parent = nullptr);

    QTreeWidget* UserList() const { return list_; }
    QLineEdit* UserNameEdit() const { return userName_; }
    QLineEdit* FirstNameEdit() const { return firstName_; }
    QLineEdit* LastNameEdit() const { return lastName_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QLineEdit* ConfirmEdit() const { return confirm_; }
    QComboBox* UserTypeBox() const { return type_; }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* DeactivateButton() const { return deactivate_; }

public slots:
    void LoadUserList();
    void OnAdd();
    void OnSave();
    void OnDeactivate();
    void OnClickUserList();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateUserList();
    void CreateUserInformation();
    void ArrangePage(QPushButton* add);
    void ConnectControls(QPushButton* add);
    void InitUserListColumns();
    void EnableUserFields(bool enable);
    void ClearUserFields();
    void OnNameEdited(QLineEdit* edit, const std::string& loaded);
    std::vector<int> SelectedUserIds() const;

    IAdminHost& host_;
    QTreeWidget* list_;
    QGroupBox* userInformation_;
    QComboBox* type_;
    QLineEdit* userName_;
    QLineEdit* firstName_;
    QLineEdit* lastName_;
    QLineEdit* password_;
    QLineEdit* confirm_;
    QPushButton* save_;
    QPushButton* deactivate_;
    int loadedUserId_ = 0;
    std::string loadedUserName_, loadedFirstName_, loadedLastName_;
};

}  // namespace admin
