#pragma once
// The secrets of this station's reader software, kept in the machine hive
// (HKLM, mode 0600, written by the installation) and read by the controller,
// the device server and the acquisition application. Every one is made at
// installation (`tools/ks-setup`), and what it guards stays locked until it
// is set: the full-access code the acquisition application passes to the
// controller included. The one exception is the limited I/O password the
// controller passes to the device server: the reader's firmware expects the
// value its makers gave it, so that stays the default of its setting.
//
//   key                               value                      guards
//   SOFTWARE\Norvik\KSController      "FullAccessCode"           the controller's full access (level 1)
//                                     "LimitedAccessCode"        its limited access (level 2)
//                                     "MaintenancePasswordHash"  the gain and speed class calibration (a hash only)
//                                     "DatabasePassword"         the usage records on a database server
//   SOFTWARE\Norvik\Vanto             "FullAccessPassword"       every low-level I/O member of the device server
//                                     "LimitedAccessPassword"    the few the controller uses
//
// Codes and passwords are compared, never logged or shown.

#include <optional>
#include <string>
#include <string_view>

namespace secrets {

inline constexpr char kControllerKey[] = "SOFTWARE\\Norvik\\KSController";
inline constexpr char kFullAccessCodeValue[] = "FullAccessCode";
inline constexpr char kLimitedAccessCodeValue[] = "LimitedAccessCode";
inline constexpr char kMaintenancePasswordHashValue[] = "MaintenancePasswordHash";
inline constexpr char kDatabasePasswordValue[] = "DatabasePassword";
inline constexpr char kDeviceKey[] = "SOFTWARE\\Norvik\\Vanto";
inline constexpr char kFullIoPasswordValue[] = "FullAccessPassword";
inline constexpr char kLimitedIoPasswordValue[] = "LimitedAccessPassword";

// The limited I/O password the reader expects unless the installation sets
// another.
inline constexpr char kDefaultLimitedIoPassword[] = "Vesmit";

// The machine hive's text value; nullopt when it is absent or empty.
std::optional<std::string> ReadSecret(std::string_view key, std::string_view value);
// Stores a text secret in the machine hive; a registry result (0: stored).
long WriteSecret(std::string_view key, std::string_view value, std::string_view text);

// Whether `given` is the secret `setting`. An unset (empty) setting matches
// nothing, not even an empty text; the comparison takes the same time
// wherever the texts differ.
bool SecretMatches(std::string_view setting, std::string_view given);

// The maintenance password: set when the machine hive holds its hash.
bool MaintenancePasswordSet();
// False whenever no password is set.
bool CheckMaintenancePassword(std::string_view typed);
// Hashes `password` and stores the hash; a registry result (0: stored).
long SetMaintenancePassword(std::string_view password);

}  // namespace secrets
