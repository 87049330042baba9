#pragma once
// The controller's event sink (_IKSCtrlEvents: OnScan, OnNotify, OnErase).
// The controller fires the events on the GUI thread, in the order it posted
// them; each becomes a step of the view's scan workflow, a text or progress
// in the main frame, a message box or a log line. A handler that shows a
// message box may be entered again for a later event while its box is open.

#include "ksctrl/IKSCtrl.h"

#include <string>

namespace app {

class CMainFrame;
class CScannerController;

// What the sink asks of the main view's scan workflow (CScanWorkflow).
class IScanView {
public:
    virtual ~IScanView() = default;
    virtual void SetScanning(bool scanning) = 0;
    virtual void MarkScanInfo(const std::string& plate, int state) = 0;
    // 1 when the image is shown.
    virtual int ScanFinished(int fromServer) = 0;
    virtual void ResumeAcquire(bool success) = 0;
    virtual void ClearReaderState() = 0;
    virtual void SetEraseEnabled(bool enabled) = 0;
    // The reader asks for the plate to be taken out by hand (0x506), and
    // says the plate path is clear (0x507); both posted to the view.
    virtual void PostRemovePlate() = 0;
    virtual void PostPlatePathClear() = 0;
};

class CKSEvent final : public ksctrl::EventSink {
public:
    CKSEvent(CMainFrame& frame, CScannerController& client, IScanView& view);

    platform::com::HRESULT Invoke(platform::com::DISPID dispid, std::span<const platform::com::Variant> args,
                                  platform::com::Variant* result) override;

    void OnScan(std::int32_t state, std::int32_t percentage, const std::string& message);
    void OnNotify(std::int32_t status, const std::string& message);
    void OnErase(std::int32_t state, std::int32_t percentage, const std::string& message);

private:
    CMainFrame& frame_;
    CScannerController& client_;
    IScanView& view_;
};

}  // namespace app
