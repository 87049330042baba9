// The account value: its rules, personal data, archives, login statistics,
// the statistics export and the administrator alert.

#include "ws/users/User.h"

#include "platform/PasswordHash.h"

#include <algorithm>
#include <cstring>

namespace ws {
namespace {

// Login and password share these limits, because both go through IsValidName.
constexpr std::size_t kMinNameLength = 5;
constexpr std::size_t kMaxNameLength = 20;
constexpr std::size_t kMinEmailLength = 3;
constexpr std::size_t kMaxEmailLength = 256;
// What the alert's pseudo-account is called and asks for: rights above the
// largest value, so it keeps the reset rights.
constexpr const char* kAlertLogin = "BossLogin";
constexpr const char* kAlertFirstName = "Boss";
// SetRights refuses this value, which is how the alert account ends up with the rights set by
// Reset.
constexpr int kAlertRightsAsked = rights::kMax + 1;

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Copies at most limit bytes, and strnlen keeps the scan from reading further than that.
std::string Cut(const char* text, std::size_t limit) { return std::string(text, strnlen(text, limit)); }

// A text as one cell of the tab-separated export.
std::string Cell(const std::string& text) {
    std::string cell = text;
    for (char& c : cell)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return cell;
}

// A missing date, or one that cannot be formatted, becomes a single blank, so the column still
// holds something.
std::string StatisticsDate(const DateTime& when) {
    std::string text;
    if (!when.HasDate() || !when.Format(text, "%d.%m.%Y")) return " ";
    return text;
}

}  // namespace

User::User() { Reset(); }

// The guest has no password hash. Its flag lets IsValid accept it all the same and makes
// SameCredentials refuse it for every password.
User User::Guest() {
    User guest;
    guest.login_ = kGuestLogin;
    guest.rights_ = rights::kWebRead;
    guest.guest_ = true;
    return guest;
}

// Brings the account to the state that the loading methods build on: whatever they refuse or do
// not find keeps the value given here.
void User::Reset() {
    platform::WipeText(passwordHash_);
    login_.clear();
    rights_ = rights::kWebRead;
    ClearPersonalInfo();
    loginCount_ = 0;
    disk_ = 0;
    lastLogin_.Clear();
    firstLogin_.Clear();
    archives_.clear();
    // -1 stands for sizes not yet computed. IsActive treats it like any other non-zero count, so
    // such an account is not taken for inactive.
    files_ = -1;
    guest_ = false;
    passwordUpgraded_ = false;
}

// A password that breaks the rule is taken as "none": hashing it would only
// cost time for an account that cannot be valid.
bool User::TakePasswordText(const char* text) {
    // The old hash goes before the new text is checked, so a refused password leaves the account
    // with none, and IsValid then fails.
    platform::WipeText(passwordHash_);
    guest_ = false;
    if (!IsValidName(text)) return false;
    passwordHash_ = platform::HashPassword(text);
    return !passwordHash_.empty();
}

// A null or over-long login or password is skipped and the old one stays. The result tells whether
// the account as a whole is valid, not whether the arguments were taken: a valid account given an
// over-long login still returns true.
bool User::Set(const char* login, const char* password, int rightsValue) {
    if (login && std::strlen(login) <= kMaxLoginLength) {
        login_ = login;
        guest_ = false;
    }
    if (password && std::strlen(password) <= kMaxLoginLength) TakePasswordText(password);
    SetRights(rightsValue);
    return IsValid();
}

void User::SetRights(int value) {
    // Out-of-range rights are ignored, not clamped: asking for 29 when the maximum is 28 keeps the
    // former value.
    if (value >= 0 && value <= rights::kMax) rights_ = value;
}

// A null text keeps the stored one, while an empty text clears it. A physician type outside 0 to 2
// is ignored.
void User::SetPersonalInfo(const char* email, const char* firstName, const char* lastName, const char* country,
                           const char* stateProvince, const char* city, const char* street, const char* phone,
                           const char* institution, int physicianType) {
    // The order must follow the indexes of personal_, because the loop below pairs them by
    // position.
    const char* texts[kPersonalTextCount] = {email, firstName, lastName, country, stateProvince,
                                             city,  street,    phone,    institution};
    for (std::size_t i = 0; i < kPersonalTextCount; ++i)
        if (texts[i]) personal_[i] = Cut(texts[i], kMaxPersonalText);
    if (physicianType >= 0 && physicianType <= 2) physicianType_ = static_cast<std::uint8_t>(physicianType);
}

void User::ClearPersonalInfo() {
    for (std::string& text : personal_) text.clear();
    physicianType_ = 0;
}

bool User::IsValidName(const char* text) {
    if (!text) return false;
    // Looks one byte past the limit: a longer text yields 21 and fails the test below without
    // being read to its end.
    std::size_t n = strnlen(text, kMaxNameLength + 1);
    return n >= kMinNameLength && n <= kMaxNameLength && std::all_of(text, text + n, IsAsciiLetterOrDigit);
}

bool User::IsValidEmail(const char* text) {
    if (!text) return false;
    std::size_t n = strnlen(text, kMaxEmailLength + 1);
    // Only the length and the presence of an @ are checked, so "a@b" passes.
    return n >= kMinEmailLength && n <= kMaxEmailLength && std::memchr(text, '@', n) != nullptr;
}

bool User::IsValid() const {
    // The guest passes without a hash; other accounts need text that has the form of a password
    // hash.
    bool password = guest_ || platform::IsPasswordHash(passwordHash_);
    return IsValidName(login_.c_str()) && password && physicianType_ < 3 && rights_ >= 0 && rights_ <= rights::kMax;
}

// The comparison of the login is case-sensitive. The cheap tests come first, so the costly
// password verification runs only for the matching login.
bool User::SameCredentials(std::string_view login, std::string_view password) const {
    if (guest_ || login_ != login || passwordHash_.empty()) return false;
    return platform::VerifyPassword(passwordHash_, password);
}

bool User::IsActive() const {
    // High rights or a file count other than 0, including the -1 of an uncomputed one, settle the
    // matter before any date is looked at.
    if (rights_ > rights::kKeepsActive || files_ != 0) return true;
    if (!lastLogin_.HasDate()) return false;
    DateTime now;
    now.SetNow();
    // Whole days are compared and the limit is included: with 180 days, a login 180 days ago still
    // counts and one 181 days ago does not.
    return now.GetJulianDay() - lastLogin_.GetJulianDay() <= kActiveDays;
}

void User::RecordLogin() {
    ++loginCount_;
    lastLogin_.SetNow();
    // Set once, from the same reading of the clock, so after the first login both dates are equal.
    if (!firstLogin_.HasDate()) firstLogin_ = lastLogin_;
}

// Refuses null, empty, over-long and already present names, so archives_ holds no duplicates. The
// loading methods add their names through here for that reason.
bool User::AddArchive(const char* name) {
    if (!name || !*name || std::strlen(name) > kMaxArchiveName || HasArchive(name)) return false;
    archives_.emplace_back(name);
    return true;
}

bool User::HasArchive(const char* name) const {
    return name && std::find(archives_.begin(), archives_.end(), name) != archives_.end();
}

// The cells must stay in the order of the header. Free texts pass through Cell, since a tab or
// line break in a name would shift the columns or split the row.
std::string User::StatisticsLine(bool header) const {
    if (header)
        return "LOGIN\t#LOGS\tFIRSTLOG\tLASTLOG\t        #FILES\tDISK\tEMAIL\tFNAME\tLNAME\tCOUNTRY\tPASSWORD\tPHYSTYPE\t"
               "RIGHTS\n";
    // The PASSWORD column is kept for the readers of the export; it is empty.
    std::string line = Cell(login_) + "\t" + std::to_string(loginCount_) + "\t" + StatisticsDate(firstLogin_) + "\t" +
                       StatisticsDate(lastLogin_) + "\t" + std::to_string(files_) + "\t";
    char disk[64];
    std::snprintf(disk, sizeof disk, "%f", disk_);
    line += disk;
    for (PersonalText text : {kEmail, kFirstName, kLastName, kCountry}) line += "\t" + Cell(personal_[text]);
    // Of the two tabs, the first ends the country and the second ends the empty PASSWORD cell.
    line += "\t\t" + std::to_string(physicianType_) + "\t" + std::to_string(rights_) + "\n";
    return line;
}

bool User::WriteStatistics(std::FILE* file, bool header) const {
    if (!file) return false;
    std::string line = StatisticsLine(header);
    return std::fwrite(line.data(), 1, line.size(), file) == line.size();
}

// Without a message there is nothing to send, and that counts as success. Otherwise the result is
// the mail slot's own, or false when no slot is set.
bool User::SendAdministratorAlert(const AlertAccount& account, const MailSlot& send, const char* message) {
    if (!message) return true;
    User boss;
    boss.Set(kAlertLogin, account.password.c_str(), kAlertRightsAsked);
    // A configured address without an @, such as "nobody", gives way to the default one.
    const std::string& address =
        account.configuredAddress.find('@') != std::string::npos ? account.configuredAddress : account.defaultAddress;
    boss.SetPersonalInfo(address.c_str(), kAlertFirstName, "", "", "", "", "", "", "");
    return send && send(boss, message);
}

}  // namespace ws
