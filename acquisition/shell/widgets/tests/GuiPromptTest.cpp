/*
 * Tests the prompt that shows questions as dialogs on the GUI thread, whichever thread asks. Ask
 * blocks its caller until an answer is there, so a test first arms WhenModal with a handler that
 * will press a button, and asks afterwards. When a worker asks, the test thread must run events
 * meanwhile, since that is where the dialog appears. The later tests let Shutdown, or the end of
 * the prompt, meet a question at different moments and check that the worker gets an answer.
 */
#include "acq/widgets/CGuiPrompt.h"
#include "acq/widgets/CRetryAbort.h"

#include "screenshots/Screenshot.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace widgets {
namespace {

using platform::PromptAnswer;
using platform::PromptButtons;

// Runs the GUI thread's events until `done` or the time limit.
void PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    // The steady clock keeps the limit independent of changes to the system time. Running out of
    // time is not reported, so callers check the result themselves.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class GuiPromptTest : public ::testing::Test {
protected:
    void SetUp() override { screenshots::EnsureApplication(); }
    CGuiPrompt prompt;
};

TEST_F(GuiPromptTest, TheDatabaseQuestionIsTheRetryAbortDialog) {
    // The handler has to be in place before Ask, which returns only once the dialog is closed.
    screenshots::WhenModal<CRetryAbort>([](CRetryAbort* dialog) {
        screenshots::Save(*dialog, "CRetryAbort");
        dialog->done(CRetryAbort::kRetry);
    });
    EXPECT_EQ(prompt.Ask({"", "Failed to open database connection.", PromptButtons::RetryAbort}), PromptAnswer::Retry);
    // Rejecting the dialog counts as Abort, the answer that does not go on.
    screenshots::WhenModal<CRetryAbort>([](CRetryAbort* dialog) { dialog->reject(); });  // Escape
    EXPECT_EQ(prompt.Ask({"", "again", PromptButtons::RetryAbort}), PromptAnswer::Abort);
}

TEST_F(GuiPromptTest, MessagesAreShownAsPlainText) {
    // Starts at another value than the expected one, so the check also fails if the handler never
    // ran.
    Qt::TextFormat format = Qt::AutoText;
    screenshots::WhenModal<QMessageBox>([&](QMessageBox* box) {
        // Read inside the handler, while the box is known to exist.
        format = box->textFormat();
        screenshots::Save(*box, "MessageBox-plain-path");
        box->button(QMessageBox::Ok)->click();
    });
    prompt.Ask({"Tessaro", "Image File does not exist: /media/<i>x</i>.dcm", PromptButtons::Ok});
    EXPECT_EQ(format, Qt::PlainText);
    // Two of the reader's messages as the operator sees them.
    for (const auto& [name, text] :
         {std::pair{"MessageBox-reader-not-connected",
                    "The reader could not be connected: 4202 NoReader (no matching reader attached within 3000 ms).\n"
                    "Check that the reader is switched on and that its USB cable is plugged in, then connect again."},
          std::pair{"MessageBox-reader-erasing",
                    "The reader is erasing the last plate (25 % done, about 1 min 30 s left). Start the next scan when "
                    "it has finished."}}) {
        // The name is captured as its own QString, so the handler does not depend on the loop
        // variable.
        screenshots::WhenModal<QMessageBox>([name = QString::fromLatin1(name)](QMessageBox* box) {
            screenshots::Save(*box, name);
            box->button(QMessageBox::Ok)->click();
        });
        prompt.Ask({"Tessaro", text, PromptButtons::Ok, platform::PromptIcon::Information});
    }
}

TEST_F(GuiPromptTest, AWorkersQuestionIsAskedOnTheGuiThreadWithNoAsTheDefault) {
    // Ok is no possible answer to a yes-or-no question, so a left-over start value would show.
    std::atomic<PromptAnswer> answer{PromptAnswer::Ok};
    std::atomic<bool> done{false};
    QThread* asker = nullptr;
    screenshots::WhenModal<QMessageBox>([&](QMessageBox* box) {
        asker = QThread::currentThread();
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
        box->button(QMessageBox::Yes)->click();
    });
    std::thread worker([&] {
        answer = prompt.Ask({"Tessaro", "Delete?", PromptButtons::YesNo});
        done = true;
    });
    // Joining at once would deadlock: the worker waits for the box, and only this thread's events
    // can show it.
    PumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(answer.load(), PromptAnswer::Yes);
    // The handler runs where the box lives, so its thread is the one that asked the operator.
    EXPECT_EQ(asker, QCoreApplication::instance()->thread());
}

TEST_F(GuiPromptTest, ShutdownEndsAnOpenQuestionAndAnswersLaterOnesAtOnce) {
    std::atomic<PromptAnswer> answer{PromptAnswer::Ok};
    std::atomic<bool> done{false};
    // Shutdown is called from within the open box, without any button being pressed.
    screenshots::WhenModal<QMessageBox>([&](QMessageBox*) { prompt.Shutdown(); });
    std::thread worker([&] {
        answer = prompt.Ask({"", "Retry?", PromptButtons::RetryCancel});
        done = true;
    });
    PumpUntil([&] { return done.load(); });
    worker.join();
    // Each kind of question has its own declining answer: Cancel for RetryCancel, Abort for
    // RetryAbort, No for YesNo.
    EXPECT_EQ(answer.load(), PromptAnswer::Cancel);
    // After shutdown nobody waits, on any thread.
    std::thread late([&] { answer = prompt.Ask({"", "Retry?", PromptButtons::RetryAbort}); });
    // No events run during this join, so it ends only if Ask returns without the GUI thread.
    late.join();
    EXPECT_EQ(answer.load(), PromptAnswer::Abort);
    EXPECT_EQ(prompt.Ask({"", "Sure?", PromptButtons::YesNo}), PromptAnswer::No);
}

TEST_F(GuiPromptTest, AWorkerWaitingBeforeTheGuiThreadGetsToItIsReleasedByShutdown) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        prompt.Ask({"", "Retry?", PromptButtons::RetryAbort});
        done = true;
    });
    // The worker may not have reached Ask at the first Shutdown, or may already be waiting in it.
    // Repeating the call each millisecond covers both, and so Shutdown has to stand being called
    // many times.
    while (!done) {
        prompt.Shutdown();  // the GUI thread is busy here: no event runs
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    SUCCEED();
}

// The race of a worker's question against the end of the program, run many
// times with the shutdown shifted a little each round across the worker's
// way into Ask: the question comes back declined at once, however the two
// meet, while the GUI thread runs no event.
TEST(GuiPromptRaceTest, AWorkerAskingAsTheFormShutsDownIsAnsweredAtOnce) {
    screenshots::EnsureApplication();
    constexpr int kRounds = 400;
    for (int round = 0; round < kRounds; ++round) {
        auto prompt = std::make_unique<CGuiPrompt>();
        // A future can be waited for with a limit, which a thread's join cannot.
        std::promise<PromptAnswer> answered;
        std::future<PromptAnswer> answer = answered.get_future();
        std::atomic<bool> started{false}, go{false};
        std::thread worker([&, form = prompt.get()] {
            started = true;
            // Both sides spin instead of sleeping, so that the worker starts within a very short
            // time of the signal and the small shifts below keep their meaning.
            while (!go) {}
            answered.set_value(form->Ask({"", "Retry?", PromptButtons::RetryCancel}));
        });
        while (!started) {}
        go = true;
        // The delay runs from 0 to 49 microseconds and starts again every 50 rounds, so 400 rounds
        // try each one eight times.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(round % 50);
        while (std::chrono::steady_clock::now() < until) {}
        prompt->Shutdown();
        const bool inTime = answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        prompt.reset();  // answers a question that Shutdown missed
        // The join comes before the ASSERT, which leaves the function on failure; destroying a
        // thread that is still joinable would end the program.
        worker.join();
        ASSERT_TRUE(inTime) << "round " << round << ": the question outlived Shutdown";
        EXPECT_EQ(answer.get(), PromptAnswer::Cancel);
    }
}

// The form goes right after the operator answered a worker's question, and
// the worker, just woken, still has to leave Ask: it gets the operator's
// answer, and the form outlives the worker's last touch (a use after free
// under the sanitizers otherwise).
TEST(GuiPromptRaceTest, TheFormGoingRightAfterAnAnswerWaitsForTheWorkerAndKeepsTheAnswer) {
    screenshots::EnsureApplication();
    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        auto prompt = std::make_unique<CGuiPrompt>();
        // A plain bool is enough: the handler runs inside processEvents, on this same thread.
        bool asked = false;
        screenshots::WhenModal<QMessageBox>([&](QMessageBox* box) {
            asked = true;
            box->button(QMessageBox::Retry)->click();
        });
        // Written by the worker and read only after join, which orders the two accesses.
        PromptAnswer answer = PromptAnswer::Ok;
        std::thread worker([&, form = prompt.get()] {
            answer = form->Ask({"", "Retry?", PromptButtons::RetryCancel});
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!asked && std::chrono::steady_clock::now() < end) QCoreApplication::processEvents();
        // Destroyed as soon as the loop sees the answer given, when the worker may still be inside
        // Ask; the destructor has to wait for it.
        prompt.reset();
        worker.join();
        ASSERT_TRUE(asked) << "round " << round;
        ASSERT_EQ(answer, PromptAnswer::Retry) << "round " << round;
    }
}

TEST_F(GuiPromptTest, CloseWithoutQuestionBeforeAFrameExistsIsOnlyRecorded) {
    prompt.CloseApplicationWithoutQuestion();
    EXPECT_TRUE(prompt.CloseRequested());
    // Runs whatever the first request may have queued before a handler exists, so that it cannot
    // be counted later.
    QCoreApplication::processEvents();
    int closes = 0;
    prompt.SetCloseHandler([&] { ++closes; });
    // The second request comes from a worker; its handler call must wait for the GUI thread's
    // events.
    std::thread worker([&] { prompt.CloseApplicationWithoutQuestion(); });
    worker.join();
    // Still 0 after the join: the first request is not made up for when the handler is set, and
    // the second has not run on the worker.
    EXPECT_EQ(closes, 0);  // runs on the GUI thread
    PumpUntil([&] { return closes == 1; });
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace widgets
