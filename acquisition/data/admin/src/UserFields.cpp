/*
 * Checks the entries for a user one after another and reports the first that fails.
 * CheckUserFields touches no widgets and only returns a result; ReportCheck then shows the message
 * and acts on the boxes the caller has mapped to fields.
 */
#include "UserFields.h"

#include "acq/widgets/MessageBox.h"

#include <QLineEdit>

namespace admin {

namespace {

UserFieldsCheck Fail(const char* message, UserField focus, bool clearPasswords = false) {
    return {false, message, focus, clearPasswords};
}

}  // namespace

UserFieldsCheck CheckUserFields(int userType, const std::string& userName, const std::string& firstName,
                                const std::string& lastName, const std::string& password, const std::string& confirm,
                                bool passwordRequired) {
    // A negative type means that none is selected.
    if (userType < 0)
        return Fail("Please select user type.", UserField::None);
    if (userName.empty())
        return Fail("Please enter user name.", UserField::UserName);
    if (firstName.empty())
        return Fail("Please enter first name.", UserField::FirstName);
    if (lastName.empty())
        return Fail("Please enter last name.", UserField::LastName);
    // Only two empty boxes keep the password. Text in just one of them means a change was begun,
    // and the checks below then ask for the other.
    const bool keepPassword = !passwordRequired && password.empty() && confirm.empty();
    if (keepPassword)
        return {};
    if (password.empty())
        return Fail("Please enter password.", UserField::Password);
    if (confirm.empty())
        return Fail("Please enter confirm password.", UserField::Confirm);
    // Both boxes are to be emptied, since masked text does not show which entry was mistyped.
    if (password != confirm)
        return Fail("Passwords do not match. Please enter password again.", UserField::Password, true);
    return {};
}

void ReportCheck(const UserFieldsCheck& check, const std::map<UserField, QLineEdit*>& boxes) {
    widgets::MessageBox(check.message, platform::PromptButtons::Ok, platform::PromptIcon::Information);
    auto box = [&](UserField field) {
        auto it = boxes.find(field);
        // Fields without a box, such as None, give null and are skipped.
        return it == boxes.end() ? nullptr : it->second;
    };
    if (check.clearPasswords)
        for (UserField field : {UserField::Password, UserField::Confirm})
            if (QLineEdit* edit = box(field))
                edit->clear();
    if (QLineEdit* edit = box(check.focus))
        edit->setFocus();
}

}  // namespace admin
