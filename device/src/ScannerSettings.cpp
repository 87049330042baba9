/*
 * Gathers the scanner's settings from two registry hives, the simulation switch from the current
 * user's and the passwords from the local machine's. A failed read ends in a default, not in an
 * error, so the caller always gets a complete ScannerSettings.
 */
#include "ScannerSettings.h"

#include "secrets/StationSecrets.h"

#include <algorithm>

namespace vanto {

namespace reg = platform::registry;

namespace {
std::string ReadPassword(const reg::Registry& machine, const char* name, const char* fallback) {
    reg::Value value;
    // A value of another type or without data counts as missing.
    if (machine.GetValue(secrets::kDeviceKey, name, value) != reg::kSuccess || value.type != reg::ValueType::String ||
        value.data.empty())
        return fallback;
    return value.AsString();
}
}  // namespace

bool ReadSimulationSwitch(reg::Registry& currentUser) {
    bool created = false;
    if (currentUser.CreateKey(kSimulationKey, &created) != reg::kSuccess) return false;
    if (created) {
        // The result is ignored, since simulation is off for this call either way.
        currentUser.SetBinary(kSimulationKey, kSimulationValue, {0, 0, 0, 0});
        return false;
    }
    reg::Value value;
    if (currentUser.GetValue(kSimulationKey, kSimulationValue, value) != reg::kSuccess) return false;
    // Looks at no more than the first four bytes; a shorter value is read as far as it goes, and
    // an empty one means off.
    return std::any_of(value.data.begin(), value.data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4, value.data.size())),
                       [](std::uint8_t b) { return b != 0; });
}

ScannerSettings ReadScannerSettings(reg::Registry& currentUser, const reg::Registry& localMachine) {
    ScannerSettings settings;
    settings.simulation = ReadSimulationSwitch(currentUser);
    settings.fullAccessPassword = ReadPassword(localMachine, secrets::kFullIoPasswordValue, "");
    settings.limitedAccessPassword =
        ReadPassword(localMachine, secrets::kLimitedIoPasswordValue, secrets::kDefaultLimitedIoPassword);
    return settings;
}

}  // namespace vanto
