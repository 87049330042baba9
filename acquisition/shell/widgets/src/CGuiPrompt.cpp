/*
 * Puts questions to the operator from whichever thread asks and hands back the answer. On the
 * form's own thread Ask opens the dialog directly; a worker instead records a Pending entry,
 * queues the dialog to that thread and sleeps until the entry is answered, so the form's thread
 * must be running an event loop. mutex_ guards the list of entries and their answers. Shutdown
 * gives the declining answer to whatever is still open, and the destructor then waits for the last
 * worker to leave.
 */
#include "acq/widgets/CGuiPrompt.h"

#include "acq/widgets/CRetryAbort.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

#include <condition_variable>

namespace widgets {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;
using platform::PromptRequest;

// A worker's question while it waits for the GUI thread.
struct CGuiPrompt::Pending {
    // Kept so that Shutdown can pick the declining answer without the request.
    PromptButtons buttons = PromptButtons::Ok;
    std::condition_variable done;
    // Set once, under the form's mutex; whoever sets it first decides the answer.
    bool answered = false;
    PromptAnswer answer = PromptAnswer::Ok;
};

namespace {

QMessageBox::StandardButtons ButtonsOf(PromptButtons buttons) {
    switch (buttons) {
    case PromptButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    case PromptButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case PromptButtons::RetryAbort: return QMessageBox::Retry | QMessageBox::Abort;
    case PromptButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case PromptButtons::Ok: break;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon IconOf(PromptIcon icon) {
    switch (icon) {
    case PromptIcon::Stop: return QMessageBox::Critical;
    case PromptIcon::Question: return QMessageBox::Question;
    case PromptIcon::Information: return QMessageBox::Information;
    case PromptIcon::Exclamation: return QMessageBox::Warning;
    case PromptIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

PromptAnswer AnswerOf(int button) {
    switch (button) {
    case QMessageBox::Cancel: return PromptAnswer::Cancel;
    case QMessageBox::Abort: return PromptAnswer::Abort;
    case QMessageBox::Retry: return PromptAnswer::Retry;
    case QMessageBox::Yes: return PromptAnswer::Yes;
    case QMessageBox::No: return PromptAnswer::No;
    default: return PromptAnswer::Ok;
    }
}

// Compares with the thread the object lives on, so the form has to be created on the GUI thread.
bool OnGuiThread(const QObject* object) { return QThread::currentThread() == object->thread(); }

}  // namespace

CGuiPrompt::CGuiPrompt(QObject* parent) : QObject(parent) {}

CGuiPrompt::~CGuiPrompt() {
    Shutdown();
    // Every waiting worker is answered now, but each still takes the lock once
    // to leave Ask: the form must outlive that.
    std::unique_lock lock(mutex_);
    // Waiting releases the mutex, which lets each worker take it and remove its entry.
    allLeft_.wait(lock, [this] { return pending_.empty(); });
}

PromptAnswer CGuiPrompt::AskHere(const PromptRequest& request) {
    // A question queued before Shutdown can still arrive here after it.
    if (shutDown_) return platform::DecliningAnswer(request.buttons);
    QDialog* dialog = nullptr;
    if (request.buttons == PromptButtons::RetryAbort) {
        auto* retryAbort = new CRetryAbort(parent_);
        retryAbort->SetMessage(QString::fromStdString(request.text));
        dialog = retryAbort;
    } else {
        auto* box = new QMessageBox(IconOf(request.icon),
                                    QString::fromStdString(request.title.empty() ? "Tessaro" : request.title),
                                    QString::fromStdString(request.text), ButtonsOf(request.buttons), parent_);
        // Texts carry names and paths from outside (files, peers): never markup.
        box->setTextFormat(Qt::PlainText);
        // The safe answer is the default: a stray Enter never confirms a deletion.
        if (request.buttons == PromptButtons::YesNo) box->setDefaultButton(QMessageBox::No);
        dialog = box;
    }
    // The dialog is read after exec returns and deleted by hand below, so closing must not delete
    // it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // exec runs a nested event loop in which another queued question can open, so several dialogs
    // may be listed at once.
    open_.push_back(dialog);
    const int result = dialog->exec();
    std::erase_if(open_, [dialog](const QPointer<QDialog>& d) { return d.isNull() || d == dialog; });
    PromptAnswer answer = platform::DecliningAnswer(request.buttons);
    // A dialog that Shutdown rejected keeps the declining answer. In CRetryAbort, a result other
    // than kRetry, such as closing the window, counts as Abort.
    if (!shutDown_) {
        if (qobject_cast<CRetryAbort*>(dialog))
            answer = result == CRetryAbort::kRetry ? PromptAnswer::Retry : PromptAnswer::Abort;
        else if (auto* box = qobject_cast<QMessageBox*>(dialog))
            answer = box->clickedButton() ? AnswerOf(box->standardButton(box->clickedButton()))
                                          : platform::DecliningAnswer(request.buttons);
    }
    delete dialog;
    return answer;
}

PromptAnswer CGuiPrompt::Ask(const PromptRequest& request) {
    if (shutDown_) return platform::DecliningAnswer(request.buttons);
    if (OnGuiThread(this)) return AskHere(request);

    // Shared, because Shutdown may answer and let Ask return while the queued call is still to
    // run; the request is copied into that call for the same reason.
    auto pending = std::make_shared<Pending>();
    pending->buttons = request.buttons;
    {
        // Under Shutdown's lock: either Shutdown finds this question and
        // answers it, or this sees the flag Shutdown set.
        std::lock_guard lock(mutex_);
        if (shutDown_) return platform::DecliningAnswer(request.buttons);
        pending_.push_back(pending);
    }
    QMetaObject::invokeMethod(this, [this, pending, request] {
        // Asked without the lock, as the dialog can stay open for long and Shutdown and other
        // workers need the mutex.
        const PromptAnswer answer = AskHere(request);
        std::lock_guard lock(mutex_);
        // Shutdown may have answered meanwhile, and the worker may already have acted on it.
        if (!pending->answered) {
            pending->answer = answer;
            pending->answered = true;
            pending->done.notify_all();
        }
    }, Qt::QueuedConnection);

    std::unique_lock lock(mutex_);
    // The predicate also covers an answer given before the wait begins.
    pending->done.wait(lock, [&] { return pending->answered; });
    std::erase(pending_, pending);
    if (pending_.empty()) allLeft_.notify_all();  // while locked: the destructor may be waiting
    return pending->answer;
}

// The flag is set at once, but the handler runs later, from the event loop of the form's thread.
void CGuiPrompt::CloseApplicationWithoutQuestion() {
    closeRequested_ = true;
    QMetaObject::invokeMethod(this, [this] {
        if (closeHandler_) closeHandler_();
    }, Qt::QueuedConnection);
}

void CGuiPrompt::SetCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }

void CGuiPrompt::Shutdown() {
    {
        // Workers waiting for an answer get the declining one now; one the
        // operator has already answered keeps that answer.
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        for (const auto& pending : pending_) {
            if (pending->answered) continue;
            pending->answer = platform::DecliningAnswer(pending->buttons);
            pending->answered = true;
            pending->done.notify_all();
        }
    }
    // Widgets may be touched only on their own thread. reject merely ends the nested loop; AskHere
    // takes the dialog out of open_ later, so the list does not change during this walk.
    if (OnGuiThread(this)) {
        for (const QPointer<QDialog>& dialog : open_)
            if (dialog) dialog->reject();
    }
}

}  // namespace widgets
