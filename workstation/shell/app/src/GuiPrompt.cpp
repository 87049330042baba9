/*
 * Shows a message box for a prompt request and turns the button pressed into a platform answer.
 * Ask can be called from any thread: on the application's own thread it shows the box directly,
 * otherwise it hands the work to that thread and waits. Where no box can be shown, the caller gets
 * the declining answer for its button set.
 */
#include "ws/app/GuiPrompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace ws {
namespace {

platform::PromptAnswer AskNow(const platform::PromptRequest& request) {
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(request.title.empty() ? std::string("Kestrum") : request.title));
    box.setText(QString::fromStdString(request.text));
    switch (request.icon) {
        case platform::PromptIcon::Stop: box.setIcon(QMessageBox::Critical); break;
        case platform::PromptIcon::Question: box.setIcon(QMessageBox::Question); break;
        case platform::PromptIcon::Information: box.setIcon(QMessageBox::Information); break;
        case platform::PromptIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
        case platform::PromptIcon::None: break;
    }
    switch (request.buttons) {
        case platform::PromptButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case platform::PromptButtons::RetryAbort: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Abort); break;
        case platform::PromptButtons::RetryCancel:
            box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
            break;
        case platform::PromptButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case platform::PromptButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    }
    switch (box.exec()) {
        case QMessageBox::Yes: return platform::PromptAnswer::Yes;
        case QMessageBox::No: return platform::PromptAnswer::No;
        case QMessageBox::Retry: return platform::PromptAnswer::Retry;
        case QMessageBox::Abort: return platform::PromptAnswer::Abort;
        case QMessageBox::Cancel: return platform::PromptAnswer::Cancel;
        case QMessageBox::Ok: return platform::PromptAnswer::Ok;
        // Any result not listed above counts as declining, in the form that suits the offered
        // buttons.
        default: return platform::DecliningAnswer(request.buttons);
    }
}

}  // namespace

platform::PromptAnswer GuiPrompt::Ask(const platform::PromptRequest& request) {
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application object there is nothing to show a box with, so the request is
    // declined at once.
    if (!application) return platform::DecliningAnswer(request.buttons);
    if (QThread::currentThread() == application->thread()) return AskNow(request);
    platform::PromptAnswer answer = platform::DecliningAnswer(request.buttons);
    // The blocking call returns only after the lambda has run, so capturing locals by reference
    // holds. Made on the application's own thread it would deadlock, hence the thread check above.
    // If the call can't be delivered, the declining answer stays.
    QMetaObject::invokeMethod(application, [&] { answer = AskNow(request); }, Qt::BlockingQueuedConnection);
    return answer;
}

void GuiPrompt::CloseApplicationWithoutQuestion() {
    // Queued, so quit runs from the event loop and not inside the caller.
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace ws
