#pragma once
// The user record of the legacy settings stream: login, password, rights,
// login statistics, personal data and the permitted remote archives. The
// user account class copies its members in and out of this record.
//
// Every text is read with a bound: a login of at most 21 characters, personal
// texts and archive names of at most 255; a longer count fails the load. The
// password field holds an Argon2id hash; a password found in the clear (a file
// written before hashing) is hashed as it is read and `passwordUpgraded` tells
// the owner to write the file again.

#include "ws/foundation/DateTime.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ws {

struct UserStreamRecord {
    // Bounds of the record's text fields.
    static constexpr std::size_t kMaxLogin = 21;
    static constexpr std::size_t kMaxLegacyPassword = 21;
    static constexpr std::size_t kMaxText = 255;

    enum PersonalText { kEmail, kFirstName, kLastName, kCountry, kStateProvince, kCity,
                        kStreet, kPhone, kInstitution, kPersonalTextCount };

    std::string login;
    std::string passwordHash;
    std::uint32_t rights = 4;
    std::uint32_t loginCount = 0;
    DateTime firstLogin;
    DateTime lastLogin;
    std::array<std::string, kPersonalTextCount> personal;
    std::uint8_t physicianType = 0;
    // As stored; the account applies its own rules when it adds them.
    std::vector<std::string> archives;
    bool passwordUpgraded = false;

    bool Serialize(std::FILE* stream, bool load);

private:
    bool Load(std::FILE* stream);
    bool Store(std::FILE* stream);
    bool LoadPassword(std::FILE* stream);
};

}  // namespace ws
