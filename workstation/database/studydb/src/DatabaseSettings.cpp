#include "studydb/DatabaseSettings.h"

#include "dicomdata/DataSetUtilities.h"
#include "dicomdata/DICOMView.h"
#include "foundation/SettingsStream.h"
#include "foundation/TextHelpers.h"

#include <cstring>
#include <functional>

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
void Unflag(const std::string& stored, bool& on, std::string& text) {
    on = !stored.empty() && stored[0] != '-';
    text = stored.empty() ? std::string() : stored.substr(1);
}

bool ExchangeFlag(XML& xml, const char* name, bool& value, bool load) {
    std::int32_t v = value ? 1 : 0;
    if (!xml.ExchangeInt(name, v, load)) return false;
    value = v != 0;
    return true;
}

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

// The user's XML form (the account class reads and writes the same keys).
void UserToXML(const UserStreamRecord& user, XML& xml) {
    static const char* const kPersonal[] = {"User.Email", "User.FirstName", "User.LastName", "User.Country",
                                            "User.StProv", "User.City", "User.Street", "User.Phone",
                                            "User.Institution"};
    xml.SetValue("User.Login", user.login);
    xml.SetValue("User.Pswd", user.passwordHash);
    xml.SetValue("User.Rights", std::to_string(user.rights));
    xml.SetValue("User.LoginCount", std::to_string(user.loginCount));
    for (std::size_t i = 0; i < UserStreamRecord::kPersonalTextCount; ++i)
        if (!user.personal[i].empty()) xml.SetValue(kPersonal[i], user.personal[i]);
    xml.SetByte("User.PhysicianType", user.physicianType);
    xml.SetInt("User.nArchives", static_cast<int>(user.archives.size()));
    for (const std::string& archive : user.archives) xml.SetListItem("User.Archives", archive.c_str());
}

bool UserFromXML(XML& xml, UserStreamRecord& user) {
    const char* login = xml.GetValue("User.Login");
    const char* password = xml.GetValue("User.Pswd");
    int rights = 0;
    if (!login || !password || !xml.GetInt("User.Rights", rights)) return false;
    user.login = login;
    user.passwordHash = password;
    user.rights = static_cast<std::uint32_t>(rights);
    int count = 0;
    if (xml.GetInt("User.LoginCount", count)) user.loginCount = static_cast<std::uint32_t>(count);
    return true;
}

bool SerializeLegacyUsers(std::FILE* stream, XML& users, bool load) {
    if (!load) {
        for (int i = 0;; ++i) {
            XML item;
            if (!users.GetListItemTree(item, nullptr, i)) break;
            UserStreamRecord user;
            if (UserFromXML(item, user) && !user.Serialize(stream, false)) return false;
        }
        return true;
    }
    users.Clear();
    for (int i = 0;; ++i) {
        UserStreamRecord user;
        if (!user.Serialize(stream, true)) break;
        XML item;
        UserToXML(user, item);
        users.SetListItemTree(item, nullptr, &i, false);
    }
    return true;
}

}  // namespace

DatabaseSettings::DatabaseSettings() { SetDefaults(); }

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
}

std::string DatabaseSettings::StatusWord(const char* event) {
    const char* word = studyStatusWords.GetValue(event);
    return word ? std::string(word).substr(0, 11) : std::string();
}

int DatabaseSettings::UserCount() { return static_cast<int>(users.Root().Count()); }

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
    if (load) {
        users.Clear();
        xml.ExchangeTree(users, kUsers, true);
    } else {
        xml.ExchangeTree(users, kUsers, false);
    }
    xml.ExchangeBool("DisplayAfterLoading", displayAfterLoading, load);
    xml.ExchangeString("EmailFrom", emailFrom, load);
    xml.ExchangeString("EmailTitle", emailTitle, load);
    xml.ExchangeString("EmailSignature", emailSignature, load);
    ExchangeSubtree(xml, "EmailAlerts", load, [this, load](XML& sub) {
        for (int i = 0; i < 3; ++i) {
            EmailAlert& alert = emailAlerts[static_cast<std::size_t>(i)];
            std::string name = std::to_string(i);
            if (load) {
                if (const char* v = sub.GetValue(name.c_str())) Unflag(v, alert.on, alert.text);
            } else if (HasNonWildcard(alert.text.c_str())) {
                sub.SetValue(name.c_str(), Flagged(alert.on, alert.text));
            }
        }
    });
    xml.ExchangeString("ServerURL", serverURL, load);
    ExchangeFlag(xml, "WebServerRunning", webServerRunning, load);
    xml.ExchangeInt("WebPort", webPort, load);
    std::string server = Flagged(addRemoveServerOn, addRemoveServer);
    if (xml.ExchangeString("AddRemoveServer", server, load) == 2 && load) Unflag(server, addRemoveServerOn, addRemoveServer);
    xml.ExchangeUnsigned("AddRemovePort", addRemovePort, load);
    xml.ExchangeBool("AddRemoveEcho", addRemoveEcho, load);
    ExchangeFlag(xml, "Merge", merge, load);
    xml.ExchangeBool("AbstractSyntax.StandardOnly", abstractSyntaxStandardOnly, load);
    ExchangeFlag(xml, "UpdateStudyStatus", updateStudyStatus, load);
    ExchangeFlag(xml, "FixAliases", fixAliases, load);
    if (load || !webRetrieveAE.temporary)
        ExchangeSubtree(xml, "WebRetrieveAE", load, [this, load](XML& sub) { webRetrieveAE.SerializeXML(sub, load); });
    std::string institution = DefaultInstitution();
    if (xml.ExchangeString("DICOMObject.DefaultInstitution", institution, load) && load)
        SetDefaultInstitution(institution);
    if (load) studyStatusWords.Clear();
    xml.ExchangeTree(studyStatusWords, "ChangeStudyStatus", load, true);
    if (load) {
        std::string key;
        if (xml.GetHexValue("Anonymization.SiteKey", key)) anonymizationKey = key;
        if (!anonymizationKey.empty()) SetAnonymizationKey(anonymizationKey);
    } else if (!anonymizationKey.empty()) {
        xml.SetHexValue("Anonymization.SiteKey", anonymizationKey.data(), anonymizationKey.size());
    }
    return true;
}

bool DatabaseSettings::Serialize(std::FILE* stream, bool load) {
    if (!stream) return false;
    if (load) SetDefaults();
    std::int32_t days = diskQuotaDays, limit = diskQuotaLimit, autoDel = autoDelete, local = useDICOMForLocalAccess,
                 noLogin = disableUserLogin, logged = loggedUser, level = tsAcceptLevel;
    std::uint8_t logType = LogType();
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
    if (!SerializeLegacyUsers(stream, users, load)) return false;
    std::string alerts[3];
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
        webServerRunning = web != 0, webPort = port, merge = mergeFlag != 0, hangingProtocolAllMonitorDisplay = monitors;
        SetDefaultInstitution(institution);
    }
    return load || rest;
}

}  // namespace ws
