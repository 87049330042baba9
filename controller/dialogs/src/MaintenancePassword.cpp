/*
 * Keeps the maintenance password as an Argon2id string and checks typed passwords against it. The
 * one-argument check reads the stored string and hands it to the two-argument check, which refuses
 * any text not in that form before libsodium sees it. Hashing and checking both initialise
 * libsodium on first use.
 */
#include "dialogs/MaintenancePassword.h"

#include "platform/Registry.h"

#include <sodium.h>

namespace ksdialogs {
namespace {

// Prefix of libsodium's Argon2id string form.
constexpr std::string_view kArgon2idPrefix = "$argon2id$";

// Argon2id (t=2, 64 MiB) of the configured default password; the installer
// writes the same kind of value when the clinic chooses its own.
constexpr char kDefaultHash[] =
    "$argon2id$v=19$m=65536,t=2,p=1$hsQe0aqBS47HDV6M61BDMA$k8vvSeNm/x6eKEbvv59SwG6PfJStfHMVuclZGjqHhzE";

bool SodiumReady() {
    // sodium_init returns 1 when the library is already initialised, so a negative result alone
    // means failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool IsArgon2idHash(const std::string& text) {
    // crypto_pwhash_STRBYTES counts the terminating zero, hence the strict less-than.
    return text.size() < crypto_pwhash_STRBYTES && text.compare(0, kArgon2idPrefix.size(), kArgon2idPrefix) == 0;
}

}  // namespace

std::string DefaultMaintenancePasswordHash() { return kDefaultHash; }

std::string ReadMaintenancePasswordHash() {
    namespace reg = platform::registry;
    reg::Value value;
    const reg::Registry machine = reg::Registry::Open(reg::Hive::LocalMachine);
    // The built-in hash is used when the value can't be read; an empty stored value is returned as
    // it is and then matches no password.
    if (machine.GetValue(kMaintenancePasswordKey, kMaintenancePasswordHashValue, value) != reg::kSuccess)
        return kDefaultHash;
    return value.AsString();
}

// Returns an empty string on failure, for instance when the memory for Argon2id can't be had; an
// empty hash verifies against nothing.
std::string HashMaintenancePassword(std::string_view password) {
    char out[crypto_pwhash_STRBYTES];
    if (!SodiumReady() ||
        crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return out;
}

bool VerifyMaintenancePassword(const std::string& hash, std::string_view typed) {
    if (!SodiumReady() || !IsArgon2idHash(hash)) return false;
    return crypto_pwhash_str_verify(hash.c_str(), typed.data(), typed.size()) == 0;
}

bool VerifyMaintenancePassword(std::string_view typed) {
    return VerifyMaintenancePassword(ReadMaintenancePasswordHash(), typed);
}

}  // namespace ksdialogs
