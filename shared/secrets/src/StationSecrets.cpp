/*
 * Reads, writes and compares text secrets in the machine hive and builds the maintenance password
 * on top of that: setting it hashes first and then stores, checking it reads the hash back and
 * verifies against it. Nothing is cached here, so each check goes by the current setting.
 */
#include "secrets/StationSecrets.h"

#include "platform/PasswordHash.h"
#include "platform/Registry.h"

namespace secrets {

namespace reg = platform::registry;

std::optional<std::string> ReadSecret(std::string_view key, std::string_view value) {
    reg::Value stored;
    if (reg::Registry::Open(reg::Hive::LocalMachine).GetValue(key, value, stored) != reg::kSuccess ||
        stored.type != reg::ValueType::String)
        return std::nullopt;
    std::string text = stored.AsString();
    // An empty text counts as unset, which leaves callers a single case to handle.
    if (text.empty()) return std::nullopt;
    return text;
}

long WriteSecret(std::string_view key, std::string_view value, std::string_view text) {
    return reg::Registry::Open(reg::Hive::LocalMachine).SetString(key, value, text);
}

bool SecretMatches(std::string_view setting, std::string_view given) {
    if (setting.empty() || setting.size() != given.size()) return false;
    unsigned char difference = 0;
    // Differences are gathered rather than returned at the first one: 'C' against 'c' leaves 0x20
    // set, whatever follows.
    for (std::size_t i = 0; i < setting.size(); ++i)
        difference |= static_cast<unsigned char>(setting[i] ^ given[i]);
    return difference == 0;
}

bool MaintenancePasswordSet() { return ReadSecret(kControllerKey, kMaintenancePasswordHashValue).has_value(); }

bool CheckMaintenancePassword(std::string_view typed) {
    const std::optional<std::string> hash = ReadSecret(kControllerKey, kMaintenancePasswordHashValue);
    return hash && platform::VerifyPassword(*hash, typed);
}

long SetMaintenancePassword(std::string_view password) {
    const std::string hash = platform::HashPassword(password);
    // Returning before the write leaves a previously stored hash in place.
    if (hash.empty()) return reg::kWriteFault;
    return WriteSecret(kControllerKey, kMaintenancePasswordHashValue, hash);
}

}  // namespace secrets
