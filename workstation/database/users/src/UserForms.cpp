// The account's forms: the settings file's XML form, the legacy settings
// stream's record and the web form.

#include "ws/users/User.h"

#include "platform/PasswordHash.h"
#include "ws/foundation/UserStreamRecord.h"
#include "ws/foundation/XML.h"

#include <cstring>

namespace ws {
namespace {

// Entry i names personal_[i], so the order must follow its indexes. Saving and loading both use
// these keys; after a renaming, values in existing files would no longer be found.
constexpr const char* kPersonalKeys[User::kPersonalTextCount] = {
    "User.Email", "User.FirstName", "User.LastName", "User.Country", "User.StProv",
    "User.City",  "User.Street",    "User.Phone",    "User.Institution"};
// Clear passwords of files written before hashing were at most this long.
constexpr std::size_t kMaxLegacyPassword = UserStreamRecord::kMaxLogin;

// Moves one date as a subtree of the given name. A date that is not found on loading leaves the
// variable as it was, which after Reset means empty.
void ExchangeDate(XML& xml, const char* name, DateTime& when, bool load) {
    XML sub;
    if (load) {
        if (xml.ExchangeTree(sub, name, true) == 2) when.Exchange(sub, true);
        return;
    }
    // An empty date is not written, and its absence reads back as empty.
    if (when.IsEmpty()) return;
    // The subtree has to be filled before it is attached to the parent.
    when.Exchange(sub, false);
    xml.ExchangeTree(sub, name, false);
}

}  // namespace

// Saving writes the account as it stands. Loading fails only when login, password or rights are
// missing; success does not mean a valid account, so callers that need one must ask IsValid.
bool User::SerializeXML(XML& xml, bool load) {
    if (!load) {
        xml.SetValue("User.Login", login_);
        xml.SetValue("User.Pswd", passwordHash_);
        xml.SetValue("User.Rights", std::to_string(rights_));
        xml.SetValue("User.LoginCount", std::to_string(loginCount_));
        ExchangeDate(xml, "User.LastLoginDateTime", lastLogin_, false);
        ExchangeDate(xml, "User.FirstLoginDateTime", firstLogin_, false);
        // Empty texts are left out; loading starts from Reset, so they come back empty.
        for (std::size_t i = 0; i < kPersonalTextCount; ++i)
            if (!personal_[i].empty()) xml.SetValue(kPersonalKeys[i], personal_[i]);
        xml.SetByte("User.PhysicianType", physicianType_);
        // The count is needed for loading, which asks for no more names than this.
        xml.SetInt("User.nArchives", static_cast<int>(archives_.size()));
        for (const std::string& name : archives_) xml.SetListItem("User.Archives", name.c_str());
        return true;
    }
    const char* login = xml.GetValue("User.Login");
    const char* password = xml.GetValue("User.Pswd");
    int storedRights = 0;
    // Checked before Reset, so a form lacking one of the three leaves the account untouched.
    if (!login || !password || !xml.GetInt("User.Rights", storedRights)) return false;
    Reset();
    // An over-long login is dropped, not cut: a shortened one could be the login of another
    // account. The account then has an empty login and is invalid.
    if (std::strlen(login) <= kMaxLoginLength) login_ = login;
    // Three cases: a hash is taken as it is, a clear password of acceptable length is hashed, and
    // an empty or over-long one leaves the account without a password.
    if (platform::IsPasswordHash(password)) {
        passwordHash_ = password;
    } else if (*password && std::strlen(password) <= kMaxLegacyPassword) {
        // A file from before hashing: the clear password is hashed now and
        // the owner writes the file again.
        passwordHash_ = platform::HashPassword(password);
        // Stays false for a password that was already hashed, so it tells the owner whether the
        // file needs writing again.
        passwordUpgraded_ = true;
    }
    // Rights out of range, say 40, are refused and the value from Reset remains.
    SetRights(storedRights);
    int count = 0;
    // A negative count is ignored, and the count stays 0.
    if (xml.GetInt("User.LoginCount", count) && count >= 0) loginCount_ = count;
    ExchangeDate(xml, "User.LastLoginDateTime", lastLogin_, true);
    ExchangeDate(xml, "User.FirstLoginDateTime", firstLogin_, true);
    for (std::size_t i = 0; i < kPersonalTextCount; ++i)
        if (const char* text = xml.GetValue(kPersonalKeys[i])) personal_[i] = std::string(text, strnlen(text, kMaxPersonalText));
    int type = 0;
    if (xml.GetInt("User.PhysicianType", type) && type >= 0 && type <= 2) physicianType_ = static_cast<std::uint8_t>(type);
    int archives = 0;
    xml.GetInt("User.nArchives", archives);
    for (int i = 0; i < archives; ++i) {
        const char* name = xml.GetListItem("User.Archives", i);
        // The stored count may exceed the names present; the first missing one ends the loop.
        if (!name) break;
        AddArchive(name);
    }
    return true;
}

// The record already carries a hash, so nothing is hashed here and the upgrade flag is passed on.
// Values outside their limits fall back to those of Reset, except that long personal texts are
// cut.
void User::FromStreamRecord(const UserStreamRecord& record) {
    Reset();
    if (record.login.size() <= kMaxLoginLength) login_ = record.login;
    passwordHash_ = record.passwordHash;
    passwordUpgraded_ = record.passwordUpgraded;
    // Compared as unsigned, before the cast, so a huge stored value cannot turn into negative
    // rights.
    if (record.rights <= static_cast<std::uint32_t>(rights::kMax)) rights_ = static_cast<int>(record.rights);
    // Drops the top bit, so the count cannot become negative: 0x80000005 becomes 5.
    loginCount_ = static_cast<int>(record.loginCount & 0x7fffffff);
    firstLogin_ = record.firstLogin;
    lastLogin_ = record.lastLogin;
    for (std::size_t i = 0; i < kPersonalTextCount; ++i) personal_[i] = record.personal[i].substr(0, kMaxPersonalText);
    if (record.physicianType <= 2) physicianType_ = record.physicianType;
    // AddArchive filters the names: "PACS1", "PACS1" and an empty one leave a single "PACS1".
    for (const std::string& name : record.archives) AddArchive(name.c_str());
}

// The counterpart of FromStreamRecord. The upgrade flag is not copied, since it describes how this
// object was loaded and not the account.
UserStreamRecord User::ToStreamRecord() const {
    UserStreamRecord record;
    record.login = login_;
    record.passwordHash = passwordHash_;
    record.rights = static_cast<std::uint32_t>(rights_);
    record.loginCount = static_cast<std::uint32_t>(loginCount_);
    record.firstLogin = firstLogin_;
    record.lastLogin = lastLogin_;
    for (std::size_t i = 0; i < kPersonalTextCount; ++i) record.personal[i] = personal_[i];
    record.physicianType = physicianType_;
    record.archives = archives_;
    return record;
}

// The web pages get what they show; no password, no hash, and no other
// credential than the session of this login.
void User::ToWebXML(XML& xml, const std::string& sessionToken) const {
    if (!sessionToken.empty()) xml.SetValue("Session", sessionToken);
    // Empty values are left out, so the page finds no such key instead of an empty one.
    auto put = [&xml](const char* name, const std::string& value) {
        if (!value.empty()) xml.SetValue(name, value);
    };
    put("City", personal_[kCity]);
    put("Country", personal_[kCountry]);
    put("Email", personal_[kEmail]);
    put("FirstName", personal_[kFirstName]);
    put("Institution", personal_[kInstitution]);
    put("LastName", personal_[kLastName]);
    // Written even when 0, unlike the texts.
    xml.SetInt("PhysicianType", physicianType_);
    put("Phone", personal_[kPhone]);
    put("user", login_);
    put("StateProvince", personal_[kStateProvince]);
    put("Street", personal_[kStreet]);
}

// "PhysicianType" from a web page is not read: which studies an account
// sees is an administrator's decision.
void User::FromWebXML(XML& xml) {
    // "State" wins when a page sends both keys; "Province" is only the fallback.
    const char* state = xml.GetValue("State");
    if (!state) state = xml.GetValue("Province");
    // A key missing from the page arrives as null, and SetPersonalInfo keeps the stored text for
    // it. A key that is present but empty clears the text.
    SetPersonalInfo(xml.GetValue("Email"), xml.GetValue("FirstName"), xml.GetValue("LastName"),
                    xml.GetValue("Country"), state, xml.GetValue("City"), xml.GetValue("Street"),
                    xml.GetValue("Phone"), xml.GetValue("Institution"));
}

}  // namespace ws
