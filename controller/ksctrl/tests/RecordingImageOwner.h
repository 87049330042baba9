/*
 * Stands in for the owner of the image pipeline: a test sets the public fields that the pipeline
 * asks for, runs it, and then reads what was posted, notified, logged or shown. Nothing here takes
 * a lock, so the recorded lists may be read only when no other thread is still adding to them.
 */
#pragma once
// An owner of the image pipeline that records what the pipeline tells it
// and answers with the parameters a test sets; no sleeps.

#include "IImageOwner.h"
#include "ksctrl/IKSCtrl.h"

#include <mutex>
#include <vector>

namespace ksctrl::test {

struct PostedScan {
    std::int32_t state = 0;
    std::int32_t percentage = 0;
};

class RecordingImageOwner final : public IImageOwner {
public:
    PlateParameters parameters;
    bool secondPlate = false;
    int platesDone = 0;
    std::vector<PostedScan> posted;
    std::vector<int> messages;
    std::vector<std::string> notes;  // OnNotify texts and forced log lines
    bool libraryLogs = false;

    PlateParameters CurrentPlateParameters() const override { return parameters; }
    bool SecondPlatePending() const override { return secondPlate; }
    void SetSecondPlatePending(bool pending) override { secondPlate = pending; }
    void SignalPlateDone() override { ++platesDone; }
    void PostScan(std::int32_t state, const std::string&, std::int32_t percentage) override {
        posted.push_back({state, percentage});
    }
    void PostNotify(std::int32_t, const std::string& text) override { notes.push_back("notify: " + text); }
    // Returns at once, so the pauses of the pipeline cost a test no time.
    void SleepMs(std::int64_t) const override {}
    std::optional<QuillonParams> ExamParameters(const std::string& protocol) const override {
        // A single protocol is known; any other name takes the pipeline down its path without exam
        // parameters.
        if (protocol != "Chest_PA_Adult") return std::nullopt;
        return QuillonParams{10.0f, 2.0f, 2.0f, 0.1f, 3.2f, 0.0f, 1};
    }
    std::string ResourceText(int id) const override { return std::to_string(id); }
    void LogLine(const std::string& text, bool forced) const override {
        if (forced) logged.push_back(text);
    }
    // Mutable because LogLine is const. Lines that are not forced are dropped, so a test cannot
    // check for them here.
    mutable std::vector<std::string> logged;
    void ShowMessage(int stringId) override { messages.push_back(stringId); }
    bool LibraryLogs() const override { return libraryLogs; }

    int Count(std::int32_t state) const {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const PostedScan& p : posted) n += p.state == state;
        return n;
    }
};

}  // namespace ksctrl::test
