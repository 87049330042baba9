/*
 * Makes and checks Argon2id hash strings through libsodium. Both functions make sure the library
 * is initialised and turn a failure into their ordinary negative result, an empty string or false.
 */
#include "secrets/PasswordHash.h"

#include <sodium.h>

namespace secrets {
namespace {

constexpr std::string_view kArgon2idPrefix = "$argon2id$";

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool IsArgon2idHash(std::string_view text) {
    // The size must stay below STRBYTES because that constant counts the terminating zero as well.
    return text.size() < crypto_pwhash_STRBYTES && text.substr(0, kArgon2idPrefix.size()) == kArgon2idPrefix;
}

}  // namespace

std::string HashPassword(std::string_view password) {
    char out[crypto_pwhash_STRBYTES];
    if (!SodiumReady() ||
        crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return out;
}

bool VerifyPassword(std::string_view hash, std::string_view typed) {
    if (!SodiumReady() || !IsArgon2idHash(hash)) return false;
    // The view need not end in a zero, which the C call relies on.
    const std::string terminated(hash);
    return crypto_pwhash_str_verify(terminated.c_str(), typed.data(), typed.size()) == 0;
}

}  // namespace secrets
