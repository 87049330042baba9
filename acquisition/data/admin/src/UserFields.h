#pragma once
// The checks of the user fields shared by the "Add user" dialog and the
// "User Accounts" page, in their order: the first that fails gives its
// message and the field that gets the focus.

#include <map>
#include <string>

class QLineEdit;

namespace admin {

enum class UserField { None, Type, UserName, FirstName, LastName, Password, Confirm };

struct UserFieldsCheck {
    bool ok = true;
    const char* message = "";
    UserField focus = UserField::None;
    bool clearPasswords = false;
};

// `passwordRequired` is false when changing a user: both password boxes
// empty then keep the stored password.
UserFieldsCheck CheckUserFields(int userType, const std::string& userName, const std::string& firstName,
                                const std::string& lastName, const std::string& password, const std::string& confirm,
                                bool passwordRequired);

// Shows why a check failed, empties the password boxes when asked and puts
// the focus on the named box.
void ReportCheck(const UserFieldsCheck& check, const std::map<UserField, QLineEdit*>& boxes);

}  // namespace admin
