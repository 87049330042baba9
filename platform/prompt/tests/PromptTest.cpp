/*
 * Tests the silent and the answering prompt, and the switch between them through the process-wide
 * pointer.
 */
#include "platform/Prompt.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(SilentPrompt, DeclinesEveryQuestion) {
    SilentPrompt prompt;
    struct Case { PromptButtons buttons; PromptAnswer expected; };
    for (Case c : {Case{PromptButtons::Ok, PromptAnswer::Ok},
                   Case{PromptButtons::RetryAbort, PromptAnswer::Abort},
                   Case{PromptButtons::RetryCancel, PromptAnswer::Cancel},
                   Case{PromptButtons::YesNo, PromptAnswer::No}})
        EXPECT_EQ(prompt.Ask({"t", "x", c.buttons, PromptIcon::Stop}), c.expected);
}

TEST(AnsweringPrompt, AnswersInOrderThenDeclinesAndRecords) {
    AnsweringPrompt prompt;
    prompt.Queue(PromptAnswer::Retry);
    EXPECT_EQ(prompt.Ask({"a", "first", PromptButtons::RetryAbort, PromptIcon::Stop}),
              PromptAnswer::Retry);
    // The one queued answer is used up, so this Cancel is the fallback for RetryCancel.
    EXPECT_EQ(prompt.Ask({"b", "second", PromptButtons::RetryCancel, PromptIcon::Stop}),
              PromptAnswer::Cancel);
    prompt.CloseApplicationWithoutQuestion();
    auto asked = prompt.Asked();
    // A wrong count ends the test here, since the lines below index both entries.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "first");
    EXPECT_EQ(asked[1].title, "b");
    EXPECT_EQ(prompt.CloseRequests(), 1);
}

TEST(CurrentPrompt, FallsBackToSilentForm) {
    AnsweringPrompt prompt;
    SetCurrentPrompt(&prompt);
    EXPECT_EQ(&CurrentPrompt(), &prompt);
    // The global pointer must be reset before the local prompt is destroyed. The EXPECT above
    // carries on after a failure, so this line is still reached.
    SetCurrentPrompt(nullptr);
    EXPECT_NE(&CurrentPrompt(), &prompt);
    EXPECT_EQ(CurrentPrompt().Ask({"", "", PromptButtons::RetryAbort, PromptIcon::None}),
              PromptAnswer::Abort);
}
