// The tool bar's saved layout, a binary value of the user's registry hive
// (which a person may edit by hand): read, fitted to the buttons of the
// standard tool bar, written and read back.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ws/toolbar/ToolBarLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<int> known = {32838, 32833, 32828, 32839, 32830, 32829,
                                           32785, 32836, 32834, 32837, 32841};
    std::vector<int> saved;
    if (!ws::DecodeToolBarLayout(data, size, saved)) return 0;
    const std::vector<int> usable = ws::UsableLayout(saved, known);
    if (usable.size() > saved.size()) std::abort();
    const std::vector<std::uint8_t> again = ws::EncodeToolBarLayout(usable);
    std::vector<int> read;
    if (!ws::DecodeToolBarLayout(again.data(), again.size(), read) || read != usable) std::abort();
    return 0;
}
