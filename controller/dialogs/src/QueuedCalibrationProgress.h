#pragma once
// The calibration wizard's progress as the controller reports it: from any
// thread (reader events arrive on the device server's event thread), while
// widgets may only be touched on their own thread. Each call is queued to
// the wizard's thread; Qt drops a call still queued when the wizard goes.

#include "dialogs/CPMTCalibrationDialog.h"
#include "dialogs/IMaintenanceHost.h"

#include <QMetaObject>

namespace ksdialogs {

class QueuedCalibrationProgress final : public ICalibrationProgress {
public:
    explicit QueuedCalibrationProgress(CPMTCalibrationDialog& wizard) : wizard_(&wizard) {}

    void UpdatePMTCalibrationProgress(int percent, bool scanning) override {
        Queue([percent, scanning](CPMTCalibrationDialog& w) { w.UpdatePMTCalibrationProgress(percent, scanning); });
    }
    void SetReaderError() override {
        Queue([](CPMTCalibrationDialog& w) { w.SetReaderError(); });
    }
    void EnableStepButtons(bool enable) override {
        Queue([enable](CPMTCalibrationDialog& w) { w.EnableStepButtons(enable); });
    }

private:
    template <typename Call>
    void Queue(Call call) {
        CPMTCalibrationDialog* wizard = wizard_;
        QMetaObject::invokeMethod(wizard, [wizard, call] { call(*wizard); }, Qt::QueuedConnection);
    }

    CPMTCalibrationDialog* wizard_;
};

}  // namespace ksdialogs
