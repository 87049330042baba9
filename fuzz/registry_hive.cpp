// A registry hive file: read (keys, values, a subtree), then changed and
// written back, as a program does with the hive it was handed.

#include <cstdint>

#include "TempInput.h"
#include "platform/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace reg = platform::registry;
    const std::filesystem::path path = fuzzsupport::WriteInput(data, size, "hive.reg");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    reg::Registry hive(path);
    std::vector<std::string> names;
    if (hive.SubKeys("", names) == reg::kSuccess && !names.empty()) {
        std::vector<std::string> values;
        hive.ValueNames(names.front(), values);
        reg::Value value;
        if (!values.empty()) hive.GetValue(names.front(), values.front(), value);
    }
    hive.SetDword("Software\\Fuzz", "seen", 1);
    hive.DeleteTree("Software\\Fuzz");
    return 0;
}
