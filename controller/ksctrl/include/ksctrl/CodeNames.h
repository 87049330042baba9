/*
 * Turns the controller's numeric codes and event states into text for logs and messages. Return
 * codes are sparse, so they are looked up by searching a table; event states run without gaps from
 * 0, so each state function indexes an array after a range check. A number without a name still
 * yields text and is no error. Nothing here changes after initialisation, and the functions need
 * no particular call order.
 */
#pragma once
// The controller's numbers with their names, for people: return codes
// (pRtnCode and OnNotify texts), "-10 StartupFailed (ConnectToReader: the
// start-up failed, or the reader could not be opened)", and the states of
// its events. The constants themselves are in IKSCtrl.h.

#include <cstdint>
#include <string>
#include <string_view>

#include "ksctrl/IKSCtrl.h"

namespace ksctrl::rtn {

struct ReturnCodeEntry {
    // The search key: the first entry with a given code wins, so a duplicate further down would
    // never be reached.
    std::int32_t code;
    // Both views point at string literals, so an entry owns no memory and the table can be
    // constexpr.
    std::string_view name;
    std::string_view meaning;
};

// Codes written as plain numbers have no constant in IKSCtrl.h. The order of entries does not
// affect the lookup.
inline constexpr ReturnCodeEntry kReturnCodeTable[] = {
    {kSuccess, "Success", "success"},
    {kLocked, "Locked", "ConnectToReader: the interface is locked; GetExamTypes: the name list could not be made"},
    {-2, "NoEnabledExam", "GetExamTypes: the exam file holds no enabled exam"},
    {-4, "NoExamFile", "GetExamTypes: the exams folder is not set, or \"Tessaro.exm\" is not in it"},
    {-5, "ExamFileDamaged", "GetExamTypes: the exam file's length or CRC-32 does not match"},
    {-6, "ExamFileNoMemory", "GetExamTypes: no memory for the exam file"},
    {-7, "ExamFileNotOpened", "GetExamTypes: the exam file cannot be opened"},
    {-8, "ExamFileNotRead", "GetExamTypes: the exam file cannot be read whole"},
    {kWrongAccessCode, "WrongAccessCode", "EnableInterface: the access code is neither of the two"},
    {kStartupFailed, "StartupFailed", "ConnectToReader: the start-up failed, or the reader could not be opened"},
    {kStillInitializing, "StillInitializing", "ConnectToReader: the reader stayed initialising too long"},
    {kDisconnected, "Disconnected", "the reader is disconnected"},
    {kInitializing, "Initializing", "the reader is initialising"},
    {kDoorOpen, "DoorOpen", "the reader's door is open"},
    {kBusy, "Busy", "the reader is busy"},
    {kNotReadyForScan, "NotReadyForScan", "the reader is not ready, or a scan or erase is under way"},
    {kNoScanArea, "NoScanArea", "no scan area for the carousel type in the reader"},
    {kNeverReported, "NeverReported", "ConnectToReader: the reader never reported a state"},
};

inline std::string DescribeReturnCode(long long code) {
    // The 32-bit table code is widened for the comparison, so a larger argument is not cut down to
    // a false match: 4294967295 does not match -1.
    for (const ReturnCodeEntry& entry : kReturnCodeTable)
        if (entry.code == code)
            return std::to_string(code) + " " + std::string(entry.name) + " (" + std::string(entry.meaning) + ")";
    // Gaps in the table end here too, for example -3 or -11.
    return std::to_string(code) + " (not a return code of the controller)";
}

}  // namespace ksctrl::rtn

namespace ksctrl {

// "SCAN_FINISHED", "STATUS_ERROR", "ERASE_IN_PROGRESS"; "?" for a number
// that is none of them.
inline const char* ScanStateName(std::int32_t state) {
    // The position is the enum value, so the order must follow READER_SCAN_STATE.
    static const char* const names[] = {"SCAN_UNKNOWN",     "SCAN_STARTING", "SCAN_STARTING_CANCELLABLE",
                                        "SCAN_IN_PROGRESS", "SCAN_FINISHED", "SCAN_FAILED"};
    // The lower bound keeps negative numbers from indexing the array; 4 gives "SCAN_FINISHED", 6
    // gives "?".
    return state >= SCAN_UNKNOWN && state <= SCAN_FAILED ? names[state] : "?";
}

inline const char* NotifyStatusName(std::int32_t status) {
    static const char* const names[] = {"STATUS_INFO",  "STATUS_WARNING",    "STATUS_WARNING_CONNECTION",
                                        "STATUS_WARNING_INIT", "STATUS_ERROR", "STATUS_ERROR_INIT",
                                        "STATUS_REMOVE_IP",    "STATUS_IP_CLEAR"};
    // A status added after STATUS_IP_CLEAR needs both a name in the array and a new upper bound
    // here, otherwise it reads as "?".
    return status >= STATUS_INFO && status <= STATUS_IP_CLEAR ? names[status] : "?";
}

inline const char* EraseStateName(std::int32_t state) {
    static const char* const names[] = {"ERASE_UNKNOWN",  "ERASE_STARTING", "ERASE_IN_PROGRESS", "ERASE_FINISHED",
                                        "ERASE_FAILED",   "ERASE_CMD_ON",   "ERASE_CMD_OFF"};
    // ERASE_CMD_ON (5) and ERASE_CMD_OFF (6) are in range as well, though they concern the
    // client's command and not erase progress.
    return state >= ERASE_UNKNOWN && state <= ERASE_CMD_OFF ? names[state] : "?";
}

}  // namespace ksctrl
