// The study database's accounts: the user list, the workstation's and the
// web's logins, sharing studies, storing uploads, per-account disk use, the
// purge of unused accounts and the e-mail alert settings.

#include "ws/studydb/DICOMDatabase.h"

#include "platform/AtomicFile.h"
#include "platform/PasswordHash.h"
#include "platform/Uid.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/DICOMView.h"
#include "ws/foundation/UID.h"

#include <algorithm>
#include <cstring>

namespace ws {
namespace {

constexpr const char* kUserListFileName = "UserList.txt";
// Alert 1 goes to accounts removed as unused, alert 2 to every account.
constexpr int kAlertRemoved = 1;
constexpr int kAlertEveryone = 2;
// Lengths the settings keep.
constexpr std::size_t kMaxServerURL = 127, kMaxEmailFrom = 63, kMaxEmailTitle = 127, kMaxEmailSignature = 511,
                      kMaxAlertText = 1022, kMaxAddRemoveHost = 126;
// What sharing grants a grantor's target, and what a grantor needs.
constexpr int kSharedRights = rights::kWebRead;
constexpr int kRightsToShare = rights::kWebFull;
// Uploaded objects are entered with at most these rights.
constexpr int kMaxUploadRights = rights::kWebFull;

// The name space of the UIDs of uploaded objects (a random UUID of ours):
// the same login and original UID give the same UID wherever it is made.
constexpr unsigned char kUploadNamespace[16] = {0x1f, 0xa2, 0xe1, 0x0f, 0xea, 0x39, 0x48, 0x51,
                                                0xa6, 0x88, 0x35, 0x6b, 0x66, 0xae, 0x0b, 0xca};

// "2.25." and the name-based UUID (SHA-256, version 8) of login and UID.
std::string UploadUID(const std::string& login, const std::string& uid) {
    // The length is passed explicitly because the bytes are not text and have no terminator.
    const std::string_view space(reinterpret_cast<const char*>(kUploadNamespace), sizeof kUploadNamespace);
    // The zero byte between login and UID keeps the two apart: without it, "ab" with "c" and "a"
    // with "bc" would give the same name. Its length has to be given, since a plain "\0" would
    // count as empty text.
    return platform::NameBasedUid({space, login, std::string_view("\0", 1), uid});
}

// The getter is passed as a member pointer, so one function reads all three UIDs. Padding at the
// end is cut off: "1.2.3 " and "1.2.3" have to give the same upload UID. A missing UID comes back
// as empty text.
std::string ReadUID(DICOMObject& dataSet, bool (DICOMObject::*get)(char*)) {
    char buffer[kMaxUIDLength + 1] = {};
    if (!(dataSet.*get)(buffer)) return {};
    std::string uid(buffer);
    while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\0')) uid.pop_back();
    return uid;
}

// At most limit bytes are read, so a longer text need not be scanned to its end: "abcdef" with a
// limit of 4 gives "abcd". Text must not be null; the callers check that.
std::string Cut(const char* text, std::size_t limit) { return std::string(text, strnlen(text, limit)); }

void LogServerLine(const std::string& line) {
    if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
}

// The answer of a login by the account's rights: a new registration, and
// a returning account.
int AnswerForRegistered(int rightsValue) {
    // Registration and login differ in where full access begins: above kWebRead here, above
    // kWebModify for a returning account. Both comparisons are strict, so an account exactly at
    // the bound gets the limited answer if it reaches kWebUpload.
    return rightsValue > rights::kWebRead ? kLoginFull : rightsValue >= rights::kWebUpload ? kLoginLimited : kLoginRefused;
}
int AnswerForLogin(int rightsValue) {
    return rightsValue > rights::kWebModify ? kLoginFull : rightsValue >= rights::kWebUpload ? kLoginLimited
                                                                                           : kLoginRefused;
}

// An unknown login costs as much as a known one, so that the time of an
// answer does not tell which logins exist.
void VerifyAgainstNobody(std::string_view password) {
    // The hash is made once, at the first call, and later calls cost one verification like that of
    // a known login. The result is dropped, so even the matching password logs nobody in.
    static const std::string nobody = platform::HashPassword("NoSuchAccount0");
    platform::VerifyPassword(nobody, password);
}

}  // namespace

// --- the user list ---

std::optional<User> DICOMDatabase::FindUser(std::string_view login) {
    // The account is returned as a copy, because a pointer into the list could dangle once the
    // lock is released. Changes to the copy do not reach the list.
    std::lock_guard lock(settings_.users);
    for (auto* node = settings_.users.First(); node; node = node->next)
        if (node->element.SameLogin(login)) return node->element;
    return std::nullopt;
}

std::optional<User> DICOMDatabase::GetUser(int index) {
    std::lock_guard lock(settings_.users);
    // A negative index gives no account, as does one past the end. Loops over GetUser(i) use the
    // latter as their end.
    if (index < 0) return std::nullopt;
    User* user = settings_.users.At(static_cast<std::uint32_t>(index));
    return user ? std::optional<User>(*user) : std::nullopt;
}

std::optional<User> DICOMDatabase::GetLoggedUser() {
    // settingsLock_ is taken before the list's lock, the same order as in the methods that change
    // accounts; the reverse order could deadlock with them. Holding it also keeps loggedUser and
    // the list in step, as removals adjust both under it.
    std::lock_guard settingsLock(settingsLock_);
    return GetUser(settings_.loggedUser);
}

bool DICOMDatabase::IsLoggedUserAdministrator() {
    std::optional<User> user = GetLoggedUser();
    return user && user->Rights() > rights::kSeesEverything;
}

int DICOMDatabase::CountAdministrators() {
    std::lock_guard lock(settings_.users);
    int count = 0;
    for (auto* node = settings_.users.First(); node; node = node->next)
        if (node->element.Rights() == rights::kAdministrator) ++count;
    return count;
}

std::optional<User> DICOMDatabase::LoginLocalUser(const User& user, std::string_view password) {
    // The password is checked on a copy: the list stays free meanwhile.
    std::optional<User> stored = FindUser(user.Login());
    // A known login has to match its password. An unknown one goes on only if the account passed
    // in is valid and not the guest, and is then added to the list below.
    if (stored && !stored->SameCredentials(user.Login(), password)) return std::nullopt;
    if (!stored && (!user.IsValid() || user.IsGuest())) return std::nullopt;
    std::lock_guard settingsLock(settingsLock_);
    std::lock_guard lock(settings_.users);
    int index = 0;
    auto* node = settings_.users.First();
    // The account is looked up again under the locks, since the list may have changed after the
    // copy was checked.
    for (; node && !node->element.SameLogin(user); node = node->next) ++index;
    if (!node && stored) return std::nullopt;  // removed meanwhile
    // After a search without a match, index equals the old number of accounts, which is the place
    // the new one gets: with three accounts it is 3, the fourth place.
    if (!node) node = settings_.users.Add(user);
    settings_.loggedUser = index;
    node->element.RecordLogin();
    return node->element;
}

bool DICOMDatabase::AddUser(const User& user, bool replace) {
    // The public's account is made on the spot and never stored.
    if (!user.IsValid() || user.IsGuest() || user.SameLogin(User::kGuestLogin)) return false;
    std::lock_guard settingsLock(settingsLock_);
    {
        // The list's lock ends with this block, so the settings are written under settingsLock_
        // alone.
        std::lock_guard lock(settings_.users);
        auto* node = settings_.users.First();
        while (node && !node->element.SameLogin(user)) node = node->next;
        // Without replace, an existing login is refused. The web registration depends on this:
        // otherwise anyone could register over an existing account.
        if (node && !replace) return false;
        // The account is overwritten in its place, so the order of the list and the loggedUser
        // index stay right.
        if (node) node->element.Copy(user);
        else settings_.users.Add(user);
    }
    SerializeSettings(false);
    return true;
}

bool DICOMDatabase::RemoveUser(const User& user) {
    std::lock_guard settingsLock(settingsLock_);
    {
        std::lock_guard lock(settings_.users);
        int index = 0;
        auto* node = settings_.users.First();
        for (; node && !node->element.SameLogin(user); node = node->next) ++index;
        // The account logged in at the workstation cannot be removed, as loggedUser would then
        // point at another account or past the end.
        if (!node || index == settings_.loggedUser) return false;
        settings_.users.Remove(static_cast<std::uint32_t>(index));
        // Accounts behind the removed one move up by one. With loggedUser at 3 and account 1
        // removed, the same person is now at 2.
        if (index < settings_.loggedUser) --settings_.loggedUser;
    }
    // Sessions hold only the login, so one left open would come back to life if an account with
    // the same login were added later.
    webSessions_.CloseAll(user.Login());
    SerializeSettings(false);
    return true;
}

int DICOMDatabase::PurgeUsers() {
    std::lock_guard settingsLock(settingsLock_);
    // This runs before the list's lock is taken, because it goes through the database for every
    // account and locks the list itself when it needs to.
    UpdateUserSizes(nullptr);
    std::vector<User> removed;
    {
        std::lock_guard lock(settings_.users);
        // After a removal the next account has moved to the same index, so i advances only past
        // accounts that stay. The last remaining account is never removed, even if it is unused.
        for (int i = 0; settings_.users.Count() > 1 && i <= settings_.users.LastIndex();) {
            const User& user = *settings_.users.At(static_cast<std::uint32_t>(i));
            if (user.IsActive() || i == settings_.loggedUser) {
                ++i;
                continue;
            }
            // The copy has to be made before the removal, which ends the life of the element that
            // user refers to. The loop further down needs it for the sessions and the alert.
            removed.push_back(user);
            settings_.users.Remove(static_cast<std::uint32_t>(i));
            if (i < settings_.loggedUser) --settings_.loggedUser;
        }
    }
    // settingsLock_ is still held here, so the alert cannot change while it is read by reference.
    const EmailAlert& alert = settings_.emailAlerts[kAlertRemoved];
    for (const User& user : removed) {
        webSessions_.CloseAll(user.Login());
        if (alert.on) SendEmail(user, alert.text.c_str());
    }
    SerializeSettings(false);
    return static_cast<int>(removed.size());
}

// The export holds the accounts' personal data: in the database folder it is
// the owner's only; a file the user names follows the user's umask.
int DICOMDatabase::WriteUserList(const char* path) {
    // The first line comes from an empty account and the flag true; the accounts follow with
    // false, one line each.
    std::string text = User().StatisticsLine(true);
    int count = 0;
    {
        std::lock_guard lock(settings_.users);
        for (auto* node = settings_.users.First(); node; node = node->next, ++count)
            text += node->element.StatisticsLine(false);
    }
    // Without accounts no file is written, and an existing one stays as it is. The result is also
    // 0 for an empty path and for a failed write.
    if (count == 0) return 0;
    std::filesystem::path file = path ? std::filesystem::path(path) : Folder() / kUserListFileName;
    if (file.empty()) return 0;
    const platform::AtomicWriteOptions options = path ? platform::AtomicWriteOptions{} : platform::kOwnerOnlyWrite;
    return platform::WriteFileAtomically(file, text, options) ? count : 0;
}

// The query is narrowed to what the account has access to, whatever its rights there. If that
// cannot be done, the size is 0 and nothing is counted.
int DICOMDatabase::ComputeUserSize(const User& user, double& megabytes) {
    megabytes = 0;
    DICOMRecord query;
    if (!SetUserAccess(query, user, kAccessAnyRights, rights::kMax)) return 0;
    return ComputeSize(query, megabytes);
}

// A null user means all accounts. They are copied first, so the list is not locked while the sizes
// are computed. A file that two accounts can reach counts for both: ten shared files add 20 to the
// total.
int DICOMDatabase::UpdateUserSizes(const User* user) {
    std::vector<User> accounts;
    if (user) accounts.push_back(*user);
    else
        for (int i = 0; std::optional<User> stored = GetUser(i); ++i) accounts.push_back(*stored);
    int total = 0;
    for (const User& account : accounts) {
        double megabytes = 0;
        int files = ComputeUserSize(account, megabytes);
        total += files;
        // The account is looked up again by its login, as it may have moved or gone since the copy
        // was made. If it is gone, its figures are dropped.
        std::lock_guard lock(settings_.users);
        for (auto* node = settings_.users.First(); node; node = node->next)
            if (node->element.SameLogin(account)) node->element.SetUsage(files, files > 0 ? megabytes : 0);
    }
    return total;
}

int DICOMDatabase::SendAlertToAllUsers() {
    EmailAlert alert;
    {
        std::lock_guard settingsLock(settingsLock_);
        // The alert is copied so that settingsLock_ is not held while going through the accounts.
        alert = settings_.emailAlerts[kAlertEveryone];
    }
    if (!alert.on) return 0;
    int sent = 0;
    for (int i = 0; std::optional<User> user = GetUser(i); ++i)
        if (SendEmail(*user, alert.text.c_str())) ++sent;
    return sent;
}

// No mail leaves this station through the database: nothing is sent, and so
// nothing is counted as sent.
bool DICOMDatabase::SendEmail(const User&, const char*) { return false; }

bool DICOMDatabase::SendAdministratorAlert(const char* message) {
    AlertAccount account;
    {
        std::lock_guard settingsLock(settingsLock_);
        // The mail account is copied under the lock and used after it, so sending does not block
        // the settings. The copy holds the password and is therefore wiped, which has to come
        // after the send.
        account = {settings_.alertAddress, settings_.emailFrom, settings_.alertAccountPassword};
    }
    bool sent = User::SendAdministratorAlert(
        account, [this](const User& to, const char* text) { return SendEmail(to, text); }, message);
    platform::WipeText(account.password);
    return sent;
}

// --- the web login ---

int DICOMDatabase::LoginUser(const char* login, const char* password, bool registerUser, User* out) {
    if (!login) return kLoginRefused;
    // The guest login is settled before names and passwords are checked. It needs no password,
    // cannot be registered and gets limited access at most, and only while guest access is
    // switched on.
    if (std::strcmp(login, User::kGuestLogin) == 0) {
        if (registerUser || !settings_.webGuestAccess) return kLoginRefused;
        if (out) *out = User::Guest();
        return kLoginLimited;
    }
    // Neither a login nor a password that breaks the rule is looked at
    // further; a missing password is an empty one.
    if (!User::IsValidName(login) || !User::IsValidName(password ? password : "")) return kLoginRefused;
    if (registerUser) {
        if (!settings_.webRegistration) return kLoginRefused;
        User account;
        // A new account starts without rights. AddUser is told not to replace, so a login already
        // taken is refused and its account stays unchanged.
        account.Set(login, password, rights::kNone);
        if (!AddUser(account, false)) return kLoginRefused;
        LogServerLine(std::string("WEB registration: the new account \"") + login + "\" waits for an administrator");
        // The account is read back from the list, so the answer rests on the rights actually
        // stored there.
        std::optional<User> stored = FindUser(login);
        if (!stored) return kLoginRefused;
        if (out) *out = *stored;
        return AnswerForRegistered(stored->Rights());
    }
    // During a pause the login is refused before its password is looked at, so even the right
    // password has to wait. This comes before the lookup and so holds for unknown logins too.
    if (loginThrottle_.Wait(login) > 0) return kLoginRefused;
    std::optional<User> stored = FindUser(login);
    // For an unknown login the comma expression spends the time of a verification and then yields
    // false.
    bool verified = stored ? stored->SameCredentials(login, password) : (VerifyAgainstNobody(password), false);
    if (!verified) {
        int failures = loginThrottle_.Failed(login);
        // The first few failures stay out of the log. From kFreeFailures in a row on, each one is
        // logged with the pause that follows it.
        if (failures >= LoginThrottle::kFreeFailures)
            LogServerLine("WARNING: web login: " + std::to_string(failures) + " failed attempts in a row for \"" +
                          login + "\"; its next check waits " +
                          std::to_string(LoginThrottle::PauseAfter(failures)) + " s");
        return kLoginRefused;
    }
    loginThrottle_.Succeeded(login);
    {
        // The password was checked on a copy, so the login is now recorded in the list's own
        // entry. Copying that entry back gives the caller the account with this login included.
        std::lock_guard lock(settings_.users);
        for (auto* node = settings_.users.First(); node; node = node->next)
            if (node->element.SameLogin(login)) {
                node->element.RecordLogin();
                stored = node->element;
            }
    }
    if (out) *out = *stored;
    return AnswerForLogin(stored->Rights());
}

// The session keeps the login and not the account, so ResumeWebSession can answer by the rights
// the account has at that moment.
std::string DICOMDatabase::OpenWebSession(const User& user) { return webSessions_.Open(user.Login()); }

// The account is read anew each time: changed rights count from the next request on, and a removed
// account is refused. Switching guest access off also ends the use of guest sessions that are
// already open.
int DICOMDatabase::ResumeWebSession(const std::string& token, User* out) {
    std::optional<std::string> login = webSessions_.Find(token);
    if (!login) return kLoginRefused;
    if (*login == User::kGuestLogin) {
        if (!settings_.webGuestAccess) return kLoginRefused;
        if (out) *out = User::Guest();
        return kLoginLimited;
    }
    std::optional<User> stored = FindUser(*login);
    if (!stored) return kLoginRefused;
    if (out) *out = *stored;
    return AnswerForLogin(stored->Rights());
}

void DICOMDatabase::CloseWebSession(const std::string& token) { webSessions_.Close(token); }

// --- sharing ---

int DICOMDatabase::ShareStudy(const char* studyUID, const User& grantor, bool add, const char* targetLogin) {
    if (!grantor.IsValid() || !studyUID) return -1;
    // Without a target login the study is shared with the guest account, that is, with everyone
    // who may use it. A login that is given but unknown is an error, not the public.
    std::optional<User> target = targetLogin && *targetLogin ? FindUser(targetLogin) : User::Guest();
    if (!target) return -1;
    DICOMRecord query;
    query.SetField(rec::StInstUID, studyUID);
    return ShareStudies(query, *target, add, &grantor);
}

// The result is the number of studies changed; -1 means that the request was refused or the query
// failed. Without a grantor no rights are checked. With one, the grantor needs kRightsToShare in
// general and again for each study.
int DICOMDatabase::ShareStudies(DICOMRecord& query, const User& target, bool add, const User* grantor) {
    if (!target.IsValid()) return -1;
    if (grantor && (!grantor->IsValid() || grantor->Rights() < kRightsToShare || grantor->SameLogin(target)))
        return -1;
    // The query is copied because its level and access field are changed here, and the caller's
    // record should stay as it was.
    DICOMRecord studyQuery(query);
    studyQuery.SetLevel(kLevelStudy);
    if (grantor) SetUserAccess(studyQuery, *grantor, kAccessAnyRights, rights::kMax);
    else studyQuery.SetField(rec::StAdmin, "");
    Array<DICOMRecord> studies;
    FindRecords(studyQuery, studies, kQueryDistinct, 0);
    // A failed query leaves an empty list, which would otherwise be reported as 0 studies changed.
    if (QueryFailed()) return -1;
    int changed = 0;
    for (auto* node = studies.First(); node; node = node->next) {
        DICOMRecord& study = node->element;
        int granted = target.Rights();
        if (grantor) {
            int grantorRights = 0;
            // The query lets through studies the grantor can access with any rights, so each
            // study's own entry is checked here. A study where the grantor may only read is passed
            // over, also when sharing is to be withdrawn.
            if (grantor->FindInAccessList(study.GetField(rec::StAdmin), grantorRights) < 0 ||
                grantorRights < kRightsToShare)
                continue;
            // A grantor passes on reading rights only, whatever rights the target account has.
            // Without a grantor the target's own rights go into the entry.
            granted = kSharedRights;
        }
        std::string list;
        if (add) {
            // SetUserAccess changes the access field of this local record; the new list is read
            // from there and stored below.
            if (!SetUserAccess(study, target, kAccessEntry, granted)) continue;
            list = study.GetField(rec::StAdmin);
        } else {
            list = study.GetField(rec::StAdmin);
            // If the target has no entry to remove, the study is passed over and not counted as
            // changed.
            if (!target.RemoveAccessEntry(list)) continue;
        }
        if (SetStudyAccessList(study.GetField(rec::StInstUID), list)) ++changed;
    }
    return changed;
}

// --- uploads ---

bool DICOMDatabase::StoreUploadedObject(DICOMObject& dataSet, const User& user, const char* description,
                                        const char* patientName) {
    if (!user.IsValid()) return false;
    // The record holds just the values that are to replace those in the data set. A null
    // description or patient name leaves the data set's own.
    DICOMRecord record;
    if (description) record.SetField(rec::StDescr, description);
    if (patientName) record.SetField(rec::PatName, patientName);
    const std::pair<int, bool (DICOMObject::*)(char*)> keys[] = {{rec::StInstUID, &DICOMObject::GetStudyInstanceUID},
                                                                 {rec::SerInstUID, &DICOMObject::GetSeriesInstanceUID},
                                                                 {rec::ImgSOPInstUID, &DICOMObject::GetSOPInstanceUID}};
    for (const auto& [field, get] : keys) {
        std::string uid = ReadUID(dataSet, get);
        // One missing UID refuses the upload while the data set is still unchanged, as it is
        // written to only after the loop.
        if (uid.empty()) return false;
        // Images of one study keep a common study UID, and a repeated upload gets the same UIDs
        // again. The login is part of the name, so uploads of the same images by two accounts stay
        // apart.
        record.SetField(field, UploadUID(user.Login(), uid));
    }
    // The new values have to be in the data set before it is stored, so that the file and its row
    // carry the same UIDs.
    record.ApplyToObject(dataSet);
    if (!AddObject(dataSet, nullptr, false)) return false;
    // The access list lives in the database only: the owner's entry is
    // added to what the study's list holds.
    const char* studyUID = record.GetField(rec::StInstUID);
    DICOMRecord query;
    query.SetField(rec::StInstUID, studyUID);
    query.SetLevel(kLevelStudy);
    Array<DICOMRecord> rows;
    FindRecords(query, rows, kQueryDistinct, 1);
    DICOMRecord study;
    // The study's present list is the starting point. Beginning with an empty one would drop the
    // entries of others when a further image of a shared study is uploaded.
    if (rows.Count() > 0) study.SetField(rec::StAdmin, rows.First()->element.GetField(rec::StAdmin));
    // False can also mean that the object is stored but the owner's entry could not be written.
    return SetUserAccess(study, user, kAccessEntry, kMaxUploadRights) &&
           SetStudyAccessList(studyUID, study.GetField(rec::StAdmin));
}

bool DICOMDatabase::StoreUploadedObjects(Array<DICOMObject>& dataSets, const User& user, const char* description,
                                         const char* patientName) {
    bool any = false;
    // The call stands before the "or", so that each object is tried: the other way round, the
    // first success would skip the rest.
    for (auto* node = dataSets.First(); node; node = node->next)
        any = StoreUploadedObject(node->element, user, description, patientName) || any;
    return any;
}

// --- alert and notification settings ---

void DICOMDatabase::SetServerURL(const char* text) {
    std::lock_guard lock(settingsLock_);
    // A null text leaves the setting as it is, while an empty one clears it. The other text
    // setters below work the same way.
    if (text) settings_.serverURL = Cut(text, kMaxServerURL);
}

void DICOMDatabase::SetEmailFrom(const char* text) {
    std::lock_guard lock(settingsLock_);
    if (text) settings_.emailFrom = Cut(text, kMaxEmailFrom);
}

void DICOMDatabase::SetEmailTitle(const char* text) {
    std::lock_guard lock(settingsLock_);
    if (text) settings_.emailTitle = Cut(text, kMaxEmailTitle);
}

void DICOMDatabase::SetEmailSignature(const char* text) {
    std::lock_guard lock(settingsLock_);
    if (text) settings_.emailSignature = Cut(text, kMaxEmailSignature);
}

void DICOMDatabase::SetEmailAlertText(int index, const char* text) {
    std::lock_guard lock(settingsLock_);
    // There are three alerts, 0 to 2. Any other index is ignored, as is a null text.
    if (index >= 0 && index < 3 && text) settings_.emailAlerts[static_cast<std::size_t>(index)].text = Cut(text, kMaxAlertText);
}

void DICOMDatabase::SetEmailAlertEnabled(int index, bool on) {
    std::lock_guard lock(settingsLock_);
    if (index >= 0 && index < 3) settings_.emailAlerts[static_cast<std::size_t>(index)].on = on;
}

bool DICOMDatabase::IsEmailAlertEnabled(int index) {
    std::lock_guard lock(settingsLock_);
    // An index outside 0 to 2 is answered with false, like an alert that is switched off.
    return index >= 0 && index < 3 && settings_.emailAlerts[static_cast<std::size_t>(index)].on;
}

bool DICOMDatabase::SetAddRemoveServer(const char* host) {
    if (!host) return false;
    std::lock_guard lock(settingsLock_);
    // Only the host is set here; whether it is used is a separate switch. A null host is refused
    // with false and changes nothing, and a long one is cut without notice.
    settings_.addRemoveServer = Cut(host, kMaxAddRemoveHost);
    return true;
}

void DICOMDatabase::EnableAddRemoveServer(bool on) {
    std::lock_guard lock(settingsLock_);
    settings_.addRemoveServerOn = on;
}

bool DICOMDatabase::IsAddRemoveServerEnabled() {
    std::lock_guard lock(settingsLock_);
    return settings_.addRemoveServerOn;
}

}  // namespace ws
