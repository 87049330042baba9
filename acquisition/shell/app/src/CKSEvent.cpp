/*
 * Turns the events of the reader control into calls on the main frame, the scan view and the
 * scanner controller. Invoke unpacks the variant arguments by position and passes them to one of
 * three handlers, chosen by the dispatch id. Each handler then switches on a state code, and a
 * code it does not know changes no scan or erase state. Scan and erase events mainly drive the
 * progress panes, while notifications mostly end in a message box and leave their text in the
 * message pane.
 */
#include "acq/app/CKSEvent.h"

#include "acq/app/CMainFrame.h"
#include "acq/app/CScannerController.h"

#include "acq/appcore/AppLog.h"
#include "acq/appcore/GetResString.h"
#include "acq/strings/StringIds.h"
#include "ksctrl/IKSCtrl.h"
#include "langres/LanguageResources.h"
#include "acq/widgets/MessageBox.h"

#include <cstdio>

namespace app {

namespace com = platform::com;

namespace {

namespace ids = strings::id;

// The resource text must hold two %s conversions, the word first and the message second. snprintf
// stops at 599 characters and terminates the text, so a long reader message is cut instead of
// running over the buffer.
std::string Format2(int id, const char* first, const std::string& second) {
    char text[600];
    std::snprintf(text, sizeof text, appcore::GetResString(id), first, second.c_str());
    return text;
}

// An argument that is missing or is not a 32-bit integer comes back as -1. Passed on as a
// percentage, -1 makes CMainFrame::ShowProgress clear its panes instead of showing a number.
std::int32_t IntArg(std::span<const com::Variant> args, std::size_t index) {
    const auto* value = index < args.size() ? args[index].If<std::int32_t>() : nullptr;
    return value ? *value : -1;
}

// BSTR texts are held as at most 259 characters.
std::string TextArg(std::span<const com::Variant> args) {
    // The text is looked for in the last argument, whatever their number: the third for scan and
    // erase events, the second for notifications. A last argument of another type gives an empty
    // text.
    const auto* text = args.empty() ? nullptr : args.back().If<com::Bstr>();
    std::string value = text ? text->Str() : std::string();
    value.resize(langres::CutLength(value));
    return value;
}

}  // namespace

CKSEvent::CKSEvent(CMainFrame& frame, CScannerController& client, IScanView& view)
    : frame_(frame), client_(client), view_(view) {}

// The return value only tells whether the id was known. The caller may pass a null result;
// otherwise it receives a 32-bit zero after a handled event and stays untouched for an unknown id.
com::HRESULT CKSEvent::Invoke(com::DISPID dispid, std::span<const com::Variant> args, com::Variant* result) {
    switch (dispid) {
    case ksctrl::kDispidOnScan: OnScan(IntArg(args, 0), IntArg(args, 1), TextArg(args)); break;
    case ksctrl::kDispidOnNotify: OnNotify(IntArg(args, 0), TextArg(args)); break;
    case ksctrl::kDispidOnErase: OnErase(IntArg(args, 0), IntArg(args, 1), TextArg(args)); break;
    default: return com::DISP_E_MEMBERNOTFOUND;
    }
    if (result) *result = com::Variant(std::int32_t{0});
    return com::S_OK;
}

// The percentage counts only while the scan is in progress; start and failure reset the panes with
// -1. A finished scan leaves the last progress on display, to be cleared by a later
// STATUS_IP_CLEAR or the next start.
void CKSEvent::OnScan(std::int32_t state, std::int32_t percentage, const std::string& message) {
    switch (state) {
    case ksctrl::SCAN_STARTING:
        view_.SetScanning(true);
        view_.MarkScanInfo(message, 1);
        frame_.ShowProgress(-1, {});
        break;
    case ksctrl::SCAN_IN_PROGRESS: frame_.ShowProgress(percentage, QString::fromStdString(message)); break;
    case ksctrl::SCAN_FINISHED:
        view_.ScanFinished(0);
        view_.ResumeAcquire(true);
        break;
    case ksctrl::SCAN_FAILED:
        view_.MarkScanInfo({}, 0);
        view_.ResumeAcquire(false);
        frame_.ShowProgress(-1, {});
        break;
    default: break;
    }
}

void CKSEvent::OnNotify(std::int32_t status, const std::string& message) {
    // Built ahead of the switch because three of its cases show it; the error cases format their
    // own text with another word.
    const std::string warning = Format2(ids::kReaderLine, appcore::GetResString(ids::kWarningWord), message);
    switch (status) {
    case ksctrl::STATUS_WARNING:
        widgets::MessageBox(warning, platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
        break;
    case ksctrl::STATUS_WARNING_CONNECTION:
        // The view and the connection light change before the box opens, as the box waits for its
        // answer and the window behind it should already show the lost connection.
        view_.ClearReaderState();
        frame_.SetScannerConnected(false);
        widgets::MessageBox(warning, platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
        view_.ResumeAcquire(false);
        break;
    case ksctrl::STATUS_WARNING_INIT:
        widgets::MessageBox(warning, platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
        // The response goes out only after the box has been answered, so the operator has seen the
        // warning by then.
        client_.ClientResponse(0);
        view_.ResumeAcquire(false);
        break;
    case ksctrl::STATUS_ERROR:
    case ksctrl::STATUS_ERROR_INIT:
        widgets::MessageBox(Format2(ids::kReaderLine, appcore::GetResString(ids::kErrorWord), message),
                            platform::PromptButtons::Ok, platform::PromptIcon::Stop);
        appcore::Log("Reader error: " + message, true);
        view_.ResumeAcquire(false);
        break;
    case ksctrl::STATUS_REMOVE_IP: view_.PostRemovePlate(); break;
    case ksctrl::STATUS_IP_CLEAR:
        view_.PostPlatePathClear();
        frame_.ShowProgress(-1, {});
        break;
    default: break;
    }
    // Runs for each status, unknown ones included. It has to follow the switch: ShowProgress(-1)
    // also clears the message pane and would wipe out a text set earlier.
    frame_.SetMessageText(QString::fromStdString(message));
}

void CKSEvent::OnErase(std::int32_t state, std::int32_t percentage, const std::string& message) {
    // The controller hears of every erase state, even those the switch passes over, and does so
    // before a failure box can hold up this call.
    client_.OnEraseEvent(state, percentage);
    switch (state) {
    case ksctrl::ERASE_IN_PROGRESS: frame_.ShowProgress(percentage, QString::fromStdString(message)); break;
    case ksctrl::ERASE_FINISHED: frame_.ShowProgress(100, {}); break;
    case ksctrl::ERASE_FAILED:
        widgets::MessageBox(Format2(ids::kEraseLine, appcore::GetResString(ids::kFailedWord), message),
                            platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
        break;
    case ksctrl::ERASE_CMD_ON: view_.SetEraseEnabled(true); break;
    case ksctrl::ERASE_CMD_OFF: view_.SetEraseEnabled(false); break;
    default: break;
    }
}

}  // namespace app
