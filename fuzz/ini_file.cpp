// Private-profile INI files ("KSController.ini"): sections and keys looked up
// as the controller reads its settings, then one key written back.

#include <cstdint>

#include "TempInput.h"
#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = fuzzsupport::WriteInput(data, size, "KSController.ini");
    platform::IniFile ini(path);
    ini.GetString("Settings", "EraseTime", "");
    ini.GetInt("Settings", "EraseTime", 0);
    ini.GetString("K-Series", "Family");
    ini.GetInt(" k-series ", "  family", -1);
    ini.WriteString("Settings", "EraseTime", "30");
    return 0;
}
