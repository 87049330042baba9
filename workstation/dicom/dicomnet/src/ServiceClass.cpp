/*
 * Carries DICOM command and data objects over an association and judges the responses that come
 * back. SendMessage and ReceiveMessage are the base: each holds the association's lock for its
 * whole run and logs what passes. ReceiveResponse builds on the latter: it reads a response
 * command, has CheckResponse compare it with the request, and fetches a data set only when the
 * command announces one. The free functions write and read single elements of a DICOMObject;
 * AddGatewayDestination and QueryRoot use the text ones. The activity notifier is one callback for
 * the whole process, kept under a mutex.
 */
#include "ws/dicomnet/ServiceClass.h"

#include "ws/dicomdata/DICOMView.h"

#include <cstring>
#include <mutex>
#include <string>

namespace ws {

namespace {

// Guards g_notifier, which one thread may replace while another is about to call it.
std::mutex g_notifierMutex;
std::function<void(int)> g_notifier;

// Titles compare as AE titles do: blanks are not part of them.
std::string Trimmed(const char* text) {
    // Null counts as empty text. Blanks inside the text stay: "  CT 1 " becomes "CT 1".
    std::string t = text ? text : "";
    while (!t.empty() && (t.back() == ' ' || t.back() == 0)) t.pop_back();
    std::size_t start = t.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : t.substr(start);
}

}  // namespace

void PutUShort(DICOMObject& set, std::uint16_t group, std::uint16_t element, std::uint16_t value) {
    auto* v = new VR(group, element, 2, true);
    v->vr = vr::US;
    if (v->data) std::memcpy(v->data, &value, 2);
    set.Push(v);
}

void PutText(DICOMObject& set, std::uint16_t group, std::uint16_t element, const char* text, std::uint16_t vr) {
    auto* v = new VR(group, element, 0, false);
    v->SetString(text ? text : "");
    v->vr = vr;  // the coder pads texts with a blank, UIDs with a zero byte
    set.Push(v);
}

std::string GetText(DICOMObject& set, std::uint16_t group, std::uint16_t element) {
    char text[1025];
    // An element that cannot be read gives the same empty string as one holding only blanks, so
    // callers cannot tell the two apart.
    if (!set.GetString(text, sizeof text, group, element)) return {};
    return Trimmed(text);
}

void ServiceClass::SetActivityNotifier(std::function<void(int)> notifier) {
    std::lock_guard<std::mutex> lock(g_notifierMutex);
    g_notifier = std::move(notifier);
}

void ServiceClass::NotifyMainWindow(int code) {
    // The callback is copied under the lock and called after the lock is released. It may
    // therefore call SetActivityNotifier itself without a deadlock, but a call already under way
    // can still reach the former callback after a replacement.
    std::function<void(int)> notifier;
    {
        std::lock_guard<std::mutex> lock(g_notifierMutex);
        notifier = g_notifier;
    }
    if (notifier) notifier(code);
}

// Zero is the neutral answer: it also stands for a missing callback.
int ServiceClass::CallProgress(int code, int value) const {
    if (!progress_) return 0;
    try {
        return progress_(code, value);
    } catch (...) {
        return 0;  // a callback that throws asks for nothing
    }
}

void ServiceClass::Log(const char* text) const {
    if (!text || !ShouldLogMessage(text)) return;
    if (DICOMViewLog* sink = LogForChannel(logChannel_)) sink->ShowLine(text);
}

// Decides whether a progress line is worth building. In errors-only mode it is built just when the
// label or the peer's title passes the message filter on its own; Log then filters the finished
// line again.
bool ServiceClass::ShowsLine(const char* label, const std::string& peer) {
    return LogType() != kLogErrorsOnly || ShouldLogMessage(label) || ShouldLogMessage(peer.c_str());
}

// Unlike Log, this applies no message filter: the object is shown whenever the channel has a log.
void ServiceClass::LogObject(DICOMObject& dataSet) const {
    if (DICOMViewLog* sink = LogForChannel(logChannel_)) sink->ShowObject(dataSet);
}

// Command and data go out under one lock, so that no other sender using the lock can slip a
// message between the two halves. The lock is released by hand, so every return added here needs
// its own Unlock.
bool ServiceClass::SendMessage(PDU_Service& association, DICOMObject* command, DICOMObject* data, const char* label) {
    association.Lock();
    const std::string peer = association.PeerTitle();
    std::string line;
    // The command goes on the context of the object it carries, when one
    // follows: of its abstract syntax, in a transfer syntax that fits it.
    std::uint8_t contextID = 0;
    if (command) {
        char sopClass[65] = {};
        TransferSyntax syntax;
        if (command->GetSOPClassUID(sopClass, true))
            contextID = association.ContextForAbstractSyntax(sopClass, syntax, data);
        else
            contextID = association.ContextForObject(*command, syntax);
        if (ShowsLine(label, peer)) Log((std::string(label) + ": Sending command to " + peer).c_str());
        LogObject(*command);
        // Data that cannot be fitted to the chosen context clears the ID, which sends the call
        // into the error branch below before the command leaves. Otherwise the peer would wait for
        // a data set that never follows.
        if (contextID && data && !association.FitDataToContext(*data, contextID)) contextID = 0;
        if (!contextID || !association.SendCommand(command, contextID)) {
            line = std::string("ERROR: ") + label + " cannot send command to " + peer;
            Log(line.c_str());
            // The caller's data object is emptied when the command fails, but not when sending the
            // data itself fails.
            if (data) data->Reset();
            association.Unlock();
            return false;
        }
    }
    if (data) {
        if (ShowsLine(label, peer)) Log((std::string(label) + ": Sending data to " + peer).c_str());
        LogObject(*data);
        if (!association.SendData(data, contextID)) {
            line = std::string("ERROR: ") + label + " cannot send data to " + peer;
            Log(line.c_str());
            association.Unlock();
            return false;
        }
    }
    association.Unlock();
    return true;
}

// Either part may be null and is then skipped. A failed command also skips the data, and the error
// line is logged once at the end for both cases.
bool ServiceClass::ReceiveMessage(PDU_Service& association, DICOMObject* command, DICOMObject* data,
                                  const char* label) {
    association.Lock();
    const std::string peer = association.PeerTitle();
    std::string line;
    if (ShowsLine(label, peer)) Log((std::string(label) + ": Waiting for response from " + peer + "...").c_str());
    bool ok = true;
    if (command) {
        ok = association.ReceiveObject(command) == 1;
        if (!ok) {
            line = std::string("ERROR: ") + label + " cannot receive command from " + peer;
        } else {
            if (ShowsLine(label, peer)) Log((std::string(label) + ": Received command from " + peer + ":").c_str());
            LogObject(*command);
            // Called for its log lines only: a failure status does not make the receive fail, so
            // callers have to look at the status themselves.
            CheckStatus(*command);
        }
    }
    if (ok && data) {
        ok = association.ReceiveObject(data) == 1;
        if (!ok) {
            line = std::string("ERROR: ") + label + " cannot receive data from " + peer;
        } else {
            if (ShowsLine(label, peer)) Log((std::string(label) + ": Received data from " + peer + ":").c_str());
            LogObject(*data);
        }
    }
    if (!ok) Log(line.c_str());
    association.Unlock();
    return ok;
}

// Returns 0 on failure or a wrong command, 1 for a response without a data set, and 2 when a data
// set was read into data as well.
int ServiceClass::ReceiveResponse(PDU_Service& association, DICOMObject& response, DICOMObject& data,
                                  std::uint16_t field, std::uint16_t messageID, const char* label) {
    if (!ReceiveMessage(association, &response, nullptr, label)) return 0;
    if (!CheckResponse(response, field, messageID)) return 0;
    if (response.GetUShort(0x0000, cmd::kDataSetType) == command::kNoDataSet) return 1;
    return ReceiveMessage(association, nullptr, &data, label) ? 2 : 0;
}

// Only a wrong command field rejects the response. A message ID that does not match is logged and
// let through.
bool ServiceClass::CheckResponse(DICOMObject& response, std::uint16_t field, std::uint16_t messageID) {
    if (response.GetUShort(0x0000, cmd::kCommandField) != field) {
        Log("ERROR: Invalid response command");
        return false;
    }
    if (response.GetUShort(0x0000, cmd::kRespondedMessageID) != messageID) Log("WARNING: Invalid response message ID");
    return true;
}

// True for success, pending and the table entries marked ok; the other codes give false. Codes
// outside the table fall through to the range checks below.
bool ServiceClass::CheckStatus(DICOMObject& response) {
    const std::uint16_t s = response.GetUShort(0x0000, cmd::kStatus);
    struct Line {
        std::uint16_t code;
        const char* text;
        bool ok;
    };
    static const Line kLines[] = {
        {0xFF01, "Status NOTE: Unsupported optional keys", true},
        {0xFE00, "Status WARNING: Operation terminated due to cancel request", true},
        {0xB006, "Status WARNING: Elements discarded", true},
        {0x0122, "Status ERROR: Unsupported SOP", false},
        {0xA701, "Status ERROR: Unable to calculate number of matches", false},
        {0xA702, "Status ERROR: Unable to perform suboperation(s)", false},
        {0xA801, "Status ERROR: Move destination unknown", false},
        {0xA900, "Status ERROR: Identifier does not match SOP class", false},
        {0xB000, "Status ERROR: Failed suboperation(s)", false},
    };
    if (s == 0x0000 || s == 0xFF00) return true;
    // Exact codes have to be tried before the ranges: 0xA701 gets its own text here, while 0xA7FF
    // is not listed and ends up under the 0xA700 mask as out of resources.
    for (const Line& line : kLines) {
        if (s == line.code) {
            Log(line.text);
            return line.ok;
        }
    }
    if ((s & 0xFF00) == 0xA700) Log("Status ERROR: Out of resources");
    else if ((s & 0xFF00) == 0xA900 || s == 0xB007) Log("Status ERROR: Data set does not match SOP class");
    else if ((s & 0xF000) == 0xC000) Log("Status ERROR: Unable to process");
    else Log("Status WARNING: Unknown problem");
    return false;
}

bool ServiceClass::HasData(DICOMObject& request) {
    if (request.GetUShort(0x0000, cmd::kDataSetType) != command::kNoDataSet) return true;
    Log("ERROR: No data");
    return false;
}

bool ServiceClass::AddGatewayDestination(DICOMObject& command, const char* title, PDU_Service& association) {
    std::string t = Trimmed(title);
    if (t.empty()) return false;
    // A destination that is already one of the two ends of this association needs no forwarding
    // element, so false here means nothing was added. Both sides are trimmed because titles may
    // come padded with blanks.
    if (t == Trimmed(association.Request().callingTitle) || t == Trimmed(association.Request().calledTitle))
        return false;
    PutText(command, 0x0000, cmd::kGatewayDestination, t.substr(0, 19).c_str(), vr::AE);
    return true;
}

// Tells the query root from the SOP class UID: 0 for patient, 1 for study, 2 for patient/study
// only. A short or unknown UID counts as study.
int ServiceClass::QueryRoot(DICOMObject& request) {
    std::string uid = GetText(request, 0x0000, cmd::kAffectedSOPClass);
    if (uid.size() <= 24) return 1;
    // The root digit follows the 24 characters of "1.2.840.10008.5.1.4.1.2.". For
    // 1.2.840.10008.5.1.4.1.2.2.1 it is '2', which gives 1.
    switch (uid[24]) {
        case '1': return 0;
        case '2': return 1;
        case '3': return 2;
        default: return 1;
    }
}

}  // namespace ws
