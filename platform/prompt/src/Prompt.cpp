/*
 * Answers prompts without a GUI and holds the process-wide choice of prompt. SilentPrompt, and an
 * AnsweringPrompt whose queue has run dry, take their reply from DecliningAnswer. Each
 * AnsweringPrompt has one mutex for its queue, record and counter, so a worker thread may ask
 * while a test reads the results.
 */
#include "platform/Prompt.h"

#include <atomic>

namespace platform {

namespace {

SilentPrompt g_silent;
std::atomic<IPrompt*> g_current{nullptr};

} // namespace

PromptAnswer DecliningAnswer(PromptButtons buttons) {
    switch (buttons) {
    case PromptButtons::RetryAbort: return PromptAnswer::Abort;
    case PromptButtons::RetryCancel: return PromptAnswer::Cancel;
    case PromptButtons::YesNo: return PromptAnswer::No;
    case PromptButtons::OkCancel: return PromptAnswer::Cancel;
    case PromptButtons::Ok: break;
    }
    return PromptAnswer::Ok;
}

PromptAnswer SilentPrompt::Ask(const PromptRequest& request) {
    return DecliningAnswer(request.buttons);
}

void AnsweringPrompt::Queue(PromptAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

PromptAnswer AnsweringPrompt::Ask(const PromptRequest& request) {
    std::lock_guard lock(mutex_);
    // Recorded before the queue is looked at, so questions answered by the fallback are listed
    // too.
    asked_.push_back(request);
    if (answers_.empty())
        return DecliningAnswer(request.buttons);
    PromptAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void AnsweringPrompt::CloseApplicationWithoutQuestion() {
    std::lock_guard lock(mutex_);
    ++closeRequests_;
}

std::vector<PromptRequest> AnsweringPrompt::Asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

int AnsweringPrompt::CloseRequests() const {
    std::lock_guard lock(mutex_);
    return closeRequests_;
}

IPrompt& CurrentPrompt() {
    // Loaded once: with a second load, a SetCurrentPrompt(nullptr) in between could make the
    // tested pointer null when it is used.
    IPrompt* prompt = g_current.load();
    return prompt ? *prompt : g_silent;
}

void SetCurrentPrompt(IPrompt* prompt) {
    g_current.store(prompt);
}

} // namespace platform
