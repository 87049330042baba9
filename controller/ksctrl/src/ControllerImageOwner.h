#pragma once
// The controller as the owner of its image pipeline: scan parameters,
// events, message boxes through the prompt form, the pacing clock.

#include "IImageOwner.h"

namespace ksctrl {

class CKSCtrl;

class ControllerImageOwner final : public IImageOwner {
public:
    explicit ControllerImageOwner(CKSCtrl& controller) : controller_(controller) {}

    PlateParameters CurrentPlateParameters() const override;
    bool SecondPlatePending() const override;
    void SetSecondPlatePending(bool pending) override;
    void SignalPlateDone() override;
    void PostScan(std::int32_t state, const std::string& text, std::int32_t percentage) override;
    void PostNotify(std::int32_t status, const std::string& text) override;
    void SleepMs(std::int64_t ms) const override;
    std::optional<QuillonParams> ExamParameters(const std::string& protocol) const override;
    std::string ResourceText(int id) const override;
    void LogLine(const std::string& text, bool forced) const override;
    bool LibraryLogs() const override;
    std::int32_t EnhancementThreads() const override;
    void ShowMessage(int stringId) override;

private:
    CKSCtrl& controller_;
};

}  // namespace ksctrl
