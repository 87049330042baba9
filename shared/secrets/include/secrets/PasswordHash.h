#pragma once
// Passwords kept as Argon2id hashes in libsodium's string form (algorithm,
// parameters and salt included): a stored password is only ever verified,
// never read back or shown.

#include <string>
#include <string_view>

namespace secrets {

// The hash of `password`; empty when hashing fails (no memory).
std::string HashPassword(std::string_view password);
// Case-sensitive check of `typed` against `hash`; false for anything that
// is not an Argon2id hash (a plain text stored by mistake never matches).
bool VerifyPassword(std::string_view hash, std::string_view typed);

}  // namespace secrets
