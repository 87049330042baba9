#pragma once
// Passwords of people are kept only as Argon2id hashes in libsodium's string
// form ("$argon2id$..."): made, verified, never turned back into the password.

#include <cstddef>
#include <string>
#include <string_view>

namespace ws {

// Longest hash text, without terminator.
inline constexpr std::size_t kMaxPasswordHashLength = 127;

// The hash of password; empty when hashing fails (out of memory).
std::string HashPassword(std::string_view password);
bool VerifyPassword(const std::string& hash, std::string_view password);
// True for a text in the hash form (not a password read from an old file).
bool IsPasswordHash(std::string_view text);
// Overwrites a password held in memory before it is released.
void WipeText(std::string& text);

}  // namespace ws
