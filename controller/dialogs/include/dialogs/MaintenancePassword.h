#pragma once
// The maintenance password that guards the gain and speed class
// calibration. It is a setting kept only as an Argon2id hash (libsodium's
// string form) in HKLM "SOFTWARE\Norvik\KSController", value
// "MaintenancePasswordHash"; without that value the hash of the configured
// default password applies, so a fresh installation behaves as configured.
// The password itself is never stored, logged or shown.

#include <string>
#include <string_view>

namespace ksdialogs {

inline constexpr char kMaintenancePasswordKey[] = "SOFTWARE\\Norvik\\KSController";
inline constexpr char kMaintenancePasswordHashValue[] = "MaintenancePasswordHash";
// The dialog accepts at most this many typed characters.
inline constexpr int kMaintenancePasswordMaxLength = 127;

// The Argon2id hash of the configured default maintenance password.
std::string DefaultMaintenancePasswordHash();
// The stored hash, else the default one.
std::string ReadMaintenancePasswordHash();
// Argon2id hash of `password` in libsodium's string form; empty on failure.
std::string HashMaintenancePassword(std::string_view password);
// Case-sensitive check of `typed` against `hash`; false for anything that
// is not an Argon2id hash.
bool VerifyMaintenancePassword(const std::string& hash, std::string_view typed);
// Check against the stored (or default) hash.
bool VerifyMaintenancePassword(std::string_view typed);

}  // namespace ksdialogs
