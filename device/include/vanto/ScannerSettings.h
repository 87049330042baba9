#pragma once
// The device server's settings in the registry stand-in:
// - HKCU "Software\NORVIK\VantorSTUB", value "boolSTUB" (4 binary bytes,
//   non-zero: simulation on); the key is made with 0 on first use.
// - HKLM "SOFTWARE\Norvik\Vanto", values "FullAccessPassword" and
//   "LimitedAccessPassword" (strings): the two I/O passwords. Absent values
//   take the defaults the scanner controller is configured with. They are
//   compared, never logged or shown.

#include "platform/Registry.h"
#include "vanto/CScanner.h"

namespace vanto {

inline constexpr char kSimulationKey[] = "Software\\NORVIK\\VantorSTUB";
inline constexpr char kSimulationValue[] = "boolSTUB";
inline constexpr char kPasswordKey[] = "SOFTWARE\\Norvik\\Vanto";
inline constexpr char kFullAccessPasswordValue[] = "FullAccessPassword";
inline constexpr char kLimitedAccessPasswordValue[] = "LimitedAccessPassword";

// Off when the key cannot be opened or made, or the value is missing.
bool ReadSimulationSwitch(platform::registry::Registry& currentUser);
ScannerSettings ReadScannerSettings(platform::registry::Registry& currentUser,
                                    const platform::registry::Registry& localMachine);

}  // namespace vanto
