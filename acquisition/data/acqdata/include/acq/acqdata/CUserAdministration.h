#pragma once
// The Users rows as the administrators manage them: list, load, add,
// change, deactivate. Passwords are stored as Argon2id hashes and never
// read back: a row is loaded without its password, and a change without a
// new password keeps the stored one. The last active administrator can be
// neither deactivated nor made an operator, so the program always keeps a
// way in for its administration.

#include "ado/CADODatabase.h"
#include "ado/CADOValue.h"

#include <optional>
#include <string>
#include <vector>

namespace acqdata {

// User types as the Permission column keeps them.
inline constexpr int kOperator = 0;
inline constexpr int kAdministrator = 1;

struct UserRow {
    int userId = 0;
    std::string userName;
    std::string firstName;
    std::string lastName;
    int permission = kOperator;  // any value but 0 is an administrator
    bool active = false;
    ado::CADODateTime created;   // null when the row has none
};

// Every row in UserID order; false on a database failure (rows read so far
// stay in `users`).
bool ListUsers(ado::CADODatabase& database, std::vector<UserRow>& users);
std::optional<UserRow> LoadUser(ado::CADODatabase& database, int userId);

enum class UserChange {
    Done,
    NameTaken,          // another user has this user name
    LastAdministrator,  // the change would leave no active administrator
    NotAdministrator,   // no active administrator has this user name
    Failed,             // the database failed; nothing changed
};

// Inserts an active user with the password's hash.
UserChange AddUser(ado::CADODatabase& database, const std::string& userName, const std::string& password,
                   const std::string& firstName, const std::string& lastName, int userType);
// Rewrites one row; an empty password keeps the stored hash.
UserChange UpdateUser(ado::CADODatabase& database, int userId, const std::string& userName,
                      const std::string& password, const std::string& firstName, const std::string& lastName,
                      int userType);
// The way back in when the administrator's password is forgotten (the tool
// acqdb, run by whoever may change the station's settings): the active
// administrator of that exact user name gets a new password. Refused
// (Failed) when the password is empty or longer than the login takes.
UserChange ResetAdministratorPassword(ado::CADODatabase& database, const std::string& userName,
                                      const std::string& password);
// Sets Active 0 on every listed row, all or none.
UserChange DeactivateUsers(ado::CADODatabase& database, const std::vector<int>& userIds);

}  // namespace acqdata
