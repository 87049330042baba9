// The workstation's settings files as the start-up reads them from the
// data folder: "app.dat" in its XML or its legacy tagged form (first byte
// even), or, beside a missing "app.dat", the legacy templates "xmltmpl.txt"
// (first byte odd); then the early read and a save of what was loaded.

#include <cstdint>
#include <filesystem>

#include "TempInput.h"
#include "ws/app/AppSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::filesystem::path folder = fuzzsupport::InputFolder();
    std::error_code ec;
    for (const char* name : {ws::kSettingsFileName, ws::kTemplatesFileName, ws::kLegacyTemplatesFileName})
        std::filesystem::remove(folder / name, ec);
    fuzzsupport::WriteInput(data + 1, size - 1, (data[0] & 1) ? ws::kLegacyTemplatesFileName : ws::kSettingsFileName);
    ws::AppSettings settings;
    settings.SetDataFolder(folder);
    settings.LoadBase();
    settings.Serialize(true);
    settings.Serialize(false);
    return 0;
}
