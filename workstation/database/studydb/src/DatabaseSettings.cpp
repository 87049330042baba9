/*
 * Holds the defaults of the database settings and moves the settings between memory and two file
 * layouts: an XML document with named items and an older binary stream whose items are known only
 * by their position. In both, one load flag turns the same statements from writing to reading, so
 * the two directions stay in step. A load first resets to the defaults and then overwrites what
 * the file supplies. Accounts are replaced as a whole under the list's lock, and passwordsUpgraded
 * tells the caller that the file should be written again. The alert account, the status words and
 * the anonymization key travel in the XML layout only.
 */
#include "ws/studydb/DatabaseSettings.h"

#include "platform/PasswordHash.h"
#include "ws/dicomdata/DICOMView.h"
#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/TextHelpers.h"
#include "ws/foundation/UserStreamRecord.h"

#include <cstring>
#include <functional>
#include <utility>

namespace ws {
namespace {

constexpr const char* kDefaultAlerts[3] = {
    "Welcome to the Teleradiology server!\nNow you can log in, and use our secure interface\nto upload, view, or share "
    "your DICOM images.",
    "We cleared your old unused account. \nPlease register for free as soon as you have \nyour images ready.",
    "",
};
constexpr const char* kDefaultSignature = "Your imaging team";
constexpr const char* kDefaultSender = "workstation@localhost";
// The user list of a settings document.
constexpr const char* kUsers = "Users";

// A flag character and a text, as the file keeps alerts and the add/remove
// peer: a blank in front for "on", "-" for "off".
std::string Flagged(bool on, const std::string& text) { return (on ? " " : "-") + text; }
// The first character is always taken as the flag and dropped, and anything but "-" means on:
// "-abc" gives off and "abc", " abc" gives on and "abc". An empty string gives off with no text.
void Unflag(const std::string& stored, bool& on, std::string& text) {
    on = !stored.empty() && stored[0] != '-';
    text = stored.empty() ? std::string() : stored.substr(1);
}

// The flag is kept as an integer, 1 or 0, and any nonzero number loads as true. When ExchangeInt
// reports failure, value is left alone, so a default set earlier survives.
bool ExchangeFlag(XML& xml, const char* name, bool& value, bool load) {
    std::int32_t v = value ? 1 : 0;
    if (!xml.ExchangeInt(name, v, load)) return false;
    value = v != 0;
    return true;
}

// Saving fills the subtree before attaching it, loading fetches it before reading. If the fetch
// does not return 2, the callback is not run and the values it would have set stay as they were.
bool ExchangeSubtree(XML& xml, const char* name, bool load, const std::function<void(XML&)>& exchange) {
    XML sub;
    if (!load) {
        exchange(sub);
        return xml.ExchangeTree(sub, name, false) != 0;
    }
    if (xml.ExchangeTree(sub, name, true) != 2) return false;
    exchange(sub);
    return true;
}

// The stream holds no count of accounts: loading replaces the list and takes records until one
// fails to read, which is the normal end and not an error. Saving does stop with false at the
// first record that cannot be written.
bool SerializeLegacyUsers(std::FILE* stream, ArrayTS<User>& users, bool& upgraded, bool load) {
    std::lock_guard<ArrayTS<User>> lock(users);
    if (!load) {
        for (auto* node = users.First(); node; node = node->next) {
            UserStreamRecord record = node->element.ToStreamRecord();
            if (!record.Serialize(stream, false)) return false;
        }
        return true;
    }
    users.RemoveAll();
    for (;;) {
        UserStreamRecord record;
        if (!record.Serialize(stream, true)) break;
        User& user = users.AddNew()->element;
        user.FromStreamRecord(record);
        // The flag is only ever raised here, so one upgraded account is enough to have the file
        // rewritten; SetDefaults lowers it before a load.
        upgraded = upgraded || user.PasswordUpgraded();
    }
    return true;
}

// The "Users" subtree: one child per account, "0", "1", ...
void SerializeUsers(XML& xml, ArrayTS<User>& users, bool& upgraded, bool load) {
    std::lock_guard<ArrayTS<User>> lock(users);
    XML list;
    if (!load) {
        int i = 0;
        for (auto* node = users.First(); node; node = node->next, ++i) {
            XML item;
            node->element.SerializeXML(item, false);
            list.SetListItemTree(item, nullptr, &i, false);
        }
        xml.ExchangeTree(list, kUsers, false);
        return;
    }
    // The list is emptied before the lookup, so a document without a "Users" subtree leaves no
    // accounts rather than the previous ones.
    users.RemoveAll();
    if (xml.ExchangeTree(list, kUsers, true) != 2) return;
    for (int i = 0;; ++i) {
        XML item;
        // The first index without an item ends the loop, whereas an item that User cannot read is
        // only skipped and the accounts after it still load.
        if (!list.GetListItemTree(item, nullptr, i)) break;
        User user;
        if (!user.SerializeXML(item, true)) continue;
        upgraded = upgraded || user.PasswordUpgraded();
        users.Add(user);
    }
}

}  // namespace

DatabaseSettings::DatabaseSettings() { SetDefaults(); }

// Runs in the constructor and at the start of both loads. It leaves the accounts, the status
// words, webRetrieveAE and the anonymization key alone, so a load has to deal with those itself.
void DatabaseSettings::SetDefaults() {
    diskQuotaDays = 120;
    diskQuotaLimit = -1;
    autoDelete = true;
    useDICOMForLocalAccess = false;
    disableUserLogin = false;
    loggedUser = 0;
    tsAcceptLevel = 10;
    displayAfterLoading = true;
    emailFrom = kDefaultSender;
    emailTitle = "Teleradiology";
    emailSignature = kDefaultSignature;
    // The first two alerts start switched on, the third off.
    for (int i = 0; i < 3; ++i) emailAlerts[static_cast<std::size_t>(i)] = {i < 2, kDefaultAlerts[i]};
    serverURL = "localhost";
    webServerRunning = false;
    webPort = 50090;
    addRemoveServerOn = false;
    addRemoveServer = "localhost";
    addRemovePort = 18110;
    addRemoveEcho = false;
    merge = false;
    abstractSyntaxStandardOnly = false;
    updateStudyStatus = true;
    fixAliases = true;
    hangingProtocolAllMonitorDisplay = 2;
    passwordsUpgraded = false;
    webGuestAccess = false;
    webRegistration = false;
    alertAddress.clear();
    platform::WipeText(alertAccountPassword);
}

std::string DatabaseSettings::StatusWord(const char* event) {
    const char* word = studyStatusWords.GetValue(event);
    // An event without a word gives an empty string. Longer words are cut to 11 characters:
    // "TRANSCRIPTION" becomes "TRANSCRIPTI".
    return word ? std::string(word).substr(0, 11) : std::string();
}

int DatabaseSettings::UserCount() { return static_cast<int>(users.Count()); }

// Results of the single exchanges are mostly ignored: an item missing from the document keeps its
// default, and the function returns true in any case. A caller therefore learns of a bad file from
// parsing it, not from here.
bool DatabaseSettings::SerializeXML(XML& xml, bool load) {
    if (load) SetDefaults();
    xml.ExchangeInt("DiskQuotaDays", diskQuotaDays, load);
    xml.ExchangeInt("DiskQuotaLimit", diskQuotaLimit, load);
    ExchangeFlag(xml, "AutoDelete", autoDelete, load);
    ExchangeFlag(xml, "UseDICOMForLocalAccess", useDICOMForLocalAccess, load);
    ExchangeFlag(xml, "DisableUserLogin", disableUserLogin, load);
    xml.ExchangeInt("LoggedUser", loggedUser, load);
    xml.ExchangeInt("PresentationContextAccept.TSAcceptLevel", tsAcceptLevel, load);
    ExchangeSubtree(xml, "DICOMViewLog", load, [load](XML& sub) { SerializeLogType(sub, load); });
    SerializeUsers(xml, users, passwordsUpgraded, load);
    xml.ExchangeBool("DisplayAfterLoading", displayAfterLoading, load);
    xml.ExchangeString("EmailFrom", emailFrom, load);
    xml.ExchangeString("EmailTitle", emailTitle, load);
    xml.ExchangeString("EmailSignature", emailSignature, load);
    ExchangeSubtree(xml, "EmailAlerts", load, [this, load](XML& sub) {
        for (int i = 0; i < 3; ++i) {
            EmailAlert& alert = emailAlerts[static_cast<std::size_t>(i)];
            std::string name = std::to_string(i);
            if (load) {
                // The alerts are stored under "0", "1" and "2"; one that is missing keeps the
                // default text and switch.
                if (const char* v = sub.GetValue(name.c_str())) Unflag(v, alert.on, alert.text);
            } else if (HasNonWildcard(alert.text.c_str())) {
                sub.SetValue(name.c_str(), Flagged(alert.on, alert.text));
            }
        }
    });
    xml.ExchangeString("ServerURL", serverURL, load);
    ExchangeFlag(xml, "WebServerRunning", webServerRunning, load);
    xml.ExchangeInt("WebPort", webPort, load);
    // Switch and address share one item, so the defaults are stored as "-localhost". The string is
    // taken apart again only when the load returned 2, otherwise both fields keep their defaults.
    std::string server = Flagged(addRemoveServerOn, addRemoveServer);
    if (xml.ExchangeString("AddRemoveServer", server, load) == 2 && load) Unflag(server, addRemoveServerOn, addRemoveServer);
    xml.ExchangeUnsigned("AddRemovePort", addRemovePort, load);
    xml.ExchangeBool("AddRemoveEcho", addRemoveEcho, load);
    ExchangeFlag(xml, "Merge", merge, load);
    xml.ExchangeBool("AbstractSyntax.StandardOnly", abstractSyntaxStandardOnly, load);
    ExchangeFlag(xml, "UpdateStudyStatus", updateStudyStatus, load);
    ExchangeFlag(xml, "FixAliases", fixAliases, load);
    // A temporary webRetrieveAE is not written to the file, but loading reads the subtree whatever
    // that mark says.
    if (load || !webRetrieveAE.temporary)
        ExchangeSubtree(xml, "WebRetrieveAE", load, [this, load](XML& sub) { webRetrieveAE.SerializeXML(sub, load); });
    // The institution is not a field of this class, so a local copy goes through the exchange and
    // is set back only after a successful load.
    std::string institution = DefaultInstitution();
    if (xml.ExchangeString("DICOMObject.DefaultInstitution", institution, load) && load)
        SetDefaultInstitution(institution);
    // SetDefaults does not clear these words, so without this line words from an earlier load
    // could outlive a document that no longer has them.
    if (load) studyStatusWords.Clear();
    xml.ExchangeTree(studyStatusWords, "ChangeStudyStatus", load, true);
    for (auto [name, flag] : {std::pair{"WebGuestAccess", &webGuestAccess}, std::pair{"WebRegistration", &webRegistration}}) {
        // The two flags are reached through load() and store(), so the exchange works on a plain
        // bool, which is stored back only if the document had a value.
        bool value = flag->load();
        if (xml.ExchangeBool(name, value, load) && load) flag->store(value);
    }
    xml.ExchangeString("EmailAlertAddress", alertAddress, load, true);
    if (load) {
        std::string password;
        if (xml.GetHexValue("EmailAlertPassword", password)) alertAccountPassword = password;
    } else if (!alertAccountPassword.empty()) {
        // Passed with its length, so a zero byte inside the password does not end it. An empty
        // password writes no item, and on loading a missing item leaves the password as
        // SetDefaults wiped it.
        xml.SetHexValue("EmailAlertPassword", alertAccountPassword.data(), alertAccountPassword.size());
    }
    if (load) {
        std::string key;
        // Without an item in the document the key already in memory stays and is set again below;
        // an empty key is never handed to SetAnonymizationKey.
        if (xml.GetHexValue("Anonymization.SiteKey", key)) anonymizationKey = key;
        if (!anonymizationKey.empty()) SetAnonymizationKey(anonymizationKey);
    } else if (!anonymizationKey.empty()) {
        xml.SetHexValue("Anonymization.SiteKey", anonymizationKey.data(), anonymizationKey.size());
    }
    return true;
}

// Nothing in this layout is named, so the order and the width of the calls are the format itself:
// moving, adding or dropping one shifts everything after it and makes existing files unreadable.
bool DatabaseSettings::Serialize(std::FILE* stream, bool load) {
    if (!stream) return false;
    if (load) SetDefaults();
    std::int32_t days = diskQuotaDays, limit = diskQuotaLimit, autoDel = autoDelete, local = useDICOMForLocalAccess,
                 noLogin = disableUserLogin, logged = loggedUser, level = tsAcceptLevel;
    std::uint8_t logType = LogType();
    // autoDel takes up two places in the stream, and on loading the second one counts. The chain
    // stops at the first failure, and a load then returns with the defaults in place and the
    // accounts untouched.
    bool ok = SerializeInt(stream, days, load) && SerializeInt(stream, limit, load) &&
              SerializeInt(stream, autoDel, load) && SerializeInt(stream, autoDel, load) &&
              SerializeLong(stream, local, load) && SerializeLong(stream, noLogin, load) &&
              SerializeInt(stream, logged, load) && SerializeInt(stream, level, load) &&
              SerializeChar(stream, logType, load);
    if (!ok) return false;
    if (load) {
        diskQuotaDays = days, diskQuotaLimit = limit, autoDelete = autoDel != 0, useDICOMForLocalAccess = local != 0;
        disableUserLogin = noLogin != 0, loggedUser = logged, tsAcceptLevel = level;
        SetLogType(logType);
    }
    if (!SerializeLegacyUsers(stream, users, passwordsUpgraded, load)) return false;
    std::string alerts[3];
    // The locals are filled from the current fields even for a load. If the file ends early, items
    // the chain never reached still hold their defaults, and Unflag below turns them back into the
    // same switch and text.
    for (int i = 0; i < 3; ++i) alerts[i] = Flagged(emailAlerts[static_cast<std::size_t>(i)].on, emailAlerts[static_cast<std::size_t>(i)].text);
    std::string server = Flagged(addRemoveServerOn, addRemoveServer);
    std::string institution = DefaultInstitution();
    std::int32_t web = webServerRunning, port = webPort, mergeFlag = merge, monitors = hangingProtocolAllMonitorDisplay;
    // The later items of older files may be missing: what is there is taken.
    bool rest = SerializeBool(stream, displayAfterLoading, load) && SerializeText(stream, emailFrom, load) &&
                SerializeText(stream, emailTitle, load) && SerializeText(stream, emailSignature, load) &&
                SerializeText(stream, alerts[0], load) && SerializeText(stream, alerts[1], load) &&
                SerializeText(stream, alerts[2], load) && SerializeText(stream, serverURL, load) &&
                SerializeLong(stream, web, load) && SerializeInt(stream, port, load) &&
                SerializeText(stream, server, load) && SerializeUnsigned(stream, addRemovePort, load) &&
                SerializeBool(stream, addRemoveEcho, load) && SerializeLong(stream, mergeFlag, load) &&
                SerializeBool(stream, abstractSyntaxStandardOnly, load) && webRetrieveAE.Serialize(stream, load) &&
                SerializeText(stream, institution, load) && SerializeInt(stream, monitors, load);
    if (load) {
        for (int i = 0; i < 3; ++i) Unflag(alerts[i], emailAlerts[static_cast<std::size_t>(i)].on, emailAlerts[static_cast<std::size_t>(i)].text);
        Unflag(server, addRemoveServerOn, addRemoveServer);
        // Copied back even when the chain stopped early: a file that ends before the port leaves
        // webPort at 50090 from SetDefaults.
        webServerRunning = web != 0, webPort = port, merge = mergeFlag != 0, hangingProtocolAllMonitorDisplay = monitors;
        SetDefaultInstitution(institution);
    }
    // A load succeeds once the fixed part and the accounts are read, however few of the later
    // items follow; a save succeeds only if every item was written.
    return load || rest;
}

}  // namespace ws
