/*
 * Tells whether the Users table still lacks accounts, creates an administrator and checks logins.
 * Passwords are stored as hashes from platform::HashPassword and compared through VerifyPassword,
 * so the SQL carries no plain password. CreateAdministrator writes Permission 1 and Active 1, the
 * very values that HasNoActiveAdministrator looks for. Database errors come out as false or as an
 * empty login result.
 */
#include "acq/acqdata/CUserAccounts.h"

#include "ado/CADORecordset.h"
#include "platform/PasswordHash.h"

namespace acqdata {

namespace {

ado::CADOParameter Input(const char* name, const ado::CADOValue& value) {
    return {name, value.Type() == ado::FieldType::Text ? ado::adVarChar : ado::adInteger, ado::adParamInput,
            long(value.String().size()), value};
}

} // namespace

// A failed query also gives false, so a database that cannot be read is not taken for one without
// an administrator.
bool HasNoActiveAdministrator(ado::CADODatabase& database) {
    ado::CADORecordset rs(&database);
    // The '?' marks are filled by position, so the order here has to follow the order in the SQL.
    rs.Parameters() = {Input("Active", ado::CADOValue::Int16(1)), Input("Permission", ado::CADOValue::Int16(1))};
    if (!rs.Open("SELECT UserID FROM Users WHERE Active = ? AND Permission = ?", ado::CADORecordset::openQuery))
        return false;
    try {
        return rs.GetRecordCount() == 0;
    } catch (const ado::CADOException&) {
        return false;
    }
}

bool HasNoUsers(ado::CADODatabase& database) {
    ado::CADORecordset rs(&database);
    if (!rs.Open("SELECT UserID FROM Users", ado::CADORecordset::openQuery))
        return false;
    try {
        return rs.GetRecordCount() == 0;
    } catch (const ado::CADOException&) {
        return false;
    }
}

bool CreateAdministrator(ado::CADODatabase& database, const std::string& userName, const std::string& password) {
    // Hashed before the table is opened: an empty hash or name leaves the database untouched.
    std::string hash = platform::HashPassword(password);
    if (hash.empty() || userName.empty())
        return false;
    ado::CADORecordset rs(&database);
    if (!rs.Open("Users", ado::CADORecordset::openTable))
        return false;
    try {
        rs.AddNew();
        // Column positions of Users: 1 UserName, 2 Password, 3 FirstName,
        // 4 LastName, 5 Permission, 6 Active.
        rs.SetFieldValue(1, userName);
        rs.SetFieldValue(2, hash);
        rs.SetFieldValue(3, userName);
        rs.SetFieldValue(4, userName);
        rs.SetFieldValue(5, 1);
        rs.SetFieldValue(6, 1);
        return rs.Update();
    } catch (const ado::CADOException&) {
        return false;
    }
}

LoginResult Login(ado::CADODatabase& database, const std::string& userName, const std::string& password) {
    LoginResult result;
    ado::CADORecordset rs(&database);
    rs.Parameters() = {Input("UserName", ado::CADOValue::Text(userName)), Input("Active", ado::CADOValue::Int16(1))};
    if (userName.empty() ||
        !rs.Open("SELECT UserID, Password, Permission FROM Users WHERE UserName = ? AND Active = ? ORDER BY UserID",
                 ado::CADORecordset::openQuery))
        return result;
    try {
        // Should several active rows share a name, the lowest UserID whose hash fits the password
        // wins. A row without a readable hash is passed over.
        for (; !rs.IsEOF(); rs.MoveNext()) {
            std::string hash;
            int userId = 0, permission = 0;
            if (!rs.GetFieldText("Password", hash) || !platform::VerifyPassword(hash, password))
                continue;
            rs.GetFieldValue("UserID", userId);
            rs.GetFieldValue("Permission", permission);
            result = {true, userId, permission != 0};
            break;
        }
    } catch (const ado::CADOException&) {
        result = {};
    }
    return result;
}

} // namespace acqdata
