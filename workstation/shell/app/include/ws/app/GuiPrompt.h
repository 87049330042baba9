#pragma once
// The operator's answers through message boxes: from the GUI thread at
// once, from another thread by a blocking queued call to it.

#include "platform/Prompt.h"

namespace ws {

class GuiPrompt final : public platform::IPrompt {
public:
    platform::PromptAnswer Ask(const platform::PromptRequest& request) override;
    void CloseApplicationWithoutQuestion() override;
};

}  // namespace ws
