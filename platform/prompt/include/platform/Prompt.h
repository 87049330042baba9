#pragma once
// Questions a worker may put to the operator (Retry/Abort, Retry/Cancel,
// Yes/No, a plain message box). Widgets may only be touched on the GUI thread, so code
// that must ask goes through this interface: the GUI form makes a blocking
// queued call to the GUI thread, tests inject an answering form.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// The buttons of the question. The values are those of the Windows dialog
// results, which callers of the original dialogs compare against.
enum class PromptAnswer : int {
    Ok = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Yes = 6,
    No = 7,
};

enum class PromptButtons {
    Ok,          // a message box with an OK button
    RetryAbort,  // the database error dialog: Retry (default) or Abort
    RetryCancel, // a message box with Retry and Cancel
    YesNo,       // a message box with Yes and No
    OkCancel,    // a message box with OK and Cancel
};

enum class PromptIcon { None, Stop, Question, Information, Exclamation };

struct PromptRequest {
    std::string title;
    std::string text;
    PromptButtons buttons = PromptButtons::Ok;
    PromptIcon icon = PromptIcon::None;
};

// The answer that declines a question with these buttons: Abort, Cancel, No
// or OK. Forms answer so when nobody can be asked.
PromptAnswer DecliningAnswer(PromptButtons buttons);

class IPrompt {
public:
    virtual ~IPrompt() = default;
    // Blocks until the operator answers; may be called from any thread.
    virtual PromptAnswer Ask(const PromptRequest& request) = 0;
    // Closes the application without its "are you sure" question (the answer
    // Abort to a failed database open ends the program). Never blocks.
    virtual void CloseApplicationWithoutQuestion() = 0;
};

// Answers without anyone looking: OK, Cancel, Abort or No, and never closes the
// application. For processes without an operator (tools, services, the
// controller's worker threads) and the default until a GUI form is set.
class SilentPrompt final : public IPrompt {
public:
    PromptAnswer Ask(const PromptRequest& request) override;
    void CloseApplicationWithoutQuestion() override {}
};

// Test form: hands out queued answers in order (then a fallback answer that
// declines) and records every question and close request.
class AnsweringPrompt final : public IPrompt {
public:
    void Queue(PromptAnswer answer);
    PromptAnswer Ask(const PromptRequest& request) override;
    void CloseApplicationWithoutQuestion() override;

    std::vector<PromptRequest> Asked() const;
    int CloseRequests() const;

private:
    mutable std::mutex mutex_;
    std::deque<PromptAnswer> answers_;
    std::vector<PromptRequest> asked_;
    int closeRequests_ = 0;
};

// The process-wide form used where a caller injects none. Never null: the
// silent form until SetCurrentPrompt installs another. The caller keeps the
// installed form alive until it installs nullptr (back to the silent one).
IPrompt& CurrentPrompt();
void SetCurrentPrompt(IPrompt* prompt);

} // namespace platform
