#pragma once
// The settings of the study database's file "dbaseInf.dat": an XML settings
// document, or the legacy tagged binary form (read, and written only when
// XML cannot be). Values that belong to other parts of the workstation (the
// acceptor's transfer-syntax level, the web server, the log type, the
// default institution) are kept here because this file stores them; the
// application hands them on at start-up.
//
// The file holds secrets (the users' password hashes, the site's
// de-identification key, the alert account's password): it is written with
// mode 0600.

#include "ws/entities/ApplicationEntity.h"
#include "ws/foundation/ArrayTS.h"
#include "ws/foundation/XML.h"
#include "ws/users/User.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ws {

struct EmailAlert {
    bool on = false;
    std::string text;
};

struct DatabaseSettings {
    DatabaseSettings();
    // The defaults a load starts from.
    void SetDefaults();

    int diskQuotaDays = 120;
    int diskQuotaLimit = -1;  // megabytes; -1: computed from the free space
    bool autoDelete = true;
    bool useDICOMForLocalAccess = false;
    // The workstation asks its users to log in unless an administrator turns
    // it off; the first administrator's password is set at first start.
    bool disableUserLogin = false;
    int loggedUser = 0;
    int tsAcceptLevel = 10;
    bool displayAfterLoading = true;
    std::string emailFrom;
    std::string emailTitle = "Teleradiology";
    std::string emailSignature;
    std::array<EmailAlert, 3> emailAlerts;
    std::string serverURL = "localhost";
    bool webServerRunning = false;
    int webPort = 50090;
    bool addRemoveServerOn = false;
    std::string addRemoveServer = "localhost";
    std::uint32_t addRemovePort = 18110;
    bool addRemoveEcho = false;
    bool merge = false;
    bool abstractSyntaxStandardOnly = false;
    bool updateStudyStatus = true;
    bool fixAliases = true;
    int hangingProtocolAllMonitorDisplay = 2;
    ApplicationEntity webRetrieveAE;
    // The status words written into StStatus on "ARRIVE", "OPEN", "READ".
    XML studyStatusWords;
    // The accounts (items 0, 1, ... of "Users"); a load replaces the list
    // under its lock.
    ArrayTS<User> users;
    // A load hashed passwords it found in the clear: the file must be
    // written again.
    bool passwordsUpgraded = false;
    // The web login: the public "guest" account, and new accounts made by
    // the web page (stored without access until an administrator gives
    // them rights). Both off unless an administrator turns them on; the web
    // threads read them while the user interface may change them.
    std::atomic<bool> webGuestAccess{false};
    std::atomic<bool> webRegistration{false};
    // The administrator alert: its address ("EmailFrom" when this one has
    // no "@") and its account's password, which has no built-in value.
    std::string alertAddress;
    std::string alertAccountPassword;
    // The site's secret for de-identification (hexadecimal in the file).
    std::string anonymizationKey;

    // Exchange with the XML settings document (root node) or the legacy
    // stream; false when the form cannot be read or written.
    bool SerializeXML(XML& xml, bool load);
    bool Serialize(std::FILE* stream, bool load);
    // The status word of an event, empty when the event changes nothing.
    std::string StatusWord(const char* event);
    int UserCount();
};

}  // namespace ws
