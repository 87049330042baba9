#pragma once
// The common base of the DIMSE code: sending and receiving command and data
// sets on an association with logging, checking responses and statuses,
// the toolkit-private gateway destination element (0000,1234), a progress
// callback, and the relay association of the gateway relay. SCUser is the
// requestor, SCProvider the acceptor.

#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomnet/PDU_Service.h"
#include "ws/dicomnet/RequestHandlers.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ws {

// Command fields of (0000,0100); a response adds kResponseBit.
namespace command {
inline constexpr std::uint16_t kStore = 0x0001;
inline constexpr std::uint16_t kGet = 0x0010;
inline constexpr std::uint16_t kFind = 0x0020;
inline constexpr std::uint16_t kMove = 0x0021;
inline constexpr std::uint16_t kEcho = 0x0030;
inline constexpr std::uint16_t kCancel = 0x0FFF;
inline constexpr std::uint16_t kResponseBit = 0x8000;
// (0000,0800): whether a data set follows the command.
inline constexpr std::uint16_t kNoDataSet = 0x0101;
inline constexpr std::uint16_t kDataSetFollows = 0x0102;
}  // namespace command

// Command elements (group 0000).
namespace cmd {
inline constexpr std::uint16_t kAffectedSOPClass = 0x0002, kCommandField = 0x0100, kMessageID = 0x0110,
                               kRespondedMessageID = 0x0120, kMoveDestination = 0x0600, kPriority = 0x0700,
                               kDataSetType = 0x0800, kStatus = 0x0900, kErrorComment = 0x0902,
                               kAffectedSOPInstance = 0x1000, kRemaining = 0x1020, kCompleted = 0x1021,
                               kFailed = 0x1022, kWarnings = 0x1023, kMoveOriginatorTitle = 0x1030,
                               kMoveOriginatorMessageID = 0x1031, kGatewayDestination = 0x1234;
}  // namespace cmd

// The outcome of a requestor's operation, as its final response told it.
struct DimseResult {
    bool exchanged = false;        // a final response arrived (or a cancel ended the wait)
    std::uint16_t status = 0xFFFF; // of the final response
    std::uint16_t remaining = 0, completed = 0, failed = 0, warnings = 0;  // C-MOVE and C-GET
    std::uint32_t matches = 0;     // C-FIND results kept
    StatusClass Class() const { return ClassifyStatus(status); }
    // Done, with or without a warning.
    bool Succeeded() const {
        return exchanged && (Class() == StatusClass::Success || Class() == StatusClass::Warning);
    }
};

// Progress callback codes.
namespace progress {
inline constexpr int kConnecting = 1, kConnectFailed = 2, kSending = 3, kSent = 4, kCompleted = 5,
                     kCancelSent = 7, kPollCancel = 9;
}  // namespace progress

class ServiceClass {
public:
    // Returns non-zero on kPollCancel to ask for a cancel.
    using Progress = std::function<int(int code, int value)>;

    explicit ServiceClass(int logChannel) : logChannel_(logChannel) {}
    virtual ~ServiceClass() = default;

    void SetProgress(Progress callback) { progress_ = std::move(callback); }
    // The association C-STOREs are forwarded to instead of being stored
    // (the gateway relay of a C-GET); not owned.
    void SetRelayAssociation(PDU_Service* association) { relay_ = association; }
    PDU_Service* RelayAssociation() const { return relay_; }
    int LogChannel() const { return logChannel_; }
    void SetLogChannel(int channel) { logChannel_ = channel; }

    // Sends a command and, when given, its data set (both are emptied) on
    // one presentation context; false when either could not be sent.
    bool SendMessage(PDU_Service& association, DICOMObject* command, DICOMObject* data, const char* label);
    // Receives a command and, when given, a data set.
    bool ReceiveMessage(PDU_Service& association, DICOMObject* command, DICOMObject* data, const char* label);
    // 0 failed, 1 a response without data set, 2 with one.
    int ReceiveResponse(PDU_Service& association, DICOMObject& response, DICOMObject& data, std::uint16_t field,
                        std::uint16_t messageID, const char* label);
    bool CheckResponse(DICOMObject& response, std::uint16_t field, std::uint16_t messageID);
    // Logs the status line; true for success, pending, cancel and warnings.
    bool CheckStatus(DICOMObject& response);
    // False (with "ERROR: No data") when the request announces no data set.
    bool HasData(DICOMObject& request);
    // Adds (0000,1234) unless the title is empty or names one of the
    // association's own titles.
    bool AddGatewayDestination(DICOMObject& command, const char* title, PDU_Service& association);
    // 0 patient root, 1 study root, 2 patient/study only, from (0000,0002).
    static int QueryRoot(DICOMObject& request);

    void Log(const char* text) const;
    // Whether a progress line made of label and peer (fixed words between
    // them) would reach the log: when not, it is not even made.
    static bool ShowsLine(const char* label, const std::string& peer);
    void LogObject(DICOMObject& dataSet) const;
    int CallProgress(int code, int value) const;

    // Storage activity for the main window: 1 and 2 around a send, 3 and 4
    // around a receive (set once by the application; none by default).
    static void SetActivityNotifier(std::function<void(int code)> notifier);
    static void NotifyMainWindow(int code);

protected:
    int logChannel_;
    PDU_Service* relay_ = nullptr;
    Progress progress_;
};

// Small helpers to build and read command sets.
void PutUShort(DICOMObject& set, std::uint16_t group, std::uint16_t element, std::uint16_t value);
void PutText(DICOMObject& set, std::uint16_t group, std::uint16_t element, const char* text, std::uint16_t vr);
std::string GetText(DICOMObject& set, std::uint16_t group, std::uint16_t element);

}  // namespace ws
