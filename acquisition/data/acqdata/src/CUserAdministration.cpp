/*
 * Lists, loads, adds, changes and deactivates users, and resets an administrator's password. Each
 * change opens a transaction, checks the stored users inside it and commits at the end; a refused
 * change returns before Commit with the reason as a UserChange. Two rules span the methods: a user
 * name belongs to one row, and the last active administrator can be neither demoted nor
 * deactivated. Users are switched off through Active, not deleted.
 */
#include "acq/acqdata/CUserAdministration.h"

#include "acq/acqdata/CUserAccounts.h"
#include "ado/CADOTransaction.h"
#include "platform/PasswordHash.h"

#include <algorithm>

namespace acqdata {

using ado::CADOValue;

namespace {

CADOValue TextOrNull(const std::string& text) {
    return text.empty() ? CADOValue::Null() : CADOValue::Text(text);
}

std::string Text(const CADOValue& value) {
    return value.Type() == ado::FieldType::Text ? value.String() : std::string();
}

// NULL counts as 0, so a user without a Permission reads as no administrator and one without
// Active as inactive.
int Number(const CADOValue& value) {
    return value.IsNullOrEmpty() ? 0 : int(value.Integer());
}

// ReadRow takes the fields by position, so a change to this column list has to be made there as
// well. The password hash is left out and does not reach a UserRow.
constexpr const char* kUserColumns =
    "SELECT UserID, UserName, FirstName, LastName, Permission, Active, CreatedDate FROM Users";

UserRow ReadRow(const std::vector<CADOValue>& row) {
    UserRow user;
    user.userId = Number(row[0]);
    user.userName = Text(row[1]);
    user.firstName = Text(row[2]);
    user.lastName = Text(row[3]);
    user.permission = Number(row[4]);
    user.active = Number(row[5]) != 0;
    // The created field keeps its default when the stored value is no date.
    if (row[6].Type() == ado::FieldType::Date)
        user.created = row[6].DateTime();
    return user;
}

// Active administrators other than the listed users.
size_t OtherActiveAdministrators(ado::CADOConnection& connection, const std::vector<int>& userIds) {
    // With administrators 1 and 4 active and {4} listed, the count is 1; with {1, 4} it is 0 and
    // the caller refuses.
    size_t count = 0;
    for (const auto& row : connection.Execute("SELECT UserID FROM Users WHERE Active <> 0 AND Permission <> 0", {}).rows)
        if (std::find(userIds.begin(), userIds.end(), Number(row[0])) == userIds.end())
            ++count;
    return count;
}

// Inactive rows count too: the name of a deactivated user stays taken. Leaving out userId lets a
// user be saved under the name already held.
bool NameTakenByOther(ado::CADOConnection& connection, const std::string& userName, int userId) {
    for (const auto& row : connection.Execute("SELECT UserID FROM Users WHERE UserName = ?", {CADOValue::Text(userName)}).rows)
        if (Number(row[0]) != userId)
            return true;
    return false;
}

}  // namespace

// Appends to users without clearing it, so the caller passes an empty vector to get a plain list.
bool ListUsers(ado::CADODatabase& database, std::vector<UserRow>& users) {
    try {
        for (const auto& row :
             database.GetActiveConnection()->Execute(std::string(kUserColumns) + " ORDER BY UserID", {}).rows)
            users.push_back(ReadRow(row));
        return true;
    } catch (const ado::CADOException&) {
        return false;
    }
}

// An unknown id and a failed query both give nullopt.
std::optional<UserRow> LoadUser(ado::CADODatabase& database, int userId) {
    try {
        auto rows = database.GetActiveConnection()
                        ->Execute(std::string(kUserColumns) + " WHERE UserID = ?", {CADOValue::Int32(userId)})
                        .rows;
        if (rows.empty())
            return std::nullopt;
        return ReadRow(rows[0]);
    } catch (const ado::CADOException&) {
        return std::nullopt;
    }
}

UserChange AddUser(ado::CADODatabase& database, const std::string& userName, const std::string& password,
                   const std::string& firstName, const std::string& lastName, int userType) {
    // Hashing comes before the transaction, so its cost does not add to the time the transaction
    // is open.
    const std::string hash = platform::HashPassword(password);
    if (hash.empty() || userName.empty())
        return UserChange::Failed;
    try {
        ado::CADOConnection& connection = *database.GetActiveConnection();
        ado::CADOTransaction transaction(connection);
        // A new user has no id yet; 0 fills the place of the one to leave out.
        if (NameTakenByOther(connection, userName, 0))
            return UserChange::NameTaken;
        connection.Execute(
            "INSERT INTO Users (UserName, Password, FirstName, LastName, Permission, Active) VALUES (?, ?, ?, ?, ?, ?)",
            {CADOValue::Text(userName), CADOValue::Text(hash), TextOrNull(firstName), TextOrNull(lastName),
             CADOValue::Int16(std::int16_t(userType)), CADOValue::Int16(1)},
            {ado::FieldType::Text, ado::FieldType::Text, ado::FieldType::Text, ado::FieldType::Text,
             ado::FieldType::Int16, ado::FieldType::Int16});
        transaction.Commit();
        return UserChange::Done;
    } catch (const ado::CADOException&) {
        return UserChange::Failed;
    }
}

UserChange UpdateUser(ado::CADODatabase& database, int userId, const std::string& userName,
                      const std::string& password, const std::string& firstName, const std::string& lastName,
                      int userType) {
    std::string hash;
    // An empty password means keep the stored one: hash stays empty and the UPDATE leaves the
    // Password column out. An empty hash for a given password is a failure.
    if (!password.empty() && (hash = platform::HashPassword(password)).empty())
        return UserChange::Failed;
    try {
        ado::CADOConnection& connection = *database.GetActiveConnection();
        ado::CADOTransaction transaction(connection);
        std::optional<UserRow> stored = LoadUser(database, userId);
        if (!stored)
            return UserChange::Failed;
        // A login name names one user: with two rows of one name the login
        // could open either account.
        if (NameTakenByOther(connection, userName, userId))
            return UserChange::NameTaken;
        // Applies just when an active administrator would become an operator; the last
        // administrator's name or password can still be changed.
        if (stored->active && stored->permission != 0 && userType == kOperator &&
            OtherActiveAdministrators(connection, {userId}) == 0)
            return UserChange::LastAdministrator;
        std::string sql = "UPDATE Users SET UserName = ?, FirstName = ?, LastName = ?, Permission = ?";
        std::vector<CADOValue> values{TextOrNull(userName), TextOrNull(firstName), TextOrNull(lastName),
                                      CADOValue::Int16(std::int16_t(userType))};
        std::vector<ado::FieldType> types{ado::FieldType::Text, ado::FieldType::Text, ado::FieldType::Text,
                                          ado::FieldType::Int16};
        if (!hash.empty()) {
            sql += ", Password = ?";
            values.push_back(CADOValue::Text(hash));
            types.push_back(ado::FieldType::Text);
        }
        // The id goes last because its '?' stands in the WHERE clause, behind the optional
        // Password.
        values.push_back(CADOValue::Int32(userId));
        types.push_back(ado::FieldType::Int32);
        connection.Execute(sql + " WHERE UserID = ?", values, types);
        transaction.Commit();
        return UserChange::Done;
    } catch (const ado::CADOException&) {
        return UserChange::Failed;
    }
}

UserChange ResetAdministratorPassword(ado::CADODatabase& database, const std::string& userName,
                                      const std::string& password) {
    // The length is counted in bytes, so a UTF-8 letter outside ASCII uses up more than one.
    if (password.empty() || password.size() > static_cast<std::size_t>(kPasswordLength))
        return UserChange::Failed;
    const std::string hash = platform::HashPassword(password);
    if (hash.empty())
        return UserChange::Failed;
    try {
        ado::CADOConnection& connection = *database.GetActiveConnection();
        ado::CADOTransaction transaction(connection);
        const auto rows = connection
                              .Execute("SELECT UserID FROM Users WHERE UserName = ? AND Active <> 0 AND Permission <> 0",
                                       {CADOValue::Text(userName)})
                              .rows;
        // No hit and several hits both stop here: the reset must not guess which of two accounts
        // of one name is meant.
        if (rows.size() != 1)
            return UserChange::NotAdministrator;
        connection.Execute("UPDATE Users SET Password = ? WHERE UserID = ?",
                           {CADOValue::Text(hash), CADOValue::Int32(Number(rows[0][0]))},
                           {ado::FieldType::Text, ado::FieldType::Int32});
        transaction.Commit();
        return UserChange::Done;
    } catch (const ado::CADOException&) {
        return UserChange::Failed;
    }
}

UserChange DeactivateUsers(ado::CADODatabase& database, const std::vector<int>& userIds) {
    try {
        ado::CADOConnection& connection = *database.GetActiveConnection();
        ado::CADOTransaction transaction(connection);
        // The list is judged as a whole. With 1 and 2 as the sole active administrators, {1}
        // passes, but {1, 2} leaves none and is refused. A list without an active administrator
        // skips the count.
        bool takesAnAdministrator = false;
        for (int userId : userIds)
            if (std::optional<UserRow> user = LoadUser(database, userId); user && user->active && user->permission != 0)
                takesAnAdministrator = true;
        if (takesAnAdministrator && OtherActiveAdministrators(connection, userIds) == 0)
            return UserChange::LastAdministrator;
        // An id without a row matches nothing and changes nothing; an empty list ends as Done.
        for (int userId : userIds)
            connection.Execute("UPDATE Users SET Active = ? WHERE UserID = ?",
                               {CADOValue::Int16(0), CADOValue::Int32(userId)});
        transaction.Commit();
        return UserChange::Done;
    } catch (const ado::CADOException&) {
        return UserChange::Failed;
    }
}

}  // namespace acqdata
