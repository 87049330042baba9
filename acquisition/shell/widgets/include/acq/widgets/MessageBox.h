#pragma once
// Message boxes of the program: one question through the process's prompt
// form (platform::CurrentPrompt, the GUI form in the program, an answering
// form in tests), from any thread.

#include "platform/Prompt.h"

#include <string>

namespace widgets {

platform::PromptAnswer MessageBox(const std::string& text,
                                  platform::PromptButtons buttons = platform::PromptButtons::Ok,
                                  platform::PromptIcon icon = platform::PromptIcon::None,
                                  const std::string& title = "Tessaro");
// The text of a string-table entry.
platform::PromptAnswer MessageBox(int stringId, platform::PromptButtons buttons = platform::PromptButtons::Ok,
                                  platform::PromptIcon icon = platform::PromptIcon::None);

}  // namespace widgets
