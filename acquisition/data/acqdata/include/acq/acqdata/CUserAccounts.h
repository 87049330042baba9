#pragma once
// The Users rows of the login flow. Passwords are kept as Argon2id hash
// strings (libsodium), verified against, and never read back or shown.

#include "ado/CADODatabase.h"

#include <string>

namespace acqdata {

// What every dialog takes of a user: the login, "Create User Account", "Add
// user" and the "User Accounts" page share these limits, so that an account
// one of them makes can be typed into all the others. The Users columns
// hold them whole (VARCHAR(64); the password is kept as its hash).
inline constexpr int kUserNameLength = 20;
inline constexpr int kPersonNameLength = 40;
inline constexpr int kPasswordLength = 64;

// True when no Users row has Active 1 and Permission 1. A failed query
// gives false: a database error must not open the way to a new
// administrator account.
bool HasNoActiveAdministrator(ado::CADODatabase& database);

// True when the Users table holds no row at all: the very first start, when
// the login offers to create the first administrator. A failed query gives
// false.
bool HasNoUsers(ado::CADODatabase& database);

// Inserts the first administrator: UserName, FirstName and LastName are the
// user name, Password its hash, Permission 1, Active 1.
bool CreateAdministrator(ado::CADODatabase& database, const std::string& userName,
                         const std::string& password);

struct LoginResult {
    bool ok = false;
    int userId = 0;
    bool administrator = false; // Permission not 0
};

// Checks an active user's password.
LoginResult Login(ado::CADODatabase& database, const std::string& userName, const std::string& password);

} // namespace acqdata
