#pragma once
// Passwords of people are kept only as Argon2id hashes in libsodium's string
// form ("$argon2id$v=19$m=...,t=...,p=...$salt$hash", algorithm, cost and
// salt included): made, verified, never turned back into the password. Both
// products store their accounts' passwords through these functions.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Longest hash text, without terminator (libsodium's string buffer less one).
inline constexpr std::size_t kMaxPasswordHashLength = 127;

// The hash of `password` at libsodium's interactive cost; empty when hashing
// fails (out of memory).
std::string HashPassword(std::string_view password);
// Case-sensitive check of `password` against `hash`. False for anything that
// is not an Argon2id hash text (a clear password stored by mistake, an empty
// field, another algorithm's hash): a stored text never matches as itself.
bool VerifyPassword(std::string_view hash, std::string_view password);
// True for a text in the hash form (as opposed to a password read from an
// old file that kept it in the clear).
bool IsPasswordHash(std::string_view text);
// Overwrites a password held in memory before it is released.
void WipeText(std::string& text);

}  // namespace platform
