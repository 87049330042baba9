#pragma once
// The device server's settings in the registry stand-in:
// - HKCU "Software\NORVIK\VantorSTUB", value "boolSTUB" (4 binary bytes,
//   non-zero: simulation on); the key is made with 0 on first use.
// - HKLM "SOFTWARE\Norvik\Vanto", values "FullAccessPassword" and
//   "LimitedAccessPassword" (strings): the two I/O passwords
//   (secrets/StationSecrets.h). The limited one, which the scanner
//   controller passes, keeps its configured value when absent; without a
//   full one the full I/O level stays locked. They are compared, never
//   logged or shown.

#include "platform/Registry.h"
#include "CScanner.h"

namespace vanto {

inline constexpr char kSimulationKey[] = "Software\\NORVIK\\VantorSTUB";
inline constexpr char kSimulationValue[] = "boolSTUB";

// Off when the key cannot be opened or made, or the value is missing.
bool ReadSimulationSwitch(platform::registry::Registry& currentUser);
ScannerSettings ReadScannerSettings(platform::registry::Registry& currentUser,
                                    const platform::registry::Registry& localMachine);

}  // namespace vanto
