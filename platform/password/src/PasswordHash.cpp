#include "platform/PasswordHash.h"

#include <sodium.h>

namespace platform {
namespace {

// Prefix of libsodium's Argon2id string form.
constexpr std::string_view kArgon2idPrefix = "$argon2id$";

static_assert(kMaxPasswordHashLength + 1 == crypto_pwhash_STRBYTES);

bool Ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A fuzzing build hashes at the least cost: an old settings file's clear
// passwords are hashed as they are read, and at the interactive cost (64 MB
// of memory each) one input took 0.7 s under the sanitizers and over the
// fuzzer's one-second limit on a loaded machine, reported as a hang of the
// reader. The stored form is the same; only the work factor differs.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
constexpr std::size_t kMemLimit = crypto_pwhash_MEMLIMIT_MIN;
#else
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr std::size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
#endif

}  // namespace

std::string HashPassword(std::string_view password) {
    char out[crypto_pwhash_STRBYTES];
    if (!Ready() ||
        crypto_pwhash_str_alg(out, password.data(), password.size(), kOpsLimit, kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return {};
    }
    return out;
}

bool VerifyPassword(std::string_view hash, std::string_view password) {
    if (!Ready() || !IsPasswordHash(hash)) return false;
    const std::string terminated(hash);
    return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

bool IsPasswordHash(std::string_view text) {
    return text.size() <= kMaxPasswordHashLength && text.substr(0, kArgon2idPrefix.size()) == kArgon2idPrefix;
}

void WipeText(std::string& text) {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

}  // namespace platform
