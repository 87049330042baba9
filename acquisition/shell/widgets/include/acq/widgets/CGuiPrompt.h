#pragma once
// The operator's answers, asked on the GUI thread (platform::IPrompt's GUI
// form). From the GUI thread a question is a modal dialog; from a worker it
// is handed to the GUI thread and the worker waits for the answer. The
// database's Retry/Abort question is CRetryAbort, every other one a
// message box.
//
// Shutdown ends every open and waiting question with its declining answer
// (Abort, Cancel, No, OK) and answers every later one so at once: a worker
// waiting for the operator can never hold up the end of the program. The
// destructor shuts down and waits until every answered worker has left Ask,
// so no worker touches the form once it is gone (a worker must not start
// asking a form that is being destroyed).

#include "platform/Prompt.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QDialog;
class QWidget;

namespace widgets {

class CGuiPrompt final : public QObject, public platform::IPrompt {
    Q_OBJECT
public:
    // Lives on the thread that makes it: the GUI thread.
    explicit CGuiPrompt(QObject* parent = nullptr);
    ~CGuiPrompt() override;

    platform::PromptAnswer Ask(const platform::PromptRequest& request) override;
    // Runs the close handler on the GUI thread (the main frame closes without
    // its question). Before there is one (start-up) it only records the
    // request, which the start-up reads with CloseRequested.
    void CloseApplicationWithoutQuestion() override;
    void SetCloseHandler(std::function<void()> handler);
    bool CloseRequested() const { return closeRequested_.load(); }

    void Shutdown();
    bool IsShutDown() const { return shutDown_.load(); }

    // The window questions are centred on (may be null).
    void SetParentWindow(QWidget* window) { parent_ = window; }

private:
    struct Pending;
    platform::PromptAnswer AskHere(const platform::PromptRequest& request);

    QPointer<QWidget> parent_;
    std::atomic<bool> shutDown_{false};
    std::atomic<bool> closeRequested_{false};
    std::function<void()> closeHandler_;  // GUI thread only
    std::mutex mutex_;
    std::vector<std::shared_ptr<Pending>> pending_;  // workers inside Ask
    std::condition_variable allLeft_;                // pending_ became empty
    std::vector<QPointer<QDialog>> open_;  // GUI thread only
};

}  // namespace widgets
