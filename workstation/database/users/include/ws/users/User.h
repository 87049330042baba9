#pragma once
// One account of the workstation and of its web server: login, password,
// rights, personal data, the remote archives the account may use and its
// login statistics. Accounts are values: the study database keeps them in a
// locked list and hands out copies.
//
// The password is kept only as its Argon2id hash. Set hashes a password it
// takes, SameCredentials verifies one, and nothing turns a hash back into
// the password or sends it anywhere: the web side gets a session token.
//
// What an account may see is set by an administrator only: the rights and
// the physician type come from the settings file and the user
// administration, never from what a web page sends.
//
// Study access lists (field 17 of a study record) are texts of entries
// "(login,rr)" with a two-digit rights value and nothing between entries;
// query patterns over them are "*(login,*" (any entry of the account) and
// "*(login,rr)*" (its entry with exactly these rights).

#include "ws/foundation/Array.h"
#include "ws/foundation/DateTime.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ws {

class DICOMRecord;
class XML;
struct UserStreamRecord;

// Rights values the system gives accounts.
namespace rights {
inline constexpr int kNone = 0;  // a web registration awaiting an administrator
inline constexpr int kWebUpload = 3;
inline constexpr int kWebRead = 4;
inline constexpr int kWebModify = 8;
inline constexpr int kWebFull = 12;
inline constexpr int kUser = 20;
inline constexpr int kAdministrator = 24;
inline constexpr int kMax = 28;  // larger values are never stored
// Above this an account sees every study; above kKeepsActive it stays
// active whatever its logins.
inline constexpr int kSeesEverything = 23;
inline constexpr int kKeepsActive = 16;
}  // namespace rights

// Modes of WriteAccessEntry and SetUserAccess.
inline constexpr int kAccessEntry = 0;       // add the entry or change its rights
inline constexpr int kAccessAnyRights = 1;   // the pattern "*(login,*"
inline constexpr int kAccessSameRights = 2;  // the pattern "*(login,rr)*"

// The administrator alert's account: the address the database's settings
// give for it (used when it holds "@"), the fallback address, and the
// account's password (a secret setting without a built-in value).
struct AlertAccount {
    std::string configuredAddress;
    std::string defaultAddress;
    std::string password;
};

class User {
public:
    enum PersonalText { kEmail, kFirstName, kLastName, kCountry, kStateProvince, kCity, kStreet, kPhone,
                        kInstitution, kPersonalTextCount };
    // Set takes a login or password shorter than 20 characters.
    static constexpr std::size_t kMaxLoginLength = 19;
    static constexpr std::size_t kMaxPersonalText = 255;
    static constexpr std::size_t kMaxArchiveName = 40;
    // A login within this many days keeps an account active.
    static constexpr int kActiveDays = 180;
    static constexpr const char* kGuestLogin = "guest";

    using MailSlot = std::function<bool(const User& to, const char* text)>;

    User();
    // A login "guest" with rights 4 standing for the public; it passes
    // IsValid, no password ever matches it, and it is never stored.
    static User Guest();

    void Reset();
    // The login and the password are taken when given and shorter than 20
    // characters (a taken password that breaks the rule of IsValid leaves
    // the account without one), the rights when 0..28. IsValid after.
    bool Set(const char* login, const char* password, int rights);
    // Each text when given (cut to 255 characters); the physician type when
    // 0..2 (-1: unchanged).
    void SetPersonalInfo(const char* email, const char* firstName, const char* lastName, const char* country,
                         const char* stateProvince, const char* city, const char* street, const char* phone,
                         const char* institution, int physicianType = -1);
    void ClearPersonalInfo();
    void Copy(const User& other) { *this = other; }

    // Login and password of 5 to 20 ASCII letters or digits, physician type
    // below 3, rights below 29.
    bool IsValid() const;
    static bool IsValidName(const char* text);
    static bool IsValidEmail(const char* text);
    bool SameLogin(const User& other) const { return login_ == other.login_; }
    bool SameLogin(std::string_view login) const { return login_ == login; }
    // The login equal byte for byte and the password verified against the
    // stored hash. Never true for the guest account.
    bool SameCredentials(std::string_view login, std::string_view password) const;
    bool IsActive() const;
    void RecordLogin();

    // Archives: a name that is empty, longer than 40 characters or already
    // listed is not added.
    bool AddArchive(const char* name);
    void RemoveAllArchives() { archives_.clear(); }
    bool HasArchive(const char* name) const;
    const std::vector<std::string>& Archives() const { return archives_; }

    // Access lists. FindInAccessList: the position of this account's entry
    // and its rights, -1 when absent. WriteAccessEntry writes a pattern
    // (modes 1, 2) or adds or updates the entry (mode 0) of this account
    // with its rights; `size` is the room of the list including a
    // terminator. False for an invalid account or when it does not fit.
    int FindInAccessList(const char* text, int& rights) const;
    bool WriteAccessEntry(std::string& text, std::size_t size, int mode) const;
    bool RemoveAccessEntry(std::string& text) const;
    // Removes from a list of study records those the account may not see.
    static void FilterRecords(const User& user, Array<DICOMRecord>& records);

    // The settings file's form (the current node of xml).
    bool SerializeXML(XML& xml, bool load);
    // The legacy settings stream's record.
    void FromStreamRecord(const UserStreamRecord& record);
    UserStreamRecord ToStreamRecord() const;
    // A password found in the clear was hashed as it was read: the file
    // that held it must be written again.
    bool PasswordUpgraded() const { return passwordUpgraded_; }

    // The web form: what the web pages show of the account, with the
    // session token of the login when given. FromWebXML takes the personal
    // texts a web page sends and nothing else.
    void ToWebXML(XML& xml, const std::string& sessionToken = {}) const;
    void FromWebXML(XML& xml);

    // One tab-separated line of the statistics export (or its header). The
    // PASSWORD column stays empty; tabs and line breaks inside texts become
    // blanks so that every account is one line.
    std::string StatisticsLine(bool header) const;
    bool WriteStatistics(std::FILE* file, bool header) const;

    // Sends a message to the administrator through the mail slot; true
    // for no message, else what the slot answers.
    static bool SendAdministratorAlert(const AlertAccount& account, const MailSlot& send, const char* message);

    const std::string& Login() const { return login_; }
    int Rights() const { return rights_; }
    // 0..28; anything else is ignored.
    void SetRights(int rights);
    int PhysicianType() const { return physicianType_; }
    const std::string& Text(PersonalText which) const { return personal_[which]; }
    int Files() const { return files_; }
    double Disk() const { return disk_; }
    void SetUsage(int files, double megabytes) { files_ = files, disk_ = megabytes; }
    int LoginCount() const { return loginCount_; }
    const DateTime& FirstLogin() const { return firstLogin_; }
    const DateTime& LastLogin() const { return lastLogin_; }
    void SetLastLogin(const DateTime& when) { lastLogin_ = when; }
    bool IsGuest() const { return guest_; }

private:
    bool TakePasswordText(const char* text);

    std::string login_;
    std::string passwordHash_;
    std::array<std::string, kPersonalTextCount> personal_;
    std::uint8_t physicianType_ = 0;
    int files_ = -1;
    int rights_ = rights::kWebRead;
    int loginCount_ = 0;
    double disk_ = 0;
    DateTime lastLogin_;
    DateTime firstLogin_;
    std::vector<std::string> archives_;
    bool guest_ = false;
    bool passwordUpgraded_ = false;
};

// Writes field 17 of a record for an account whose rights are lowered to
// maxRights: mode 0 adds its entry to the list (the field when it is a list,
// else an empty one) or changes the rights of the entry there, modes 1 and 2
// make the field a query pattern. False (nothing changed) when the account
// is not valid or the entry does not fit.
bool SetUserAccess(DICOMRecord& record, const User& user, int mode, int maxRights);

}  // namespace ws
