/*
 * Passes message texts, given directly or as a string resource id, to the current prompt and
 * returns its answer; the id form takes no title.
 */
#include "acq/widgets/MessageBox.h"

#include "acq/appcore/GetResString.h"

namespace widgets {

platform::PromptAnswer MessageBox(const std::string& text, platform::PromptButtons buttons, platform::PromptIcon icon,
                                  const std::string& title) {
    return platform::CurrentPrompt().Ask({title, text, buttons, icon});
}

platform::PromptAnswer MessageBox(int stringId, platform::PromptButtons buttons, platform::PromptIcon icon) {
    return MessageBox(appcore::GetResString(stringId), buttons, icon);
}

}  // namespace widgets
